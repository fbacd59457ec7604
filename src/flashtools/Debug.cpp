/*
 * Builds the window whose read-only memo takes the flash tool's message lines, and keeps frmDebug
 * pointing at the first window made until that one is destroyed.
 */
#include "Debug.h"

#include <QVBoxLayout>

namespace FlashUtil {

TfrmDebug *frmDebug = nullptr;

TfrmDebug::TfrmDebug(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug Window"));
    Debug = new QPlainTextEdit(this);
    Debug->setObjectName(QStringLiteral("Debug"));
    Debug->setReadOnly(true);
    Debug->setLineWrapMode(QPlainTextEdit::NoWrap);
    Debug->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Debug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Debug);
    resize(480, 320);
    if (!frmDebug)
        frmDebug = this;
}

TfrmDebug::~TfrmDebug()
{
    // A further window never took the pointer, so its end must not clear it.
    if (frmDebug == this)
        frmDebug = nullptr;
}

} // namespace FlashUtil
