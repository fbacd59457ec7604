/*
 * Answers message and input boxes by one of three routes, tried in order: an installed responder,
 * a line on stderr with an automatic answer, or a real Qt box. The stderr route is taken when
 * VANTRELIX_DIALOGS is auto and also where no widget can be shown. The convenience calls end in
 * show(), while input() walks the same routes by itself. ScriptedDialogs plugs into the first
 * route by installing both responders for as long as it lives.
 */
#include "Dialogs.h"
#include "Fibers.h"
#include "ScriptedAnswer.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
Dialogs::Responder g_responder;
Dialogs::InputResponder g_inputResponder;

bool IsQuestion(const DialogMessage &m)
{
    return m.buttons == DialogButtons::YesNo || m.buttons == DialogButtons::YesNoNoToAllYesToAll;
}

// Also the reply of ScriptedDialogs once its script is used up; an Ok/Cancel box does not count as
// a question and gets Ok.
DialogResult defaultAnswer(const DialogMessage &m)
{
    return IsQuestion(m) ? DialogResult::Yes : DialogResult::Ok;
}

DialogResult writeAuto(const DialogMessage &m)
{
    // Both values go into one arg() call, so a %1 inside the message text is printed as it stands.
    const QByteArray line = QStringLiteral("DIALOG %1: %2\n").arg(Dialogs::kindName(m.kind), m.text).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // VANTRELIX_DIALOGS_ANSWER=no answers every Yes/No question of an unattended run with No.
    if (IsQuestion(m) && qEnvironmentVariable("VANTRELIX_DIALOGS_ANSWER") == QLatin1String("no"))
        return DialogResult::No;
    return defaultAnswer(m);
}

DialogResult showBox(const DialogMessage &m)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Qt widgets work only on the thread of a QApplication, so a console program or a worker
    // thread gets the stderr line and an automatic answer.
    if (!app || QThread::currentThread() != app->thread())
        return writeAuto(m);
    QMessageBox::Icon icon = QMessageBox::Critical;
    switch (m.kind) {
    case DialogKind::Error: icon = QMessageBox::Critical; break;
    case DialogKind::Warning: icon = QMessageBox::Warning; break;
    case DialogKind::Information: icon = QMessageBox::Information; break;
    case DialogKind::Confirmation: icon = QMessageBox::Question; break;
    }
    QMessageBox box(icon, m.caption.isEmpty() ? QCoreApplication::applicationName() : m.caption, m.text);
    // The reply is read from the clicked button, so the value execDialog returns is not needed.
    const auto answer = [&box] {
        Fibers::execDialog(box);
        return box.standardButton(box.clickedButton());
    };
    if (m.buttons == DialogButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return answer() == QMessageBox::Yes ? DialogResult::Yes : DialogResult::No;
    }
    if (m.buttons == DialogButtons::YesNoNoToAllYesToAll) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll | QMessageBox::YesToAll);
        switch (answer()) {
        case QMessageBox::Yes: return DialogResult::Yes;
        case QMessageBox::NoToAll: return DialogResult::NoToAll;
        case QMessageBox::YesToAll: return DialogResult::YesToAll;
        // Whatever is not named above counts as No for this one question, never as an answer for
        // all.
        default: return DialogResult::No;
        }
    }
    if (m.buttons == DialogButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return answer() == QMessageBox::Ok ? DialogResult::Ok : DialogResult::Cancel;
    }
    box.setStandardButtons(QMessageBox::Ok);
    answer();
    return DialogResult::Ok;
}
} // namespace

QString Dialogs::kindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Error: return QStringLiteral("error");
    case DialogKind::Warning: return QStringLiteral("warning");
    case DialogKind::Information: return QStringLiteral("information");
    case DialogKind::Confirmation: return QStringLiteral("confirmation");
    }
    return QString();
}

DialogResult Dialogs::show(DialogKind kind, const QString &text, DialogButtons buttons, const QString &caption)
{
    const DialogMessage m{kind, text, caption, buttons};
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied under the lock and called after it is released, so a responder may open another
        // dialog or replace itself without a deadlock.
        responder = g_responder;
    }
    if (responder)
        return responder(m);
    if (qEnvironmentVariable("VANTRELIX_DIALOGS") == QLatin1String("auto"))
        return writeAuto(m);
    return showBox(m);
}

void Dialogs::error(const QString &text, const QString &caption) { show(DialogKind::Error, text, DialogButtons::Ok, caption); }
void Dialogs::warning(const QString &text, const QString &caption) { show(DialogKind::Warning, text, DialogButtons::Ok, caption); }
void Dialogs::information(const QString &text, const QString &caption) { show(DialogKind::Information, text, DialogButtons::Ok, caption); }

bool Dialogs::ask(const QString &text, const QString &caption, DialogKind kind)
{
    // A responder that replies with something other than Yes, even Ok, makes this false.
    return show(kind, text, DialogButtons::YesNo, caption) == DialogResult::Yes;
}

DialogResult Dialogs::askForAll(const QString &text, const QString &caption)
{
    return show(DialogKind::Confirmation, text, DialogButtons::YesNoNoToAllYesToAll, caption);
}

void Dialogs::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_responder = std::move(responder);
}

bool Dialogs::input(const QString &caption, const QString &prompt, QString &text)
{
    InputResponder responder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        responder = g_inputResponder;
    }
    if (responder) {
        const std::optional<QString> entry = responder(caption, prompt, text);
        if (entry)
            text = *entry;
        // A cancelled box returns false and leaves the caller's text as it was.
        return entry.has_value();
    }
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (qEnvironmentVariable("VANTRELIX_DIALOGS") == QLatin1String("auto") || !app ||
        QThread::currentThread() != app->thread()) {
        const QByteArray line = QStringLiteral("DIALOG input: %1\n").arg(prompt).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        // True with text untouched means that the default was accepted.
        return true;
    }
    QInputDialog box;
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextEchoMode(QLineEdit::Normal);
    box.setTextValue(text);
    // As the other boxes: inside a page's work the wait for the answer holds no other page.
    if (Fibers::execDialog(box) != QDialog::Accepted)
        return false;
    text = box.textValue();
    return true;
}

void Dialogs::setInputResponder(InputResponder responder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_inputResponder = std::move(responder);
}

ScriptedDialogs::ScriptedDialogs()
{
    // Both lambdas hold this object's address, which is why the destructor has to remove them.
    Dialogs::setInputResponder([this](const QString &, const QString &prompt, const QString &defaultText) {
        m_inputPrompts << prompt;
        if (m_inputScript.empty())
            return std::optional<QString>(defaultText);
        return TakeScriptedAnswer(m_inputScript);
    });
    Dialogs::setResponder([this](const DialogMessage &m) {
        m_messages.push_back(m);
        if (m_script.empty())
            return defaultAnswer(m);
        DialogResult r = m_script.front();
        m_script.erase(m_script.begin());
        // A box with only an Ok button uses up an entry too, whatever it holds. With a script of
        // just No, an error followed by a question yields Ok and then the default Yes, so the
        // script needs an entry for each box shown.
        if (m.buttons == DialogButtons::Ok)
            return DialogResult::Ok;
        return r;
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Goes back to the normal behaviour, not to a responder installed before this object, so the
    // lifetimes of two such objects must not overlap.
    Dialogs::setResponder({});
    Dialogs::setInputResponder({});
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const auto &m : m_messages)
        out << m.text;
    return out;
}

bool ScriptedDialogs::saw(const QString &textPart) const
{
    // The match is case-sensitive and covers the texts recorded since the last clear(), not
    // captions or input prompts.
    for (const auto &m : m_messages)
        if (m.text.contains(textPart))
            return true;
    return false;
}
