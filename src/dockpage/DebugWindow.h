#pragma once

#include <QPlainTextEdit>
#include <QWidget>

// The debug window all dock pages share: dock control data and instrument messages, one line each.
// It lives in the page layer because the pages write to it; the main program creates it at start.
class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDebug(QWidget *parent = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit *memDebug;

    int LineCount() const;
    // Adds a line, clearing the memo first when it holds more than 500 lines.
    void AddLine(const QString &line);
    // The same with the current time (the long time format) and ": " in front.
    void AddTimedLine(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormResize();
};

// The one shared instance; null while it does not exist, and then lines are dropped.
extern TfrmDebug *frmDebug;
