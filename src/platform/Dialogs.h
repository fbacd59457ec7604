#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Message boxes of the four kinds the programs show. Components report through here so that tests
// can answer them and unattended runs (VANTRELIX_DIALOGS=auto) never block on a box.
enum class DialogKind { Error, Warning, Information, Confirmation };
enum class DialogButtons { Ok, YesNo, OkCancel, YesNoNoToAllYesToAll };
enum class DialogResult { Ok, Yes, No, Cancel, NoToAll, YesToAll };

struct DialogMessage {
    DialogKind kind;
    QString text;
    QString caption;
    DialogButtons buttons;
};

class Dialogs {
public:
    using Responder = std::function<DialogResult(const DialogMessage &)>;

    static DialogResult show(DialogKind kind, const QString &text, DialogButtons buttons = DialogButtons::Ok,
                             const QString &caption = QString());
    static void error(const QString &text, const QString &caption = QString());
    static void warning(const QString &text, const QString &caption = QString());
    static void information(const QString &text, const QString &caption = QString());
    // A Yes/No question of the given kind (confirmation unless a Part says otherwise); true on Yes.
    static bool ask(const QString &text, const QString &caption = QString(),
                    DialogKind kind = DialogKind::Confirmation);
    // A confirmation with the buttons Yes, No, No to All and Yes to All; unattended runs answer Yes.
    static DialogResult askForAll(const QString &text, const QString &caption = QString());

    // Replaces how boxes are answered; an empty responder restores the normal behaviour.
    static void setResponder(Responder responder);

    // An input box: Text holds the default and, when the user confirms, the entry; false when the
    // box was cancelled. Unattended runs write "DIALOG input: <prompt>" and take the default.
    static bool input(const QString &caption, const QString &prompt, QString &text);
    // Answers input boxes: the entry, or nothing for a cancelled box. Empty restores the normal box.
    using InputResponder = std::function<std::optional<QString>(const QString &caption, const QString &prompt,
                                                                 const QString &defaultText)>;
    static void setInputResponder(InputResponder responder);

    static QString kindName(DialogKind kind);
};

// Test helper: records every message and answers from a script (Yes/Ok when the script is empty).
class ScriptedDialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    void answer(DialogResult result) { m_script.push_back(result); }
    // The next input box gets this entry (nothing: cancelled); with the script empty it takes its default.
    void answerInput(std::optional<QString> entry) { m_inputScript.push_back(std::move(entry)); }
    // Prompts of the input boxes shown, in order.
    const QStringList &inputPrompts() const { return m_inputPrompts; }
    const std::vector<DialogMessage> &messages() const { return m_messages; }
    QStringList texts() const;
    bool saw(const QString &textPart) const;
    void clear() { m_messages.clear(); }

private:
    std::vector<DialogMessage> m_messages;
    std::vector<DialogResult> m_script;
    std::vector<std::optional<QString>> m_inputScript;
    QStringList m_inputPrompts;
};
