// The dock's calibration gases: the gas set-up file and the concentrations the dock holds.

#include "VXDock.h"

#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "GasCodes.h"
#include "GasSetupFile.h"
#include "InstrumentRowReads.h"
#include "MyINIFile.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "RunModes.h"
#include "SystemDebug.h"
#include "TemplateColumns.h"
#include "TemplateRules.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QSlider>
#include <algorithm>
#include <optional>

namespace {

constexpr int kRows = TDockConfigTab::GasRows;
constexpr int kBumpMin = TDockConfigTab::BumpMin;
constexpr int kBumpMax = TDockConfigTab::BumpMax;

// The dock's gas type name, up to its NUL.
QString DockGasTypeName(const TDockSettings &settings)
{
    // The length passed is one less than the array's size, which keeps the last byte out of the
    // name.
    return ByteArrayToStr(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(settings.GasTypeName.data()),
                                      settings.GasTypeName.size()),
        int(settings.GasTypeName.size()) - 1);
}

void setRowVisible(QWidget *w, bool on)
{
    // A null pointer is accepted and skipped, so the loops over the rows need no test of their
    // own.
    if (w)
        w->setVisible(on);
}

// A gas set-up file that exists but yields no gas types is said once per file, not at every display
// of every page; once it yields types again, a later fault is said again.
void ReportNoGasTypes(const QString &FileName, bool NoTypes)
{
    // Shared by all pages and kept until the program ends.
    static QSet<QString> reported;
    if (!NoTypes) {
        reported.remove(FileName);
        return;
    }
    if (reported.contains(FileName))
        return;
    // Marked before the box shows: other pages display their configuration meanwhile.
    reported.insert(FileName);
    Dialogs::error(NoGasTypesText(FileName));
}

} // namespace

QString TDockConfigData::DefaultGasSetupFileName()
{
    // Resolved against the program's own folder, so the current working directory has no
    // influence.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("VantrelixGasSetup.ini"));
}

// Returns the value as stored, not divided for display. The first slot with the code wins, and 0
// means either that no slot has it or that the slot holds 0.
std::uint16_t TfraDockInfo::GetDockCalGasCont(std::uint8_t GasCode) const
{
    const TDockSettings &settings = VantrelixDock1->Settings;
    for (std::size_t slot = 0; slot < settings.GasCode.size(); ++slot)
        if (settings.GasCode[slot] == GasCode)
            return settings.GasValue[slot];
    return 0;
}

void TfraDockInfo::pbsDockGasContChange() { DockConfigChanged(); }

void TfraDockInfo::tbrBumpDurChange(int Row)
{
    // Rows count from 1 while the control arrays count from 0, so row 1 is index 0. Other rows are
    // ignored.
    if (Row < 1 || Row > kRows)
        return;
    QSlider *slider = ConfigTab->tbrBumpDur[std::size_t(Row - 1)];
    slider->setToolTip(QStringLiteral("%1 secs").arg(slider->value()));
}

// ---- Configuration display ----

void TfraDockInfo::ShowDockGasSetup()
{
    // Not a const reference: the O2 branch below can fill in missing durations, which are then
    // sent to the dock at the end.
    TDockSettings &settings = VantrelixDock1->Settings;
    // The file has to be opened before TGasSetupFile is built on it. cboDockGasTypeChange and
    // FindO2T63Duration read through the same INIConfig without opening it themselves.
    const bool exists = INIConfig->Open(GasSetupFileName);
    const TGasSetupFile file(INIConfig->IniFile());

    // Filling the controls is not an edit.
    const QSignalBlocker comboBlock(ConfigTab->cboDockGasType);
    // These blockers last until the method returns. The bump duration sliders are not among them,
    // so setting those still emits their signals.
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QDoubleSpinBox *edit : ConfigTab->pbsDockGasCont)
        blocks.push_back(std::make_unique<QSignalBlocker>(edit));

    const QStringList types = file.GasTypes();
    // A missing file is the shell's to report at start; one that is there must offer something.
    if (exists)
        ReportNoGasTypes(GasSetupFileName, types.isEmpty());
    const QStringList items = SupportedGasTypes(types, settings);
    ConfigTab->cboDockGasType->clear();
    ConfigTab->cboDockGasType->addItems(items);
    if (!items.isEmpty())
        ConfigTab->cboDockGasType->setCurrentIndex(GasTypeIndexForDock(items, DockGasTypeName(settings)));

    // Puts each edit into a neutral state, 0 in a range of 0 to 1 with no suffix, so nothing of
    // the previous gas type remains in a row that the new one does not fill.
    for (QDoubleSpinBox *edit : ConfigTab->pbsDockGasCont) {
        edit->setDecimals(0);
        edit->setRange(0, 1);
        edit->setValue(0);
        edit->setSuffix(QString());
        QPalette p = edit->palette();
        p.setColor(QPalette::Text, DisplayColour::Red);
        edit->setPalette(p);
    }

    const QString gasType = ConfigTab->cboDockGasType->currentText();
    const int count = file.ComponentCount(gasType);
    GasComponentNames = file.ComponentNames(gasType);
    // The first row gets a caption even without component names; it then reads just "Gas Value".
    ConfigTab->lblDockGasCont[0]->setText(
        (GasComponentNames.isEmpty() ? QString() : GasComponentNames.first() + QLatin1Char(' '))
        + QStringLiteral("Gas Value"));

    const bool showBump = ShopOrQcRun();
    // Set in the loop and acted on after it, so the dock is configured at most once per display.
    bool writeBack = false;
    // A gas type whose component section is missing or short shows only the rows it names.
    const int rows = std::min({count, kRows, int(GasComponentNames.size())});
    for (int n = 1; n <= rows; ++n) {
        const std::size_t row = std::size_t(n - 1);
        const std::size_t slot = row;
        const QString name = GasComponentNames[qsizetype(row)];
        ConfigTab->lblDockGasCont[row]->setText(name + QStringLiteral(" Gas Value"));
        ConfigTab->lblDockGasCont[row]->show();
        ConfigTab->pbsDockGasCont[row]->show();
        ConfigTab->pbsDockGasCont[row]->setEnabled(true);
        ConfigTab->tbrBumpDur[row]->setEnabled(true);
        // A component the dock does not support keeps its row and its value on show, but neither
        // can be edited.
        const bool lacking = (name == QLatin1String("CO") && !VantrelixDock1->CO_Supported()) ||
                             (name == QLatin1String("CO+") && !VantrelixDock1->CO_Plus_Supported()) ||
                             (name == QLatin1String("CO-") && !VantrelixDock1->CO_Minus_Supported());
        if (lacking) {
            ConfigTab->pbsDockGasCont[row]->setEnabled(false);
            ConfigTab->tbrBumpDur[row]->setEnabled(false);
        }
        if (showBump) {
            ConfigTab->tbrBumpDur[row]->show();
            ConfigTab->lblDockBumpDuration[row]->show();
        }
        // Hides all rows below this one; the next pass shows its own again. With two components,
        // pass 1 hides rows 2 onwards, pass 2 shows row 2 and hides the rest.
        for (std::size_t later = row + 1; later < kRows; ++later) {
            setRowVisible(ConfigTab->lblDockGasCont[later], false);
            setRowVisible(ConfigTab->pbsDockGasCont[later], false);
            setRowVisible(ConfigTab->tbrBumpDur[later], false);
            setRowVisible(ConfigTab->lblDockBumpDuration[later], false);
        }

        // Both stay 0 if the database gives no range. The widening below then yields 0 up to the
        // stored value: a stored 100 gives 0 to 100.
        int max = 0, min = 0;
        GetSensorCalGasRanges(9, name, max, min);
        // O2 uses this fixed range whatever the database returned. A 255 in either duration counts
        // as not set, and both are then replaced from the gas set-up file, directly in the
        // settings.
        if (name == QLatin1String("O2")) {
            min = 0;
            max = 209;
            DockO2GasValue = settings.GasValue[slot];
            if (settings.T63[slot] == 255 || settings.BumpDuration[slot] == 255) {
                FindO2T63Duration(settings.T63[slot], settings.BumpDuration[slot]);
                writeBack = true;
            }
        }
        // The edit never changes what the dock holds: its range always takes in the stored value.
        const int stored = settings.GasValue[slot];
        // With a range of 10 to 50, a stored 60 makes it 10 to 60 and a stored 5 makes it 5 to 50.
        // Without this the spin box would clamp the value on display.
        CalGasRangeMin[row] = std::min(min, stored);
        CalGasRangeMax[row] = std::max(max, stored);
        InitializeGasValueLevel(ConfigTab->pbsDockGasCont[row], stored, GasNameToCode(name), CalGasRangeMax[row],
                                CalGasRangeMin[row]);
    }

    // Runs after the loop above because the O2 branch may just have replaced a duration. A
    // duration outside the slider's limits shows as the minimum, while the settings keep what they
    // held.
    for (std::size_t row = 0; row < kRows; ++row) {
        const int duration = settings.BumpDuration[row];
        ConfigTab->tbrBumpDur[row]->setValue(duration >= kBumpMin && duration <= kBumpMax ? duration : kBumpMin);
    }

    if (writeBack) {
        VantrelixDock1->SetConfiguration();
        DockConfigUpdated();
    }
}

void TfraDockInfo::cboDockGasTypeChange()
{
    // Held in an optional so that it can be ended early, before the error box opens.
    std::optional<TWaitCursor> hourglass(std::in_place);
    // The list stays disabled while the gas type is applied, so no second choice can be made
    // meanwhile. Both ways out have to enable it again.
    ConfigTab->cboDockGasType->setEnabled(false);
    const QString picked = ConfigTab->cboDockGasType->currentText();
    const TGasSetupFile file(INIConfig->IniFile());
    QString error;
    if (!file.ApplyGasType(picked, VantrelixDock1->Settings, error)) {
        // The list goes back to what the dock still holds.
        {
            // Without the blocker, moving the selection back would signal a change and could run
            // this handler again.
            const QSignalBlocker block(ConfigTab->cboDockGasType);
            QStringList items;
            for (int i = 0; i < ConfigTab->cboDockGasType->count(); ++i)
                items << ConfigTab->cboDockGasType->itemText(i);
            ConfigTab->cboDockGasType->setCurrentIndex(
                GasTypeIndexForDock(items, DockGasTypeName(VantrelixDock1->Settings)));
        }
        ConfigTab->cboDockGasType->setEnabled(true);
        hourglass.reset(); // the message shows with the arrow
        Dialogs::error(error);
        return;
    }
    ShowDockConfiguration();
    SetStatusPanel(2, QStringLiteral("Gas Type Changed..."));
    // Filling the gas list and edits is done with their signals blocked, so the change has to be
    // marked here explicitly.
    DockConfigChanged();
    ConfigTab->cboDockGasType->setEnabled(true);
}

// Overwrites both values, even if only one was missing. The method is const because it writes
// through its references, which ShowDockGasSetup points at the dock's settings.
void TfraDockInfo::FindO2T63Duration(std::uint8_t &T63, std::uint8_t &BumpDuration) const
{
    const TGasSetupFile file(INIConfig->IniFile());
    T63 = file.T63(QStringLiteral("O2"));
    BumpDuration = file.BumpDuration(QStringLiteral("O2"));
}

void TfraDockInfo::InitializeGasValueLevel(QDoubleSpinBox *Edit, int Value, std::uint8_t GasCode, int Max, int Min)
{
    // Value, Min and Max arrive in stored units and are divided for display. With a divisor of 10,
    // a stored 209 appears as 20.9.
    const double d = GasScaleDivisor(GasCode);
    const QSignalBlocker block(Edit);
    Edit->setSuffix(QLatin1Char(' ') + GasUnitText(GasCode));
    // The decimals come before the limits and the value, because the spin box rounds those to the
    // decimals in force when they are set.
    Edit->setDecimals(GasDecimals(GasCode));
    // Opened wide first, so the old limits can't interfere with the new ones. The value is set
    // last; earlier, it would be clamped to limits that no longer apply.
    Edit->setRange(-999999, 999999);
    Edit->setMinimum(Min / d);
    Edit->setMaximum(Max / d);
    Edit->setSingleStep(GasStep(GasCode));
    Edit->setValue(Value / d);
}

int TfraDockInfo::FinalizeGasValueLevel(const QDoubleSpinBox *Edit, std::uint8_t GasCode) const
{
    // GasCode must be the one the edit was filled with, since it selects the divisor that turns
    // the displayed figure back into stored units.
    return GasEditToStored(Edit->value(), GasScaleDivisor(GasCode));
}

void TfraDockInfo::GetSensorCalGasRanges(std::uint8_t InstrumentType, const QString &GasName, int &Max, int &Min)
{
    // Zeroed first, so each early return below leaves a defined 0 to 0. A failed query is logged,
    // while a missing database, connection or row is passed over silently.
    Min = 0;
    Max = 0;
    if (!DatabaseAvailable)
        return;
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect())
        return;
    // Declared after the connection, so it is destroyed before the connection it uses.
    TPageQuery query(&connection);
    // Type 10 selects "SM"; any other type selects "SV".
    query.SetStatement(CalGasRangesOf(InstrumentType == 10 ? QStringLiteral("SM") : QStringLiteral("SV")));
    if (!query.Open()) {
        SystemDebug::write(QStringLiteral("GetSensorCalGasRanges: ") + query.LastError());
        return;
    }
    if (!query.First())
        return;
    // The column names are built from the gas name in lower case, so "O2" reads o2minautospancal
    // and o2maxautospancal. "CO+" and "CO-" are used as they are, and "so2hi" shares the so2
    // columns.
    QString prefix = GasName;
    if (GasName != QLatin1String("CO+") && GasName != QLatin1String("CO-"))
        prefix = GasName.toLower();
    if (prefix == QLatin1String("so2hi"))
        prefix = QStringLiteral("so2");
    Min = query.FieldByName(prefix + QStringLiteral("minautospancal")).toInt();
    Max = query.FieldByName(prefix + QStringLiteral("maxautospancal")).toInt();
}

// ---- The calibration gas of a settings template (runs in the template job) ----

bool TfraDockInfo::CalGasContAdjust(QStringList &Log, TPageConnection &Connection, std::uint8_t GasCode,
                                    std::uint16_t &Value, int TemplateValue)
{
    // The default is read from the database only when the template asks for it; otherwise def
    // stays empty.
    std::optional<int> def;
    if (TemplateValue == TemplateDefault)
        def = ReadDefaultCalGas(Connection, GasCode);
    // The range given here is also the one quoted in the refusal line, so the two must stay the
    // same.
    const TTemplateResult r = ResolveTemplateValue(TemplateValue, Value, def, WordSettingRange);
    const QString gas = GasCodeToName(GasCode);
    switch (r.Outcome) {
    case TTemplateOutcome::Unchanged:
    case TTemplateOutcome::NoDefaultRow: break;
    case TTemplateOutcome::FromDefault:
        Log.append(QStringLiteral("%1 Cal Gas Concentration changed to %2 (Default)")
                       .arg(gas, AlarmLevelText(r.Value, GasCode)));
        break;
    case TTemplateOutcome::FromTemplate:
        // Value still holds the old concentration here, which is why the log lines are written
        // before the assignment below.
        Log.append(QStringLiteral("%1 Cal Gas Concentration changed from %2 to %3")
                       .arg(gas, AlarmLevelText(Value, GasCode), AlarmLevelText(r.Value, GasCode)));
        break;
    case TTemplateOutcome::Refused:
        Log.append(TemplateRefusedLine(gas + QStringLiteral(" Cal Gas Concentration"), r.Offered, WordSettingRange));
        break;
    }
    // Assigned for each outcome, so r.Value has to carry the value to keep when nothing changes or
    // the template's value is refused.
    Value = std::uint16_t(r.Value);
    // True even after a refusal; the caller can tell the outcomes apart only by Log and Value.
    return true;
}
