#include "DockSimulator.h"

// The Tessaron dock and the VX6 dock: the single-gas dock's exchange with their own ports, block
// and record sizes and replies.

namespace {
int Fixed0(const TDockSimulator &) { return 0; }
} // namespace

quint16 TDockSimulator::ControlPortOf(Profile profile)
{
    switch (profile) {
    case Profile::Tessaron: return 5002;
    case Profile::VX6: return 5004;
    default: return 5000;
    }
}

quint16 TDockSimulator::UserDataPortOf(Profile profile)
{
    return quint16(ControlPortOf(profile) + 1);
}

bool TDockSimulator::StartSibling(const QHostAddress &address)
{
    return StartWiznet(address, ControlPortOf(m_profile), UserDataPortOf(m_profile));
}

void TDockSimulator::UseProfile(Profile profile)
{
    m_profile = profile;
    if (profile == Profile::SingleGas)
        return;
    const bool vx6 = profile == Profile::VX6;
    // The single-gas dock's commands that the siblings lack are unknown to them.
    static const QList<QByteArray> kept = {"ADC", "PEK", "RTC", "GFD", "DSC", "SLV", "MST", "LCD0", "LCD1",
                                           "LCD2", "LCD3", "RLC0", "RLC1", "REE", "GTR"};
    for (const QByteArray &name : m_commands.keys()) {
        if (!kept.contains(name))
            m_commands.remove(name);
    }
    Config = QByteArray(vx6 ? 504 : 248, '\0');
    Record = QByteArray(vx6 ? 276 : 88, '\0');
    using R = Reply;
    AddCommand({"REE", Fixed0, [](TDockSimulator &s, const QByteArray &) {
                    return R::Ack(s.ConfigReplyLength > 0 ? s.Config.left(s.ConfigReplyLength) : s.Config);
                }});
    AddCommand({"GTR", Fixed0, [](TDockSimulator &s, const QByteArray &) { return R::Ack(s.Record); }});
    for (const char *name : {"SLV", "MST"}) {
        const bool slave = QByteArray(name) == "SLV";
        AddCommand({name, Fixed0, [slave, vx6](TDockSimulator &s, const QByteArray &) {
                        s.Slave = slave;
                        // Only the VX6 dock answers with its busy flag.
                        return vx6 ? R::Ack(QByteArray(1, s.Busy ? 'B' : 'I')) : R::Ack();
                    }});
    }
}
