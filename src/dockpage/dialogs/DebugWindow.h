#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QObject;

// The debug window all dock pages share: dock control data and instrument messages, one line each.
// It lives in the page layer because the pages write to it; the main program creates it at start.
// It keeps at most about 500 lines of bounded length and draws them only while it is shown: a dock
// that floods its link must not make the hidden window the program's largest cost.
class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDebug(QWidget *parent = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit *memDebug;

    // A longer text is cut to this many characters before it is kept.
    static constexpr int MaxTextChars = 4096;

    int LineCount() const;
    // Adds a line, clearing the memo first when it holds more than 500 lines.
    void AddLine(const QString &line);
    // The same with the current time (the long time format) and ": " in front.
    void AddTimedLine(const QString &text);
    // What the memo holds, shown or not: its lines, and the lines joined by line breaks.
    const QStringList &Lines() const { return m_lines; }
    QString Text() const { return m_lines.join(QLatin1Char('\n')); }
    void Clear();
    // Adds a line naming the works that wait now and their pages.
    void AddWaitingWorksLine();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormResize();
    void ShowMemo();
    void FlushToMemo();

    QStringList m_lines;
    QStringList m_pending;  // added since the memo was last drawn
    bool m_redraw = false;  // the lines were cleared since: the memo is drawn anew
    QTimer m_flush;
};

// The one shared instance; null while it does not exist, and then lines are dropped.
extern TfrmDebug *frmDebug;

// How the debug window names the owner of a waiting work: a page by its dock.
QString WorkOwnerName(const QObject *owner);
