#pragma once

#include <QPlainTextEdit>
#include <QWidget>

namespace FlashUtil {

// The instrument flash tool's debug window: one memo with the messages sent to and received from
// the instrument.
class TfrmDebug : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDebug(QWidget *parent = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit *Debug;
};

// The program's one debug window; null while it does not exist, and then lines are dropped.
extern TfrmDebug *frmDebug;

} // namespace FlashUtil
