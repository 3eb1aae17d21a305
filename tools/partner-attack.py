#!/usr/bin/env python3
"""A hostile partner display on a `--net udp:` wire: display-link records of
every type the link takes (1..22, each with its right size and version 6.3.1,
in sequence) whose words are extreme values (INT32_MIN/MAX, NaN, infinities,
1e30), sent at a steady rate from 192.168.0.175 to the unit.

    partner-attack.py LOCAL_PORT UNIT_PORT [--seconds S | --frames N] [--rate N] [--seed N]

Binds 127.0.0.1:LOCAL_PORT (the unit's peer port), tells the unit it keeps no
board time and waits for its first datagram (so it attacks a running unit;
run the unit with `--time real`, as the sender keeps the host's pace), sends
for S seconds or N frames and prints what it sent: "sent N frames (types ...)".
"""
import argparse
import random
import socket
import struct
import time

SIZES = {1: 65, 2: 66, 3: 288, 4: 148, 6: 132, 7: 132, 8: 16, 9: 64, 10: 28,
         14: 362, 15: 362, 16: 362, 17: 362, 19: 648, 22: 132}
PORTS = {1: 50000, 6: 50000, 2: 50001, 7: 50001, 8: 50002, 3: 50003, 4: 50003,
         14: 50004, 15: 50005, 16: 50006, 17: 50007, 19: 50008}
EXTREMES = [0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FC00000, 0x7F800000, 0xFF800000,
            struct.unpack("<I", struct.pack("<f", 1e30))[0], 0]


# The wire's datagram header: "KV", a kind (0 a frame follows, 2 the sender
# keeps no board time) and the sender's board time, which this one has not.
NO_TIME = struct.pack("<2sBQ", b"KV", 2, 0)
FRAME_HEADER = struct.pack("<2sBQ", b"KV", 0, 0)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def payload(rng, kind, size):
    words = [rng.choice(EXTREMES) for _ in range((size + 3) // 4)]
    if kind == 9:
        words[0] = rng.randint(1, 33)   # a real event code with hostile arguments
    return struct.pack("<%dI" % len(words), *words)[:size]


def frame(kind, seq, body, ident):
    src, dst = bytes([192, 168, 0, 175]), bytes([192, 168, 0, 255])
    port = PORTS.get(kind, 50009)
    app = struct.pack("<BBBBHII", 6, 3, 1, kind, len(body), seq, 0) + body
    udp_len = 8 + len(app)
    pseudo = src + dst + struct.pack("!BBH", 0, 17, udp_len)
    udp = struct.pack("!HHHH", port, port, udp_len, 0) + app
    c = checksum(pseudo + udp) or 0xFFFF
    udp = udp[:6] + struct.pack("!H", c) + udp[8:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_len, ident & 0xFFFF, 0, 64, 17, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    eth = b"\xff" * 6 + bytes([2, 0, 0, 0, 0, 0xAF]) + b"\x08\x00"
    return eth + ip + udp


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("local", type=int)
    ap.add_argument("unit", type=int)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--frames", type=int, default=0, help="stop after this many frames (0: after --seconds)")
    ap.add_argument("--rate", type=float, default=300, help="frames a second")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", a.local))
    # This sender keeps no board time: it says so (kind 2) until the unit,
    # which may bind its port after the first, answers with a datagram.
    s.settimeout(0.2)
    deadline = time.monotonic() + 30
    while True:
        s.sendto(NO_TIME, ("127.0.0.1", a.unit))
        try:
            s.recvfrom(2048)   # the unit is up and on the wire
            s.sendto(NO_TIME, ("127.0.0.1", a.unit))   # the first may have come before it bound its port
            break
        except socket.timeout:
            if time.monotonic() > deadline:
                print("no datagram from the unit in 30 s: sending anyway")
                break
    kinds = sorted(SIZES)
    seqs = {k: 1 for k in kinds}
    sent, start, ident = 0, time.monotonic(), 0
    while (sent < a.frames) if a.frames else (time.monotonic() - start < a.seconds):
        kind = kinds[sent % len(kinds)]
        seqs[kind] += 1
        ident += 1
        s.sendto(FRAME_HEADER + frame(kind, seqs[kind], payload(rng, kind, SIZES[kind]), ident), ("127.0.0.1", a.unit))
        sent += 1
        delay = start + sent / a.rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    print("sent %d frames (types %s)" % (sent, ",".join(map(str, kinds))))


if __name__ == "__main__":
    main()
