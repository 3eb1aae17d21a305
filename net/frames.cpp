/*
 * Moves Ethernet frames between the CS8900A and two rings of fixed slots, each slot a frame
 * descriptor followed by the frame. NET_RxPoll reads up to nine frames per call and copies the
 * kept ones into the receive ring. NET_AllocTxBuffer hands out the transmit staging slot, and
 * NET_GetNextTxPacket queues it once the caller has filled it. NET_TxFlush starts at most one
 * queued frame per call, waiting across calls for the chip to take it. NET_Error counts and logs
 * errors by kind and keeps each episode's first line for NET_LogErrorEpisodes.
 */
#include "net/frames.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "net/checksum.h"
#include "net/cs8900.h"
#include "platform/hw.h"

NetRing G_NetRing = {};
NetErrorCount G_NetErrors[kNetErrKinds];

namespace {

constexpr uint32_t kRxPollFrames = 9;
constexpr uint32_t kMinFrame = 30;

alignas(64) uint8_t s_rxStaging[kNetSlotBytes];
alignas(64) uint8_t s_txStaging[kNetSlotBytes];

// A transmit whose command has been issued but whose bytes still wait for Rdy4TxNOW; nBusSt is the
// last bus status read, and it is printed when the frame is abandoned.
struct TxState {
    uint32_t bPending;
    uint32_t nStamp;         // OS-timer count of the command
    uint16_t nCmd, nLength;
    uint8_t* pSlot;
    uint16_t nBusSt;
};
TxState s_tx;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void SetOffsets(FrameDesc* d) {
    d->nEth = kEthHeaderAt;
    d->nIp = kIpHeaderAt;
    d->nUdp = kUdpHeaderAt;
    d->nTcp = kTcpHeaderAt;
    d->nArp = kArpAt;
    d->nApp = kAppHeaderAt;
    d->nPayload = kPayloadAt;
}

// Drops runt and overlong frames and any frame whose source address is this station's own; ARP is
// kept, IPv4 is kept only when its header checksum holds, and every other type is dropped.
bool Keep(const uint8_t* frame, uint32_t length) {
    if (length < kMinFrame || length >= kCsBadLength) return false;
    if (std::memcmp(frame + 6, G_CsMac, 6) == 0) return false;
    const uint16_t type = Be16(frame + 12);
    if (type == 0x0806) return true;
    return type == 0x0800 && IpHeaderChecksumGood(frame + kIpHeaderAt, length - kIpHeaderAt);
}

uint32_t Next(uint32_t i, uint32_t n) { return (i + 1) % n; }

// The abandoned frame's line names it by its content.
void LogAbandoned(uint8_t* slot) {
    const uint8_t* f = SlotFrame(slot);
    const char* t = FormatTime(4);
    if (Be16(f + 12) != 0x0800) {
        NET_Error(kNetErrTxAbandon, "NET: Tx Flush Arp @%s\n", t);
        return;
    }
    const uint8_t* ip = f + kIpHeaderAt;
    const int id = Be16(ip + 4);
    // IP protocol 17 is UDP and 6 is TCP; the UDP line shows the app header's type byte and its
    // little-endian sequence from bytes 6 and 7.
    if (ip[9] == 17) {
        NET_Error(kNetErrTxAbandon, "NET: Tx Flush IpId:%d, BS:%04x, UdpType:%d, UdpSeq:%d @%s\n", id, s_tx.nBusSt,
                    f[kAppHeaderAt + 3], static_cast<int>(f[kAppHeaderAt + 6] | f[kAppHeaderAt + 7] << 8), t);
    } else if (ip[9] == 6) {
        const uint8_t* tcp = f + kTcpHeaderAt;
        NET_Error(kNetErrTxAbandon, "NET: Tx Flush IpId:%d, BS:%04x, SPort:%d DPort:%d, len:%d @%s\n", id, s_tx.nBusSt, Be16(tcp),
                    Be16(tcp + 2), static_cast<int>(SlotDesc(slot)->nLength), t);
    } else {
        NET_Error(kNetErrTxAbandon, "NET: Tx Flush Unkown packet Type @%s\n", t);
    }
}

void StartFrame(uint8_t* slot) {
    CS_WriteTxFrame(SlotFrame(slot), SlotDesc(slot)->nLength);
}

}  // namespace

void NET_Error(uint32_t kind, const char* format, ...) {
    if (kind >= kNetErrKinds) return;
    char line[kNetErrLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    RamLogPrintf("%s", line);
    // The tick reports errors too: no board ticks here.
    NetErrorCount& e = G_NetErrors[kind];
    const uint32_t now = ReadOsTimer();
    const uint32_t second = G_UptimeSec;
    ++e.nCount;
    // An episode starts on the first error of a kind, or once the limit has passed since the
    // previous error. The stamp moves on every call, so errors that come closer together than
    // kNetEpisodeTicks stay in one episode and flash only its first line.
    if (!e.bSeen || TicksOrSecondsElapsed(now, e.nStamp, second, e.nSecond, kNetEpisodeTicks)) {
        std::snprintf(e.szFirst, sizeof e.szFirst, "%s", line);
        e.bFlashDue = 1;
    }
    e.bSeen = 1;
    e.nStamp = now;
    e.nSecond = second;
}

void NET_LogErrorEpisodes() {
    for (NetErrorCount& e : G_NetErrors) {
        if (!e.bFlashDue) continue;
        e.bFlashDue = 0;
        DebugPrintf("%s", e.szFirst);
    }
}

void NET_ClearRings() {
    std::memset(&G_NetRing, 0, sizeof G_NetRing);
    std::memset(G_NetErrors, 0, sizeof G_NetErrors);
    std::memset(&s_tx, 0, sizeof s_tx);
}

void NET_RxPoll() {
    for (uint32_t i = 0; i < kRxPollFrames; ++i) {
        uint8_t* frame = SlotFrame(s_rxStaging);
        const uint32_t length = CS_Receive(frame);
        if (length == 0) return;
        // From the sixth frame on, each read is logged with the count of frames this poll has
        // left: i = 5 gives 4.
        if (i >= 5) NET_Error(kNetErrRxBackup, "Net: RxPacket backup i:%d\n", static_cast<int>(kRxPollFrames - i));
        if (!Keep(frame, length)) continue;
        // One slot always stays empty, so equal indices mean an empty ring. When the ring is full,
        // the frame just read is lost and this poll ends.
        if (Next(G_NetRing.nRxWr, kNetRxSlots) == G_NetRing.nRxRd) {
            NET_Error(kNetErrRxOverflow, "ERROR: Rx Buf Overflow, wIdx:%d, rIdx:%d, Reset @%s\n", static_cast<int>(G_NetRing.nRxWr),
                        static_cast<int>(G_NetRing.nRxRd), FormatTime(4));
            return;
        }
        FrameDesc* d = SlotDesc(s_rxStaging);
        d->nLength = length;
        d->nAlignOffset = 0;
        SetOffsets(d);
        const uint32_t w = G_NetRing.nRxWr % kNetRxSlots;
        std::memcpy(G_NetRing.abRx[w], s_rxStaging, kNetSlotBytes);
        G_NetRing.nRxWr = Next(w, kNetRxSlots);
    }
}

int32_t NET_TxFlush() {
    if (s_tx.bPending) {
        // Re-read every tick: a late Rdy4TxNOW still sends the frame.
        s_tx.nBusSt = CS_ReadPP(kPpBusSt);
        if (s_tx.nBusSt & kBusStRdy4TxNow) {
            s_tx.bPending = 0;
            StartFrame(s_tx.pSlot);
        } else if (static_cast<uint32_t>(HwRead32(OSCR) - s_tx.nStamp) >= kNetTxAbandonTicks) {
            CS_Init();
            LogAbandoned(s_tx.pSlot);
            s_tx.bPending = 0;
        }
        // While a frame is pending no new one starts, so each call starts at most one transmit.
        return 0;
    }
    if (G_NetRing.nTxRd == G_NetRing.nTxWr) return 0;
    uint8_t* slot = G_NetRing.abTx[G_NetRing.nTxRd % kNetTxSlots];
    // The read index moves before the length check, so an oversized frame is dropped, not retried.
    G_NetRing.nTxRd = Next(G_NetRing.nTxRd % kNetTxSlots, kNetTxSlots);
    const uint32_t length = SlotDesc(slot)->nLength;
    if (length > kNetMaxTxFrame) {
        DebugPrintf("ERROR: TxPacket Too Big:%d @%s\n", static_cast<int>(length), FormatTime(4));
        return -1;
    }
    s_tx.nCmd = kTxCmdAfterAll;
    s_tx.nLength = static_cast<uint16_t>(length);
    // The command and length go first; the chip takes the frame's bytes only after it reports
    // Rdy4TxNOW, either here or on a later call.
    HwWrite16(kCsTxCmd, s_tx.nCmd);
    HwWrite16(kCsTxLength, s_tx.nLength);
    s_tx.bPending = 1;
    s_tx.nStamp = HwRead32(OSCR);
    s_tx.pSlot = slot;
    s_tx.nBusSt = CS_ReadPP(kPpBusSt);
    if (s_tx.nBusSt & kBusStRdy4TxNow) {
        s_tx.bPending = 0;
        StartFrame(slot);
    }
    return 0;
}

// The caller fills the frame after the descriptor and sets nLength, then calls NET_GetNextTxPacket
// to queue it.
uint8_t* NET_AllocTxBuffer() {
    FrameDesc* d = SlotDesc(s_txStaging);
    d->nAlignOffset = 0;   // the staging slot is aligned, so the frame needs no move
    SetOffsets(d);
    return s_txStaging;
}

void NET_GetNextTxPacket() {
    const uint32_t length = SlotDesc(s_txStaging)->nLength;
    // Refused here, so a long frame is never copied over its slot.
    if (length > kNetMaxTxFrame) {
        DebugPrintf("ERROR: TxPacket Too Big:%d @%s\n", static_cast<int>(length), FormatTime(4));
        return;
    }
    const uint32_t w = G_NetRing.nTxWr % kNetTxSlots;
    if (Next(w, kNetTxSlots) == G_NetRing.nTxRd) {
        // A storm of requests that each want an answer fills the ring at the storm's pace.
        NET_Error(kNetErrTxFull, "ERROR: NET_GetNextTxPacket, FULL rPkt:%d, wPkt:%d @%s\n",
                  static_cast<int>(G_NetRing.nTxRd), static_cast<int>(G_NetRing.nTxWr), FormatTime(4));
        return;
    }
    // Only the descriptor and the frame's own bytes are copied, not the whole slot.
    std::memcpy(G_NetRing.abTx[w], s_txStaging, kNetDescBytes + length);
    G_NetRing.nTxWr = Next(w, kNetTxSlots);
}
