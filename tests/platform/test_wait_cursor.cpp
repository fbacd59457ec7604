// The hourglass helper: the arrow comes back on every way out of a scope, nested helpers included.
#include "WaitCursor.h"

#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

Qt::CursorShape Shown()
{
    const QCursor *c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

TEST(WaitCursor, TheArrowComesBackOnEveryWayOut)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        const TWaitCursor outer;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        {
            const TWaitCursor inner;
            EXPECT_EQ(Shown(), Qt::WaitCursor);
        }
        // The inner scope's end leaves the outer hourglass showing.
        EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    try {
        const TWaitCursor hourglass;
        throw std::runtime_error("stop");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Let go early, as before a message box.
    std::optional<TWaitCursor> early(std::in_place);
    early.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WaitCursor, ACursorSetByOthersIsLeftInPlace)
{
    QApplication::setOverrideCursor(Qt::CrossCursor);
    {
        const TWaitCursor hourglass;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(Shown(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
