/*
 * Builds ready-made dock tests by name: the list of event bytes a test reports, its result and the
 * pass/fail bits for its record. Opening gives the steps that the bump and calibration scripts
 * share, and Named adds the gas exposure and purge to them. An unknown name gives an empty
 * optional.
 */
#include "DockTestScript.h"

#include "DockRecords.h"

namespace {

QByteArray State(TDockState s) { return QByteArray("7") + char(quint8(s)); }
// The reading goes high byte first: 480 is 0x01E0 and becomes '9', 0x01, 0xE0.
QByteArray Gas(qint16 v) { return QByteArray("9") + char(quint16(v) >> 8) + char(quint16(v) & 0xFF); }

// Bits of a record's pass/fail byte.
constexpr quint8 kSpannedPassed = 0x01, kZero = 0x04, kBump = 0x08, kVisual = 0x10, kVibrator = 0x20,
                 kAudio = 0x40, kGlobal = 0x80;

QList<QByteArray> Opening()
{
    using S = TDockState;
    return {State(S::Cmd_Enq), State(S::Cmd_Who), State(S::Cmd_Ver), State(S::Cmd_UnitEE), State(S::Cmd_SensorEE),
            State(S::Cmd_BatVoltage), State(S::Cmd_Alm), State(S::Cmd_AlmTest), QByteArray("E") + char(80) + char(95),
            State(S::Cmd_Vib), State(S::Cmd_CheckZero), Gas(0), State(S::Cmd_Zero), State(S::Cmd_Zeroing)};
}

} // namespace

QStringList DockTestScript::Names()
{
    return {QStringLiteral("bump"), QStringLiteral("calibration"), QStringLiteral("bump-fail"),
            QStringLiteral("result-N")};
}

std::optional<DockTestScript> DockTestScript::Named(const QString &name)
{
    using S = TDockState;
    DockTestScript script;
    script.Name = name;
    if (name == QLatin1String("bump") || name == QLatin1String("bump-fail")) {
        script.Events = Opening();
        script.Events << State(S::Cmd_WaitForGas) << Gas(20) << State(S::Cmd_BumpStart) << State(S::Cmd_Bumping)
                      << Gas(480) << State(S::Cmd_Purge) << Gas(30) << Gas(5);
        // Both scripts raise the same events; only the bits differ. A pass is 0xFC, and the
        // failure, without kGlobal and kBump, is 0x74.
        script.PassFailBits = name == QLatin1String("bump") ? quint8(kGlobal | kAudio | kVibrator | kVisual | kBump | kZero)
                                                            : quint8(kAudio | kVibrator | kVisual | kZero);
        return script;
    }
    if (name == QLatin1String("calibration")) {
        script.Events = Opening();
        script.Events << State(S::Cmd_WaitForGas) << Gas(20) << State(S::Cmd_BumpStart) << State(S::Cmd_Bumping)
                      << Gas(210) << QByteArray("B") + char(1) << State(S::Cmd_Span) << State(S::Cmd_Spanning)
                      << Gas(490) << State(S::Cmd_UpdtFullCallDate) << State(S::Cmd_Purge) << Gas(12);
        script.PassFailBits = quint8(kGlobal | kAudio | kVibrator | kVisual | kZero | kSpannedPassed);
        return script;
    }
    if (name.startsWith(QLatin1String("result-"))) {
        bool ok = false;
        const int result = name.mid(7).toInt(&ok);
        // The range is checked before the cast to quint8, which would turn 256 into 0, the value
        // that sets kGlobal below. An empty or non-numeric rest also gives no script.
        if (!ok || result < 0 || result > 255)
            return std::nullopt;
        script.Events = {State(S::Cmd_Enq), State(S::Cmd_Who), State(S::Cmd_Ver)};
        script.Result = quint8(result);
        script.PassFailBits = result == 0 ? kGlobal : 0;
        return script;
    }
    return std::nullopt;
}
