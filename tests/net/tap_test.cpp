// UDP through the header builders and checksums against the Linux stack: this
// test program runs the stack on a TAP device inside tools/netns-rig.sh while
// a Python peer and tcpdump work on the namespace side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/byteorder.h"
#include "core/ostimer.h"
#include "net/checksum.h"
#include "net/net.h"
#include "sim/nethost.h"
#include "support/board_fixture.h"
#include "support/shell.h"

namespace {

// The outer test's literal checks "received 20" and "go 1 queued 20 checked 20 bad 0" spell this
// count out, so changing it means changing those strings too.
constexpr int kDatagrams = 20;
constexpr uint16_t kTapPeerPort = 5000, kOwnPort = 5001;
// Must agree with the address peer.py binds; the unit's own address ends in 175, set before
// NET_Init below.
const uint8_t kTapPeerIp[4] = {192, 168, 0, 176};

// Payload n: n + 1 bytes, so that odd and even lengths alternate.
std::string Payload(int n) { return std::string(static_cast<size_t>(n + 1), static_cast<char>('a' + n)); }

// A datagram to the peer built as every sender builds one.
std::vector<uint8_t> QueueDatagram(const uint8_t* peerMac, int n) {
    // The IP checksum is written once the IP header is built, and the UDP checksum once the UDP
    // header and payload are in place. For n = 3 the payload is "dddd", so udpLength is 12 and
    // nLength is kIpHeaderAt + 32.
    uint8_t* slot = NET_AllocTxBuffer();
    const std::string data = Payload(n);
    const uint32_t udpLength = 8 + static_cast<uint32_t>(data.size());
    NET_BuildEthHeader(slot, peerMac, kEtherTypeIp);
    NET_BuildIpHeader(slot, kTapPeerIp, udpLength, kIpProtoUdp);
    uint8_t* ip = SlotFrame(slot) + kIpHeaderAt;
    PutBe16(ip + kIpChecksumAt, IpChecksum(ip));
    uint8_t* udp = ip + 20;
    PutBe16(udp, kOwnPort);
    PutBe16(udp + 2, kTapPeerPort);
    PutBe16(udp + 4, udpLength);
    // The checksum field is zeroed first so that UdpChecksum sums over a zero field.
    PutBe16(udp + 6, 0);
    std::memcpy(udp + 8, data.data(), data.size());
    uint16_t sum = UdpChecksum(ip);
    // In UDP a checksum of 0 means none was sent, so a computed zero goes out as 0xFFFF.
    PutBe16(udp + 6, sum == 0 ? 0xFFFF : sum);
    SlotDesc(slot)->nLength = kIpHeaderAt + 20 + udpLength;
    // The recorded copy is taken from the filled slot before NET_GetNextTxPacket, and this copy is
    // what compare.py checks against the capture.
    std::vector<uint8_t> frame(SlotFrame(slot), SlotFrame(slot) + SlotDesc(slot)->nLength);
    NET_GetNextTxPacket();
    return frame;
}

class NetTapPeer : public BoardTest {};

// Inside the rig only (the test below starts it there).
TEST_F(NetTapPeer, ExchangesUdpWithTheLinuxStack) {
    // KV_TAP_OUT comes from the outer test's command line, and KV_TAP names the device the rig
    // provides (the peer's tcpdump uses it too). Without both, this is an ordinary run and skips.
    const char* tap = std::getenv("KV_TAP");
    const char* out = std::getenv("KV_TAP_OUT");
    if (!tap || !out) {
        GTEST_SKIP() << "runs inside tools/netns-rig.sh, started by NetTap.UdpBothWays";
    }
    std::string error;
    ASSERT_TRUE(BindNetwork(board(), std::string("tap:") + tap, error)) << error;
    G_NetEnable = 1;
    G_NetIpLocal = 175;
    NET_Init();

    std::vector<std::vector<uint8_t>> sent;
    // go is set by the peer's "go"; checked counts the peer's datagrams whose checksum matched;
    // bad counts mismatches of either kind.
    int go = 0, checked = 0, bad = 0, queued = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && checked < kDatagrams) {
        DelayTicks(kTicksPerMs);
        NET_RxPoll();
        // Drains the receive ring from the read index to the write index, advancing modulo
        // kNetRxSlots at the end of each slot.
        while (G_NetRing.nRxRd != G_NetRing.nRxWr) {
            uint8_t* slot = G_NetRing.abRx[G_NetRing.nRxRd];
            uint8_t* ip = SlotFrame(slot) + kIpHeaderAt;
            // The offsets assume a 20-byte IP header: ip+22 is the UDP destination port, +24 the
            // length, +26 the checksum and +28 the payload. A "go" datagram has length 10 (8 + 2).
            // Anything else is left to the stack.
            if (Be16(SlotFrame(slot) + 12) == kEtherTypeIp && ip[kIpProtocol] == kIpProtoUdp && Be16(ip + 22) == kOwnPort) {
                const uint16_t stored = Be16(ip + 26);
                const bool isGo = Be16(ip + 24) == 10 && std::memcmp(ip + 28, "go", 2) == 0;
                // The checksum is checked before the content, so a corrupted "go" counts as bad
                // and does not start sending.
                if (stored != UdpChecksum(ip)) {
                    ++bad;
                } else if (isGo) {
                    go = 1;
                } else {
                    ++checked;
                }
            } else {
                NET_ProcessRx(slot);
            }
            G_NetRing.nRxRd = (G_NetRing.nRxRd + 1) % kNetRxSlots;
        }
        // At most one datagram per pass. If ARP_Resolve has no entry yet, nothing is queued and
        // the next pass tries again. Passing queued as n keeps the payloads in the order peer.py
        // expects.
        if (go && queued < kDatagrams) {
            if (const ArpEntry* peer = ARP_Resolve(kTapPeerIp)) sent.push_back(QueueDatagram(peer->abMac, queued++));
        }
        NET_TxFlush();
    }
    std::ofstream f(out);
    f << "go " << go << " queued " << queued << " checked " << checked << " bad " << bad << "\n";
    for (const auto& frame : sent) {
        // Each byte is written as two hex digits, high nibble first; compare.py reads these lines
        // with bytes.fromhex.
        for (uint8_t b : frame) f << std::hex << static_cast<int>(b >> 4) << static_cast<int>(b & 15);
        f << "\n";
    }
    EXPECT_EQ(checked, kDatagrams);
}

// The peer: tcpdump records the unit's frames; a socket on .176 says go,
// takes the unit's datagrams and sends its own; the kernel's UDP checksum
// error count must not move.
TEST(NetTap, UdpBothWays) {
    if (std::getenv("KV_TAP")) {
        GTEST_SKIP() << "the rig's inner run";
    }
    char dirBuf[] = "/tmp/kvtapXXXXXX";
    ASSERT_NE(mkdtemp(dirBuf), nullptr);
    const std::string dir = dirBuf;
    std::ofstream(dir + "/peer.py") << R"(import socket, sys, time
n = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("192.168.0.176", 5000))
s.settimeout(1.0)
got = []
end = time.time() + 20
while len(got) < n and time.time() < end:
    if not got:
        s.sendto(b"go", ("192.168.0.175", 5001))
    try:
        data, addr = s.recvfrom(2000)
    except socket.timeout:
        continue
    if data == bytes([ord("a") + len(got)]) * (len(got) + 1):
        got.append(data)
print("received", len(got))
for i in range(n):
    s.sendto(bytes(range(i % 7, i % 7 + i + 3)), ("192.168.0.175", 5001))
    time.sleep(0.02)
lines = [l.split() for l in open("/proc/net/snmp") if l.startswith("Udp:")]
print("csum errors", lines[1][lines[0].index("InCsumErrors")])
)";
    char self[4096];
    // readlink does not terminate its result, so one byte is kept free for the NUL written below.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    const std::string unit = "env KV_TAP_OUT=" + dir + "/unit.out " + self +
                             " --gtest_filter=NetTapPeer.ExchangesUdpWithTheLinuxStack >" + dir + "/unit.log 2>&1";
    // The capture keeps only frames with this source address. -U writes packets as they arrive,
    // and the sleeps let tcpdump start before the peer and flush before it is killed.
    const std::string peer = "cd " + dir + "; tcpdump -i $KV_TAP -U -w cap.pcap ether src 00:50:c2:51:00:01 2>/dev/null & td=$!; sleep 1; "
                             "/usr/bin/python3 peer.py " + std::to_string(kDatagrams) + "; sleep 2; kill $td; wait $td";
    // The rig exits with 77 when no namespace can be made, which is taken as a skip.
    const CommandResult r = RunCommand(std::string(KV_TOOLS_DIR) + "/netns-rig.sh -t 40 '" + unit + "' '" + peer + "' 2>&1");
    if (r.status == 77) {
        GTEST_SKIP() << "no network namespace here: " << r.out;
    }
    EXPECT_NE(r.out.find("received 20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("csum errors 0"), std::string::npos) << r.out;

    // Every frame the unit queued went on the wire byte for byte (padded to 60).
    std::ifstream in(dir + "/unit.out");
    std::string summary;
    std::getline(in, summary);
    EXPECT_EQ(summary, "go 1 queued 20 checked 20 bad 0") << RunCommand("cat " + dir + "/unit.log").out;
    // Drops the summary line and keeps only IPv4 frames from the capture. The unit's frames are
    // zero-padded to 60 bytes before the two lists are compared in order.
    std::ofstream(dir + "/compare.py") << R"(import sys
from scapy.all import rdpcap
frames = [bytes.fromhex(l.strip()) for l in open(sys.argv[1]).read().split("\n")[1:] if l.strip()]
wire = [bytes(p) for p in rdpcap(sys.argv[2]) if bytes(p)[12:14] == b"\x08\x00"]
frames = [f + bytes(max(0, 60 - len(f))) for f in frames]
print("match" if frames == wire else "differ %d %d" % (len(frames), len(wire)))
)";
    const CommandResult cmp = RunCommand("/usr/bin/python3 " + dir + "/compare.py " + dir + "/unit.out " + dir + "/cap.pcap 2>&1");
    EXPECT_EQ(cmp.out, "match\n");
    // On failure the directory stays for inspection.
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

}  // namespace
