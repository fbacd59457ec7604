#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Message boxes of the four kinds the programs show. Components report through here so that tests
// can answer them and unattended runs (VANTRELIX_DIALOGS=auto) never block on a box.
enum class DialogKind { Error, Warning, Information, Confirmation };
enum class DialogButtons { Ok, YesNo, OkCancel };
enum class DialogResult { Ok, Yes, No, Cancel };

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

    // Replaces how boxes are answered; an empty responder restores the normal behaviour.
    static void setResponder(Responder responder);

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
    const std::vector<DialogMessage> &messages() const { return m_messages; }
    QStringList texts() const;
    bool saw(const QString &textPart) const;
    void clear() { m_messages.clear(); }

private:
    std::vector<DialogMessage> m_messages;
    std::vector<DialogResult> m_script;
};
