#pragma once

#include <QApplication>
#include <functional>

// Runs one event delivery; an exception that escapes it goes to the main window's exception
// handler (or, without a main window, to the system debug output) instead of ending the program.
bool GuardedNotify(const std::function<bool()> &Deliver);

// The application of VantrelixPro: every event delivery is guarded as above.
class TVantrelixApplication : public QApplication {
public:
    TVantrelixApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *Receiver, QEvent *Event) override;
};

// A memory fault writes the fatal exception log beside the program and ends the process at once,
// without a box; a stack overflow in the calling thread too, on the main stack or in a work. Folder
// is where the log goes. Call from the GUI thread.
void InstallFatalSignalHandler(const QString &Folder);
