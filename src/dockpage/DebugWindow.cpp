/*
 * Shows log lines in a read-only memo and publishes the first window built as the shared instance
 * until that window is destroyed. Plain and timed lines both pass through AddLine, which bounds
 * the memo's growth.
 */
#include "DebugWindow.h"

#include "Clock.h"

TfrmDebug *frmDebug = nullptr;

namespace {
constexpr int kMaxLines = 500;
}

TfrmDebug::TfrmDebug(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug Window"));
    resize(351, 330);
    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setReadOnly(true);
    memDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FormResize();
    if (!frmDebug)
        frmDebug = this;
}

TfrmDebug::~TfrmDebug()
{
    if (frmDebug == this)
        frmDebug = nullptr;
}

int TfrmDebug::LineCount() const
{
    // An empty document still has one block, so the block count alone would report 1.
    return memDebug->document()->isEmpty() ? 0 : memDebug->document()->blockCount();
}

void TfrmDebug::AddLine(const QString &line)
{
    // Tested before the append: single lines build up to 501, and the next one then starts the
    // memo afresh.
    if (LineCount() > kMaxLines)
        memDebug->clear();
    memDebug->appendPlainText(line);
}

void TfrmDebug::AddTimedLine(const QString &text)
{
    AddLine(Clock::now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(": ") + text);
}

void TfrmDebug::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmDebug::FormResize() { memDebug->setGeometry(0, 0, width() - 10, height() - 35); }
