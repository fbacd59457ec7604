/*
 * Keeps a bounded log of text lines and mirrors it into a read-only memo while the window is
 * visible. m_lines holds the whole log. A line added to a visible window also goes into m_pending,
 * and a one-shot timer later hands that batch to FlushToMemo, which appends it or, after a
 * clearing, redraws everything through ShowMemo. Hiding the window empties the memo and the batch,
 * and showing it rebuilds the memo from m_lines.
 */
#include "DebugWindow.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "Fibers.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>

TfrmDebug *frmDebug = nullptr;

namespace {
// Compared before a line is added, so the log can stand at 501 lines, or more when one text holds
// several line breaks.
constexpr int kMaxLines = 500;
// Lines reach the shown memo in batches: one redraw per batch, not one per line.
constexpr int kFlushMs = 100;

bool StartsBlock(QChar c)
{
    // What the text document takes as the end of a line.
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

// The memo's lines of a text, as the text document would break it.
QStringList Blocks(const QString &text)
{
    QStringList blocks;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (StartsBlock(text[i])) {
            blocks << text.mid(start, i - start);
            start = i + 1;
        }
    }
    // The rest after the last break is kept even when empty: "a\nb\n" gives "a", "b" and "", and
    // an empty text gives one empty line.
    blocks << text.mid(start);
    return blocks;
}
} // namespace

TfrmDebug::TfrmDebug(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug Window"));
    resize(351, 330);
    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setReadOnly(true);
    memDebug->setUndoRedoEnabled(false);
    memDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDebug->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memDebug, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = memDebug->createStandardContextMenu();
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction *works = menu->addAction(QStringLiteral("List Waiting Works"));
        works->setObjectName(QStringLiteral("WaitingWorks1"));
        connect(works, &QAction::triggered, this, [this] { AddWaitingWorksLine(); });
        menu->popup(memDebug->mapToGlobal(pos));
    });
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFlushMs);
    connect(&m_flush, &QTimer::timeout, this, [this] { FlushToMemo(); });
    FormResize();
    // The first window made becomes the shared one; a later one leaves the pointer alone.
    if (!frmDebug)
        frmDebug = this;
}

TfrmDebug::~TfrmDebug()
{
    if (frmDebug == this)
        frmDebug = nullptr;
}

int TfrmDebug::LineCount() const { return int(m_lines.size()); }

void TfrmDebug::AddLine(const QString &line)
{
    // The whole log is dropped at once, not just its oldest lines. m_redraw makes the next flush
    // rewrite the memo, which still shows the dropped lines.
    if (LineCount() > kMaxLines) {
        m_lines.clear();
        m_pending.clear();
        m_redraw = true;
    }
    // A text of 5000 characters becomes its first 4096 followed by "... (904 more)". The arg()
    // call works on the suffix alone, so a percent sign in the text is left as it is.
    const QString kept = line.size() <= MaxTextChars
                             ? line
                             : line.left(MaxTextChars) + QStringLiteral("... (%1 more)").arg(line.size() - MaxTextChars);
    const QStringList blocks = Blocks(kept);
    m_lines += blocks;
    if (!isVisible())
        return; // drawn when shown
    m_pending += blocks;
    // A running timer is not restarted, so a steady stream of lines is still drawn at each
    // interval instead of being put off again and again.
    if (!m_flush.isActive())
        m_flush.start();
}

void TfrmDebug::AddTimedLine(const QString &text)
{
    AddLine(ClockTimeOf(Clock::now().time()) + QStringLiteral(": ") + text);
}

void TfrmDebug::Clear()
{
    m_lines.clear();
    m_pending.clear();
    // On a hidden window the flag just stays set until ShowMemo resets it at the next showing.
    m_redraw = true;
    if (isVisible())
        FlushToMemo();
}

void TfrmDebug::AddWaitingWorksLine()
{
    QStringList works;
    // The two-argument arg() fills both places in one pass, so a "%2" inside a work's name is not
    // replaced.
    for (const Fibers::WaitingWork &work : Fibers::waitingWorks())
        works << QStringLiteral("%1 (%2)").arg(work.name, WorkOwnerName(work.owner));
    AddTimedLine(QStringLiteral("Waiting works: %1%2")
                     .arg(works.size())
                     .arg(works.isEmpty() ? QString() : QStringLiteral(": ") + works.join(QStringLiteral(", "))));
}

void TfrmDebug::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmDebug::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ShowMemo();
}

void TfrmDebug::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden, the lines are kept only once.
    m_flush.stop();
    // Nothing is lost here: each pending line is in m_lines too.
    m_pending.clear();
    memDebug->clear();
}

void TfrmDebug::FormResize() { memDebug->setGeometry(0, 0, width() - 10, height() - 35); }

void TfrmDebug::ShowMemo()
{
    // Text() already includes the pending lines; left in the batch, they would be appended a
    // second time.
    m_pending.clear();
    m_redraw = false;
    m_flush.stop();
    memDebug->setPlainText(Text());
    memDebug->moveCursor(QTextCursor::End);
}

void TfrmDebug::FlushToMemo()
{
    if (m_redraw) {
        ShowMemo();
        return;
    }
    if (m_pending.isEmpty())
        return;
    memDebug->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
}

QString WorkOwnerName(const QObject *owner)
{
    // Climbs from the owner through its parents; the nearest dock page decides the name, in the
    // order listening, USB device file name, ethernet address, page number.
    for (const QObject *o = owner; o; o = o->parent()) {
        if (const auto *page = qobject_cast<const TfraDockInfo *>(o)) {
            if (page->scrListeningDocks)
                return QStringLiteral("listening");
            if (page->USBDevice1 && page->VantrelixDock1->USBDevice() && !page->USBDevice1->DeviceName().isEmpty())
                return QFileInfo(page->USBDevice1->DeviceName()).fileName();
            if (!page->VantrelixDock1->EthernetAddress().isEmpty())
                return page->VantrelixDock1->EthernetAddress();
            return QStringLiteral("page %1").arg(page->PageIndex);
        }
    }
    if (!owner)
        return QStringLiteral("none");
    // Reached when no dock page is among the owner and its parents.
    return owner->objectName().isEmpty() ? QString::fromLatin1(owner->metaObject()->className()) : owner->objectName();
}
