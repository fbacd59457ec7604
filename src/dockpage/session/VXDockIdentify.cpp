// Identification of a docked instrument: the firmware comparison that comes first in the flash run
// modes, the serial number prompt, the access PIN and the firmware minimum.

#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "GlobalOptions.h"
#include "RunModes.h"
#include "SolvaneImage.h"
#include "TestResultRows.h"
#include "VantrelixDock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {

bool FlashSolvaneOn() { return CurrentOptions().FlashSolvane == QLatin1String("True"); }

const QString kPinSolution = QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater.");

} // namespace

// True means the step has chosen the next state and armed its tick, so the caller must leave both
// alone. False leaves the state unchanged, and so does any InstrumentFlashState other than 0.
bool TfraDockInfo::Testing_CompareFirmwareFirst()
{
    if (InstrumentFlashState != 0)
        return false;
    const std::int16_t mode = CurrentSoftwareType();
    const char variant = Solvane1->FlashVariant;
    // Type 9 qualifies with any variant letter, type 10 only with P or D. Another type 10 falls
    // through to the ST_FLASH_ONLY test below, which ends that run with a message.
    const bool flashable = InstrType == 9 || (InstrType == 10 && (variant == 'P' || variant == 'D'));
    if (flashable && (IsFlashMode(mode) || FlashSolvaneOn())) {
        SetSessionState(SV_CHECK_SOLVANE_FLASH);
        ArmSessionTick();
        return true;
    }
    if (mode == ST_FLASH_ONLY && InstrType == 10) {
        const QString stars(36, QLatin1Char('*'));
        DisplayToMemo(stars);
        DisplayToMemo(QStringLiteral("** Solmarks cannot be flash upgraded!!!!"));
        DisplayToMemo(stars);
        SettingsPassDone = true;
        SetSessionState(SV_FINALIZE);
        ArmSessionTick();
        return true;
    }
    return false;
}

TfraDockInfo::TSerialCheck TfraDockInfo::Testing_CheckSerial()
{
    const bool updateMode = CurrentOptions().SerialNumberUpdateMode;
    // In update mode even a valid number is asked for once; SerialCorrected then lets the entered
    // number through on the next call. Outside update mode validity alone decides.
    if (ResultRows::ValidSerialNumber(InstrSerialNumber) && !(updateMode && !SerialCorrected))
        return TSerialCheck::Kept;

    gBadSerialDockIndex = BadSerialPageIndex;
    if (OnBadInstrSerial)
        OnBadInstrSerial(this);
    const QString serialText = FormatSerialNumber(InstrSerialNumber);
    const QString dockText = QString::number(DockSerialNumber);
    DisplayToMemo((updateMode ? QStringLiteral("FAULT: Instrument Serial is NEEDS TO BE CHANGED(%1)in Dock %2!")
                              : QStringLiteral("FAULT: Instrument Serial is OUT OF RANGE(%1)in Dock %2!"))
                      .arg(serialText, dockText));

    // The dock hears from the PC while the user answers.
    StartKeepAlive();
    AddDebugWindowLine(QStringLiteral("ENQ Timer Active at ") + DateTimeText(Clock::now()));
    // Other events still run while the box is open, so the page can be deleted or its state
    // changed before the call returns. The guard pointer detects the first, the saved counter and
    // state the second.
    const QPointer<TfraDockInfo> alive(this);
    const std::uint64_t changes = SessionStateChanges;
    const TSvSessionState state = SessionState;
    QString entry = QStringLiteral(" ");
    const bool confirmed = Dialogs::input(updateMode ? QStringLiteral("Serial Number Incorrect(%1)").arg(serialText)
                                                     : QStringLiteral("Serial Number Out of Range"),
                                          QStringLiteral("Please enter the Serial Number from the back of the "
                                                         "instrument in Dock %1")
                                              .arg(dockText),
                                          entry);
    if (!alive)
        return TSerialCheck::Abandoned;
    tmr_ENQ->stop();
    // The instrument left (or the link broke) while the box was open: that event has the last word.
    if (SessionMovedOn(changes, state))
        return TSerialCheck::Abandoned;

    bool number = false;
    // Parsed in 64 bits so that an oversized entry is seen before narrowing: 4294967297 would
    // become 1 in 32 bits and pass as valid. Trimming removes the blank the field starts with, and
    // an empty entry fails to parse.
    const qulonglong value = entry.trimmed().toULongLong(&number);
    if (!confirmed || !number || value > 0xFFFFFFFFull || !ResultRows::ValidSerialNumber(std::uint32_t(value))) {
        // Zero is never valid, so the next call asks again, even if the number before the prompt
        // was valid, as it can be in update mode.
        InstrSerialNumber = 0;
        return TSerialCheck::EntryFailed;
    }
    InstrSerialNumber = std::uint32_t(value);
    // The page's number and the unit image must agree; without this line the image would still
    // hold the number that was refused.
    SolvaneEE::setU32(Solvane1->UnitEEData, SolvaneEE::Unit::SerialNumber, InstrSerialNumber);
    DisplayToMemo(QStringLiteral("CORRECTED: User Entered Valid Instrument Serial Number (%1) in Dock %2.")
                      .arg(QString::number(InstrSerialNumber), dockText));
    SerialCorrected = true;
    return TSerialCheck::Corrected;
}

// Common end of the PIN failures. State and command mode are set before PerFormTest is called, and
// the session tick is not armed here.
void TfraDockInfo::Testing_PinEnd(const QString &Text)
{
    SetSessionState(SV_PIN_FAILED);
    TestCommandMode = 1;
    VantrelixDock1->PerFormTest(1);
    SessionFault(Text);
    PinFault = true;
}

void TfraDockInfo::Testing_FailIdentification(const QString &Text)
{
    SetSessionState(SV_TESTCALCOMPLETEDOK); // not armed: the dock's end of the test takes over
    TestCommandMode = 1;
    LastActivityTick = SystemTickCount();
    // The page may be gone when PerFormTest returns, so the fault is reported only if it still
    // exists.
    const QPointer<TfraDockInfo> alive(this);
    VantrelixDock1->PerFormTest(1);
    if (alive)
        SessionFault(Text);
}

// Returns true when identification may go on; on false the failure has been shown and the session
// ended. Checking and writing are separate dock options. With both on, writing is reached only
// after the two PINs matched.
bool TfraDockInfo::Testing_CheckAccessPin()
{
    const int firmware = SolvaneEE::u16(Solvane1->UnitEEData, SolvaneEE::Unit::FirmwareNumber);
    const quint16 dockPin = VantrelixDock1->Settings.PIN;
    const QPointer<TfraDockInfo> alive(this);

    if (VantrelixDock1->CheckPIN()) {
        // The firmware number is the version times ten: 63 is V6.3 and passes, 62 fails before the
        // PINs are compared.
        if (firmware < 63) {
            const QString fault = QStringLiteral("FAULT: The instrument does not support the Access PIN feature!");
            DisplayToMemo(fault);
            DisplayToMemo(kPinSolution);
            ShowDockLCD(QStringLiteral(" * SW VERSION * "), QStringLiteral(" * PIN FAILURE* "));
            if (alive)
                Testing_PinEnd(fault);
            return false;
        }
        if (SolvaneEE::u16(Solvane1->UnitEEData, SolvaneEE::Unit::AccessPin) == dockPin) {
            DisplayToMemo(QStringLiteral("Access PIN Checked and PASSED"));
        } else {
            const QString fault =
                QStringLiteral("FAULT: The instrument Access PIN does not match the dock Access PIN!");
            DisplayToMemo(fault);
            DisplayToMemo(QStringLiteral("SOLUTION: Instrument Access PIN must be set to match the dock."));
            ShowDockLCD(QStringLiteral(" * TEST FAILED * "), QStringLiteral(" * INVALID PIN * "));
            if (alive)
                Testing_PinEnd(fault);
            return false;
        }
    }

    if (VantrelixDock1->WritePIN()) {
        if (firmware >= 63) {
            // Written with the unit image at SV_SENDUNIT.
            SolvaneEE::setU16(Solvane1->UnitEEData, SolvaneEE::Unit::AccessPin, dockPin);
            SendMessageFromThread(QStringLiteral("Access PIN on Solvane/Mrk set to match Dock"));
        } else {
            // Old firmware gets here only with the check switched off. The message also goes out
            // when a coming upgrade lets the session continue.
            SendMessageFromThread(QStringLiteral("FAULT: Access PIN could NOT be set on the Solvane/Mrk!"));
            // A Solvane that is upgraded in this session gets its PIN once it runs the new firmware.
            if (Solvane1->InstrumentTypeCode == 10 || !FlashSolvaneOn()) {
                DisplayToMemo(kPinSolution);
                ShowDockLCD(QStringLiteral("  * PIN WRITE *  "), QStringLiteral("  *  FAILED   *  "));
                if (alive)
                    Testing_PinEnd(kPinSolution);
                return false;
            }
        }
    }
    return true;
}

bool TfraDockInfo::Testing_FirmwareMeetsMinimum()
{
    const int firmware = SolvaneEE::u16(Solvane1->UnitEEData, SolvaneEE::Unit::FirmwareNumber);
    if (firmware >= 43)
        return true;
    const QString variant = QString(QLatin1Char(Solvane1->FlashVariant)).trimmed();
    const QString fault = QStringLiteral("FAULT: Instrument Flash Below Min Requirement(%1)!")
                              .arg(FormatFirmwareVersion(firmware, variant, Solvane1->IsNewGeneration));
    DisplayToMemo(fault);
    DisplayToMemo(QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V4.3 or Greater."));
    Testing_FailIdentification(fault);
    return false;
}

void TfraDockInfo::ShowCustomAlarm(bool Shown)
{
    // The controls are looked up by object name at each call, and a name that is not found is
    // skipped.
    for (const char *name : {"lblCustAlm", "edtCustAlm"})
        if (auto *control = findChild<QWidget *>(QLatin1String(name)))
            control->setVisible(Shown);
}
