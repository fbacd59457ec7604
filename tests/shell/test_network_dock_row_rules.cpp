// What a network dock list row may hold: the rules the edit dialog types by and an import judges by.
#include "NetworkDockRowRules.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkDockRowRules, RowsAreJudgedByAddressTypeModeAndSerial)
{
    struct Case {
        const char *ip, *type, *mode, *serial;
        QString problem;
    };
    const Case cases[] = {
        {"10.0.0.1", "Digi", "Live", "00000", {}},
        {"255.255.255.255", "Wiznet", "Listening", "2147483647", {}},
        {"0.0.0.0", "Wiznet", "Live", "", {}}, // the dialog lets the serial be cleared
        {"10.0.0.256", "Digi", "Live", "1", "the IP address \"10.0.0.256\" is not four numbers of 0 to 255 joined by dots."},
        {"10.0.0", "Digi", "Live", "1", "the IP address \"10.0.0\" is not four numbers of 0 to 255 joined by dots."},
        {"10.0.0.1.5", "Digi", "Live", "1", "the IP address \"10.0.0.1.5\" is not four numbers of 0 to 255 joined by dots."},
        {"010.0.0.1", "Digi", "Live", "1", "the IP address \"010.0.0.1\" is not four numbers of 0 to 255 joined by dots."},
        {" 10.0.0.1", "Digi", "Live", "1", "the IP address \" 10.0.0.1\" holds characters other than digits and dots."},
        {"10.0.0.1", "DIGI", "Live", "1", "the dock type \"DIGI\" is neither Digi nor Wiznet."},
        {"10.0.0.1", "Digi", "TIVE", "1", "the dock mode \"TIVE\" is neither Live nor Listening."},
        {"10.0.0.1", "Digi", "Live", "12a45", "the dock serial \"12a45\" holds characters other than digits."},
        {"10.0.0.1", "Digi", "Live", "12345678901", "the dock serial \"12345678901\" has more than 10 digits."},
        // The first failing value is named.
        {"", "", "", "x", "the IP address \"\" is not four numbers of 0 to 255 joined by dots."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkDockRowRules::RowProblem(c.ip, c.type, c.mode, c.serial), c.problem) << c.ip << " " << c.serial;
    // Digits of other scripts are not address or serial digits.
    EXPECT_FALSE(NetworkDockRowRules::SerialProblem(QString(QChar(0x0663))).isEmpty());
    EXPECT_FALSE(NetworkDockRowRules::AddressProblem(QStringLiteral("1.2.3.") + QChar(0x0663)).isEmpty());
}

} // namespace
