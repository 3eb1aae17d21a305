/*
 * Emulates the Ethernet controller's I/O ports and PacketPage registers on top of fixed frame
 * queues. The driver arms a transmission with TxCMD and TxLength, then writes words that Emit
 * sends once the length is reached; it reads a received frame through the data port as status,
 * length and then data words. Emit sends to a host descriptor (raw, or behind a datagram header)
 * or into a ring that TakeSent drains. Incoming frames pass through Arrive, which filters and
 * queues them. On a datagram wire, TakeDatagram records the peer's time and parks frames in an
 * in-flight queue, and DeliverDue hands them to Arrive once board time reaches them, driven by
 * Advance and NextEvent.
 */
#include "platform/cs8900.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/board.h"

namespace platform {

namespace {
// I/O port offsets on the bus (the chip's offset x 2).
constexpr uint32_t kPortData0 = 0x00;
constexpr uint32_t kPortTxCmd = 0x08;
constexpr uint32_t kPortTxLength = 0x0C;
constexpr uint32_t kPortIsq = 0x10;
constexpr uint32_t kPortPpPointer = 0x14;
constexpr uint32_t kPortPpData = 0x18;

// PacketPage registers; the status registers carry their id in the low 6 bits.
constexpr uint16_t kPpProductId = 0x0000;
constexpr uint16_t kPpRxCfg = 0x0102;
constexpr uint16_t kPpRxCtl = 0x0104;
constexpr uint16_t kPpTxCfg = 0x0106;
constexpr uint16_t kPpBufCfg = 0x010A;
constexpr uint16_t kPpLineCtl = 0x0112;
constexpr uint16_t kPpSelfCtl = 0x0114;
constexpr uint16_t kPpRxEvent = 0x0124;
constexpr uint16_t kPpLineSt = 0x0134;
constexpr uint16_t kPpSelfSt = 0x0136;
constexpr uint16_t kPpBusSt = 0x0138;
constexpr uint16_t kPpLogicalFilter = 0x0150;
constexpr uint16_t kPpIndividual = 0x0158;

// Each status value ORs the register's id with its flag bits. For example, LineST with the link up
// reads 0x0014 | 0x0080 = 0x0094.
constexpr uint16_t kRxEventId = 0x0004, kRxOk = 0x0100, kRxCrcError = 0x1000;
constexpr uint16_t kLineStId = 0x0014, kLinkOk = 0x0080;
constexpr uint16_t kSelfStId = 0x0016, kInitD = 0x0080;
constexpr uint16_t kBusStId = 0x0018, kRdy4TxNow = 0x0100;
constexpr uint16_t kSkip1 = 0x0040, kSelfReset = 0x0040;
constexpr uint16_t kRxOkA = 0x0100, kIndividualA = 0x0400, kBroadcastA = 0x0800;
constexpr uint16_t kSerRxOn = 0x0040, kSerTxOn = 0x0080;
constexpr int kMinWire = 60;                         // shortest frame on the wire, without FCS
constexpr uint64_t kHostPollTicks = 3686;            // a host wire is read every board millisecond
}  // namespace

// A SelfCTL reset keeps queued frames. Only this board reset empties the receive queue and the
// sent ring and zeroes the PacketPage pointer.
void Cs8900::Reset() {
    ChipReset();
    ppPointer_ = 0;
    rxHead_ = rxCount_ = 0;
    sentHead_ = sentCount_ = 0;
}

// SelfCTL reset: registers to their defaults, the receive and transmit state cleared.
void Cs8900::ChipReset() {
    rxCfg_ = rxCtl_ = txCfg_ = bufCfg_ = lineCtl_ = 0;
    std::memset(logicalFilter_, 0, sizeof logicalFilter_);
    std::memset(individual_, 0, sizeof individual_);
    selfStReads_ = 0;
    // A frame that was half read when the reset came is read again from its status word.
    rxReadStep_ = rxWordsRead_ = 0;
    txArmed_ = false;
    txWords_ = 0;
}

// Only the data port, the PacketPage pointer and the PacketPage data return anything. The ISQ and
// every other offset read 0, and the access width is ignored.
uint32_t Cs8900::Read(uint32_t offset, int /*width*/) {
    switch (offset) {
    case kPortData0: return ReadData();
    case kPortPpPointer: return ppPointer_;
    case kPortPpData: return ReadPacketPage(ppPointer_);
    case kPortIsq: return 0;
    default: return 0;
    }
}

void Cs8900::Write(uint32_t offset, uint32_t value, int /*width*/) {
    // Only the low 16 bits of a write are kept.
    const uint16_t v = static_cast<uint16_t>(value);
    switch (offset) {
    case kPortData0: WriteData(v); break;
    case kPortTxCmd: txCmd_ = v; break;
    case kPortTxLength:
        // A command and a length arm a transmission; Rdy4TxNOW follows.
        txLength_ = v;
        // Writing TxLength, not TxCMD, arms a transmission. It also discards any words already
        // assembled and starts the Rdy4TxNow delay that ReadPacketPage measures from txArmedAt_.
        txArmed_ = true;
        txArmedAt_ = board_.Now();
        txWords_ = 0;
        board_.Reschedule();
        break;
    case kPortPpPointer: ppPointer_ = v; break;
    case kPortPpData: WritePacketPage(ppPointer_, v); break;
    default: break;
    }
}

uint16_t Cs8900::PacketPage(uint16_t reg) const {
    // Filter and address registers are word arrays at even offsets. Register 0x015A reads
    // individual_[1], and an odd register such as 0x015B falls into the same word because (0x015B
    // - 0x0158) / 2 = 1.
    if (reg >= kPpLogicalFilter && reg < kPpLogicalFilter + 8) return logicalFilter_[(reg - kPpLogicalFilter) / 2];
    if (reg >= kPpIndividual && reg < kPpIndividual + 6) return individual_[(reg - kPpIndividual) / 2];
    switch (reg) {
    case kPpProductId: return productId_;
    case kPpRxCfg: return rxCfg_;
    case kPpRxCtl: return rxCtl_;
    case kPpTxCfg: return txCfg_;
    case kPpBufCfg: return bufCfg_;
    case kPpLineCtl: return lineCtl_;
    case kPpLineSt: return static_cast<uint16_t>(kLineStId | (LinkUp() ? kLinkOk : 0));
    default: return 0;
    }
}

uint16_t Cs8900::ReadPacketPage(uint16_t reg) {
    switch (reg) {
    case kPpRxEvent:
        // RxEvent shows the head frame's status without consuming it, and reads 0 when the queue
        // is empty.
        return rxCount_ > 0 ? rx_[rxHead_].status : 0;
    case kPpSelfSt: {
        // INITD shows from read initdAfter_ + 1 onward. With initdAfter_ = 2, reads one and two
        // show only the id and read three shows INITD; with -1 it never shows.
        const bool done = initdAfter_ >= 0 && selfStReads_ >= initdAfter_;
        // The counter saturates instead of overflowing.
        if (selfStReads_ < INT32_MAX) ++selfStReads_;
        return static_cast<uint16_t>(kSelfStId | (done ? kInitD : 0));
    }
    case kPpBusSt: {
        // Ready only while armed and once readyDelay_ ticks have passed. For example, armed at
        // 1000 with a delay of 50, a read at 1049 is not ready and one at 1050 is.
        const bool ready = txArmed_ && readyDelay_ >= 0 &&
                           board_.Now() - txArmedAt_ >= static_cast<uint64_t>(readyDelay_);
        return static_cast<uint16_t>(kBusStId | (ready ? kRdy4TxNow : 0));
    }
    default:
        return PacketPage(reg);
    }
}

void Cs8900::WritePacketPage(uint16_t reg, uint16_t value) {
    if (reg >= kPpLogicalFilter && reg < kPpLogicalFilter + 8) {
        logicalFilter_[(reg - kPpLogicalFilter) / 2] = value;
        return;
    }
    if (reg >= kPpIndividual && reg < kPpIndividual + 6) {
        individual_[(reg - kPpIndividual) / 2] = value;
        return;
    }
    switch (reg) {
    case kPpRxCfg:
        if (value & kSkip1) PopRx();   // Skip_1 acts once, it does not latch
        rxCfg_ = static_cast<uint16_t>(value & ~kSkip1);
        break;
    case kPpRxCtl: rxCtl_ = value; break;
    case kPpTxCfg: txCfg_ = value; break;
    case kPpBufCfg: bufCfg_ = value; break;
    case kPpLineCtl: lineCtl_ = value; break;
    case kPpSelfCtl:
        // Other SelfCTL bits are not stored, and SelfCTL reads back 0.
        if (value & kSelfReset) ChipReset();
        break;
    default: break;
    }
}

// Status, length, then the frame's words, low byte first; the last word pops it.
uint16_t Cs8900::ReadData() {
    // With nothing queued, each read returns 0 and the read step stays put.
    if (rxCount_ == 0) return 0;
    Frame& f = rx_[rxHead_];
    const int step = rxReadStep_++;
    if (step == 0) return f.status;
    if (step == 1) return f.len;
    // Word k pairs bytes 2k and 2k+1, low byte first. Bytes at or past kFrameMax read 0, which
    // happens when an overridden length exceeds the buffer.
    const int at = 2 * rxWordsRead_++;
    const uint16_t word = static_cast<uint16_t>((at < kFrameMax ? f.bytes[at] : 0) |
                                                (at + 1 < kFrameMax ? f.bytes[at + 1] : 0) << 8);
    // With len 61, the 31st word (bytes 60 and 61) covers the length and pops the frame. The next
    // read then starts the following frame's status.
    if (2 * rxWordsRead_ >= f.len) PopRx();
    return word;
}

// Drops the head frame if there is one, and always restarts the read sequence at status.
void Cs8900::PopRx() {
    if (rxCount_ > 0) {
        rxHead_ = (rxHead_ + 1) % kRxQueue;
        --rxCount_;
    }
    rxReadStep_ = rxWordsRead_ = 0;
}

void Cs8900::WriteData(uint16_t word) {
    // Words written while unarmed are ignored.
    if (!txArmed_) return;
    const int at = 2 * txWords_;
    if (at + 1 < kFrameMax) {
        txBuf_[at] = static_cast<uint8_t>(word);
        txBuf_[at + 1] = static_cast<uint8_t>(word >> 8);
    }
    ++txWords_;
    // Sends on the word that brings the count to at least TxLength. With TxLength 61, the 31st
    // word sends, and only 61 bytes reach Emit. Words past kFrameMax are counted but not stored.
    if (2 * txWords_ >= txLength_) {
        txArmed_ = false;
        Emit(txBuf_, txLength_ < kFrameMax ? txLength_ : kFrameMax);
    }
}

void Cs8900::Emit(const uint8_t* frame, int len) {
    // Without a link the frame vanishes and is not counted in sentTotal_.
    if (!LinkUp()) return;
    if (loseNext_ > 0) {
        --loseNext_;
        return;
    }
    if (loss_.Lose(WireDir::Out, frame, len)) return;
    // Copying into a zeroed buffer makes the padding zeros. A 42-byte frame goes out as 60 bytes,
    // the last 18 of them zero.
    uint8_t wire[kFrameMax] = {};
    std::memcpy(wire, frame, static_cast<size_t>(len));
    if (len < kMinWire) len = kMinWire;   // the chip pads short frames
    ++sentTotal_;
    if (hostFd_ >= 0 && hostKind_ == HostKind::Datagram) {
        SendDatagram(kWireFrame, board_.Now(), wire, len);
        return;
    }
    if (hostFd_ >= 0) {
        // A host peer that is gone or full loses the frame, as a wire would.
        const ssize_t n = write(hostFd_, wire, static_cast<size_t>(len));
        (void)n;
        return;
    }
    // The ring keeps the newest kTxKeep frames. When it is full, the write slot is the head, so
    // the oldest frame is overwritten and the head moves on.
    Frame& f = sent_[(sentHead_ + sentCount_) % kTxKeep];
    if (sentCount_ == kTxKeep) sentHead_ = (sentHead_ + 1) % kTxKeep;
    else ++sentCount_;
    f.len = static_cast<uint16_t>(len);
    f.status = 0;
    std::memcpy(f.bytes, wire, static_cast<size_t>(len));
}

// Removes the oldest kept frame. Anything past `max` bytes is cut off and lost.
int Cs8900::TakeSent(uint8_t* out, int max) {
    if (sentCount_ == 0) return 0;
    const Frame& f = sent_[sentHead_];
    sentHead_ = (sentHead_ + 1) % kTxKeep;
    --sentCount_;
    const int n = f.len < max ? f.len : max;
    std::memcpy(out, f.bytes, static_cast<size_t>(n));
    return n;
}

// RxCTL decides: the individual address and broadcasts, as the driver sets it.
bool Cs8900::Accepts(const uint8_t* frame) const {
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The destination is the frame's first six bytes. The logical filter is stored but not
    // consulted here, so only broadcast and the individual address can match.
    if ((rxCtl_ & kBroadcastA) && std::memcmp(frame, kBroadcast, 6) == 0) return true;
    if (rxCtl_ & kIndividualA) {
        uint8_t own[6];
        for (int i = 0; i < 3; ++i) {
            own[2 * i] = static_cast<uint8_t>(individual_[i]);
            own[2 * i + 1] = static_cast<uint8_t>(individual_[i] >> 8);
        }
        if (std::memcmp(frame, own, 6) == 0) return true;
    }
    return false;
}

bool Cs8900::Arrive(const uint8_t* frame, int len) {
    // Checks run in order: link, size 14..kFrameMax, SerRxOn, the LoseNext count, the filter and
    // loss model, then queue space. A frame rejected earlier does not use up a LoseNext.
    if (!LinkUp() || len < 14 || len > kFrameMax || !(lineCtl_ & kSerRxOn)) return false;
    if (loseNext_ > 0) {
        --loseNext_;
        return false;
    }
    if (!Accepts(frame) || loss_.Lose(WireDir::In, frame, len)) return false;
    if (rxCount_ == kRxQueue) {
        ++droppedRx_;
        return false;
    }
    Frame& f = rx_[(rxHead_ + rxCount_) % kRxQueue];
    // Zeroing first makes the padding up to 60 bytes read as zeros through the data port.
    std::memset(f.bytes, 0, sizeof f.bytes);
    std::memcpy(f.bytes, frame, static_cast<size_t>(len));
    f.len = static_cast<uint16_t>(len < kMinWire ? kMinWire : len);
    if (lengthOverride_) {
        f.len = lengthOverride_;
        lengthOverride_ = 0;
    }
    f.status = kRxEventId | kRxOk;
    // A bad frame is queued with a CRC error and no RxOK, so MonitorTake skips it.
    if (badNext_ > 0) {
        --badNext_;
        f.status = kRxEventId | kRxCrcError;
    }
    ++rxCount_;
    return true;
}

void Cs8900::MonitorOpen(const uint8_t mac[6]) {
    // When the application already turned the receiver on, its settings are left untouched.
    // Otherwise the filter bits and SerRxOn/SerTxOn are ORed into whatever bits are already set.
    if (lineCtl_ & kSerRxOn) return;
    for (int i = 0; i < 3; ++i) individual_[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    rxCtl_ = static_cast<uint16_t>(rxCtl_ | kRxOkA | kIndividualA | kBroadcastA);
    lineCtl_ = static_cast<uint16_t>(lineCtl_ | kSerRxOn | kSerTxOn);
}

int Cs8900::MonitorTake(uint8_t* out, int max) {
    // A peer in lockstep delivers with board time; any other is read now.
    if (PeerOnHostClock()) {
        PollHost();
        DeliverDue(board_.Now());
    }
    // Frames without RxOK are popped and skipped. The call returns the first good frame, or 0 once
    // the queue is empty.
    while (rxCount_ > 0) {
        const Frame& f = rx_[rxHead_];
        const bool good = (f.status & kRxOk) != 0;
        const int n = f.len < max ? f.len : max;
        if (good) std::memcpy(out, f.bytes, static_cast<size_t>(n));
        PopRx();
        if (good) return n;
    }
    return 0;
}

void Cs8900::BindHost(int fd, HostKind kind) {
    hostFd_ = fd;
    hostKind_ = kind;
    // Binding a descriptor restarts the lockstep state: peer time, time told, in-flight frames and
    // the poll schedule.
    nextPoll_ = 0;
    peerDone_ = hungUp_ = false;
    peerTime_ = told_ = 0;
    flightHead_ = flightCount_ = 0;
    board_.WireChanged();
}

void Cs8900::PollHost() {
    uint8_t data[sizeof(WireHeader) + kFrameMax];
    // At most kRxQueue reads per poll, and a read that returns nothing or fails ends it early. A
    // TAP yields raw frames, and any other kind yields datagrams.
    for (int i = 0; i < kRxQueue; ++i) {
        const ssize_t n = read(hostFd_, data, sizeof data);
        if (n <= 0) break;
        if (hostKind_ == HostKind::Tap) Arrive(data, static_cast<int>(n));
        else TakeDatagram(data, static_cast<int>(n));
    }
}

void Cs8900::ReadPeer() {
    if (hostFd_ < 0 || hostKind_ != HostKind::Datagram) return;
    uint8_t data[sizeof(WireHeader) + kFrameMax];
    for (;;) {
        const ssize_t n = read(hostFd_, data, sizeof data);
        if (n <= 0) break;
        TakeDatagram(data, static_cast<int>(n));
    }
}

static uint64_t LittleEndian64(const uint8_t* p) {
    uint64_t v = 0;
    // Byte 0 is least significant, so bytes 01 00 00 00 00 00 00 00 give 1.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A datagram too short for its header, without its mark or of an unknown
// kind (another program's traffic on the port) is noise on the wire.
void Cs8900::TakeDatagram(const uint8_t* data, int n) {
    if (n < static_cast<int>(sizeof(WireHeader)) || data[0] != 'K' || data[1] != 'V') return;
    const uint8_t kind = data[2];
    const uint64_t time = LittleEndian64(data + 3);
    if (kind == kWireDone) {
        peerDone_ = true;
        return;
    }
    if (kind != kWireFrame && kind != kWireTime) return;
    // peerTime_ only moves forward, so an older datagram arriving late cannot lower the horizon.
    if (time > peerTime_) peerTime_ = time;
    if (kind == kWireTime) return;
    const int len = n - static_cast<int>(sizeof(WireHeader));
    // A frame of the wrong size is dropped, but its time has already counted.
    if (len < 14 || len > kFrameMax) return;
    if (flightCount_ == kInFlight) {
        ++droppedRx_;
        return;
    }
    InFlight& f = inFlight_[(flightHead_ + flightCount_) % kInFlight];
    // A frame stamped 10000 is due at 10000 + 7373 = 17373, and the board is given that time to
    // schedule.
    f.at = time + kWireLatency;
    f.len = static_cast<uint16_t>(len);
    std::memcpy(f.bytes, data + sizeof(WireHeader), static_cast<size_t>(len));
    ++flightCount_;
    board_.Schedule(f.at);
}

void Cs8900::DeliverDue(uint64_t now) {
    // Only the head's due time is checked. A frame that Arrive rejects is removed all the same.
    while (flightCount_ > 0 && inFlight_[flightHead_].at <= now) {
        const InFlight& f = inFlight_[flightHead_];
        Arrive(f.bytes, f.len);
        flightHead_ = (flightHead_ + 1) % kInFlight;
        --flightCount_;
    }
}

void Cs8900::SendDatagram(uint8_t kind, uint64_t time, const uint8_t* frame, int len) {
    uint8_t data[sizeof(WireHeader) + kFrameMax];
    data[0] = 'K';
    data[1] = 'V';
    data[2] = kind;
    // The header is the mark, the kind and the time, least significant byte first, matching
    // LittleEndian64.
    for (int i = 0; i < 8; ++i) data[3 + i] = static_cast<uint8_t>(time >> (8 * i));
    if (len > 0) std::memcpy(data + sizeof(WireHeader), frame, static_cast<size_t>(len));
    // A peer that is gone or full loses the datagram, as a wire would.
    const ssize_t n = write(hostFd_, data, sizeof(WireHeader) + static_cast<size_t>(len));
    (void)n;
    // told_ is raised even when the write failed, and Repeat resends it.
    if (time > told_) told_ = time;
}

void Cs8900::Repeat() {
    if (Lockstep() && !hungUp_) SendDatagram(kWireTime, told_, nullptr, 0);
}

void Cs8900::Announce(uint64_t time) {
    // Only a strictly later time is sent, so repeated calls with the same time send nothing.
    if (!Lockstep() || hungUp_ || time <= told_) return;
    SendDatagram(kWireTime, time, nullptr, 0);
}

bool Cs8900::AwaitPeer(int ms) const {
    pollfd p{hostFd_, POLLIN, 0};
    // A timeout or an error both count as no datagram.
    return poll(&p, 1, ms) > 0;
}

void Cs8900::HangUp() {
    if (hostFd_ < 0 || hostKind_ != HostKind::Datagram || hungUp_) return;
    // Done carries the last time told and is sent once. Afterwards Lockstep is false and Horizon
    // becomes UINT64_MAX.
    SendDatagram(kWireDone, told_, nullptr, 0);
    hungUp_ = peerDone_ = true;
}

void Cs8900::Advance(uint64_t now) {
    DeliverDue(now);
    // A host-clock peer is polled at most once per kHostPollTicks of board time. Frames it yields
    // are delivered in the same step.
    if (PeerOnHostClock() && now >= nextPoll_) {
        PollHost();
        DeliverDue(now);
        nextPoll_ = now + kHostPollTicks;
    }
}

uint64_t Cs8900::NextEvent(uint64_t now) const {
    uint64_t next = flightCount_ > 0 ? inFlight_[flightHead_].at : UINT64_MAX;
    if (PeerOnHostClock()) {
        // A due poll is placed at now + 1, so the board always moves forward. The result is
        // UINT64_MAX when nothing is pending.
        const uint64_t poll = nextPoll_ > now ? nextPoll_ : now + 1;
        if (poll < next) next = poll;
    }
    return next;
}

}  // namespace platform
