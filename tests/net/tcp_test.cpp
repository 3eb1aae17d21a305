// TCP against a scripted peer on the in-process wire, in board time. The
// peer's segments and checksums are built here from RFC 793.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "net/net.h"
#include "support/board_fixture.h"
#include "inet_sum.h"
#include "peers/tcp_peer.h"
#include "wx/recv.h"
#include "wx/wx.h"
#include "support/long_gap.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kTcpPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x70};
const uint8_t kTcpPeerIp[4] = {192, 168, 0, 70};
constexpr uint16_t kTcpPeerPort = 20001;
constexpr uint8_t FIN = 1, SYN = 2, RST = 4, PSH = 8, ACK = 16;

bool SeqBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
uint32_t Get32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// A segment as it left the unit.
struct Out {
    uint8_t flags = 0;
    uint32_t seq = 0, ack = 0;
    uint16_t srcPort = 0, dstPort = 0;
    Bytes data;
    int header = 0;
    bool sumGood = false;
};

class TcpTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        board().cs8900().AttachWire(true);
        SysLogOpen();
        G_NetIpLocal = 175;
        NET_Init();
        G_UptimeSec = 100;
        // As after the start routine, also when the cases share one process.
        std::memset(G_TcpConn, 0, sizeof G_TcpConn);
        G_TcpEphemeral = kTcpFirstEphemeral;
        TCP_ResetLogs();
    }
    // Peer to unit.
    Bytes Segment(uint16_t srcPort, uint16_t dstPort, uint8_t flags, uint32_t seq, uint32_t ack, const Bytes& data = {}) {
        return tcp_peer::Segment({G_NetOwnMac, kTcpPeerMac, kTcpPeerIp, G_OwnIp, srcPort, dstPort}, flags, seq, ack, data);
    }
    void Deliver(const Bytes& f) {
        uint8_t slot[kNetSlotBytes] = {};
        std::memcpy(SlotFrame(slot), f.data(), f.size());
        SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
        NET_ProcessRx(slot);
    }
    // Every segment the unit queued since the last call.
    std::vector<Out> Sent() {
        std::vector<Out> out;
        for (int i = 0; i < 300 && G_NetRing.nTxRd != G_NetRing.nTxWr; ++i) {
            NET_TxFlush();
            uint8_t buf[2000];
            const int n = board().cs8900().TakeSent(buf, sizeof buf);
            if (n < 54 || buf[23] != 6) continue;
            const uint8_t* ip = buf + 14;
            const uint8_t* tcp = ip + 20;
            Out o;
            const uint32_t total = static_cast<uint32_t>(ip[2] << 8 | ip[3]);
            o.header = (tcp[12] >> 4) * 4;
            o.flags = tcp[13];
            o.seq = Get32(tcp + 4);
            o.ack = Get32(tcp + 8);
            o.srcPort = static_cast<uint16_t>(tcp[0] << 8 | tcp[1]);
            o.dstPort = static_cast<uint16_t>(tcp[2] << 8 | tcp[3]);
            o.data.assign(tcp + o.header, ip + total);
            o.sumGood = Fold(Sum16(tcp, total - 20, Sum16(ip + 12, 8) + 6 + total - 20)) == 0;
            EXPECT_TRUE(o.sumGood);
            EXPECT_EQ(ip[6], 0x40) << "don't fragment";
            out.push_back(o);
        }
        return out;
    }
    // The flash lines of error episodes, as the main loop writes them.
    static bool Logged(const std::string& text) {
        NET_LogErrorEpisodes();
        return SysLogSectorText().find(text) != std::string::npos;
    }

    // An active open answered: the connection record, established.
    TcpConn* OpenActive(uint32_t peerIss) {
        TcpConn* c = TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1);
        const std::vector<Out> syn = Sent();
        EXPECT_EQ(syn.size(), 1u);
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, SYN | ACK, peerIss, c->nIss + 1));
        Sent();
        return c;
    }
    static int32_t Collect(TcpConn*, const uint8_t* data, uint32_t length, uint32_t) {
        s_received.insert(s_received.end(), data, data + length);
        return 0;
    }
    static Bytes s_received;
};
Bytes TcpTest::s_received;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed + i / 251) & 0xFF);
    return b;
}

TEST_F(TcpTest, ActiveOpenSendsOneAckAndIsEstablished) {
    TcpConn* c = TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nLocalPort, kTcpFirstEphemeral + 1);
    EXPECT_LT(c->nIss, 1000000u);
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, SYN);
    EXPECT_EQ(out[0].header, 24) << "with the MSS option";
    EXPECT_EQ(out[0].seq, c->nIss);
    EXPECT_EQ(c->nState, kTcpSynSent);

    Deliver(Segment(kTcpPeerPort, c->nLocalPort, SYN | ACK, 5000, c->nIss + 1));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, ACK);
    EXPECT_EQ(out[0].seq, c->nIss + 1);
    EXPECT_EQ(out[0].ack, 5001u);
    EXPECT_EQ(c->nState, kTcpEstablished);
    EXPECT_EQ(c->nSndNxt, c->nIss + 1);
    EXPECT_TRUE(Logged("NET: TCP connection established 192:168:0:70 port: 20001"));
}

TEST_F(TcpTest, PassiveOpenRepeatedSynAndTheCompletingAck) {
    TcpConn* l = TCP_OpenConnection(nullptr, nullptr, 2112, 0, Collect, 0);
    ASSERT_EQ(l->nState, kTcpListen);
    Deliver(Segment(40000, 2112, ACK, 1, 1));   // not a SYN: no record takes it
    EXPECT_TRUE(Sent().empty());
    Deliver(Segment(40000, 2112, SYN, 7000, 0));
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    TcpConn* c = nullptr;
    for (TcpConn& k : G_TcpConn) c = k.nState == kTcpSynRcvd ? &k : c;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(out[0].flags, SYN | ACK);
    EXPECT_EQ(out[0].seq, c->nIss);
    EXPECT_EQ(out[0].ack, 7001u);
    EXPECT_EQ(out[0].srcPort, 2112);

    Deliver(Segment(40000, 2112, SYN, 7000, 0));   // our SYN-ACK was lost
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, SYN | ACK);
    EXPECT_EQ(out[0].seq, c->nIss) << "the same SYN-ACK";

    Deliver(Segment(40000, 2112, ACK, 7001, c->nIss + 1));
    EXPECT_TRUE(Sent().empty()) << "nothing to say";
    EXPECT_EQ(c->nState, kTcpEstablished);
    EXPECT_EQ(TCP_Send(c, "hi", 2), 2);
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, PSH | ACK);
    EXPECT_EQ(out[0].data, (Bytes{'h', 'i'}));
    EXPECT_EQ(l->nState, kTcpListen) << "the listener stays";
}

// A client that only listens (a relay client) and lost its completing
// acknowledgement sends nothing more: our SYN-ACK goes again, a second
// later, and the client's answer completes the open. Its own repeated SYN,
// arriving after that, does not end the connection.
TEST_F(TcpTest, AnAcceptedOpenWhoseAckWasLostIsCompletedBySendingTheSynAckAgain) {
    TCP_OpenConnection(nullptr, nullptr, 2112, 0, Collect, 0);
    Deliver(Segment(40000, 2112, SYN, 7000, 0));
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    const uint32_t iss = out[0].seq;
    const uint64_t start = board().Now();
    while (out.size() <= 1 && board().Now() - start < 3ull * kTicksPerSecond) {
        DelayTicks(kTicksPerSecond / 10);
        TCP_Tick();
        for (const Out& o : Sent()) out.push_back(o);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].flags, SYN | ACK);
    EXPECT_EQ(out[1].seq, iss);
    EXPECT_EQ(out[1].ack, 7001u);
    EXPECT_GE(board().Now() - start, kTicksPerSecond);
    Deliver(Segment(40000, 2112, ACK, 7001, iss + 1));
    TcpConn* c = nullptr;
    for (TcpConn& k : G_TcpConn) c = k.nLocalPort == 2112 && k.nState == kTcpEstablished ? &k : c;
    ASSERT_NE(c, nullptr);
    // The client's own repeated SYN, sent before our second SYN-ACK reached it, arrives late.
    Deliver(Segment(40000, 2112, SYN, 7000, 0));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, ACK) << "acknowledged, not reset";
    EXPECT_EQ(c->nState, kTcpEstablished);
    ASSERT_EQ(TCP_Send(c, "relayed", 7), 2);
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, (Bytes{'r', 'e', 'l', 'a', 'y', 'e', 'd'}));
    // A SYN of another connection on the same ports ends this one.
    Deliver(Segment(40000, 2112, SYN, 90000, 0));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, RST);
}

TEST_F(TcpTest, DataWithFinThenOurFinFreesTheRecord) {
    s_received.clear();
    TcpConn* c = OpenActive(9000);
    const Bytes data = Pattern(10, 3);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, PSH | ACK | FIN, 9001, c->nIss + 1, data));
    EXPECT_EQ(s_received, data) << "the data first, whole";
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ack, 9001u + 10 + 1) << "the data and the FIN";
    EXPECT_EQ(out[0].flags, FIN | ACK) << "nothing queued: our FIN follows";
    EXPECT_EQ(c->nState, kTcpLastAck);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 9012, c->nIss + 2));
    EXPECT_EQ(c->nState, kTcpClosed);

    // An overlap of 10 bytes: only the new bytes reach the callback.
    s_received.clear();
    c = OpenActive(100);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 101, c->nIss + 1, Pattern(20, 1)));
    const Bytes more = Pattern(30, 2);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 111, c->nIss + 1, more));
    EXPECT_TRUE(Logged("NET: sb(30/20)"));
    ASSERT_EQ(s_received.size(), 40u);
    EXPECT_EQ(Bytes(s_received.begin() + 20, s_received.end()), Bytes(more.begin() + 10, more.end()));
    Sent();

    // A peer FIN while our data waits: acknowledged once, our FIN after the data.
    c = OpenActive(500);
    c->bMaySend = 0;
    ASSERT_EQ(TCP_Send(c, "abc", 3), 2);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, FIN, 501, 0));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, ACK);
    EXPECT_EQ(out[0].ack, 502u);
    EXPECT_EQ(c->nState, kTcpPeerFinAcked);
    EXPECT_EQ(TCP_Send(c, "x", 1), 3) << "never to be sent";
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 502, c->nIss + 1));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, FIN | PSH | ACK);
    EXPECT_EQ(out[0].data, (Bytes{'a', 'b', 'c'}));
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 502, c->nIss + 5));
    EXPECT_EQ(c->nState, kTcpClosed);
}

// The peer's FIN again after the close (our ACK of it lost) is answered
// for a minute, as in TIME-WAIT; a wrap of the OS-timer count and 30 s after
// the close (the close's 32-bit stamp says 30 s) it is not.
TEST_F(TcpTest, AClosedConnectionsFinIsAnsweredForAMinuteOnlyHoweverLate) {
    TcpConn* c = OpenActive(9000);
    const uint16_t port = c->nLocalPort;
    const uint32_t iss = c->nIss;
    Deliver(Segment(kTcpPeerPort, port, ACK | FIN, 9001, iss + 1));
    Sent();
    Deliver(Segment(kTcpPeerPort, port, ACK, 9002, iss + 2));
    ASSERT_EQ(c->nState, kTcpClosed);
    PassSeconds(board(), 30.0);
    Deliver(Segment(kTcpPeerPort, port, ACK | FIN, 9001, iss + 2));
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u) << "30 s after the close";
    EXPECT_EQ(out[0].flags, ACK);
    EXPECT_EQ(out[0].ack, 9002u);
    PassSeconds(board(), kCountWrapSeconds);
    Deliver(Segment(kTcpPeerPort, port, ACK | FIN, 9001, iss + 2));
    EXPECT_TRUE(Sent().empty()) << "a wrap and 30 s after the close";
}

TEST_F(TcpTest, FiveEqualAcksGoBackFourDoNot) {
    TcpConn* c = OpenActive(1);
    const Bytes data = Pattern(3000, 9);
    ASSERT_EQ(TCP_Send(c, data.data(), 3000), 2);
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data.size(), 1300u) << "one segment per acknowledgement";
    const uint32_t a = c->nIss + 1 + 1300;
    auto ack = [&] {
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 2, a));
        return Sent();
    };
    out = ack();   // first: bytes 1300..2599
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].seq, a);
    out = ack();   // second: the last 400
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data.size(), 400u);
    EXPECT_TRUE(ack().empty());
    EXPECT_TRUE(ack().empty());
    EXPECT_EQ(c->nSndNxt, c->nIss + 1 + 3000) << "four arrivals: no go-back";
    out = ack();   // the fifth
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].seq, a) << "sent again from the acknowledged point";
    EXPECT_EQ(out[0].data, Bytes(data.begin() + 1300, data.begin() + 2600));
}

// A lossy wire between the unit and a peer written here from RFC 793: the
// peer takes bytes in order only, checks each segment's acceptability (a
// zero-length one must lie at RCV.NXT or later), acknowledges data and FINs,
// answers a segment from before RCV.NXT with an acknowledgement, sends its
// own FIN once ours arrived and repeats it each second until acknowledged.
// Segments are lost by kind and number as each case says.
struct Loss {
    const char* what;
    char unitKind = 0;         // 'd' the unit's data segments, 'f' its FINs, 'a' its acknowledgements alone
    char peerKind = 0;         // 'a' the peer's acknowledgements, 'f' its FINs
    std::vector<int> nths;     // which of them are lost, counted from 1
};

TEST_F(TcpTest, LostSegmentsAreSentAgainAndTheCloseCompletes) {
    const Loss cases[] = {
        {"nothing lost"},
        {"the unit's first data segment", 'd', 0, {1}},
        {"the unit's third data segment, twice", 'd', 0, {3, 4, 5}},
        {"the unit's last data segment and its FIN", 'd', 0, {4, 5}},
        {"the unit's FIN, twice", 'f', 0, {1, 2}},
        {"the peer's acknowledgement of the second segment", 0, 'a', {2}},
        {"the peer's every acknowledgement but the first", 0, 'a', {2, 3, 4, 5, 6}},
        {"the peer's FIN with the acknowledgement of ours", 0, 'f', {1}},
        {"the unit's last acknowledgement, twice", 'a', 0, {1, 2}},
    };
    const Bytes data = Pattern(5000, 4);
    for (const Loss& loss : cases) {
        SCOPED_TRACE(loss.what);
        constexpr uint32_t kPeerIss = 9000;
        TcpConn* c = OpenActive(kPeerIss);
        const uint16_t port = c->nLocalPort;
        const uint32_t base = c->nIss + 1;
        uint32_t rcvNxt = base, peerNxt = kPeerIss + 1;
        bool gotFin = false, finSent = false, finAcked = false, unitFinCounted = false;
        uint64_t finAt = 0;
        int unitSeen = 0, peerSeen = 0;
        Bytes got;
        auto lost = [&](const std::vector<int>& nths, int& seen) {
            ++seen;
            return std::find(nths.begin(), nths.end(), seen) != nths.end();
        };
        auto peerSend = [&](uint8_t flags, uint32_t seq) {
            const char kind = (flags & FIN) ? 'f' : 'a';
            if (loss.peerKind == kind && lost(loss.nths, peerSeen)) return;
            Deliver(Segment(kTcpPeerPort, port, flags, seq, rcvNxt));
        };
        ASSERT_EQ(TCP_Send(c, data.data(), static_cast<uint32_t>(data.size())), 2);
        TCP_Close(c);
        const uint64_t start = board().Now();
        while (!(c->nState == kTcpClosed && finAcked) && board().Now() - start < 60ull * kTicksPerSecond) {
            for (const Out& o : Sent()) {
                ASSERT_EQ(o.flags & RST, 0);
                const char kind = (o.flags & FIN) ? 'f' : o.data.empty() ? 'a' : 'd';
                if (kind == loss.unitKind && lost(loss.nths, unitSeen)) continue;
                // Sent again, a byte is the same byte.
                const uint32_t off = o.seq - base;
                if (!o.data.empty()) {
                    ASSERT_LE(off + o.data.size(), data.size());
                    ASSERT_EQ(o.data, Bytes(data.begin() + off, data.begin() + off + o.data.size()));
                }
                const bool fresh = o.seq == rcvNxt;
                if (o.data.empty() && !(o.flags & FIN) && !fresh) {
                    if (SeqBefore(o.seq, rcvNxt)) peerSend(ACK, peerNxt);   // old: answered, its ACK not taken
                    continue;
                }
                if (finSent && (o.flags & ACK) && o.ack == peerNxt) finAcked = true;
                if (fresh) {
                    got.insert(got.end(), o.data.begin(), o.data.end());
                    rcvNxt += static_cast<uint32_t>(o.data.size());
                    if (o.flags & FIN) {
                        ++rcvNxt;
                        gotFin = unitFinCounted = true;
                    }
                }
                if (!o.data.empty() || (o.flags & FIN)) peerSend(ACK, peerNxt);
                if (gotFin && !finSent) {
                    finSent = true;
                    finAt = board().Now();
                    peerSend(FIN | ACK, peerNxt++);
                }
            }
            if (finSent && !finAcked && board().Now() - finAt >= kTicksPerSecond) {
                finAt = board().Now();
                peerSend(FIN | ACK, peerNxt - 1);
            }
            DelayTicks(kTicksPerSecond / 10);
            TCP_Tick();
        }
        EXPECT_EQ(got, data) << "every byte once, in order";
        EXPECT_TRUE(unitFinCounted);
        EXPECT_TRUE(finAcked) << "the unit's last acknowledgement was taken";
        EXPECT_EQ(c->nState, kTcpClosed);
        EXPECT_LT(board().Now() - start, 30ull * kTicksPerSecond);
    }
}

// After a lost segment the peer has less than was sent: the keep-alive lies
// before what it has (so it answers) and the abort's reset at what it expects.
TEST_F(TcpTest, AfterALossTheKeepAliveAndTheResetStayAtTheAcknowledgedPoint) {
    TcpConn* c = OpenActive(1);
    ASSERT_EQ(TCP_Send(c, "0123456789", 10), 2);
    ASSERT_EQ(Sent().size(), 1u);   // lost on its way
    TCP_KeepAlive(c);
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, ACK);
    EXPECT_EQ(out[0].seq, c->nIss) << "one before the first unacknowledged byte";
    EXPECT_TRUE(out[0].data.empty());
    TCP_Abort(c);
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, RST);
    EXPECT_EQ(out[0].seq, c->nIss + 1) << "the first byte the peer has not acknowledged";
}

// A reset closes a connection only at the exact next sequence number; one
// elsewhere in the window draws an acknowledgement; one outside is ignored.
TEST_F(TcpTest, AResetCountsOnlyAtTheNextSequenceNumber) {
    struct Case {
        const char* what;
        int32_t offset;   // from RCV.NXT
        bool closes, challenged;
    };
    for (const Case& k : {Case{"exact", 0, true, false}, Case{"in the window", 1000, false, true},
                          Case{"at the window's end", 65530, false, false}, Case{"before", -1, false, false},
                          Case{"far off", 1 << 30, false, false}}) {
        SCOPED_TRACE(k.what);
        TcpConn* c = OpenActive(500);
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, RST, 501 + k.offset, 0));
        EXPECT_EQ(c->nState == kTcpClosed, k.closes);
        const std::vector<Out> out = Sent();
        ASSERT_EQ(out.size(), k.challenged ? 1u : 0u);
        if (k.challenged) {
            EXPECT_EQ(out[0].flags, ACK);
            EXPECT_EQ(out[0].ack, 501u);
            EXPECT_EQ(out[0].seq, c->nIss + 1);
        }
        TCP_Abort(c);
        Sent();
    }
    // Answering our SYN: a reset that acknowledges it refuses the open, one without does not.
    TcpConn* c = TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1);
    Sent();
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, RST, 0, 0));
    EXPECT_EQ(c->nState, kTcpSynSent);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, RST | ACK, 0, c->nIss + 2));
    EXPECT_EQ(c->nState, kTcpSynSent);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, RST | ACK, 0, c->nIss + 1));
    EXPECT_EQ(c->nState, kTcpClosed);
}

TEST_F(TcpTest, SendRingBoundsAndResults) {
    TcpConn* c = OpenActive(1);
    c->bMaySend = 0;   // nothing leaves: the ring only fills
    const Bytes big(65536, 0x5A);
    EXPECT_EQ(TCP_TxSpace(c), 65535u);
    EXPECT_EQ(TCP_Send(c, big.data(), 65536), 1) << "more than the ring holds";
    EXPECT_TRUE(Logged("NET: sbf"));
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, RST);
    EXPECT_EQ(c->nState, kTcpClosed);

    c = OpenActive(1);
    EXPECT_EQ(TCP_Send(c, big.data(), 65535), 2);
    EXPECT_EQ(TCP_TxSpace(c), 0u);
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(TCP_TxSpace(c), 0u) << "sent is not acknowledged: still held";
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 2, c->nIss + 1 + 1300));
    EXPECT_EQ(TCP_TxSpace(c), 1300u);
    Sent();

    struct Case { uint32_t state; int32_t result; };
    for (const Case& k : {Case{kTcpFinSent, 3}, Case{kTcpFinAcked, 3}, Case{kTcpPeerFin, 3}, Case{kTcpPeerFinAcked, 3},
                          Case{kTcpClosed, 3}, Case{kTcpListen, 3}, Case{kTcpSynRcvd, 2}}) {
        SCOPED_TRACE(k.state);
        TcpConn* d = OpenActive(1);
        d->nState = k.state;
        EXPECT_EQ(TCP_Send(d, "x", 1), k.result);
        TCP_Abort(d);
        Sent();
    }
}

TEST_F(TcpTest, TwoHundredKilobytesEachWayAcrossTheWrap) {
    s_received.clear();
    const uint32_t peerIss = 0xFFFFF000u;   // the peer's numbers wrap early on
    TcpConn* c = OpenActive(peerIss);
    const Bytes in = Pattern(200 * 1024, 1);
    uint32_t seq = peerIss + 1;
    for (size_t at = 0; at < in.size(); at += 1000) {
        const size_t n = std::min<size_t>(1000, in.size() - at);
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, PSH | ACK, seq, c->nIss + 1, Bytes(in.begin() + at, in.begin() + at + n)));
        seq += static_cast<uint32_t>(n);
        const std::vector<Out> out = Sent();
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].ack, seq);
    }
    EXPECT_EQ(s_received, in);
    EXPECT_FALSE(Logged("NET: sm("));

    const Bytes outData = Pattern(200 * 1024, 7);
    Bytes got;
    size_t queued = 0;
    for (int round = 0; round < 2000 && got.size() < outData.size(); ++round) {
        const uint32_t space = TCP_TxSpace(c);
        const size_t n = std::min<size_t>(space, outData.size() - queued);
        if (n) {
            ASSERT_EQ(TCP_Send(c, outData.data() + queued, static_cast<uint32_t>(n)), 2);
            queued += n;
        }
        for (const Out& o : Sent()) {
            if (o.seq == c->nIss + 1 + got.size()) got.insert(got.end(), o.data.begin(), o.data.end());
        }
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, seq, c->nIss + 1 + static_cast<uint32_t>(got.size())));
    }
    EXPECT_EQ(got, outData);
}

TEST_F(TcpTest, AnUnansweredSynIsSentAgainThenGivenUp) {
    TcpConn* c = TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1);
    ASSERT_EQ(Sent().size(), 1u);
    int syns = 1;
    uint32_t resets = 0;
    const uint64_t start = board().Now();
    while (c->nState != kTcpClosed && board().Now() - start < 25ull * kTicksPerSecond) {
        DelayTicks(kTicksPerSecond / 10);
        TCP_Tick();
        for (const Out& o : Sent()) {
            if (o.flags == SYN) {
                ++syns;
                EXPECT_EQ(o.seq, c->nIss);
            }
            if (o.flags & RST) ++resets;
        }
    }
    const double seconds = static_cast<double>(board().Now() - start) / kTicksPerSecond;
    EXPECT_EQ(c->nState, kTcpClosed);
    EXPECT_GE(seconds, 19.9);
    EXPECT_LE(seconds, 20.5);
    EXPECT_EQ(syns, 7) << "at 0, 3, 6 ... 18 s";
    EXPECT_EQ(resets, 1u);
}

TEST_F(TcpTest, RecordsRunOutAndComeBack) {
    for (int i = 0; i < kTcpConns; ++i) ASSERT_NE(TCP_OpenConnection(nullptr, nullptr, 1000 + i, 0, Collect, 0), nullptr);
    Deliver(Segment(40000, 1000, SYN, 1, 0));
    EXPECT_TRUE(Sent().empty());
    for (int i = 0; i < 4; ++i) TCP_OpenConnection(nullptr, nullptr, 9, 0, Collect, 0);
    const std::string log = SysLogSectorText();
    size_t n = 0;
    for (size_t at = log.find("NET: oos"); at != std::string::npos; at = log.find("NET: oos", at + 1)) ++n;
    EXPECT_EQ(n, 3u) << "three times only";
    EXPECT_TRUE(Logged("NET: ncff"));
    TCP_Abort(&G_TcpConn[3]);
    EXPECT_NE(TCP_OpenConnection(nullptr, nullptr, 9, 0, Collect, 0), nullptr);
}

TEST_F(TcpTest, WebPageOnTheWeatherMaster) {
    G_NetStreamCfg[kStreamWx].INST = kWxMaster;
    WxOpenListeners();
    WxOpenListeners();   // after a card change: still one listener
    int listeners = 0;
    for (const TcpConn& c : G_TcpConn) listeners += c.nState == kTcpListen && c.nLocalPort == 80;
    EXPECT_EQ(listeners, 1);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const uint16_t port = static_cast<uint16_t>(50000 + round);
        Deliver(Segment(port, 80, SYN, 1000, 0));
        std::vector<Out> out = Sent();
        ASSERT_EQ(out.size(), 1u);
        const uint32_t iss = out[0].seq;
        Deliver(Segment(port, 80, ACK, 1001, iss + 1));
        const std::string get = "GET / HTTP/1.1\r\nHost: 192.168.0.175\r\n\r\n";
        Deliver(Segment(port, 80, PSH | ACK, 1001, iss + 1, Bytes(get.begin(), get.end())));
        out = Sent();
        ASSERT_EQ(out.size(), 2u);
        const std::string reply(out[0].data.begin(), out[0].data.end());
        const size_t split = reply.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos);
        EXPECT_EQ(reply.substr(0, 17), "HTTP/1.0 200 OK\r\n");
        EXPECT_NE(reply.find("Content-Length: 171\r\n"), std::string::npos);
        EXPECT_EQ(reply.size() - split - 4, 171u) << "the body is what the header says";
        EXPECT_EQ(reply.substr(reply.size() - 14), "</body></html>");
        EXPECT_EQ(out[0].ack, 1001u + get.size());
        EXPECT_EQ(out[1].flags, FIN | ACK) << "the close after the page";
        EXPECT_EQ(out[1].seq, iss + 1 + reply.size());
        const uint32_t end = iss + 1 + static_cast<uint32_t>(reply.size()) + 1;
        Deliver(Segment(port, 80, ACK, 1001 + static_cast<uint32_t>(get.size()), end));
        Deliver(Segment(port, 80, FIN | ACK, 1001 + static_cast<uint32_t>(get.size()), end));
        out = Sent();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].flags, ACK);
    }
    int free = 0;
    for (const TcpConn& c : G_TcpConn) free += c.nState == kTcpClosed || c.nState == kTcpFree;
    EXPECT_EQ(free, kTcpConns - 2) << "every page's record is free again; the pages' and the relay's listeners stay";
    EXPECT_FALSE(Logged("NET: oos"));
}

// However many connections come to the web page, the weather link and the
// relay still get records; half-open ones are aborted after 10 s of silence,
// and so is one that never brings its request.
TEST_F(TcpTest, AFloodOfWebConnectionsLeavesTheLinkAndTheRelayTheirRecords) {
    G_NetStreamCfg[kStreamWx].INST = kWxMaster;
    G_Wx = {};
    G_WxLink = {};
    G_WxConn = nullptr;
    WxOpenListeners();
    auto synAcks = [&](uint16_t port) {
        int n = 0;
        for (const Out& o : Sent()) n += o.srcPort == port && o.flags == (SYN | ACK);
        return n;
    };
    for (uint16_t i = 0; i < 12; ++i) Deliver(Segment(static_cast<uint16_t>(51000 + i), 80, SYN, 1000, 0));
    EXPECT_EQ(synAcks(80), static_cast<int>(kWebConnsMax));
    EXPECT_TRUE(Logged("NET: ncff"));
    Deliver(Segment(52000, kWxRelayPort, SYN, 1, 0));
    EXPECT_EQ(synAcks(kWxRelayPort), 1) << "the slave's relay connection";
    std::memcpy(G_ArpCache.entry[0].abMac, kTcpPeerMac, 6);
    std::memcpy(G_ArpCache.entry[0].abIp, kWxRecvIp, 4);
    G_ArpCache.nCount = 1;
    WxRecvTask();
    ASSERT_NE(G_WxConn, nullptr) << "the link's active open";
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, SYN);
    EXPECT_EQ(out[0].dstPort, kWxRecvPort);

    int resets = 0;
    const uint32_t start = G_UptimeSec;
    while (resets < static_cast<int>(kWebConnsMax) && G_UptimeSec - start < 12) {
        DelayTicks(kTicksPerSecond);
        ++G_UptimeSec;
        TCP_Tick();
        for (const Out& o : Sent()) resets += o.srcPort == 80 && o.flags == RST;
    }
    EXPECT_EQ(resets, static_cast<int>(kWebConnsMax));
    EXPECT_EQ(G_UptimeSec - start, 10u) << "after 10 s of silence";

    // A client that connects and says nothing.
    Deliver(Segment(53000, 80, SYN, 7000, 0));
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].flags, SYN | ACK) << "the page's records are free again";
    const uint32_t iss = out[0].seq;
    Deliver(Segment(53000, 80, ACK, 7001, iss + 1));
    G_UptimeSec += 10;
    WxRecvTask();
    EXPECT_TRUE(Sent().empty()) << "a request that was lost a few times still has time";
    G_UptimeSec += 1;
    WxRecvTask();
    out = Sent();
    bool reset = false;
    for (const Out& o : out) reset |= o.srcPort == 80 && o.flags == RST && o.seq == iss + 1;
    EXPECT_TRUE(reset);
}

// A record reset while data waited in it starts its next connection empty, and
// its old holder can tell; the ports of active opens start over past 65535.
TEST_F(TcpTest, AReusedRecordIsANewConnection) {
    TCP_OpenConnection(nullptr, nullptr, 80, 0, Collect, 0);
    TcpConn* c = OpenActive(1);
    c->bMaySend = 0;
    ASSERT_EQ(TCP_Send(c, "stale", 5), 2);
    const uint32_t opening = c->nOpening;
    EXPECT_TRUE(TCP_StillOpening(c, opening));
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, RST, 2, 0));
    ASSERT_EQ(c->nState, kTcpClosed);
    Deliver(Segment(50000, 80, SYN, 1000, 0));
    ASSERT_EQ(c->nState, kTcpSynRcvd) << "the same record";
    EXPECT_FALSE(TCP_StillOpening(c, opening));
    EXPECT_EQ(TCP_TxSpace(c), kTcpMaxPending);
    Deliver(Segment(50000, 80, ACK, 1001, c->nIss + 1));
    for (const Out& o : Sent()) EXPECT_TRUE(o.data.empty()) << "nothing of the old connection";

    G_TcpEphemeral = 65534;
    EXPECT_EQ(TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1)->nLocalPort, 65535);
    EXPECT_EQ(TCP_OpenConnection(kTcpPeerIp, kTcpPeerMac, kTcpPeerPort, 0, Collect, 1)->nLocalPort, kTcpFirstEphemeral);
}

// The weather link's record, refused by the receiver and so free, is the one a
// new web connection takes: the link must not go on using it as its own.
TEST_F(TcpTest, AWebConnectionInTheWeatherLinksOldRecordGetsOnlyThePage) {
    G_NetStreamCfg[kStreamWx].INST = kWxMaster;
    G_Wx = {};
    G_WxLink = {};
    G_WxConn = nullptr;
    std::memcpy(G_ArpCache.entry[0].abMac, kTcpPeerMac, 6);
    std::memcpy(G_ArpCache.entry[0].abIp, kWxRecvIp, 4);
    G_ArpCache.nCount = 1;
    WxOpenListeners();
    WxRecvTask();
    TcpConn* link = G_WxConn;
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(Sent().size(), 1u) << "the SYN to the receiver";
    Deliver(Segment(kWxRecvPort, link->nLocalPort, RST | ACK, 0, link->nIss + 1));
    ASSERT_EQ(link->nState, kTcpClosed);

    Deliver(Segment(50000, 80, SYN, 1000, 0));
    std::vector<Out> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    const uint32_t iss = out[0].seq;
    ASSERT_EQ(link->nState, kTcpSynRcvd) << "the page's connection is in the link's old record";
    Deliver(Segment(50000, 80, ACK, 1001, iss + 1));
    ASSERT_EQ(link->nState, kTcpEstablished);

    // Link passes before the request arrives, past the link's own timeouts;
    // the client's acknowledgements keep its connection from looking idle.
    for (int pass = 0; pass < 12; ++pass) {
        WxRecvTask();
        G_UptimeSec += 3;
        Deliver(Segment(50000, 80, ACK, 1001, iss + 1));
    }
    for (const Out& o : Sent()) {
        EXPECT_FALSE(o.srcPort == 80 && (!o.data.empty() || (o.flags & RST))) << "the web client got link traffic";
    }
    const std::string get = "GET / HTTP/1.1\r\n\r\n";
    Deliver(Segment(50000, 80, PSH | ACK, 1001, iss + 1, Bytes(get.begin(), get.end())));
    out = Sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].seq, iss + 1) << "the page is the first byte on the connection";
    EXPECT_EQ(std::string(out[0].data.begin(), out[0].data.end()).substr(0, 15), "HTTP/1.0 200 OK");
}

// A host on the segment repeating, at frame rate, segments that each draw a
// TCP line: to the broadcast address, with data already taken (wholly or in
// part), and whole connections opened and then acknowledged out of range.
// Every one reaches the RAM log; the flash log gets each kind's first line.
TEST_F(TcpTest, SegmentsRepeatedByAHostileHostWriteOneFlashLineEach) {
    InitRamLog(0);
    TCP_OpenConnection(nullptr, nullptr, 80, 0, Collect, 0);   // a listener
    const uint8_t broadcast[4] = {192, 168, 0, 255};
    for (int i = 0; i < 200; ++i) {
        Deliver(tcp_peer::Segment({G_NetOwnMac, kTcpPeerMac, kTcpPeerIp, broadcast, 40000, 80}, SYN, 1, 0));
    }
    TcpConn* c = OpenActive(100);
    Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 101, c->nIss + 1, Pattern(20, 1)));
    for (int i = 0; i < 200; ++i) {
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, 101, c->nIss + 1, Pattern(10, 1)));   // taken already
        Deliver(Segment(kTcpPeerPort, c->nLocalPort, ACK, static_cast<uint32_t>(111 + 10 * i), c->nIss + 1,
                        Pattern(20, 3)));   // half taken already
    }
    for (uint16_t i = 0; i < 100; ++i) {
        Deliver(Segment(static_cast<uint16_t>(50000 + i), 80, SYN, 1000, 0));
        const std::vector<Out> out = Sent();
        ASSERT_FALSE(out.empty());
        Deliver(Segment(static_cast<uint16_t>(50000 + i), 80, ACK, 1001, out.back().seq + 1));
        Deliver(Segment(static_cast<uint16_t>(50000 + i), 80, ACK, 1001, out.back().seq + 100000));
        Sent();
    }
    const std::string ram = RamLogText();
    for (const char* line : {"NET: rip ", "NET: sm(", "NET: sb(", "NET: sse", "NET: aoobr"}) {
        EXPECT_NE(ram.find(line), std::string::npos) << line;
        NET_LogErrorEpisodes();
        const std::string flash = SysLogSectorText();
        const size_t first = flash.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(flash.find(line, first + 1), std::string::npos) << line << " once:\n" << flash.substr(0, 2000);
    }
}

}  // namespace
