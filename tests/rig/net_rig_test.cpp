// The unit on Ethernet against the Linux stack: kv5100 on a TAP device in a
// network namespace the rig makes and deletes (tools/netns-rig.sh), so none
// of the unit's 192.168.0.x traffic leaves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <string>

#include "support/shell.h"

namespace {

class NetRigE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100netXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The demonstration settings with the network switched on.
        std::ofstream(dir_ + "/SYSTEM.KVD") << "NET_ENABLE, 1\n";
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure()) std::system(("rm -rf " + dir_).c_str());
    }
    std::string Unit(const std::string& extra = "") const {
        return std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --demo --tfs SYSTEM.KVD=" + dir_ +
               "/SYSTEM.KVD --headless --net tap:$KV_TAP --run-for 60 " + extra + " >" + dir_ + "/unit.log 2>&1";
    }
    // The rig's result; skips the test where no namespace can be made.
    CommandResult Rig(const std::string& unit, const std::string& peer) {
        const CommandResult r =
            RunCommand(std::string(KV_TOOLS_DIR) + "/netns-rig.sh -t 50 '" + unit + "' '" + peer + "' 2>&1");
        return r;
    }
    std::string dir_;
};

// Waits for the unit to answer ARP (it boots first), up to 40 s.
const char kArpUntilAnswered[] =
    "for i in $(seq 40); do arping -c 1 -w 1 -I $KV_TAP 192.168.0.175 >arp.out 2>&1 && break; done; cat arp.out; ";

TEST_F(NetRigE2e, LinuxResolvesTheUnitByArpButGetsNoEcho) {
    const std::string peer = std::string("cd ") + dir_ + "; " + kArpUntilAnswered +
                             "if ping -c 1 -W 2 192.168.0.175 >/dev/null; then echo ECHO; fi; "
                             "ip neigh show 192.168.0.175 dev $KV_TAP";
    const CommandResult r = Rig(Unit(), peer);
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    EXPECT_NE(r.out.find("reply from 192.168.0.175 [00:50:C2:51:00:01]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ECHO"), std::string::npos) << "no ICMP in the unit: " << r.out;
    EXPECT_NE(r.out.find("lladdr 00:50:c2:51:00:01"), std::string::npos) << r.out;
}

TEST_F(NetRigE2e, MalformedFramesAreDroppedWithTheirLines) {
    // Injected from the namespace side once the unit answers ARP. A bad header
    // checksum is dropped by the tick's poll already, without a line.
    std::ofstream(dir_ + "/inject.py") << R"(import os
from scapy.all import Ether, IP, IPOption, UDP, Raw, sendp
tap = os.environ["KV_TAP"]
mac, src = "00:50:c2:51:00:01", "02:00:00:00:00:70"
def ip(**kw):
    return Ether(dst=mac, src=src) / IP(src="192.168.0.70", dst="192.168.0.175", **kw)
frames = [ip(options=[IPOption(b"\x01\x01\x01\x01")]) / UDP(sport=9, dport=9) / Raw(b"y" * 8),
          ip(flags="MF") / UDP(sport=9, dport=9) / Raw(b"z" * 8),
          Ether(dst=mac, src=mac) / IP(src="192.168.0.70", dst="192.168.0.175") / UDP() / Raw(b"m" * 8),
          Ether(dst=mac, src=src) / Raw(b"q" * 15)]
for f in frames:
    sendp(f, iface=tap, verbose=False)
)";
    const std::string peer = std::string("cd ") + dir_ + "; " + kArpUntilAnswered + "/usr/bin/python3 inject.py; sleep 1";
    const CommandResult r = Rig(Unit(), peer);
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    ASSERT_NE(r.out.find("reply from 192.168.0.175"), std::string::npos) << r.out;
    const CommandResult log = RunCommand(std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --print-syslog 2>&1");
    EXPECT_NE(log.out.find("NET: IP hdr dropped: 46"), std::string::npos) << log.out;
    EXPECT_EQ(log.out.find("frag:2000"), std::string::npos) << "one flash line per episode: " << log.out;
}

// curl against the weather master's web page, twenty times: every reply is
// whole and every record is free again afterwards (no "NET: oos").
TEST_F(NetRigE2e, CurlGetsTheWebPageTwentyTimes) {
    std::ofstream(dir_ + "/SYSTEM.KVD") << "NET_ENABLE, 1\nNET_WX_MODE, 1\n";
    std::ofstream(dir_ + "/curl.sh") << "tcpdump -i $KV_TAP -U -w web.pcap tcp port 80 2>/dev/null & td=$!\n"
                                     << kArpUntilAnswered << "\n"
                                     << R"SH(ok=0
for i in $(seq 20); do
    curl -sS --max-time 5 -D head.$i -o body.$i http://192.168.0.175/ || continue
    len=$(tr -d '\r' <head.$i | sed -n 's/^Content-Length: *//p')
    grep -q '^HTTP/1.0 200 OK' head.$i && [ "$len" = "$(stat -c %s body.$i)" ] && ok=$((ok+1))
done
echo "pages $ok"
sleep 1; kill $td; wait $td
)SH";
    const std::string peer = "cd " + dir_ + "; sh curl.sh";
    const CommandResult r = Rig(Unit(), peer);
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    EXPECT_NE(r.out.find("pages 20"), std::string::npos) << r.out << " (capture in " << dir_ << "/web.pcap)";
    const CommandResult body = RunCommand("cat " + dir_ + "/body.20");
    EXPECT_NE(body.out.find("Vantorel!"), std::string::npos) << body.out;
    EXPECT_EQ(body.out.size(), 171u);
    const CommandResult log = RunCommand(std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --print-syslog 2>&1");
    EXPECT_EQ(log.out.find("NET: oos"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("NET: sse"), std::string::npos) << log.out;
}

// The web page across a wire that loses, on port 80, the unit's first data
// segment, its first FIN and the second acknowledgement Linux sends: every
// curl gets the whole page, and no connection is left waiting for the
// unit's last acknowledgement.
TEST_F(NetRigE2e, CurlGetsWholePagesWhenTheUnitsSegmentsAreLost) {
    std::ofstream(dir_ + "/SYSTEM.KVD") << "NET_ENABLE, 1\nNET_WX_MODE, 1\n";
    std::ofstream(dir_ + "/loss.script") << "0 net lose out data 1 port 80\n0 net lose out fin 1 port 80\n"
                                            "0 net lose in ack 2 port 80\n";
    std::ofstream(dir_ + "/curl.sh") << kArpUntilAnswered << "\n" << R"SH(ok=0
for i in $(seq 5); do
    curl -sS --max-time 15 -o body.$i http://192.168.0.175/ && cmp -s body.$i body.want && ok=$((ok+1))
done
echo "pages $ok"
# The peer's side closes once the unit's last acknowledgement is taken.
for i in $(seq 100); do
    ss -tan state last-ack state fin-wait-1 state closing | grep -q 192.168.0.175:80 || break
    sleep 0.1
done
echo "waiting $(ss -tan state last-ack state fin-wait-1 state closing | grep -c 192.168.0.175:80)"
)SH";
    std::ofstream(dir_ + "/body.want")
        << "<html><body bgcolor=\"BLACK\" color=\"WHITE\"><font size=\"10\" face=\"sans-serif\" color=\"red\">"
           "Vantorel!</font><br><font color=\"WHITE\">Web Server 0.1 (alpha)</font></body></html>";
    const CommandResult r = Rig(Unit("--script " + dir_ + "/loss.script"), "cd " + dir_ + "; sh curl.sh");
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    EXPECT_NE(r.out.find("pages 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("waiting 0"), std::string::npos) << r.out;
    const CommandResult unit = RunCommand("cat " + dir_ + "/unit.log");
    EXPECT_NE(unit.out.find("wire: 2 of"), std::string::npos) << "the two segments were lost: " << unit.out;
}

// A hostile host on the wire: connections that never send a request (the
// page's four records held, a fifth refused), SYNs from sixty addresses that
// never answer, and two thousand frames that each draw a network line (TCP to
// the broadcast address, IP fragments, bad TCP checksums). The page comes
// back once the silent records are reclaimed; the system log keeps its boot
// line and gets one line per kind of error.
TEST_F(NetRigE2e, AHostileHostLeavesThePageAndTheLog) {
    std::ofstream(dir_ + "/SYSTEM.KVD") << "NET_ENABLE, 1\nNET_WX_MODE, 1\n";
    std::ofstream(dir_ + "/hostile.py") << R"PY(import os, socket, subprocess, time
from scapy.all import Ether, IP, TCP, Raw, sendp
tap, unit = os.environ["KV_TAP"], "00:50:c2:51:00:01"
def page():
    r = subprocess.run(["curl", "-sS", "--max-time", "2", "http://192.168.0.175/"], capture_output=True, text=True)
    return "Vantorel!" in r.stdout
print("page before", page(), flush=True)
def to_unit(i, dst="192.168.0.175", mac=unit, **ip):
    return Ether(dst=mac, src="02:00:00:00:01:%02x" % (i % 256)) / IP(src="192.168.0.%d" % (100 + i % 60), dst=dst, **ip)
idle = []
for _ in range(5):
    s = socket.socket()
    s.settimeout(0.5)
    if s.connect_ex(("192.168.0.175", 80)) == 0:
        idle.append(s)
frames = [to_unit(i) / TCP(sport=20000 + i, dport=80, flags="S", seq=1000) for i in range(60)]
sendp(frames, iface=tap, verbose=False)
# One frame of each kind, repeated: building two thousand would take seconds.
junk = [to_unit(0, "192.168.0.255", "ff:ff:ff:ff:ff:ff") / TCP(sport=30000, dport=80, flags="A"),
        to_unit(1, flags="MF") / TCP(sport=30000, dport=80, flags="A"),
        to_unit(2) / TCP(sport=30000, dport=80, flags="A", chksum=0x1234)] * 666
sendp(junk, iface=tap, verbose=False)
print("sent %d frames; %d idle connections" % (len(frames) + len(junk), len(idle)), flush=True)
start = time.time()
while not page() and time.time() - start < 20:
    time.sleep(0.5)
print("page after %.0f s" % (time.time() - start) if page() else "no page after", flush=True)
)PY";
    const std::string peer = "cd " + dir_ + "; " + kArpUntilAnswered + "/usr/bin/python3 hostile.py";
    const CommandResult r = Rig(Unit(), peer);
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    ASSERT_NE(r.out.find("page before True"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("sent 2058 frames; 4 idle connections"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("page after"), std::string::npos) << r.out;
    const CommandResult log = RunCommand(std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --print-syslog 2>&1");
    EXPECT_NE(log.out.find("System Booted in"), std::string::npos) << log.out;
    for (const char* line : {"NET: rip 192:168:0:255", "NET: IP hdr dropped", "NET: bc"}) {
        const size_t first = log.out.find(line);
        EXPECT_NE(first, std::string::npos) << line << ": " << log.out;
        EXPECT_EQ(log.out.find(line, first + 1), std::string::npos) << line << " once: " << log.out;
    }
}

// Two ports of 127.0.0.1 as the wire: a script that keeps no board time
// (it says so, kind 2) sends its ARP request as frame datagrams ("KV",
// kind 0, a time, the frame) and gets the unit's answer, once the unit has
// returned to the monitor and come back through a watchdog reset (the exit
// buttons held at power-on): the binding outlives the reset.
TEST_F(NetRigE2e, DatagramWireOutlivesAWatchdogReset) {
    const int local = FreeUdpPortPair(), peer = local + 1;
    std::ofstream(dir_ + "/arp.py") << R"(import socket, struct, sys, time
local, peer = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", peer))
s.settimeout(0.2)
me = bytes.fromhex("020000000070")
req = b"\xff" * 6 + me + b"\x08\x06" + struct.pack(">HHBBH", 1, 0x0800, 6, 4, 1) + me + bytes([192, 168, 0, 70]) + b"\x00" * 6 + bytes([192, 168, 0, 175])
end = time.time() + 60
while time.time() < end:
    # Said again each time: the unit may bind its port after the first.
    s.sendto(struct.pack("<2sBQ", b"KV", 2, 0), ("127.0.0.1", local))
    s.sendto(struct.pack("<2sBQ", b"KV", 0, 0) + req, ("127.0.0.1", local))
    try:
        d = s.recv(2000)
    except socket.timeout:
        continue
    if d[:3] != b"KV\x00":
        continue
    f = d[11:]
    if f[12:14] == b"\x08\x06" and f[20:22] == b"\x00\x02":
        print("reply", f[22:28].hex(), len(f))
        sys.exit(0)
sys.exit(1)
)";
    const std::string unit = std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --demo --tfs SYSTEM.KVD=" +
                             dir_ + "/SYSTEM.KVD --headless --hold 61,63 --time virtual --net udp:" +
                             std::to_string(local) + ":" + std::to_string(peer) + " --run-for 3000 2>" + dir_ +
                             "/unit.err >/dev/null";
    const CommandResult r = RunCommand("(exec " + unit + ") & pid=$!; /usr/bin/python3 " + dir_ + "/arp.py " +
                                       std::to_string(local) + " " + std::to_string(peer) +
                                       "; status=$?; kill -TERM $pid; wait $pid; cat " + dir_ + "/unit.err; exit $status");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("reply 0050c2510001 60"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("watchdog reset at 305."), std::string::npos) << r.out;
}

// The instruments of a unit beside the partner display.
const char kInstalled[] = "EFIS_INSTALLED, 1\nAHRS_TYPE, 0\nENGINE_INSTALLED, 1\nAIR_INSTALLED, 1\nNET_ENABLE, 1\n";

// The partner display in Python beside the unit.
const char kPartnerPy[] = R"PY(import select, socket, struct, sys, time
# The partner display (192.168.0.176) of the unit (192.168.0.175).
#   partner.py listen SECONDS: checks every display-link packet the unit sends,
#     for SECONDS or until each kind has been heard (and 3 s more)
#   partner.py send: sends each type the unit takes, twice (a receiver drops
#   the first packet of a new sender)
SIZES = {1: 65, 2: 66, 3: 288, 4: 148, 6: 132, 7: 132, 8: 16, 9: 64, 10: 28,
         14: 362, 15: 362, 16: 362, 17: 362, 19: 648, 22: 132}
PORTS = {1: 50000, 6: 50000, 2: 50001, 7: 50001, 8: 50002, 3: 50003, 4: 50003,
         14: 50004, 15: 50005, 16: 50006, 17: 50007, 19: 50008, 9: 50009, 10: 50009, 22: 50009}

def listen(seconds):
    socks = []
    for port in range(50000, 50010):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind(("", port))
        socks.append(s)
    seen = {}
    bad = []
    events = set()
    print("listening", flush=True)
    end = time.time() + seconds
    heard_all = False
    while time.time() < end:
        # Every kind heard: a few seconds more, so that each periodic one
        # comes several times and its sequence numbers are checked.
        if not heard_all and {1, 2, 3, 4, 7, 9, 22} <= set(seen) and {13, 33} <= events:
            heard_all = True
            end = min(end, time.time() + 3)
        ready, _, _ = select.select(socks, [], [], 0.5)
        for s in ready:
            data, (src, sport) = s.recvfrom(2000)
            port = s.getsockname()[1]
            if src != "192.168.0.175":
                continue
            if len(data) < 14:
                bad.append("short %d" % len(data)); continue
            major, minor, patch, t, size, seq, zero = struct.unpack("<BBBBHII", data[:14])
            body = data[14:]
            why = []
            if (major, minor, patch) != (6, 3, 1): why.append("version %d.%d.%d" % (major, minor, patch))
            if t not in SIZES: why.append("type")
            elif size != SIZES[t] or len(body) != size: why.append("size %d/%d" % (size, len(body)))
            elif PORTS[t] != port or sport != port: why.append("port %d" % port)
            if zero: why.append("reserved")
            prev = seen.get(t)
            if prev and seq != prev[-1][0] + 1: why.append("seq %d after %d" % (seq, prev[-1][0]))
            if why:
                bad.append("type %d: %s" % (t, ", ".join(why))); continue
            seen.setdefault(t, []).append((seq, body))
            if t == 9:
                events.add(struct.unpack_from("<I", body)[0])
    # What each record says.
    def last(t):
        return seen[t][-1][1] if t in seen else bytes(SIZES[t])
    ias, baro = struct.unpack_from("<i", last(1), 0)[0], struct.unpack_from("<I", last(1), 52)[0]
    if not (27500 <= baro <= 31500 and 0 <= ias <= 5000): bad.append("air data ias %d baro %d" % (ias, baro))
    heading = struct.unpack_from("<I", last(2), 12)[0]
    if heading > 3599: bad.append("heading %d" % heading)
    eng = last(3)
    if any(eng[9 * i + 8] > 1 for i in range(32)): bad.append("engine valid bytes")
    adj = last(7)
    if adj[0:8] != bytes(8) or adj[36:40] != bytes(4): bad.append("own attitude adjustments sent")
    for seq, body in seen.get(9, []):
        code, arg1 = struct.unpack_from("<II", body)
        if code == 33 and arg1 != 47: bad.append("event 33 record %d" % arg1)
    for t in sorted(seen):
        print("type %d count %d" % (t, len(seen[t])))
    print("events", sorted(events))
    print("bad", bad[:5])
    lines = [l.split() for l in open("/proc/net/snmp") if l.startswith("Udp:")]
    print("csum errors", lines[1][lines[0].index("InCsumErrors")])

def send_all():
    socks = {}
    def sock(port):
        if port not in socks:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("192.168.0.176", port))
            socks[port] = s
        return socks[port]
    seq = {}
    def send(t, body):
        body = body.ljust(SIZES[t], b"\0")
        assert len(body) == SIZES[t]
        for _ in range(2):
            n = seq.get(t, 1)
            seq[t] = n + 1
            sock(PORTS[t]).sendto(struct.pack("<BBBBHII", 6, 3, 1, t, len(body), n, 0) + body, ("192.168.0.255", PORTS[t]))
            time.sleep(0.05)
    def event(code, *args):
        send(9, struct.pack("<%dI" % (1 + len(args)), code, *[a & 0xFFFFFFFF for a in args]))
    air = bytearray(65)
    struct.pack_into("<ii", air, 0, 1234, 1300)          # IAS 123.4 kt, TAS
    struct.pack_into("<I", air, 52, 30121)               # baro setting
    engine = bytearray(288)
    struct.pack_into("<IIB", engine, 9 * 1, 24000, 0, 1)  # record 10: 2400.0 RPM
    send(1, bytes(air))
    ahrs = bytearray(66); struct.pack_into("<I", ahrs, 12, 900); send(2, bytes(ahrs))
    for i in range(30):
        send(3, bytes(engine))
    send(4, b"")
    send(6, b"")
    clock = bytearray(132); struct.pack_into("<i", clock, 0, 15); send(7, bytes(clock))
    send(8, struct.pack("<I", 12))
    event(9, 123)       # heading bug
    event(10, 30000)    # altitude bug, held at 25000
    event(11, -5)       # local-time offset
    event(12, 120)      # speed bug
    event(21, 50)       # dim level
    send(10, struct.pack("<7I", 2031, 7, 5, 4, 12, 34, 6))
    for t in (14, 15, 16, 17):
        send(t, b"")
    send(19, b"")
    send(22, b"")
    print("sent", sorted(seq))

if sys.argv[1] == "listen":
    listen(float(sys.argv[2]))
else:
    send_all()
)PY";

// As the first display, the unit's broadcasts of every type it sends are
// checked field by field by the partner display (with the notice left
// through I_AGREE.TXT, so event 13 goes out too).
TEST_F(NetRigE2e, APartnerDisplayHearsEveryRecordTheUnitSends) {
    std::ofstream(dir_ + "/partner.py") << kPartnerPy;
    std::ofstream(dir_ + "/agree.txt") << "yes\n";
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/make-sd-image.sh " + dir_ + "/agree.img --fat 12 " + dir_ +
                         "/agree.txt=I_AGREE.TXT")
                  .status,
              0);
    std::ofstream(dir_ + "/SYSTEM.KVD") << kInstalled << "NET_AIR_MODE, 1\nNET_AHRS_MODE, 1\nNET_ENG_MODE, 1\nDEMO_FLAGS, 124\n";
    // The partner listens before the unit starts (type 22 goes out once, as
    // the unit boots in virtual time); the rig's peer waits for its report.
    std::ofstream(dir_ + "/script") << kRealAfterBoot;
    std::ofstream(dir_ + "/unit.sh") << "cd " << dir_ << "\n/usr/bin/python3 partner.py listen 20 >heard.txt 2>&1 &\n"
                                     << UntilFileHolds("heard.txt", "listening", 30) << "\n"
                                     << Unit(kBootVirtual + std::string("--sd ") + dir_ + "/agree.img --script " + dir_ +
                                             "/script")
                                     << "\n";
    const CommandResult rig = Rig("sh " + dir_ + "/unit.sh", "cd " + dir_ + "; " + UntilFileHolds("heard.txt", "csum errors", 30));
    if (rig.status == 77) GTEST_SKIP() << "no network namespace here: " << rig.out;
    const std::string heard = ReadHostFile(dir_ + "/heard.txt");
    for (const char* line : {"type 1 count", "type 2 count", "type 3 count", "type 4 count", "type 7 count",
                             "type 9 count", "type 22 count 1\n", "events [13, 33]\n", "bad []\n", "csum errors 0\n"})
        EXPECT_NE(heard.find(line), std::string::npos) << line << " in\n" << heard << rig.out;
}

// As the second display, taking every stream from the network, each type the
// partner display sends changes what it should: the baro, the bugs, the dim
// level, the local-time offset and the clock chip's date in clock memory,
// and the engine's RPM in its start line.
TEST_F(NetRigE2e, APartnerDisplaySetsWhatTheUnitTakesFromIt) {
    std::ofstream(dir_ + "/partner.py") << kPartnerPy;
    std::ofstream(dir_ + "/SYSTEM.KVD") << kInstalled << "NET_AIR_MODE, 2\nNET_AHRS_MODE, 2\nNET_ENG_MODE, 2\n";
    // The partner sends once the unit answers ARP, and again should a round
    // find the unit not yet taking records, until the engine's start is in
    // the system log and the date in the clock chip (year 31; the clock
    // starts at the host's).
    std::ofstream(dir_ + "/script") << kRealAfterBoot;
    const CommandResult taken =
        Rig(Unit(kBootVirtual + std::string("--script ") + dir_ + "/script"),
            "cd " + dir_ + "; " + kArpUntilAnswered +
                "taken() { grep -aq \"Engine Started @\" unit.flash && [ \"$(od -An -tx1 -j22 -N1 unit.flash.rtc)\" = \" 31\" ]; }; "
                "for round in 1 2 3; do echo round $round; /usr/bin/python3 partner.py send; i=0; "
                "while [ $i -lt 30 ] && ! taken; do sleep 0.1; i=$((i + 1)); done; taken && break; done");
    if (taken.status == 77) GTEST_SKIP() << "no network namespace here: " << taken.out;
    ASSERT_NE(taken.out.find("sent [1, 2, 3, 4, 6, 7, 8, 9, 10, 14, 15, 16, 17, 19, 22]"), std::string::npos)
        << taken.out;
    const std::string rtc = ReadHostFile(dir_ + "/unit.flash.rtc");
    ASSERT_GT(rtc.size(), 16u + 56u);
    auto reg = [&rtc](int r) { return static_cast<uint8_t>(rtc[16 + r]); };
    auto reg16 = [&reg](int r) { return static_cast<int16_t>(reg(r) | reg(r + 1) << 8); };
    EXPECT_EQ(reg16(23), static_cast<int16_t>(30121)) << "the partner's baro, from its air data";
    EXPECT_EQ(reg16(31), 123) << "heading bug";
    EXPECT_EQ(reg16(33), 25000) << "altitude bug 30000 held at 25000";
    EXPECT_EQ(reg16(38), 120) << "speed bug";
    EXPECT_EQ(reg(28), 50) << "dim level";
    EXPECT_EQ(static_cast<int8_t>(reg(8)), -5) << "local-time offset";
    // The clock chip's time and date registers, BCD: 12:34 on 07/04/31 (set
    // at 12:34:06, so that a slow end of the run stays within the minute).
    EXPECT_EQ(reg(2), 0x12);
    EXPECT_EQ(reg(1), 0x34);
    EXPECT_EQ(reg(4), 0x04);
    EXPECT_EQ(reg(5), 0x07);
    EXPECT_EQ(reg(6), 0x31);
    const CommandResult log = RunCommand(std::string(KV5100_PATH) + " --flash " + dir_ + "/unit.flash --print-syslog 2>&1");
    EXPECT_NE(log.out.find("Engine Started @"), std::string::npos) << "RPM from the partner's engine record: " << log.out;
}

}  // namespace
