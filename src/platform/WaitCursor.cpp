#include "WaitCursor.h"

#include <QApplication>

TWaitCursor::TWaitCursor() : m_set(qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr)
{
    if (m_set)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    // Restores only what this object set, even if the application went meanwhile.
    if (m_set && QCoreApplication::instance())
        QApplication::restoreOverrideCursor();
}
