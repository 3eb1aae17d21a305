#include "net/tcp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "net/checksum.h"
#include "net/frames.h"
#include "net/ipv4.h"

TcpConn  G_TcpConn[kTcpConns] = {};
uint16_t G_TcpEphemeral = kTcpFirstEphemeral;

namespace {

constexpr uint32_t kIdleAckSec   = 4;       // an idle peer's segment is always answered
constexpr int32_t  kAckRange     = 40000;   // an acknowledgement further off aborts
constexpr uint32_t kDupAckLimit  = 3;
constexpr uint32_t kOosLogs      = 3;
constexpr uint32_t kClosingIdleSec = 60;    // a closing record silent this long is freed
constexpr uint32_t kMaxSegment   = 1513;    // header and data must stay below
constexpr uint8_t  kMssOption[4] = {0x02, 0x04, 0x05, 0x78};   // MSS 1400

uint32_t s_oosLogs;
uint32_t s_openings;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

// Sequence numbers wrap: compare by their signed difference.
int32_t SeqDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

uint32_t RingOffset(const TcpConn* c, uint32_t seq) { return (seq - c->nIss - 1) % kTcpRingBytes; }
uint32_t Unsent(const TcpConn* c) { return (c->nRingWr - c->nRingRd) % kTcpRingBytes; }
uint32_t Outstanding(const TcpConn* c) { return (c->nRingWr - c->nRingUna) % kTcpRingBytes; }
uint32_t DataEnd(const TcpConn* c) { return c->nSndUna + Outstanding(c); }
bool FinSent(const TcpConn* c) {
    return c->nState == kTcpFinSent || c->nState == kTcpLastAck || c->nState == kTcpFinAcked ||
           c->nState == kTcpClosing;
}
bool Sends(uint32_t state) { return state == kTcpEstablished || state == kTcpPeerFinAcked; }
// Queued data may go out, or out again after a go-back: also once our FIN is sent and unacknowledged.
bool DataState(uint32_t state) { return Sends(state) || state == kTcpFinSent || state == kTcpLastAck; }
bool FinMayFollow(uint32_t state) {
    return state == kTcpEstablished || state == kTcpPeerFin || state == kTcpPeerFinAcked;
}

// Our FIN, once sent, takes the sequence number after the data: SND.NXT
// counts it, the ring does not.
void SyncRing(TcpConn* c) {
    if (!DataState(c->nState)) return;
    const uint32_t end = DataEnd(c);
    c->nRingRd = RingOffset(c, SeqDiff(c->nSndNxt, end) > 0 ? end : c->nSndNxt);
}

// Sent and not yet acknowledged, or queued and not yet sent.
bool Awaiting(const TcpConn* c) {
    return DataState(c->nState) && (SeqDiff(c->nSndNxt, c->nSndUna) > 0 || Unsent(c) > 0);
}

void ArmTimer(TcpConn* c) {
    if (c->nRtxTicks != 0) return;
    c->nRtxTicks = kTcpRtoFirstTicks;
    c->nRtxStamp = ReadOsTimer();
}

// Connections closed after both FINs, remembered a while without a record:
// a peer that lost our last acknowledgement sends its FIN again and is
// answered from here, as a TIME-WAIT would, instead of waiting in vain.
struct Finished {
    uint8_t abIp[4];
    uint8_t abMac[6];
    uint16_t nLocalPort, nRemotePort;
    uint32_t nSeq, nAck;
    uint64_t nStamp;   // board ticks at the close: a stray segment may come hours later
};
constexpr uint32_t kFinishedKept = 32;
constexpr uint32_t kFinishedTicks = 60 * 3686400;   // as long as a TIME-WAIT
Finished s_finished[kFinishedKept];
uint32_t s_finishedNext;

void RememberFinished(const TcpConn* c) {
    Finished& f = s_finished[s_finishedNext++ % kFinishedKept];
    std::memcpy(f.abIp, c->abRemoteIp, 4);
    std::memcpy(f.abMac, c->abRemoteMac, 6);
    f.nLocalPort = c->nLocalPort;
    f.nRemotePort = c->nRemotePort;
    f.nSeq = DataEnd(c) + 1;   // after our FIN
    f.nAck = c->nRcvNxt;
    f.nStamp = ReadTicks64();
}

struct Segment {
    const uint8_t* ip;
    const uint8_t* tcp;
    const uint8_t* data;
    uint32_t seq, ack, length;
    uint16_t window;
    uint8_t  flags;
};

Segment Parse(uint8_t* slot) {
    Segment s;
    s.ip = SlotFrame(slot) + kIpHeaderAt;
    s.tcp = s.ip + 20;
    const uint32_t header = (s.tcp[kTcpOffset] >> 4) * 4u;
    s.data = s.tcp + header;
    s.length = Be16(s.ip + kIpTotalLen) - 20u - header;
    s.seq = Be32(s.tcp + kTcpSeq);
    s.ack = Be32(s.tcp + kTcpAck);
    s.window = Be16(s.tcp + kTcpWin);
    s.flags = s.tcp[kTcpFlags];
    return s;
}

// A peer that drops or never answers the connections the weather link opens
// sees them opened again at the link's retry pace: once an episode.
LogEpisode s_establishedEpisode, s_noSynAckEpisode;

// What one call decided, for the segment it may send.
struct Work {
    bool needAck = false;
    bool abort = false;
    bool close = false;
    bool synAck = false;    // the segment carried SYN and ACK
    bool syn = false;       // the segment carried SYN
};

void AckArrived(TcpConn* c, uint32_t ack, Work& w) {
    c->bMaySend = 1;
    if (c->nState == kTcpSynRcvd && ack == c->nIss + 1) {
        // The handshake is complete whether or not anything is sent now.
        NET_Error(kNetErrTcpAccepted, "NET: sse\n");   // a peer can repeat it at will
        c->nState = kTcpEstablished;
    }
    const int32_t off = SeqDiff(ack, c->nSndNxt);
    if (off > kAckRange || off < -kAckRange) {
        NET_Error(kNetErrTcpAckRange, "NET: aoobr\n");
        w.abort = true;
        return;
    }
    const uint32_t end = DataEnd(c);
    const bool finAcked = FinSent(c) && ack == end + 1;
    if (c->nState == kTcpFinSent && finAcked) c->nState = kTcpFinAcked;
    if (c->nState == kTcpLastAck && finAcked) {
        c->nState = kTcpClosed;
        RememberFinished(c);
    }
    // The acknowledged point moves forward, never past the queued data.
    if (SeqDiff(ack, c->nSndUna) > 0 && SeqDiff(ack, end + (FinSent(c) ? 1 : 0)) <= 0) {
        c->nSndUna = SeqDiff(ack, end) > 0 ? end : ack;
        c->nRingUna = RingOffset(c, c->nSndUna);
        if (SeqDiff(ack, c->nSndNxt) > 0) c->nSndNxt = ack;
        c->nRtxTicks = 0;   // progress: the wait starts over from its first length
    }
    c->nDupAcks = ack == c->nLastAck ? c->nDupAcks + 1 : 0;
    c->nLastAck = ack;
    if (c->nDupAcks > kDupAckLimit) {
        // Repeated: what follows the acknowledged point is sent again.
        if (SeqDiff(ack, c->nSndUna) >= 0 && SeqDiff(ack, end) <= 0) c->nSndNxt = ack;
        c->nDupAcks = 0;
    }
    SyncRing(c);
    if (Awaiting(c)) ArmTimer(c);
}

// Data from the segment; non-zero when the callback ends the processing.
int32_t TakeData(TcpConn* c, const Segment& s) {
    const uint32_t end = s.seq + s.length;
    if (SeqDiff(end, c->nRcvNxt) > 0 && SeqDiff(c->nRcvNxt, s.seq) >= 0) {
        const uint32_t fresh = end - c->nRcvNxt;
        if (fresh < s.length) {
            NET_Error(kNetErrTcpOverlap, "NET: sb(%d/%d)\n", static_cast<int>(s.length), static_cast<int>(fresh));
        }
        c->nRcvNxt = end;
        if (c->fpReceive && c->fpReceive(c, s.data + (s.length - fresh), fresh, kTcpRxLimit) != 0) return 1;
    } else if (SeqDiff(c->nRcvNxt, end) > 0) {
        NET_Error(kNetErrTcpOldData, "NET: sm(%u/%u)\n", c->nRcvNxt, end);
    }
    return 0;
}

void PeerFin(TcpConn* c, Work& w) {
    switch (c->nState) {
    case kTcpEstablished: c->nState = kTcpPeerFin; break;
    case kTcpFinSent: c->nState = kTcpLastAck; break;
    case kTcpFinAcked: c->nState = kTcpClosing; break;
    default: return;
    }
    ++c->nRcvNxt;
    // Our FIN follows once the queue is sent, so the record is freed.
    c->bClosePending = 1;
    w.needAck = true;
}

// A close or an abort before anything else is sent.
bool Request(TcpConn* c, Work& w) {
    if (w.abort && (c->nState == kTcpOpenReq || c->nState == kTcpListen)) {
        c->nState = kTcpClosed;   // no peer to tell
        return false;
    }
    if (!w.close) return true;
    switch (c->nState) {
    case kTcpListen:
    case kTcpOpenReq: c->nState = kTcpClosed; return false;
    case kTcpSynSent: w.abort = true; break;
    case kTcpSynRcvd:
    case kTcpEstablished:
    case kTcpPeerFin:
    case kTcpPeerFinAcked: c->bClosePending = 1; break;
    default: break;
    }
    return true;
}

uint32_t CopyRing(const TcpConn* c, uint8_t* out, uint32_t n) {
    const uint32_t first = n < kTcpRingBytes - c->nRingRd ? n : kTcpRingBytes - c->nRingRd;
    std::memcpy(out, c->abRing + c->nRingRd, first);
    std::memcpy(out + first, c->abRing, n - first);
    return n;
}

// The two ends of a segment: the peer's addresses and both ports.
struct Ends {
    const uint8_t* mac;
    const uint8_t* ip;
    uint16_t local, remote;
};

void Transmit(const Ends& e, uint8_t flags, uint32_t seq, uint32_t ack, bool mss, const TcpConn* c,
              uint32_t dataLength) {
    uint8_t* slot = NET_AllocTxBuffer();
    const uint32_t header = mss ? 24 : 20;
    const uint32_t tcpLength = header + dataLength;
    NET_BuildEthHeader(slot, e.mac, kEtherTypeIp);
    NET_BuildIpHeader(slot, e.ip, tcpLength, kIpProtoTcp);
    uint8_t* ip = SlotFrame(slot) + kIpHeaderAt;
    PutBe16(ip + kIpFragment, 0x4000);   // don't fragment
    PutBe16(ip + kIpChecksumAt, IpChecksum(ip));
    uint8_t* tcp = ip + 20;
    PutBe16(tcp + kTcpSrcPort, e.local);
    PutBe16(tcp + kTcpDstPort, e.remote);
    PutBe32(tcp + kTcpSeq, seq);
    PutBe32(tcp + kTcpAck, ack);
    tcp[kTcpOffset] = static_cast<uint8_t>((header / 4) << 4);
    tcp[kTcpFlags] = flags;
    PutBe16(tcp + kTcpWin, kTcpWindow);
    PutBe16(tcp + kTcpSum, 0);
    PutBe16(tcp + kTcpUrgent, 0);
    if (mss) std::memcpy(tcp + 20, kMssOption, sizeof kMssOption);
    if (c && dataLength) CopyRing(c, tcp + header, dataLength);
    PutBe16(tcp + kTcpSum, TcpChecksum(ip, tcpLength));
    SlotDesc(slot)->nLength = kIpHeaderAt + 20 + tcpLength;
    NET_GetNextTxPacket();
}

void Transmit(TcpConn* c, uint8_t flags, uint32_t seq, bool mss, uint32_t dataLength) {
    Transmit({c->abRemoteMac, c->abRemoteIp, c->nLocalPort, c->nRemotePort}, flags, seq, c->nRcvNxt, mss, c,
             dataLength);
}

void AnswerFinished(const uint8_t* srcIp, uint16_t srcPort, uint16_t dstPort) {
    for (const Finished& f : s_finished) {
        if (f.nLocalPort != dstPort || f.nRemotePort != srcPort || std::memcmp(f.abIp, srcIp, 4) != 0) continue;
        if (ReadTicks64() - f.nStamp >= kFinishedTicks) return;
        Transmit({f.abMac, f.abIp, f.nLocalPort, f.nRemotePort}, kTcpAckBit, f.nSeq, f.nAck, false, nullptr, 0);
        return;
    }
}

// Builds and queues the one segment this call sends, if any.
void Reply(TcpConn* c, const Work& w, bool keepAlive) {
    const uint32_t state = c->nState;
    const bool dataDue = DataState(state) && c->bMaySend && Unsent(c) > 0;
    // Our FIN the first time, or again after a go-back to before it.
    const bool finOwed = (c->bClosePending && FinMayFollow(state)) ||
                         ((state == kTcpFinSent || state == kTcpLastAck) && SeqDiff(DataEnd(c), c->nSndNxt) >= 0);
    const bool finDue = finOwed && Unsent(c) <= kTcpMaxData && (Unsent(c) == 0 || dataDue);
    if (!w.needAck && state != kTcpOpenReq && !w.abort && !dataDue && !finDue && state != kTcpPeerFin &&
        !(state == kTcpSynRcvd && w.syn)) {
        return;
    }
    if (w.abort) {
        // At the oldest unacknowledged byte: what the peer expects next, as
        // far as we know. A reset beyond it is ignored by the peer.
        Transmit(c, kTcpRst, c->nSndUna, false, 0);
        c->nState = kTcpClosed;
        return;
    }
    uint8_t flags = kTcpAckBit;
    // A keep-alive lies before anything the peer has, so the peer answers it.
    uint32_t seq = keepAlive && !dataDue && !finDue ? c->nSndUna - 1 : c->nSndNxt;
    bool mss = false;
    uint32_t n = 0;
    switch (state) {
    case kTcpOpenReq:
        flags = kTcpSyn;
        mss = true;
        break;
    case kTcpSynSent:
        if (!w.synAck) return;   // nothing to acknowledge yet
        break;
    case kTcpSynRcvd:
        if (w.syn) {
            flags = kTcpSyn | kTcpAckBit;
            seq = c->nIss;   // a repeated SYN gets the same SYN-ACK
            c->nSndNxt = c->nIss + 1;
        }
        break;
    default: break;
    }
    if (dataDue) {
        n = Unsent(c) < kTcpMaxData ? Unsent(c) : kTcpMaxData;
        flags |= kTcpPsh;
        c->bMaySend = 0;
        c->nLastDataLen = n;
    }
    const bool fin = finDue && n == Unsent(c);
    if (fin) flags |= kTcpFin;
    Transmit(c, flags, seq, mss, n);
    c->nSndNxt += n;
    c->nRingRd = (c->nRingRd + n) % kTcpRingBytes;
    if (n > 0 || fin) ArmTimer(c);
    if (fin) {
        ++c->nSndNxt;   // the FIN takes a sequence number
        c->bClosePending = 0;
        if (state == kTcpEstablished) c->nState = kTcpFinSent;
        else if (state == kTcpPeerFin || state == kTcpPeerFinAcked) c->nState = kTcpLastAck;
        return;
    }
    switch (state) {
    case kTcpOpenReq:
        c->nState = kTcpSynSent;
        c->nSynStamp = ReadOsTimer();
        break;
    case kTcpSynSent:
        c->nState = kTcpEstablished;
        EpisodePrintf(s_establishedEpisode, "NET: TCP connection established %u:%u:%u:%u port: %u\n", c->abRemoteIp[0],
                      c->abRemoteIp[1], c->abRemoteIp[2], c->abRemoteIp[3], c->nRemotePort);
        break;
    case kTcpPeerFin: c->nState = kTcpPeerFinAcked; break;
    case kTcpClosing:
        c->nState = kTcpClosed;
        RememberFinished(c);
        break;
    default: break;
    }
}

// A reset closes only at the exact next sequence number (or, answering our
// SYN, with our SYN acknowledged), so that a guessed one seldom does. One
// elsewhere in the window draws an acknowledgement, which a true peer answers
// with an exact reset; one outside it is ignored.
bool ResetAccepted(const TcpConn* c, const Segment& s, Work& w) {
    if (c->nState == kTcpSynSent) return (s.flags & kTcpAckBit) && s.ack == c->nIss + 1;
    if (s.seq == c->nRcvNxt) return true;
    const int32_t ahead = SeqDiff(s.seq, c->nRcvNxt);
    w.needAck = ahead > 0 && ahead < kTcpWindow;
    return false;
}

TcpConn* FreeRecord() {
    for (int32_t i = kTcpConns - 1; i >= 0; --i) {
        if (G_TcpConn[i].nState == kTcpFree || G_TcpConn[i].nState == kTcpClosed) return &G_TcpConn[i];
    }
    return nullptr;
}

int32_t FreeRecords() {
    int32_t n = 0;
    for (const TcpConn& c : G_TcpConn) n += c.nState == kTcpFree || c.nState == kTcpClosed;
    return n;
}

// The connections a listener's port holds, open or closing.
uint32_t Accepted(const TcpConn* listener) {
    uint32_t n = 0;
    for (const TcpConn& c : G_TcpConn) {
        n += c.nState != kTcpFree && c.nState != kTcpClosed && c.nState != kTcpListen &&
             c.nLocalPort == listener->nLocalPort;
    }
    return n;
}

// No acknowledgement in time: everything from the oldest unacknowledged
// byte is sent again, one segment now and the rest as acknowledgements
// come, and the next wait is twice as long.
void RetransmitTimer(TcpConn& c, uint32_t now) {
    // An accepted open whose completing acknowledgement was lost: a client
    // that only listens would never send another.
    const bool synAckOut = c.nState == kTcpSynRcvd && c.nSndNxt == c.nIss + 1;
    if (!synAckOut && !Awaiting(&c)) {
        c.nRtxTicks = 0;
        return;
    }
    if (c.nRtxTicks == 0) {
        ArmTimer(&c);
        return;
    }
    if (static_cast<uint32_t>(now - c.nRtxStamp) < c.nRtxTicks) return;
    c.nRtxTicks = c.nRtxTicks < kTcpRtoMaxTicks / 2 ? c.nRtxTicks * 2 : kTcpRtoMaxTicks;
    c.nRtxStamp = now;
    if (synAckOut) {
        Transmit(&c, kTcpSyn | kTcpAckBit, c.nIss, false, 0);   // the peer's answer completes the open
        return;
    }
    c.nSndNxt = c.nSndUna;
    SyncRing(&c);
    c.bMaySend = 1;
    c.nDupAcks = 0;
    TCP_ProcessSegment(&c, nullptr, 0);
}

}  // namespace

TcpConn* TCP_OpenConnection(const uint8_t* remoteIp, const uint8_t* remoteMac, uint16_t port, uint16_t localPort,
                            TcpRxFn callback, int32_t mode) {
    // Past 65535 the counter starts over at the first ephemeral port, never
    // at 0 or at a listener's port.
    if (++G_TcpEphemeral == 0) G_TcpEphemeral = kTcpFirstEphemeral;
    TcpConn* c = FreeRecord();
    // An accepted connection leaves the last records to the active opens (the
    // weather link's), so that a flood of connections cannot take them.
    if (mode == 2 && FreeRecords() <= kTcpReserved) c = nullptr;
    if (!c) {
        if (s_oosLogs < kOosLogs) {
            ++s_oosLogs;
            DebugPrintf("NET: oos\n");
        }
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    c->nOpening = ++s_openings;
    c->nState = kTcpOpenReq;
    c->nLastActivity = G_UptimeSec;
    c->fpReceive = callback;
    if (mode != 1 && mode != 2) {
        c->nLocalPort = c->nRemotePort = port;
        c->nState = kTcpListen;
        return c;
    }
    std::memcpy(c->abRemoteIp, remoteIp, 4);
    std::memcpy(c->abRemoteMac, remoteMac, 6);
    c->nRemotePort = port;
    c->nLocalPort = G_TcpEphemeral;
    std::srand(ReadOsTimer());
    c->nIss = c->nSndNxt = static_cast<uint32_t>(std::rand()) % 1000000u;
    c->nSndUna = c->nIss + 1;
    c->nLastAck = c->nIss;
    c->nOpenStamp = ReadOsTimer();
    if (mode == 2) {
        c->nLocalPort = localPort;
        c->nState = kTcpSynRcvd;
        return c;
    }
    TCP_ProcessSegment(c, nullptr, 0);
    return c;
}

TcpConn* TCP_Accept(TcpConn* listener, uint8_t* slot) {
    NET_Error(kNetErrTcpNoRecord, "NET: ncc\n");
    const uint8_t* frame = SlotFrame(slot);
    const Segment s = Parse(slot);
    // A listener holds at most its own number of connections.
    const bool full = listener->nAcceptMax != 0 && Accepted(listener) >= listener->nAcceptMax;
    TcpConn* c = full ? nullptr
                      : TCP_OpenConnection(s.ip + kIpSrc, frame + 6, Be16(s.tcp + kTcpSrcPort), listener->nLocalPort,
                                           listener->fpReceive, 2);
    if (!c) {
        NET_Error(kNetErrTcpNoFree, "NET: ncff\n");
        return nullptr;
    }
    c->nIrs = s.seq;
    c->nRcvNxt = s.seq + 1;
    return c;
}

bool TCP_StillOpening(const TcpConn* conn, uint32_t opening) { return conn && conn->nOpening == opening; }

uint32_t TCP_TxSpace(const TcpConn* conn) { return kTcpMaxPending - Outstanding(conn); }

int32_t TCP_Send(TcpConn* conn, const void* bytes, uint32_t count) {
    if (!conn) return 3;
    const uint32_t state = conn->nState;
    const bool open = state == kTcpOpenReq || state == kTcpSynSent || state == kTcpSynRcvd || state == kTcpEstablished;
    if (!open || conn->bClosePending) return 3;
    if (TCP_TxSpace(conn) < count) {
        DebugPrintf("NET: sbf\n");
        TCP_Abort(conn);
        return 1;
    }
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    const uint32_t first = count < kTcpRingBytes - conn->nRingWr ? count : kTcpRingBytes - conn->nRingWr;
    std::memcpy(conn->abRing + conn->nRingWr, src, first);
    std::memcpy(conn->abRing, src + first, count - first);
    conn->nRingWr = (conn->nRingWr + count) % kTcpRingBytes;
    if (state == kTcpEstablished) {
        if (conn->bMaySend) TCP_ProcessSegment(conn, nullptr, 0);
    } else {
        DebugPrintf("NET: aswec\n");
    }
    return 2;
}

void TCP_KeepAlive(TcpConn* conn) { TCP_ProcessSegment(conn, nullptr, kTcpDoKeepAlive); }
void TCP_Close(TcpConn* conn) { TCP_ProcessSegment(conn, nullptr, kTcpDoClose); }
void TCP_Abort(TcpConn* conn) { TCP_ProcessSegment(conn, nullptr, kTcpDoAbort); }

void TCP_Receive(uint8_t* slot) {
    const uint8_t* ip = SlotFrame(slot) + kIpHeaderAt;
    if (std::memcmp(ip + kIpDst, G_OwnIp, 4) != 0) {
        const uint8_t* d = ip + kIpDst;
        NET_Error(kNetErrTcpNotOwn, "NET: rip %u:%u:%u:%u\n", d[0], d[1], d[2], d[3]);
        return;
    }
    const uint32_t total = Be16(ip + kIpTotalLen);
    const uint32_t header = total >= 40 ? (ip[20 + kTcpOffset] >> 4) * 4u : 0;
    if (header < 20 || 20 + header > total || total - 20 >= kMaxSegment) {
        NET_Error(kNetErrTcpTooBig, "NET: tptb\n");
        return;
    }
    if (TcpChecksum(SlotFrame(slot) + kIpHeaderAt, total - 20) != Be16(ip + 20 + kTcpSum)) {
        NET_Error(kNetErrTcpChecksum, "NET: bc\n");
        return;
    }
    const Segment s = Parse(slot);
    const uint16_t srcPort = Be16(s.tcp + kTcpSrcPort), dstPort = Be16(s.tcp + kTcpDstPort);
    TcpConn* listener = nullptr;
    for (TcpConn& c : G_TcpConn) {
        if (c.nState == kTcpFree || c.nState == kTcpClosed) continue;
        if (c.nState != kTcpListen && c.nLocalPort == dstPort && c.nRemotePort == srcPort &&
            std::memcmp(c.abRemoteIp, ip + kIpSrc, 4) == 0) {
            TCP_ProcessSegment(&c, slot, 0);
            return;
        }
        if (!listener && c.nState == kTcpListen && c.nLocalPort == dstPort && (s.flags & 0x3F) == kTcpSyn) {
            listener = &c;
        }
    }
    if (listener) TCP_ProcessSegment(listener, slot, 0);
    else if ((s.flags & (kTcpFin | kTcpRst)) == kTcpFin) AnswerFinished(ip + kIpSrc, srcPort, dstPort);
}

void TCP_ProcessSegment(TcpConn* conn, uint8_t* slot, uint32_t request) {
    if (!conn || conn->nState == kTcpClosed || conn->nState == kTcpFree) return;
    Work w;
    w.needAck = (request & kTcpDoKeepAlive) != 0;
    w.abort = (request & kTcpDoAbort) != 0;
    w.close = (request & kTcpDoClose) != 0;
    if (slot) {
        const Segment s = Parse(slot);
        if (static_cast<uint32_t>(G_UptimeSec - conn->nLastActivity) > kIdleAckSec || s.length > 0) w.needAck = true;
        conn->nLastActivity = G_UptimeSec;
        if (conn->nState == kTcpListen) {
            if ((s.flags & 0x3F) != kTcpSyn) return;
            conn = TCP_Accept(conn, slot);
            if (!conn) return;
        }
        if (s.flags & kTcpRst) {
            if (!ResetAccepted(conn, s, w)) {
                if (w.needAck) Reply(conn, w, false);   // the challenge
                return;
            }
            NET_Error(kNetErrTcpReset, "TCP: Reset Recieved\n");
            conn->nState = kTcpClosed;
            return;
        }
        conn->nPeerWindow = s.window;
        if (s.flags & kTcpAckBit) AckArrived(conn, s.ack, w);
        if (conn->nState == kTcpClosed) return;
        if (s.flags & kTcpSyn) {
            if (conn->nState >= kTcpEstablished && s.seq == conn->nIrs) {
                // The peer's opening SYN again, sent before our answer reached
                // it: acknowledged, the connection goes on.
                w.needAck = true;
            } else if (conn->nState == kTcpEstablished) {
                w.abort = true;
            } else {
                conn->nIrs = s.seq;
                conn->nRcvNxt = s.seq + 1;
                if (s.flags & kTcpAckBit) conn->nSndNxt = s.ack;
                w.needAck = true;
                w.syn = true;
                w.synAck = (s.flags & kTcpAckBit) != 0;
            }
        } else if (!w.abort && s.length > 0 && (Sends(conn->nState) || conn->nState == kTcpFinSent ||
                                                conn->nState == kTcpFinAcked)) {
            // The data first, then a FIN behind it.
            if (TakeData(conn, s) != 0) return;
            if (conn->nState == kTcpClosed || conn->nState == kTcpFree) return;
        }
        if (!w.abort && (s.flags & kTcpFin)) {
            w.needAck = true;   // a repeated FIN is answered again
            if (conn->nRcvNxt == s.seq + s.length) PeerFin(conn, w);
        }
    }
    if (conn->nState == kTcpListen && !w.abort && !w.close) {
        DebugPrintf("NET: lsnh\n");
        return;
    }
    if (!Request(conn, w)) return;
    if (w.needAck && !w.abort && (request & kTcpDoKeepAlive) && conn->nState < kTcpEstablished) return;
    Reply(conn, w, (request & kTcpDoKeepAlive) != 0);
}

void TCP_Tick() {
    const uint32_t now = ReadOsTimer();
    for (TcpConn& c : G_TcpConn) {
        if (c.nState == kTcpSynSent) {
            if (static_cast<uint32_t>(now - c.nOpenStamp) >= kTcpSynGiveUpTicks) {
                EpisodePrintf(s_noSynAckEpisode, "NET: no SYN-ACK from %u:%u:%u:%u\n", c.abRemoteIp[0], c.abRemoteIp[1],
                              c.abRemoteIp[2], c.abRemoteIp[3]);
                TCP_Abort(&c);
            } else if (static_cast<uint32_t>(now - c.nSynStamp) >= kTcpSynRetryTicks) {
                c.nState = kTcpOpenReq;   // the SYN again, same ISS
                TCP_ProcessSegment(&c, nullptr, 0);
            }
            continue;
        }
        if (c.nState == kTcpSynRcvd && static_cast<uint32_t>(G_UptimeSec - c.nLastActivity) >= kTcpSynRcvdIdleSec) {
            TCP_Abort(&c);   // a half-open connection from a peer that never completed it
            continue;
        }
        RetransmitTimer(c, now);
        const bool closing = c.nState == kTcpFinSent || c.nState == kTcpFinAcked || c.nState == kTcpLastAck ||
                             c.nState == kTcpPeerFinAcked || c.nState == kTcpClosing;
        if (closing && static_cast<uint32_t>(G_UptimeSec - c.nLastActivity) > kClosingIdleSec) c.nState = kTcpClosed;
    }
}

void TCP_ResetLogs() {
    s_oosLogs = 0;
    std::memset(s_finished, 0, sizeof s_finished);
}
