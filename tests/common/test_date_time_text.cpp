// The program's date and time texts: the long time without a zone name, the date alone at
// midnight, and the 24-hour clock of logs and reports whatever the locale's own time form.
#include "DateTimeText.h"

#include <gtest/gtest.h>

namespace {

// The locales are passed in, so the machine's own settings do not matter. 2 January tells the
// order of day and month apart (1/2/26 against 02.01.26), and 13:05:09 shows both the 12-hour form
// and the padded minutes and seconds.
TEST(DateTimeText, EachFormUnderEachLocale)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDateTime afternoon(QDate(2026, 1, 2), QTime(13, 5, 9));
    // At exactly 00:00:00 only DateTimeToStr leaves the time out; DateLongTimeOf writes 12:00:00
    // AM and DateClockTimeOf 00:00:00.
    const QDateTime midnight(QDate(2026, 1, 2), QTime(0, 0));
    const struct {
        const char *what;
        QString text;
        const char *expected;
    } cases[] = {
        {"long time, us", LongTimeOf(afternoon.time(), us), "1:05:09 PM"},
        {"long time, de", LongTimeOf(afternoon.time(), de), "13:05:09"},
        {"date and long time, us", DateLongTimeOf(afternoon, us), "1/2/26 1:05:09 PM"},
        {"date and long time at midnight, us", DateLongTimeOf(midnight, us), "1/2/26 12:00:00 AM"},
        {"default form, us", DateTimeToStr(afternoon, us), "1/2/26 1:05:09 PM"},
        {"default form at midnight, us", DateTimeToStr(midnight, us), "1/2/26"},
        {"clock time", ClockTimeOf(afternoon.time()), "13:05:09"},
        {"date and clock time, us", DateClockTimeOf(afternoon, us), "1/2/26 13:05:09"},
        {"date and clock time, de", DateClockTimeOf(afternoon, de), "02.01.26 13:05:09"},
        {"date and clock time at midnight, us", DateClockTimeOf(midnight, us), "1/2/26 00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected)) << c.what;
}

TEST(DateTimeText, TheLongTimeFormatDropsOnlyTheZoneName)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // In Qt's time formats t stands for the zone. The check for ss guards against a cut that takes
    // too much, since a short format without seconds would also pass the first check.
    EXPECT_FALSE(LongTimeFormatOf(us).contains(QLatin1Char('t')));
    EXPECT_TRUE(LongTimeFormatOf(us).contains(QLatin1String("ss")));
}

} // namespace
