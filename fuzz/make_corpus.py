#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/: a few small, valid
inputs per target, so that the fuzzers start from the shapes the parsers accept. Run it again
after changing a seed; the files are kept in the tree."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
seeds = {}


def seed(target, name, data):
    seeds.setdefault(target, []).append((name, data if isinstance(data, bytes) else data.encode("latin-1")))


def digi(ftype, payload, filler=0):
    return b"\xaa" * filler + bytes([ftype]) + struct.pack("<H", len(payload)) + payload + b"Send"


# fuzz_dock_control: selector, flags (0x80 expecting | piece size - 1), re-expect interval, then bytes.
seed("fuzz_dock_control", "event_stream", bytes([0x04, 0x80 | 7, 0]) + b"EVT1EVT3\x02EVT9\x01\x02EVT8\x03abcACK\x00")
seed("fuzz_dock_control", "digi_event", bytes([0x02, 0x3f, 0]) + digi(3, b"EVT3\x01") + digi(4, b"ACKdata"))
seed("fuzz_dock_control", "digi_reply", bytes([0x01, 0x80 | 3, 2]) + digi(3, b"ACK" + bytes(124), 2) + b"NAK")
seed("fuzz_dock_control", "bare_reply", bytes([0x02, 0x80 | 1, 1]) + b"ACK\x01\x02SendEVTENAK")

# fuzz_qel_deframe: split point, then framed bytes (0xE6 start, 0xE7 end, 0xE8 escape).
seed("fuzz_qel_deframe", "ack", b"\x03\xe6ACK\x01\x02\x33\xe7")
seed("fuzz_qel_deframe", "escaped", b"\x05\xe6ACK\xe8\xc6\xe8\xc7\xe8\xc8\x10\xe7\xe6NAK\x00\xe7")
seed("fuzz_qel_deframe", "irda", b"\x01\x00\xe6WHO\x5a\xe7")

# fuzz_solvane_replies: instrument replies.
seed("fuzz_solvane_replies", "ee_area", b"ACK" + bytes(range(64)))
seed("fuzz_solvane_replies", "alarm_parms", b"ACK" + bytes(8))
seed("fuzz_solvane_replies", "clock", b"ACK\x1e\x0f\x0c\x05\x03\x18")
seed("fuzz_solvane_replies", "version", b"ACK9.21A")
seed("fuzz_solvane_replies", "who", b"ACK\x09\x00\x01\x02")
seed("fuzz_solvane_replies", "bye", b"ACKBYE")
seed("fuzz_solvane_replies", "nak", b"NAK")

# fuzz_solvane_memory_replies: memory transfer and flash replies.
seed("fuzz_solvane_memory_replies", "counter", b"ACK\x05")
seed("fuzz_solvane_memory_replies", "not_datalogger", b"ACKNot a Datalogger")
seed("fuzz_solvane_memory_replies", "not_found", b"DataNotFound")
seed("fuzz_solvane_memory_replies", "bad_session", b"Invalid Session Number")
seed("fuzz_solvane_memory_replies", "records", b"ACK\x01" + bytes(range(48)))
seed("fuzz_solvane_memory_replies", "page_ack", b"ACK\x01\x07")

# fuzz_usb_descriptors: device, configuration, interface and endpoint descriptors.
dev = bytes([18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1])
cfg = bytes([9, 2, 9 + 9 + 7 * 7, 0, 1, 1, 0, 0x80, 50])
itf = bytes([9, 4, 0, 0, 7, 0xff, 0, 0, 0])
eps = b"".join(bytes([7, 5, a, 2, 64, 0, 0]) for a in (0x81, 0x01, 0x82, 0x02, 0x83, 0x03, 0x84))
seed("fuzz_usb_descriptors", "dock", dev + cfg + itf + eps)
seed("fuzz_usb_descriptors", "short", dev + cfg[:4])

# fuzz_icmp_reply: ident (2), seq (2), sender flag, then the packet.
def ip_header(src, proto=1, length=20):
    return bytes([0x45, 0, 0, length, 0, 0, 0x40, 0, 64, proto, 0, 0]) + bytes(src) + bytes([127, 0, 0, 1])


echo_reply = bytes([0, 0, 0, 0, 0x12, 0x34, 0, 7]) + b"Vantrelix echo request"
seed("fuzz_icmp_reply", "raw_reply", b"\x12\x34\x00\x07\x01" + ip_header([127, 9, 2, 1]) + echo_reply)
seed("fuzz_icmp_reply", "datagram_reply", b"\x12\x34\x00\x07\x01" + echo_reply)
quoted = ip_header([127, 0, 0, 1]) + bytes([8, 0, 0, 0, 0x12, 0x34, 0, 7])
seed("fuzz_icmp_reply", "unreachable", b"\x12\x34\x00\x07\x00" + ip_header([127, 9, 2, 9]) + bytes([3, 1, 0, 0, 0, 0, 0, 0]) + quoted)
seed("fuzz_icmp_reply", "ttl_expired", b"\x12\x34\x00\x07\x00" + ip_header([127, 9, 2, 9]) + bytes([11, 0, 0, 0, 0, 0, 0, 0]) + quoted)

# fuzz_irda_answers: device lists and IAS answers.
def entry(ident, name, h1=0x84, h2=0x04, cs=0):
    return struct.pack("<I", ident) + name.ljust(22, b"\0")[:22] + bytes([h1, h2, cs])


seed("fuzz_irda_answers", "list_two", struct.pack("<I", 2) + entry(0x11223344, b"Solvane 1") + entry(7, b"Printer") + bytes(29 * 8))
seed("fuzz_irda_answers", "list_empty", struct.pack("<I", 0) + bytes(290))
seed("fuzz_irda_answers", "ias_integer", b"\x01" + struct.pack("<I", 2))
seed("fuzz_irda_answers", "ias_octets", b"\x02\x06\x00" + bytes([0, 1, 0x06, 1, 1, 0x01]))
seed("fuzz_irda_answers", "ias_string", b"\x03\x00\x05IrDA:")
seed("fuzz_irda_answers", "ias_missing", b"\x00")

# fuzz_dock_payloads: configuration blocks, a test record, a clock.
block = bytearray(248)
struct.pack_into(">IIIH", block, 0, 12345, 0x3C000000, 0x1FFF, 678)
block[14:21] = b"4-Gas\0\0"
block[84:86] = b"\x04\xd2"
block[87:112] = b"Dock North".ljust(25, b"\0")
seed("fuzz_dock_payloads", "config_248", bytes(block))
seed("fuzz_dock_payloads", "config_124", bytes(block[:124]))
seed("fuzz_dock_payloads", "config_237", bytes(block[:237]))
record = struct.pack(">IIHHHHHBBHBBhHhhBB", 4711, 0x5A3C1234, 925, 350, 100, 200, 100, 9, 1, 0, 0x03, 0x80, 80, 100, 20, 95, 30, 25)
seed("fuzz_dock_payloads", "test_record", record)
seed("fuzz_dock_payloads", "clock", bytes([9, 7, 14, 5, 3, 2, 24]))

# fuzz_image_files: first byte odd = pad to a full dock image; instrument image headers.
dock = bytearray(2049)
dock[0] = 1
struct.pack_into(">HH", dock, 1 + 2000, 678, 0x7AA8)
dock[1 + 2012:1 + 2012 + 11] = b"2024-03-05\0"
seed("fuzz_image_files", "dock_header", bytes(dock))
seed("fuzz_image_files", "dock_bad_mark", bytes([1]) + bytes(2100))
seed("fuzz_image_files", "tiny", b"\x00abc")

# fuzz_setup_files: the gas set-up file and a registry file.
seed("fuzz_setup_files", "gas_setup", "[SupportedGases]\r\n4-Gas=4\r\nCO=1\r\n\r\n[4-Gas]\r\nO2=0\r\nCO=1\r\nH2S=2\r\nLEL=13\r\n"
     "[DefaultGasValue]\r\nCO=100\r\n[4-GasDefGasValues]\r\nO2=180\r\n[BumpDuration]\r\nCO=30\r\n[T63]\r\nCO=25\r\n")
seed("fuzz_setup_files", "registry", "[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Vantrelix]\nDockTimeout=3\n"
     "SoftwareType=10\n; comment\n[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\VX\\SQLServer]\nServerName=db\n")
seed("fuzz_setup_files", "odd_lines", "=x\n[]\n[ a ]\nname\n==\n\xff\xfe[x]\n")

# fuzz_stored_password: key length byte, pass phrase, Base64 text.
seed("fuzz_stored_password", "stored", b"\x0bABCDEFGHI42" + b"q83vEjRWeJq8")
seed("fuzz_stored_password", "padding", b"\x05KEY12" + b"QUJD\r\nREVG==")
seed("fuzz_stored_password", "not_base64", b"\x03abc!!!*")

for target, files in seeds.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
