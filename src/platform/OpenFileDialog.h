#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What an open-file dialog is asked to show.
struct OpenFileRequest {
    QString caption;
    QString folder;
    QString filter;      // "Description|*.ext", as the programs write filters
    int filterIndex = 1; // 1-based
    bool mustExist = true;
};

// The open-file dialog. Tests install a responder that picks a file or cancels; an unattended run
// (VANTRELIX_DIALOGS=auto) writes "DIALOG open: <folder> <filter>" to standard error and cancels.
class OpenFileDialog {
public:
    // The chosen file, or nothing when the dialog was cancelled.
    static std::optional<QString> choose(const OpenFileRequest &request);

    using Responder = std::function<std::optional<QString>(const OpenFileRequest &)>;
    // Replaces how the dialog is answered; an empty responder restores the normal dialog.
    static void setResponder(Responder responder);
};

// Test helper: records every request and answers from a script (cancelled when the script is empty).
class ScriptedOpenFile {
public:
    ScriptedOpenFile();
    ~ScriptedOpenFile();
    ScriptedOpenFile(const ScriptedOpenFile &) = delete;
    ScriptedOpenFile &operator=(const ScriptedOpenFile &) = delete;

    // The next dialog returns this file (nothing: cancelled).
    void answer(std::optional<QString> file) { m_script.push_back(std::move(file)); }
    const std::vector<OpenFileRequest> &requests() const { return m_requests; }

private:
    std::vector<OpenFileRequest> m_requests;
    std::vector<std::optional<QString>> m_script;
};
