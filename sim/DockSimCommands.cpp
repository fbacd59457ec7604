/*
 * Fills the simulator's command table with handlers for the display, pump, identity, role, test
 * and configuration commands. An entry pairs a name with a function that gives the argument length
 * and a handler that reads or changes the simulator and returns the reply. The handlers keep no
 * state of their own: what one command writes into TDockSimulator another reads back, as WEE and
 * REE do with Config.
 */
#include "DockSimulator.h"

// The dock commands the simulator answers, with their argument and reply lengths (the stored test
// records and the clock: DockSimMemory.cpp).

namespace {
// Four words become 8 bytes, high byte first: 1000 (0x03E8) goes out as 03 E8.
QByteArray Words(const quint16 (&w)[4])
{
    QByteArray out;
    for (quint16 v : w) {
        out += char(v >> 8);
        out += char(v & 0xFF);
    }
    return out;
}

int Fixed0(const TDockSimulator &) { return 0; }

TDockSimulator::Reply AckEmpty(TDockSimulator &, const QByteArray &) { return TDockSimulator::Reply::Ack(); }

QByteArray BusyByte(const TDockSimulator &sim) { return QByteArray(1, sim.Busy ? 'B' : 'I'); }
} // namespace

void TDockSimulator::AddStandardCommands()
{
    // The number is captured by value, because the returned function stays in the command table
    // after this method has ended.
    const auto fixed = [](int n) { return [n](const TDockSimulator &) { return n; }; };
    using R = Reply;

    AddCommand({"ADC", Fixed0, [](TDockSimulator &s, const QByteArray &) { return R::Ack(Words(s.AdcCounts)); }});
    AddCommand({"PEK", Fixed0, [](TDockSimulator &s, const QByteArray &) { return R::Ack(Words(s.AdcPeaks)); }});
    AddCommand({"RAP", Fixed0, [](TDockSimulator &s, const QByteArray &) {
                    for (quint16 &p : s.AdcPeaks)
                        p = 0;
                    return R::Ack();
                }});
    AddCommand({"DSC", Fixed0, AckEmpty});
    AddCommand({"ENQ", Fixed0, AckEmpty});
    // Identity: model byte, then the serial number most significant byte first (wire order of the block).
    AddCommand({"IDD", Fixed0, [](TDockSimulator &s, const QByteArray &) {
                    // The serial number is the first 4 bytes of Config, so a WEE that changes them
                    // changes the identity too. The reply is 5 bytes long.
                    return R::Ack(QByteArray(1, char(s.DockModel)) + s.Config.left(4));
                }});
    AddCommand({"GFD", Fixed0, [](TDockSimulator &s, const QByteArray &) { return R::Ack(s.FlashDate); }});
    AddCommand({"SLV", Fixed0, [](TDockSimulator &s, const QByteArray &) {
                    s.Slave = true;
                    return R::Ack(BusyByte(s));
                }});
    AddCommand({"MST", Fixed0, [](TDockSimulator &s, const QByteArray &) {
                    s.Slave = false;
                    return R::Ack(BusyByte(s));
                }});
    AddCommand({"GST", Fixed0, [](TDockSimulator &s, const QByteArray &) { return R::Ack(BusyByte(s)); }});
    for (int line = 0; line < 4; ++line) {
        AddCommand({QByteArray("LCD") + char('0' + line), fixed(16),
                    [line](TDockSimulator &s, const QByteArray &args) {
                        s.LcdLines[line] = args;
                        return R::Ack();
                    }});
    }
    for (int line = 0; line < 2; ++line) {
        AddCommand({QByteArray("RLC") + char('0' + line), Fixed0,
                    [line](TDockSimulator &s, const QByteArray &) { return R::Ack(s.LcdLines[line]); }});
    }
    AddCommand({"PSS", fixed(2), [](TDockSimulator &s, const QByteArray &args) {
                    s.PumpSpeed = quint8(args[0]);
                    s.PumpSource = quint8(args[1]);
                    return R::Ack();
                }});
    // Firmware below 6.00 keeps the short 124-byte block.
    const auto blockLength = [](const TDockSimulator &s) { return s.FirmwareVersion() > 599 ? ConfigSize : 124; };
    // The length is worked out at each call, so it follows a change of firmware: version 599 gives
    // 124 bytes, 600 gives ConfigSize.
    AddCommand({"REE", Fixed0, [blockLength](TDockSimulator &s, const QByteArray &) {
                    return R::Ack(s.Config.left(blockLength(s)));
                }});
    // Takes as many bytes as REE returns. With the short block, the bytes of Config from 124 on
    // keep their values.
    AddCommand({"WEE", blockLength, [](TDockSimulator &s, const QByteArray &args) {
                    s.Config.replace(0, args.size(), args);
                    return R::Ack();
                }});
    AddCommand({"TST", fixed(1), [](TDockSimulator &s, const QByteArray &args) {
                    s.LastTestMode = quint8(args[0]);
                    // Only mode 0 stores a record, and PlayedTestRecord stays set: each further
                    // TST with 0 adds the same record again.
                    if (s.LastTestMode == 0 && s.PlayedTestRecord)
                        s.AddRecord(*s.PlayedTestRecord);
                    return R::Ack();
                }});
}
