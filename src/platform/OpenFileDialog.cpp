/*
 * Asks for a file name in one of three ways, tried in order: an installed responder, a cancelled
 * answer with a line on standard error when no dialog may be shown, or a modal Qt dialog. The
 * responder is global and guarded by a mutex. The scripted helper installs itself as that
 * responder for its lifetime and answers from its queue.
 */
#include "OpenFileDialog.h"
#include "ScriptedAnswer.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
OpenFileDialog::Responder g_responder;

// "Access Database|*.mdb" becomes Qt's "Access Database (*.mdb)"; pairs may follow one another.
QStringList QtFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Takes description and pattern in pairs, so "A|*.a;*.b|B|*.c" gives "A (*.a *.b)" and "B
    // (*.c)"; an odd last part is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out;
}
} // namespace

std::optional<QString> OpenFileDialog::choose(const OpenFileRequest &request)
{
    Responder responder;
    {
        // The responder is copied under the lock and called after it is released, so it may itself
        // call setResponder without a deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        responder = g_responder;
    }
    if (responder)
        return responder(request);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Widgets need a QApplication and its thread, so a call without one or from another thread is
    // answered like an unattended run.
    if (qEnvironmentVariable("VANTRELIX_DIALOGS") == QLatin1String("auto") || !app ||
        QThread::currentThread() != app->thread()) {
        const QByteArray line = QStringLiteral("DIALOG open: %1 %2\n").arg(request.folder, request.filter).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return std::nullopt;
    }
    QFileDialog dialog(nullptr, request.caption, request.folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = QtFilters(request.filter);
    dialog.setNameFilters(filters);
    // The index counts from 1, so 2 selects filters[1]; an index out of range leaves the dialog's
    // own choice.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void OpenFileDialog::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_responder = std::move(responder);
}

ScriptedOpenFile::ScriptedOpenFile()
{
    // The responder holds this pointer, which is why the helper cannot be copied and clears the
    // responder when it is destroyed.
    OpenFileDialog::setResponder([this](const OpenFileRequest &request) {
        m_requests.push_back(request);
        if (m_script.empty())
            return std::optional<QString>();
        return TakeScriptedAnswer(m_script);
    });
}

ScriptedOpenFile::~ScriptedOpenFile() { OpenFileDialog::setResponder({}); }
