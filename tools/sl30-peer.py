#!/usr/bin/env python3
"""An SL-30 navigation radio for tests and bench runs.

Writes the sentences the radio sends on the unit's serial port (function 4,
9,600 bit/s, 8N1) and decodes what the unit sends back. Written from the
radio's published serial interface:

  Every sentence: "$PMRR", the class letter "V", a two-digit message id, the
  data characters at fixed positions (no commas), two checksum characters,
  CR LF; 25 bytes at most. The checksum is the 8-bit sum of the id and data
  characters in encoded hex: each nibble as the character 0x30 + nibble, so
  0xB1 is ";1" (a decoder also takes ordinary hex, "B1").
  "v" is "V" for a valid value, "0" for an invalid one. Signed values are
  8-bit two's complement in encoded hex. A NAV frequency "mk" is MHz - 0x30,
  then kHz / 25 + 0x30 (110.30 MHz is "><").

  From the radio (data characters):
    21  CDI, GSI, flags, 6: "cc gg ff"; CDI and GSI +-100 full scale (CDI +
        right, GSI - up); flags: 0x01 back course, 0x02 localizer, 0x04 FROM,
        0x08 TO, 0x10 GSI superflag, 0x20 GSI valid, 0x40 NAV superflag,
        0x80 NAV valid                                            10 Hz
    22  decoded OBS, 4: "v ddd" whole degrees                      10 Hz
    23  radial FROM the active VOR, 5: "v dddf" (tenths)            10 Hz
    24  radial FROM the standby VOR, 5: as 23                        1 Hz
    25  station identifier, 6: "v iiiii", blank-padded               1 Hz
    28  NAV receiver status, 5: "mk mk s", active, standby, N or M   1 Hz
  To the radio:
    34  set OBS, 3: "ddd" whole degrees

Usage:
  sl30-peer.py sentence ID DATA      one sentence, CR LF (e.g. 22 V090)
  sl30-peer.py stream OUT [--seconds S] [--obs DEG] [--radial TENTHS]
                          [--cdi N] [--gsi N] [--station ID] [--flags HEX]
                          [--active MHZ] [--standby MHZ]
                                     S seconds of the line filled with the
                                     radio's default output (21, 22 and 23
                                     ten times, then 24, 25 and 28), back to
                                     back
  sl30-peer.py decode FILE           one line per sentence in FILE:
                                     "ID field=value ..." or "BAD ..."
"""
import sys

BAUD = 9600
CHARS_PER_SECOND = BAUD // 10


def encoded_hex(value):
    return chr(0x30 + (value >> 4 & 15)) + chr(0x30 + (value & 15))


def checksum(id_and_data):
    return sum(id_and_data.encode("ascii")) & 0xFF


def sentence(msg_id, data):
    body = msg_id + data
    return ("$PMRRV" + body + encoded_hex(checksum(body)) + "\r\n").encode("ascii")


def nibble(c):
    if "0" <= c <= "?":
        return ord(c) - 0x30
    if "A" <= c <= "F":
        return ord(c) - ord("A") + 10
    raise ValueError(c)


def freq(mhz):
    """A NAV frequency (e.g. 110.30) as its two characters."""
    ten_khz = int(round(mhz * 100))
    return chr(ten_khz // 100 - 0x30) + chr(ten_khz % 100 * 10 // 25 + 0x30)


def valid(v):
    return "V" if v else "0"


def cycle_10hz(obs, radial, cdi, gsi, flags):
    return b"".join([
        sentence("21", encoded_hex(cdi & 0xFF) + encoded_hex(gsi & 0xFF) + encoded_hex(flags)),
        sentence("22", valid(True) + "%03d" % obs),
        sentence("23", valid(flags & 0x80) + "%04d" % radial),
    ])


def cycle_1hz(station, active, standby):
    return b"".join([
        sentence("24", valid(False) + "0000"),
        sentence("25", valid(True) + station[:5].ljust(5)),
        sentence("28", freq(active) + freq(standby) + "N"),
    ])


def decode_line(line):
    """(id, {field: value}) of one sentence without CR LF, or None."""
    if len(line) < 10 or len(line) > 23 or not line.startswith("$PMRRV"):
        return None
    body, given = line[6:-2], line[-2:]
    try:
        if nibble(given[0]) * 16 + nibble(given[1]) != checksum(body):
            return None
    except ValueError:
        return None
    msg_id, data = body[:2], body[2:]
    try:
        if msg_id == "34" and len(data) == 3:
            return msg_id, {"obs": int(data)}
        if msg_id == "21" and len(data) == 6:
            v = [nibble(data[i]) * 16 + nibble(data[i + 1]) for i in (0, 2, 4)]
            return msg_id, {"cdi": v[0] - 256 * (v[0] > 127), "gsi": v[1] - 256 * (v[1] > 127), "flags": "%02X" % v[2]}
        if msg_id == "22" and len(data) == 4:
            return msg_id, {"valid": data[0] == "V", "obs": int(data[1:])}
        if msg_id in ("23", "24") and len(data) == 5:
            return msg_id, {"valid": data[0] == "V", "radial": int(data[1:]) / 10.0}
        if msg_id == "25" and len(data) == 6:
            return msg_id, {"valid": data[0] == "V", "station": data[1:].rstrip(" ")}
        if msg_id == "28" and len(data) == 5:
            mk = lambda p: "%.2f" % (ord(p[0]) + 0x30 + (ord(p[1]) - 0x30) * 25 / 1000.0)
            return msg_id, {"active": mk(data[0:2]), "standby": mk(data[2:4]), "mode": data[4]}
    except ValueError:
        return None
    return msg_id, {"data": data}


def main(argv):
    if len(argv) >= 4 and argv[1] == "sentence":
        sys.stdout.buffer.write(sentence(argv[2], argv[3]))
        return 0
    if len(argv) >= 3 and argv[1] == "stream":
        opts = {"--seconds": "30", "--obs": "90", "--radial": "900", "--cdi": "0", "--gsi": "0", "--station": "ABQ",
                "--flags": "C8", "--active": "110.30", "--standby": "113.90"}
        rest = argv[3:]
        while len(rest) >= 2 and rest[0] in opts:
            opts[rest[0]] = rest[1]
            rest = rest[2:]
        if rest:
            print("unknown option: %s" % rest[0], file=sys.stderr)
            return 2
        fast = cycle_10hz(int(opts["--obs"]), int(opts["--radial"]), int(opts["--cdi"]), int(opts["--gsi"]),
                          int(opts["--flags"], 16))
        slow = cycle_1hz(opts["--station"], float(opts["--active"]), float(opts["--standby"]))
        # A file replays back to back at the line's rate, so S seconds of the
        # line hold more than S seconds of the radio's output, in its order.
        second = fast * 10 + slow
        total = int(float(opts["--seconds"]) * CHARS_PER_SECOND)
        count = total // len(second) + 1
        with open(argv[2], "wb") as out:
            out.write(second * count)
        print("%s: %d cycles of the radio's output, %d bytes, %.1f s of the line" %
              (argv[2], count, count * len(second), count * len(second) / CHARS_PER_SECOND), file=sys.stderr)
        return 0
    if len(argv) >= 3 and argv[1] == "decode":
        with open(argv[2], "rb") as f:
            lines = f.read().decode("ascii", "replace").split("\r\n")
        for line in lines:
            if not line:
                continue
            got = decode_line(line)
            if got is None:
                print("BAD %s" % line)
            else:
                print(got[0] + "".join(" %s=%s" % kv for kv in got[1].items()))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
