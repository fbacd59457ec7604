// The gas set-up file and the gas rows of the dock configuration tab: the file reader alone, the
// rows on a page, the calibration gas ranges from the cluster, and the O2 fill sent to a simulated dock.
#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "DockSimulator.h"
#include "GasCodes.h"
#include "GasSetupFile.h"
#include "Global.h"
#include "MyINIFile.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const char *kFile = R"([SupportedGases]
CO=1
CO/H2S=2
O2=1
4GAS=3
EIGHT=4
BadCode=1
LongName1=1

[COGas]
CO=1

[CO/H2SGas]
CO=1
H2S=2

[O2Gas]
O2=0

[4GASGas]
CO=1
H2S=2
O2=0

[EIGHTGas]
CO=1
H2S=2
SO2=3
CL2=5
NO2=8
NH3=7
HCN=10
PH3=9

[BadCodeGas]
CO=1
H2S=two

[LongName1Gas]
CLO2=6

[DefaultGasValue]
COGas=500
H2SGas=250
O2Gas=180
CLO2Gas=125

[CO/H2SDefGasValues]
COGas=1000

[BumpDuration]
CO=12
H2S=15
O2=20

[T63]
CO=40
O2=30
)";

// The QFile closes as the function returns, so the text is on disk before a caller opens the
// returned name. The name is fixed, so a second call with the same folder replaces the first file.
QString writeFile(const QTemporaryDir &dir, const char *text = kFile)
{
    const QString name = dir.filePath("VantrelixGasSetup.ini");
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return name;
}

// Returns complete fresh settings, not just support bits. Assigning the result to a dock's
// settings also replaces its gas slots, so a test sets the bits first and fills the slots
// afterwards.
TDockSettings supporting(std::initializer_list<int> bits)
{
    TDockSettings s;
    for (int b : bits)
        s.setSensorSupported(b, true);
    return s;
}

// ---- The file alone ----

TEST(GasSetupFile, ValuesOfAGasTypeReachTheSlots)
{
    QTemporaryDir dir;
    const TMemIniFile ini(writeFile(dir));
    const TGasSetupFile file(&ini);
    EXPECT_EQ(file.GasTypes(), QStringList({"CO", "CO/H2S", "O2", "4GAS", "EIGHT", "BadCode", "LongName1"}));
    EXPECT_EQ(file.ComponentCount("4GAS"), 3);
    EXPECT_EQ(file.ComponentCount("missing"), 0);

    // The same settings object takes one type after another, so values left from the type before
    // would show up in the later checks.
    TDockSettings s;
    QString error;
    // CO/H2S takes CO from its own section, H2S from the defaults.
    ASSERT_TRUE(file.ApplyGasType("CO/H2S", s, error));
    EXPECT_EQ(s.GasCode[0], 1);
    EXPECT_EQ(s.GasValue[0], 1000);
    EXPECT_EQ(s.GasCode[1], 2);
    EXPECT_EQ(s.GasValue[1], 250);
    EXPECT_EQ(s.BumpDuration[1], 15);
    EXPECT_EQ(s.T63[1], 255);         // no T63 key
    EXPECT_EQ(QString(s.GasTypeName.data()), QString("CO/H2S"));
    // CO/H2S fills slots 0 and 1. The other four must read as unused: 255 in the byte fields and
    // 65535 in the gas value.
    for (std::size_t slot = 2; slot < 6; ++slot) {
        EXPECT_EQ(s.GasCode[slot], 255);
        EXPECT_EQ(s.GasValue[slot], 65535);
        EXPECT_EQ(s.BumpDuration[slot], 255);
        EXPECT_EQ(s.T63[slot], 255);
    }
    // The plain type takes the default concentration.
    ASSERT_TRUE(file.ApplyGasType("4GAS", s, error));
    // Slot 0 held 1000 from CO/H2S. It reads 500 now because 4GAS has no section of its own for
    // values.
    EXPECT_EQ(s.GasValue[0], 500);
    EXPECT_EQ(s.T63[0], 40);
    // Gas code 0 is O2, a real code. An unused slot is marked by 255, so a test for zero must not
    // be taken as a test for empty.
    EXPECT_EQ(s.GasCode[2], 0);
    EXPECT_EQ(s.GasValue[2], 180);

    // Eight lines fill six slots; keys without values give 65535, 157 and 255.
    ASSERT_TRUE(file.ApplyGasType("EIGHT", s, error));
    // Slots follow the order of the lines, not of the codes: CL2=5, NO2=8, NH3=7 give 5, 8, 7. The
    // seventh and eighth lines, HCN and PH3, find no slot and are dropped without an error.
    EXPECT_EQ(std::vector<int>(s.GasCode.begin(), s.GasCode.end()), (std::vector<int>{1, 2, 3, 5, 8, 7}));
    EXPECT_EQ(s.GasValue[2], 65535);
    EXPECT_EQ(s.BumpDuration[2], 157);
    EXPECT_EQ(s.T63[2], 255);
    // The dock keeps six characters of the name.
    ASSERT_TRUE(file.ApplyGasType("LongName1", s, error));
    EXPECT_EQ(QString(s.GasTypeName.data()), QString("LongNa"));
}

TEST(GasSetupFile, ABadGasCodeNamesFileSectionAndLineAndChangesNothing)
{
    QTemporaryDir dir;
    const QString name = writeFile(dir);
    const TMemIniFile ini(name);
    const TGasSetupFile file(&ini);
    TDockSettings s;
    QString error;
    ASSERT_TRUE(file.ApplyGasType("CO/H2S", s, error));
    // The wire form covers the settings the dock would receive, so one comparison catches a change
    // in any slot. The first line of [BadCodeGas], CO=1, is valid; a reader that filled slots as
    // it went would put 500 over the 1000 held here before it met H2S=two.
    const QByteArray before = s.toWire();
    EXPECT_FALSE(file.ApplyGasType("BadCode", s, error));
    EXPECT_EQ(s.toWire(), before);
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
    EXPECT_TRUE(error.contains("[BadCodeGas]")) << error.toStdString();
    EXPECT_TRUE(error.contains("H2S=two")) << error.toStdString();
}

// A type the file cannot fill is refused whole, with a message that names the file, the type and
// the section or line at fault; control characters in a line are shown, not cut into the text.
TEST(GasSetupFile, RefusedTypesNameWhatIsWrongAndChangeNothing)
{
    // The NUL is joined on as a single character because a QByteArray made from a C string ends at
    // the first NUL, which would lose " trailing". Misspelt has its section under [MisspeltGases]
    // instead of [MisspeltGas], and [EmptyGas] holds nothing but a comment line.
    const QByteArray text = QByteArray("[SupportedGases]\nCO=1\nLost=1\nMisspelt=1\nEmpty=1\nNul=1\n"
                                       "[COGas]\nCO=1\n[MisspeltGases]\nCO=1\n[EmptyGas]\n; nothing yet\n"
                                       "[NulGas]\nCO=1\nH2S=2")
                            + '\0' + QByteArray(" trailing\n");
    QTemporaryDir dir;
    const QString name = dir.filePath("VantrelixGasSetup.ini");
    {
        // The block closes the file, and so flushes it, before TMemIniFile reads it.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const TMemIniFile ini(name);
    const TGasSetupFile file(&ini);
    const struct {
        const char *type;
        QStringList parts;
    } cases[] = {
        {"Lost", {"\"Lost\"", "[LostGas]", "missing or empty"}},
        {"Misspelt", {"\"Misspelt\"", "[MisspeltGas]", "missing or empty"}},
        {"Empty", {"\"Empty\"", "[EmptyGas]", "missing or empty"}},
        {"Nul", {"[NulGas]", "line \"H2S=2\\x00 trailing\" is not a whole number from 0 to 255."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        TDockSettings s;
        QString error;
        // Each case starts from a valid CO fill, so that a refused type has something to damage.
        ASSERT_TRUE(file.ApplyGasType("CO", s, error));
        const QByteArray before = s.toWire();
        EXPECT_FALSE(file.ApplyGasType(c.type, s, error));
        EXPECT_EQ(s.toWire(), before);
        EXPECT_TRUE(error.contains(name)) << error.toStdString();
        for (const QString &part : c.parts)
            EXPECT_TRUE(error.contains(part)) << part.toStdString() << "\n" << error.toStdString();
        // The message must carry the four visible characters \x00 in place of the NUL itself,
        // which could cut the text short where it is shown.
        EXPECT_FALSE(error.contains(QChar(0)));
    }
}

TEST(GasSetupFile, MissingFileReadsAsEmpty)
{
    const TMemIniFile ini("/nonexistent/VantrelixGasSetup.ini");
    const TGasSetupFile file(&ini);
    EXPECT_TRUE(file.GasTypes().isEmpty());
    // The fallbacks are the same ones a present file gives for a gas without a key: 157 for the
    // bump duration and 255 for T63.
    EXPECT_EQ(file.BumpDuration("O2"), 157);
    EXPECT_EQ(file.T63("O2"), 255);
    // A null ini pointer is accepted as well and behaves like a file without sections.
    const TGasSetupFile none(nullptr);
    EXPECT_TRUE(none.ComponentNames("CO").isEmpty());
}

TEST(GasSetupFile, GasTypesTheDockCannotServeAreRemoved)
{
    const QStringList all{"CO", "H2S", "SO2", "CO/H2S", "CL2", "NO2", "NH3", "CLO2", "PH3", "HCN", "O2", "CO-", "CO+"};
    // With just the O2 bit set, CO- and CO+ stay in the list although neither has its bit here:
    // the filter does not remove these two names.
    EXPECT_EQ(SupportedGasTypes(all, supporting({ssO2})), QStringList({"O2", "CO-", "CO+"}));
    // CO stays without the ssCO bit, and O2 without ssO2. The list is more lenient than the rows:
    // under these same bits RowsOfGasesTheDockLacksAreDisabled expects the CO value box to be
    // disabled.
    EXPECT_EQ(SupportedGasTypes(all, supporting({ssH2S, ssCO_Minus})), QStringList({"CO", "H2S", "CO/H2S", "O2", "CO-", "CO+"}));
    // The CO bit alone is enough to keep the mixed type; H2S support is not required for it.
    EXPECT_EQ(SupportedGasTypes({"CO/H2S"}, supporting({ssCO})), QStringList({"CO/H2S"}));
    // Every item unsupported: the scan keeps exactly the last one it leaves.
    EXPECT_EQ(SupportedGasTypes({"CO", "H2S", "NO2"}, supporting({})), QStringList({"NO2"}));
    // Case matters: "co" is not a text the filter knows.
    EXPECT_EQ(SupportedGasTypes({"co", "CO"}, supporting({})), QStringList({"co"}));
}

TEST(GasSetupFile, TheDocksNameSelectsAnItem)
{
    const QStringList items{"CO", "LongName1", "CO/H2S", "CO"};
    EXPECT_EQ(GasTypeIndexForDock(items, "CO/H2S"), 2);
    EXPECT_EQ(GasTypeIndexForDock(items, "CO"), 3);        // the last equal item
    EXPECT_EQ(GasTypeIndexForDock(items, "LongNa"), 1);    // cut by the dock to six characters
    // A name that matches nothing selects the first item, so index 0 does not prove a match.
    EXPECT_EQ(GasTypeIndexForDock(items, "NH3"), 0);
    // Cut to six characters, "CO/H2SX" is also "CO/H2S" and stands first. Index 1 therefore shows
    // that full names are compared before cut ones.
    EXPECT_EQ(GasTypeIndexForDock({"CO/H2SX", "CO/H2S"}, "CO/H2S"), 1); // a full match comes first
}

TEST(GasSetupFile, EditValuesRoundHalvesToEven)
{
    EXPECT_EQ(GasEditToStored(20.9, 10), 209);
    EXPECT_EQ(GasEditToStored(1.25, 100), 125);
    // 0.25 x 10 is 2.5 and goes down to 2, while 0.35 x 10 is 3.5 and goes up to 4. Rounding
    // halves upwards would give 3 and 4, so this is the line that tells the two rules apart.
    EXPECT_EQ(GasEditToStored(0.25, 10), 2);
    EXPECT_EQ(GasEditToStored(0.35, 10), 4);
    // 65535 is the top of the 16-bit range, and also the number an unused slot holds.
    EXPECT_EQ(GasEditToStored(6553.5, 10), 65535);
}

// ---- The rows on a page ----

class GasRows : public ::testing::Test {
protected:
    // The page is built after GlobalVars points at vars and, in TearDown, destroyed before the
    // pointer is cleared, so it does not live with a null GlobalVars. DatabaseAvailable is a
    // global too; it is switched off here and its old value kept for the tests that follow.
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        savedAvailable = DatabaseAvailable;
        DatabaseAvailable = false;
        page = std::make_unique<TfraDockInfo>();
        page->GasSetupFileName = writeFile(dir);
        page->DockInitialized = true;
        settings() = supporting({ssO2, ssCO, ssH2S});
    }
    void TearDown() override
    {
        page.reset();
        DatabaseAvailable = savedAvailable;
        GlobalVars = nullptr;
    }
    // No simulated dock runs in this fixture. Tests write straight into the settings held by the
    // page's link object, where the page looks for what the dock holds.
    TDockSettings &settings() { return page->VantrelixDock1->Settings; }
    // Fills the slots through the same file reader the page uses, leaving the support bits alone.
    // A failed ASSERT here leaves this helper but not the calling test.
    void dockHolds(const QString &type)
    {
        QString error;
        const TMemIniFile ini(page->GasSetupFileName);
        ASSERT_TRUE(TGasSetupFile(&ini).ApplyGasType(type, settings(), error));
    }
    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < page->ConfigTab->cboDockGasType->count(); ++i)
            list << page->ConfigTab->cboDockGasType->itemText(i);
        return list;
    }

    QTemporaryDir dir;
    TGlobalVars vars;
    bool savedAvailable = false;
    ScriptedDialogs dialogs;
    // A pointer, so that SetUp and TearDown decide when the page lives, rather than the
    // construction order of the members.
    std::unique_ptr<TfraDockInfo> page;
};

TEST_F(GasRows, ControlsSitInTheGasGroupOfTheDockTab)
{
    // The controls are looked up by object name, so renaming one breaks this test even if the
    // layout is unchanged.
    QGroupBox *group = page->tsVantrelixDock->findChild<QGroupBox *>("gbDockGasSetup");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QString("Gas Configuration"));
    EXPECT_EQ(group->parentWidget()->objectName(), QString("gbDockData"));
    EXPECT_NE(group->findChild<QComboBox *>("cboDockGasType"), nullptr);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(group->findChild<QLabel *>(QString("lblDockGasCont%1").arg(n)), nullptr);
        EXPECT_NE(group->findChild<QDoubleSpinBox *>(QString("pbsDockGasCont%1").arg(n)), nullptr);
        auto *slider = group->findChild<QSlider *>(QString("tbrBumpDur%1").arg(n));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), 6);
        EXPECT_EQ(slider->maximum(), 30);
        EXPECT_NE(group->findChild<QLabel *>(QString("lblDockBumpDuration%1").arg(n)), nullptr);
    }
}

TEST_F(GasRows, ThreeComponentsWithOxygenAndNoDatabase)
{
    dockHolds("4GAS");
    page->ShowDockGasSetup();
    EXPECT_EQ(items(), QStringList({"CO", "CO/H2S", "O2", "4GAS", "EIGHT", "BadCode", "LongName1"}));
    EXPECT_EQ(page->ConfigTab->cboDockGasType->currentText(), QString("4GAS"));
    EXPECT_EQ(page->GasComponentNames, QStringList({"CO", "H2S", "O2"}));
    EXPECT_EQ(page->ConfigTab->lblDockGasCont[0]->text(), QString("CO Gas Value"));
    EXPECT_EQ(page->ConfigTab->lblDockGasCont[2]->text(), QString("O2 Gas Value"));
    // The page has not been shown, so isVisible() would be false for every control. isHidden()
    // reports whether the page hid this control itself.
    EXPECT_FALSE(page->ConfigTab->pbsDockGasCont[2]->isHidden());
    EXPECT_TRUE(page->ConfigTab->pbsDockGasCont[3]->isHidden());
    EXPECT_TRUE(page->ConfigTab->tbrBumpDur[0]->isHidden()); // only the shop and QC modes show the sliders

    // O2 accepts 0 to 20.9 % in steps of 0.1.
    QDoubleSpinBox *o2 = page->ConfigTab->pbsDockGasCont[2];
    EXPECT_DOUBLE_EQ(o2->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(o2->maximum(), 20.9);
    EXPECT_DOUBLE_EQ(o2->singleStep(), 0.1);
    EXPECT_EQ(o2->suffix(), QString(" %"));
    EXPECT_EQ(page->DockO2GasValue, 180);

    // Without a database the range would be 0 to 0; it still takes in what the dock holds, so the
    // next write stores the same values.
    QDoubleSpinBox *co = page->ConfigTab->pbsDockGasCont[0];
    // The stored 500 appears as 50.0. A QDoubleSpinBox clamps to its range, so with 0 to 0 it
    // would show 0 and the next write would store 0 in the dock.
    EXPECT_DOUBLE_EQ(co->value(), 50.0);
    EXPECT_EQ(co->suffix(), QString(" ppm"));
    // Takes each shown value back to its stored form, for example 18.0 % to 180, and compares it
    // with the slot it came from.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(page->FinalizeGasValueLevel(page->ConfigTab->pbsDockGasCont[std::size_t(row)],
                                              GasNameToCode(page->GasComponentNames[row])),
                  settings().GasValue[std::size_t(row)]);
    // Ranges are kept in stored units: the missing database gives 0 to 0, and the held 500 lifts
    // the upper end to 500, which is 50.0 ppm.
    EXPECT_EQ(page->CalGasRangeMin[0], 0);
    EXPECT_EQ(page->CalGasRangeMax[0], 500);

    // Bump sliders: 12, 15, 20 from the file; the empty slot's 255 shows as 6.
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[0]->value(), 12);
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[2]->value(), 20);
    // QSlider would clamp 255 to its maximum of 30. Reading 6 means the page chooses the minimum
    // for a missing duration itself.
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[3]->value(), 6);
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[0]->toolTip(), QString("12 secs"));
    // Showing is not an edit.
    EXPECT_FALSE(page->UnsavedConfig);
}

TEST_F(GasRows, ShopModeShowsTheBumpSlidersAndFourRows)
{
    vars.Options.SoftwareType = ST_SHOP;
    dockHolds("EIGHT");
    page->ShowDockGasSetup();
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_FALSE(page->ConfigTab->tbrBumpDur[row]->isHidden());
        EXPECT_FALSE(page->ConfigTab->lblDockBumpDuration[row]->isHidden());
    }
    // EIGHT fills six slots but the tab has four rows. The fourth shows CL2, the fourth line of
    // [EIGHTGas]; slots 4 and 5 have no row.
    EXPECT_EQ(page->ConfigTab->lblDockGasCont[3]->text(), QString("CL2 Gas Value"));
    EXPECT_EQ(page->ConfigTab->tbrBumpDur[2]->value(), 6); // 157: no bump duration in the file
}

TEST_F(GasRows, RowsOfGasesTheDockLacksAreDisabled)
{
    // This must come before dockHolds, because the assignment replaces the gas slots as well.
    settings() = supporting({ssH2S, ssCO_Minus});
    dockHolds("CO/H2S");
    page->ShowDockGasSetup();
    EXPECT_FALSE(page->ConfigTab->pbsDockGasCont[0]->isEnabled()); // CO without its own support bit
    EXPECT_TRUE(page->ConfigTab->pbsDockGasCont[1]->isEnabled());
}

TEST_F(GasRows, TheDocksCutNameIsRecognised)
{
    settings().setSensorSupported(ssCLO2, true);
    dockHolds("LongName1");
    page->ShowDockGasSetup();
    EXPECT_EQ(page->ConfigTab->cboDockGasType->currentText(), QString("LongName1"));
    // CLO2 is stored in hundredths, unlike CO with its tenths: 125 is 1.25 here, and the way back
    // must multiply by 100 to give 125 again.
    EXPECT_EQ(page->ConfigTab->pbsDockGasCont[0]->decimals(), 2);
    EXPECT_DOUBLE_EQ(page->ConfigTab->pbsDockGasCont[0]->value(), 1.25);
    EXPECT_EQ(page->FinalizeGasValueLevel(page->ConfigTab->pbsDockGasCont[0], gcClO2), 125);
}

TEST_F(GasRows, PickingAGasTypeAppliesTheFileAndMarksAnEdit)
{
    dockHolds("CO");
    page->ShowDockGasSetup();
    page->ConfigTab->cboDockGasType->setCurrentText("CO/H2S");
    // The handler is called directly, so the test does not depend on which signal of the combo box
    // carries a user's pick.
    page->cboDockGasTypeChange();
    EXPECT_EQ(settings().GasCode[1], 2);
    // 1000 is the type's own CO value from [CO/H2SDefGasValues]; the slot held the default of 500
    // before the pick.
    EXPECT_EQ(settings().GasValue[0], 1000);
    EXPECT_EQ(QString(settings().GasTypeName.data()), QString("CO/H2S"));
    EXPECT_EQ(page->StatusPanelText(2), QString("Gas Type Changed..."));
    EXPECT_TRUE(page->UnsavedConfig);
    EXPECT_TRUE(page->ConfigTab->cboDockGasType->isEnabled());

    // A user's value edit is an edit too; the display's own filling was not.
    page->DockConfigUpdated();
    // The box shows 100.0, from the stored 1000. A new number is needed because QDoubleSpinBox
    // signals a change, not a repeated value.
    page->ConfigTab->pbsDockGasCont[0]->setValue(20.0);
    EXPECT_TRUE(page->UnsavedConfig);
}

TEST_F(GasRows, ABadGasCodeIsReportedAndTheDockKeepsItsSlots)
{
    dockHolds("CO/H2S");
    page->ShowDockGasSetup();
    const QByteArray before = settings().toWire();
    page->ConfigTab->cboDockGasType->setCurrentText("BadCode");
    page->cboDockGasTypeChange();
    EXPECT_EQ(settings().toWire(), before);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.messages()[0].text.contains("[BadCodeGas]"));
    EXPECT_FALSE(page->UnsavedConfig);
    EXPECT_TRUE(page->ConfigTab->cboDockGasType->isEnabled());
    // After a refused pick the list goes back to the type the dock still holds, so the shown name
    // and the slots agree.
    EXPECT_EQ(page->ConfigTab->cboDockGasType->currentText(), QString("CO/H2S"));
}

TEST_F(GasRows, PickingATypeWithoutItsComponentSectionIsReportedAndTheDockKeepsItsSlots)
{
    QFile f(page->GasSetupFileName);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The second [SupportedGases] header must add to the first for CO2 to be listed, which is
    // asserted below. Its components stand under [CO2 Gas], with a blank, so [CO2Gas] does not
    // exist.
    f.write("\n[SupportedGases]\nCO2=1\n[CO2 Gas]\nCO=1\n");
    // f lives to the end of the test, so without this close the added lines might still be
    // buffered when the page reads the file.
    f.close();
    dockHolds("CO/H2S");
    page->ShowDockGasSetup();
    ASSERT_TRUE(items().contains("CO2"));
    const QByteArray before = settings().toWire();
    page->ConfigTab->cboDockGasType->setCurrentText("CO2");
    page->cboDockGasTypeChange();
    EXPECT_EQ(settings().toWire(), before);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    for (const QString &part : {page->GasSetupFileName, QString("\"CO2\""), QString("[CO2Gas]")})
        EXPECT_TRUE(dialogs.messages()[0].text.contains(part)) << dialogs.messages()[0].text.toStdString();
    EXPECT_FALSE(page->UnsavedConfig);
    EXPECT_EQ(page->ConfigTab->cboDockGasType->currentText(), QString("CO/H2S"));
}

// A file that is there but offers no gas types is said once, naming it, instead of a list that is
// empty without a word; a missing file is the shell's to report at start.
TEST_F(GasRows, AFileWithoutGasTypesIsReportedOnce)
{
    // The file begins with the little-endian byte order mark. The loop then writes the low byte of
    // each character before the high one, so every letter of the section names is followed by a
    // zero byte.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QString("[SupportedGases]\r\nCO=1\r\n[COGas]\r\nCO=1\r\n"))
    {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    // The literal is in two pieces because a hex escape takes as many hex digits as follow: in
    // "\x7FELF" the E would become part of the number.
    QByteArray binary("\x7F" "ELF");
    for (int b = 0; b < 256; ++b)
        binary += char(b);
    const struct {
        const char *name;
        // The optional separates a file that exists with no bytes, which is reported, from a file
        // that does not exist, which is not.
        std::optional<QByteArray> content; // none: no file
        bool reported;
    } cases[] = {
        {"empty", QByteArray(), true},
        {"binary", binary, true},
        {"UTF-16", utf16, true},
        {"no SupportedGases", QByteArray("[COGas]\nCO=1\n[DefaultGasValue]\nCOGas=500\n"), true},
        {"missing", std::nullopt, false},
        {"good", QByteArray(kFile), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder gives each case a new path while the fixture's page stays the same. A page
        // that remembered merely having reported something would stay silent in the later cases.
        QTemporaryDir folder;
        page->GasSetupFileName = folder.filePath("VantrelixGasSetup.ini");
        if (c.content) {
            QFile f(page->GasSetupFileName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.content);
        }
        dialogs.clear();
        page->ShowDockGasSetup();
        page->ShowDockGasSetup();
        // A second page on the same path must not repeat the message, so what has been reported is
        // shared between pages and not kept in one of them.
        TfraDockInfo other;
        other.GasSetupFileName = page->GasSetupFileName;
        other.ShowDockGasSetup();
        ASSERT_EQ(dialogs.messages().size(), c.reported ? 1u : 0u) << dialogs.texts().join('\n').toStdString();
        if (c.reported) {
            EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
            EXPECT_TRUE(dialogs.messages()[0].text.contains(page->GasSetupFileName))
                << dialogs.messages()[0].text.toStdString();
            EXPECT_EQ(page->ConfigTab->cboDockGasType->count(), 0);
        }
    }
}

// The gas rows as a technician in the shop sees them. With VANTRELIX_SCREENSHOT set to a file name
// the picture is saved there (docs/dock-gas-setup.png is made this way under Xvfb).
TEST_F(GasRows, Screenshot)
{
    vars.Options.SoftwareType = ST_SHOP;
    dockHolds("4GAS");
    page->resize(658, 562);
    // A control on a tab that is not current counts as invisible, so the dock tab has to be
    // selected for the isVisible() checks below.
    page->pgeDockInfo->setCurrentWidget(page->tsVantrelixDock);
    page->ShowDockGasSetup();
    page->show();
    waitUntil([&] { return page->isVisible(); }, 1000);
    const QPixmap shot = page->ConfigTab->gbDockGasSetup->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(page->ConfigTab->lblDockGasCont[2]->isVisible());
    EXPECT_FALSE(page->ConfigTab->lblDockGasCont[3]->isVisible());
    EXPECT_TRUE(page->ConfigTab->tbrBumpDur[0]->isVisible());
    const QByteArray target = qgetenv("VANTRELIX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

// ---- Ranges from the cluster ----

TEST(GasRanges, FromTheInstrumentTypesRow)
{
    VX_REQUIRE_TEST_DATABASE();
    TestDatabase db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const ScopedPageDatabase useDb(db);
    // The column names with a plus sign need double quotes in SQL. The columns for NH3 are left
    // out of the insert, which gives the 0 to 0 case below.
    ASSERT_TRUE(db.exec(TestDatabase::Main,
                        "INSERT INTO AutoCalGasRanges (InstrumentType, cominautospancal, comaxautospancal, "
                        "\"co+minautospancal\", \"co+maxautospancal\", so2minautospancal, so2maxautospancal) "
                        "VALUES ('SV', 100, 2000, 50, 900, 20, 300), ('SM', 1, 2, 3, 4, 5, 6)"));
    {
        TGlobalVars vars;
        GlobalVars = &vars;
        TfraDockInfo page;
        // Both start at -1, a number no case expects, so the 0 and 0 for NH3 must have been
        // written by the call.
        int max = -1, min = -1;
        // Type 9 reads the 'SV' row and type 10 the 'SM' row. "CO+" has columns of its own, while
        // "so2hi" is served from the plain so2 columns.
        const struct {
            int type;
            const char *gas;
            int min, max;
        } cases[] = {{9, "CO", 100, 2000}, {9, "CO+", 50, 900}, {9, "so2hi", 20, 300}, {10, "CO", 1, 2}, {9, "NH3", 0, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.gas);
            // The call takes the maximum before the minimum, the reverse of the table above. Both
            // are ints, so the compiler would not notice a swap.
            page.GetSensorCalGasRanges(std::uint8_t(c.type), c.gas, max, min);
            EXPECT_EQ(min, c.min);
            EXPECT_EQ(max, c.max);
        }

        // On the tab: CO 10.0 to 200.0 ppm, the dock's 50.0 inside it.
        QTemporaryDir dir;
        page.GasSetupFileName = writeFile(dir);
        page.VantrelixDock1->Settings = supporting({ssCO});
        QString error;
        const TMemIniFile ini(page.GasSetupFileName);
        ASSERT_TRUE(TGasSetupFile(&ini).ApplyGasType("CO", page.VantrelixDock1->Settings, error));
        page.ShowDockGasSetup();
        // The stored range 100 to 2000 is divided by ten for the box. The held value, 500, lies
        // inside it, so the range is not widened as it is without a database.
        EXPECT_DOUBLE_EQ(page.ConfigTab->pbsDockGasCont[0]->minimum(), 10.0);
        EXPECT_DOUBLE_EQ(page.ConfigTab->pbsDockGasCont[0]->maximum(), 200.0);
        // vars is local to this block, so the global pointer must be cleared before the block
        // ends.
        GlobalVars = nullptr;
    }
}

// ---- The O2 fill against a simulated dock ----

TEST(GasRowsOnDock, AnOxygenSlotWithoutT63IsFilledAndSentOnce)
{
    const QString address = "127.25.0.1";
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    GlobalVars = &vars;
    const bool savedAvailable = DatabaseAvailable;
    DatabaseAvailable = false;
    TDockSimulator sim;
    ASSERT_TRUE(waitUntil([&] { return sim.StartWiznet(QHostAddress(address)); }, 60000));

    // The dock holds O2 in slot 0 with no T63 and no bump duration yet.
    TDockSettings held = TDockSettings::fromWire(sim.Config);
    held.setSensorSupported(ssO2, true);
    // 255 empties every slot, then slot 0 gets code 0, which is O2. Of the slots, this leaves one
    // that can need filling.
    held.GasCode.fill(255);
    held.GasCode[0] = 0;
    // 209, or 20.9 %, differs on purpose from the file's default of 180: the check after the write
    // can then tell that the fill kept the dock's own concentration.
    held.GasValue[0] = 209;
    held.T63[0] = 255;
    held.BumpDuration[0] = 255;
    StrToCharBuffer(held.GasTypeName, "O2");
    sim.Config = held.toWire();
    {
        TfraDockInfo page;
        QTemporaryDir dir;
        page.GasSetupFileName = writeFile(dir);
        page.DockInitialized = true;
        TVantrelixDock &dock = *page.VantrelixDock1;
        dock.SetUSBDevice(nullptr);
        // Mode and address are set before the link is enabled, since enabling is what starts the
        // connection waited for below.
        dock.SetDock_Comm_Mode(TDockMode::WIZNET);
        dock.SetEthernetAddress(address);
        dock.EnableDock(true);
        ASSERT_TRUE(waitUntil([&] { return sim.PcConnected(); }));
        ASSERT_TRUE(dock.GetConfiguration());
        // Drops the traffic of connecting and reading, so the log holds what showing the gas rows
        // sends.
        sim.ClearLogs();
        page.DockConfigChanged();

        page.ShowDockGasSetup();
        int wee = 0;
        for (const QByteArray &c : sim.CommandLog)
            wee += c.startsWith("WEE");
        // T63 and the bump duration are both missing, yet one write command must carry the two.
        EXPECT_EQ(wee, 1);
        // Decoded from the simulator's configuration, so the checks look at what the dock received
        // and not at the page's copy. T63 30 and bump duration 20 are the O2 entries of the file.
        const TDockSettings written = TDockSettings::fromWire(sim.Config);
        EXPECT_EQ(written.T63[0], 30);
        EXPECT_EQ(written.BumpDuration[0], 20);
        EXPECT_EQ(written.GasValue[0], 209);
        EXPECT_FALSE(page.UnsavedConfig); // counts as written
        EXPECT_EQ(page.ConfigTab->tbrBumpDur[0]->value(), 20);

        // Shown again, nothing is missing any more and nothing is sent.
        sim.ClearLogs();
        page.ShowDockGasSetup();
        // The whole log must be empty: a second showing may not even send a query.
        EXPECT_TRUE(sim.CommandLog.isEmpty());
    }
    // Checked after the page's block has ended, so protocol errors from the page's closing traffic
    // count as well.
    EXPECT_TRUE(sim.Errors().isEmpty()) << sim.Errors().join('\n').toStdString();
    DatabaseAvailable = savedAvailable;
    GlobalVars = nullptr;
}

} // namespace
