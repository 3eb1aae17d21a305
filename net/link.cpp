#include "net/link.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/alarm.h"
#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "core/discrete.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "engine/engine.h"
#include "engine/fuelcomp.h"
#include "engine/instrument.h"
#include "engine/lean.h"
#include "map/map.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "nav/vorradio.h"
#include "net/checksum.h"
#include "net/cs8900.h"
#include "net/frames.h"
#include "net/ipv4.h"
#include "net/net.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "ui/buttons.h"
#include "ui/keys.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "wx/traffic.h"
#include "wx/wx.h"

UdpPktDesc    G_UdpPktDesc[kUdpTypes] = {};
UdpPktDesc    G_UdpPktDescOther = {};
RemoteUserDat G_RemoteUserDat = {};
uint32_t      G_LastEventSent = 0;
uint64_t      G_LastEventTime = 0;
LinkStats     G_LinkStats = {};

namespace {

constexpr uint32_t kAirDataBytes   = 65;
constexpr uint32_t kAirBaroAt      = 52;   // u32, 0.001 inHg
constexpr uint32_t kAirOatAt       = 56;   // u32
constexpr uint32_t kAirOatValidAt  = 60;   // u8
constexpr uint32_t kAirNotValidAt  = 62;   // u8, kAirNot* bits
constexpr uint32_t kNvEngTimers    = 312;
constexpr uint32_t kEngTimersBytes = 148;
constexpr uint32_t kNvAirSetup     = 588;
constexpr uint32_t kNvClockBytes   = 132;
constexpr uint32_t kAoaBytes       = 16;
constexpr int32_t  kEngFirstInst   = 9;    // G_InstReading 9..40 travel in type 3
constexpr int32_t  kEngChannels    = 32;
constexpr uint32_t kNavPayload     = sizeof(NavSrcRec);
constexpr int32_t  kFreshCount     = 40;
constexpr uint32_t kVersionLogs    = 10;
constexpr int32_t  kBugLow = -1000, kBugHigh = 25000, kSpeedBugHigh = 500;

// Offsets in the 362-byte navigation payload (slot byte + 1).
constexpr uint32_t kNavKeepByte    = 2;
constexpr uint32_t kNavSelector    = 6;
constexpr uint32_t kNavGpsCourse   = 7;    // u16, kept with selector 1
constexpr uint32_t kNavCrsStamp    = 9;    // u32
constexpr uint32_t kNavStamps      = 13;   // three u32 time stamps
constexpr uint32_t kNavRadioCourse = 336;  // u16, kept with selector 2
constexpr uint32_t kNavGotoFlags   = 25;

constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kSegmentBroadcast[4] = {192, 168, 0, 255};

// Air data travels as the record's first 65 bytes; a record shorter than that
// is not sent or taken (its descriptor has no record).
constexpr bool kAirDataOnWire = sizeof(AirData) >= kAirDataBytes;

static_assert(sizeof(AhrsRecord) == 66);
static_assert(sizeof(AoaRecord) >= kAoaBytes && kAoaBytes == kAoaLinkBytes);
static_assert(sizeof(DateTime) == 28);
static_assert(sizeof(DiscreteInputs) == 132);
static_assert(sizeof(TrafficList) == 648);
static_assert(sizeof(NavSrcRec) == 362);
static_assert(kNvEngTimers + kEngTimersBytes <= kNVRamSize && kNvClockBlock + kNvClockBytes <= kNVRamSize);

LinkEngineRec s_engPacket[kEngChannels];
static_assert(sizeof s_engPacket == 288);
uint8_t  s_attSend[kNvClockBytes];        // type 7 as sent
uint8_t  s_partnerAdjust[kNvClockBytes];  // the five words of the partner's type 7
uint32_t s_versionLogs;
// When the other display's GOTO (type 17) was last taken: the record's own
// stamps are 32-bit OS-timer counts, which look fresh again after each wrap
// of the count once the other display falls silent.
uint64_t s_mapNavTaken;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t* NvClock() { return G_NVRam + kNvClockBlock; }

void Fill(int32_t type, uint16_t size, int32_t stream, void* record) {
    UdpPktDesc& d = G_UdpPktDesc[type];
    d.nSize = size;
    d.nPort = static_cast<uint16_t>(kLinkPortFirst + stream);
    d.pRecord = static_cast<uint8_t*>(record);
    d.pRecord2 = d.pRecord;
}

bool FromNetwork(int32_t stream) {
    return G_NetStreamCfg[stream].NET == 2 && G_NetStreamCfg[stream].DSRC == 2;
}
bool SourceIsNetwork(int32_t stream) { return G_NetStreamCfg[stream].NET == 2; }

bool OwnChangeRecent(uint32_t event) {
    return G_LastEventSent == event && ReadTicks64() - G_LastEventTime < kLinkOwnChangeTicks;
}

// A clock-memory register pair (low byte first) with its shadow; a value
// the register already holds is not written again. True when it changed.
bool StoreClockI16(int32_t reg, uint32_t value) {
    const uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
    if (G_ClockMem[reg] == lo && G_ClockMem[reg + 1] == hi) return false;
    G_ClockMem[reg] = lo;
    G_ClockMem[reg + 1] = hi;
    WriteClockMem(&G_ClockMem[reg], reg, 2);
    return true;
}
bool StoreClockU8(int32_t reg, uint8_t value) {
    if (G_ClockMem[reg] == value) return false;
    G_ClockMem[reg] = value;
    WriteClockMem(&G_ClockMem[reg], reg, 1);
    return true;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void PackEngine() {
    for (int32_t k = 0; k < kEngChannels; ++k) {
        const InstReading& r = G_InstReading[kEngFirstInst + k];
        s_engPacket[k].nValue = r.nValue;
        s_engPacket[k].nValue2 = r.nValue2;
        s_engPacket[k].bValid = r.bValid;
    }
}

void UnpackEngine(int32_t first) {
    for (int32_t k = first; k < kEngChannels; ++k) {
        InstReading& r = G_InstReading[kEngFirstInst + k];
        r.nValue = s_engPacket[k].nValue;
        r.nValue2 = s_engPacket[k].nValue2;
        r.bValid = s_engPacket[k].bValid;
    }
}

void PrepareAttitudeSend(UdpPktDesc& d) {
    std::memcpy(s_attSend, NvClock(), kNvClockBytes);
    // The unit's own adjustments stay here: the receiver applies its own.
    std::memset(s_attSend + (kNvPitchAdj - kNvClockBlock), 0, 8);
    std::memset(s_attSend + (kNvRollAdj - kNvClockBlock), 0, 4);
    d.pRecord = s_attSend;
}

uint32_t BuildLinkFrame(uint8_t* slot, int32_t type, UdpPktDesc& d) {
    uint8_t* frame = SlotFrame(slot);
    NET_BuildEthHeader(slot, kBroadcastMac, kEtherTypeIp);
    NET_BuildIpHeader(slot, kSegmentBroadcast, d.nSize + 22u, kIpProtoUdp);
    uint8_t* ip = frame + kIpHeaderAt;
    PutBe16(ip + kIpChecksumAt, IpChecksum(ip));
    uint8_t* udp = frame + kUdpHeaderAt;
    PutBe16(udp, d.nPort);
    PutBe16(udp + 2, d.nPort);
    PutBe16(udp + 4, d.nSize + 22u);
    PutBe16(udp + 6, 0);
    LinkHeader h = {};
    h.nMajor = kLinkVersion[0];
    h.nMinor = kLinkVersion[1];
    h.nPatch = kLinkVersion[2];
    h.nType = static_cast<uint8_t>(type);
    h.nSize = d.nSize;
    h.nSeq = d.nSendSeq++;
    std::memcpy(frame + kAppHeaderAt, &h, sizeof h);
    std::memcpy(frame + kPayloadAt, d.pRecord, d.nSize);
    const uint16_t sum = UdpChecksum(ip);
    PutBe16(udp + 6, sum == 0 ? 0xFFFF : sum);   // 0 would mean "no checksum"
    return d.nSize + kLinkFrameExtra;
}

// ---- receiving -------------------------------------------------------------------

struct Packet {
    uint8_t* slot;
    const uint8_t* srcIp;
    const LinkHeader* hdr;
    uint8_t* payload;
    int32_t  type;
    bool     fromPartner;
};

Packet Open(uint8_t* slot) {
    uint8_t* frame = SlotFrame(slot);
    Packet p;
    p.slot = slot;
    p.srcIp = frame + kIpHeaderAt + kIpSrc;
    p.hdr = reinterpret_cast<const LinkHeader*>(frame + kAppHeaderAt);
    p.payload = frame + kPayloadAt;
    p.type = p.hdr->nType;
    p.fromPartner = p.srcIp[3] == G_PartnerIpByte;
    return p;
}

void Copy(const Packet& p, const UdpPktDesc& d) { std::memcpy(d.pRecord, p.payload, d.nSize); }

void TakeAirData(const Packet& p, UdpPktDesc& d) {
    if (!FromNetwork(kStreamAir) || !p.fromPartner || !NET_CheckUdpSeq(p.slot, &d) || !d.pRecord) return;
    const int32_t own = G_AirData.nBaroSetting;
    int32_t baro = static_cast<int32_t>(Get32(p.payload + kAirBaroAt));
    if (OwnChangeRecent(2)) {
        baro = own;
    } else if (baro != own) {
        StoreClockI16(23, static_cast<uint32_t>(baro));
    }
    Copy(p, d);
    G_AirData.nBaroSetting = baro;
    G_InstReading[kInstOat].nValue = static_cast<int32_t>(Get32(p.payload + kAirOatAt));
    G_InstReading[kInstOat].bValid = p.payload[kAirOatValidAt];
    const uint8_t notValid = p.payload[kAirNotValidAt];
    G_InstReading[kInstAltitude].nValue = G_AirData.nPressAlt;
    G_InstReading[kInstAltitude].bValid = (notValid & kAirNotAltitude) ? 0 : 1;
    G_InstReading[kInstAirspeed].nValue = G_AirData.nIas;
    G_InstReading[kInstAirspeed].bValid = (notValid & kAirNotAirspeed) ? 0 : 1;
}

// The sender's own freshness countdown travels in the record: a stale record
// stays stale here, and a countdown beyond a fresh load is held to it.
int32_t SenderFresh(const AhrsRecord& r) {
    if (r.nFresh < 0) return 0;
    return r.nFresh > kFreshCount ? kFreshCount : r.nFresh;
}

void TakeAhrs(const Packet& p, UdpPktDesc& d) {
    if (FromNetwork(kStreamAhrs) && p.fromPartner) {
        if (!NET_CheckUdpSeq(p.slot, &d)) return;
        std::memcpy(&G_Ahrs, p.payload, sizeof G_Ahrs);
        ApplyAttitudeAdjust(&G_Ahrs, NvClock());
        G_Ahrs.nFresh = SenderFresh(G_Ahrs);
        // The autopilot steers only on attitudes the sender itself still has.
        if (G_Ahrs.nFresh > 0) ApUpdateAhrs();
        return;
    }
    if (!NET_CheckUdpSeq(p.slot, &G_UdpPktDescOther)) return;
    std::memcpy(&G_RemoteAhrs, p.payload, sizeof G_RemoteAhrs);
    ApplyAttitudeAdjust(&G_RemoteAhrs, s_partnerAdjust);
    G_RemoteAhrs.nFresh = SenderFresh(G_RemoteAhrs);
    G_RemoteAhrsSeen = 1;
    // Another display with an AHRS of its own: from now on the two attitudes
    // are compared, and that display falling silent is shown too.
    if (!FromNetwork(kStreamAhrs)) G_AhrsState.nXcEnable = 1;
}

void TakeAttitudeAdjust(const Packet& p, UdpPktDesc& d) {
    const uint32_t words[] = {kNvPitchAdj, kNvHeadingAdj, kNvRollAdj, kNvGMeterMax, kNvGMeterMin};
    if (FromNetwork(kStreamAhrs) && p.fromPartner && NET_CheckUdpSeq(p.slot, &d)) {
        for (uint32_t at : words) NvSetU32(at, Get32(p.payload + (at - kNvClockBlock)));
        G_RedrawReq = 1;
        return;
    }
    for (uint32_t at : words) {
        std::memcpy(s_partnerAdjust + (at - kNvClockBlock), p.payload + (at - kNvClockBlock), 4);
    }
}

void TakeNavSlot(const Packet& p, UdpPktDesc& d, int32_t stream) {
    if (!FromNetwork(stream) || !NET_CheckUdpSeq(p.slot, &d)) return;
    uint8_t* rec = d.pRecord;
    const uint8_t keepByte = rec[kNavKeepByte];
    const uint8_t selector = rec[kNavSelector];
    const uint32_t crsStamp = Get32(rec + kNavCrsStamp);
    const uint32_t courseAt = selector == 1 ? kNavGpsCourse : kNavRadioCourse;
    const uint16_t course = Get16(rec + courseAt);
    Copy(p, d);
    const uint32_t now = ReadOsTimer();
    for (uint32_t k = 0; k < 3; ++k) Put32(rec + kNavStamps + 4 * k, now);
    rec[kNavKeepByte] = keepByte;
    Put32(rec + kNavCrsStamp, crsStamp);
    if (selector == 1 || selector == 2) {
        Put16(rec + courseAt, course);
        rec[kNavSelector] = selector;
    } else {
        rec[kNavSelector] = 0;
    }
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void TakeMapNav(const Packet& p, UdpPktDesc& d) {
    if (!NET_CheckUdpSeq(p.slot, &d)) return;
    Copy(p, d);
    s_mapNavTaken = ReadTicks64();
    const auto now = static_cast<uint32_t>(s_mapNavTaken);   // the OS-timer count
    Put32(d.pRecord + kNavStamps, now);
    Put32(d.pRecord + kNavStamps + 4, now);
    G_GotoActive.bActive = d.pRecord[kNavGotoFlags] & 1;
    G_GotoActive.bStarted = 0;
}

// The RTC takes only a real date and time.
bool DateTimePlausible(const DateTime& t) {
    return t.nYear >= 2000 && t.nYear <= 2099 && t.nMonth >= 1 && t.nMonth <= 12 && t.nDay >= 1 && t.nDay <= 31 &&
           t.nHours < 24 && t.nMinutes < 60 && t.nSeconds < 60 && t.nDayOfWeek <= 7;
}

void TakeDateTime(const Packet& p) {
    DateTime t;
    std::memcpy(&t, p.payload, sizeof t);
    if (!DateTimePlausible(t)) {
        RamLogPrintf("NET: Bad Date %u/%u/%u %u:%u:%u @%s\n", t.nMonth, t.nDay, t.nYear, t.nHours, t.nMinutes,
                     t.nSeconds, FormatTime(4));
        return;
    }
    G_DateTime = t;
    SetRtcTime();
}

// ---- user events -------------------------------------------------------------------
// Each event says whether it changed anything: one that changes nothing,
// as a sender repeating it does, asks for no redraw and writes nothing.

// Settings the events change in the image, written at most once a second.
constexpr uint32_t kNvWriteSpacing = kTicksPerSecond;
// Layouts the other display causes (its lean mode, the end of its GOTO): a
// layout blanks the instruments for a frame, so at most one a second, and
// one "LOADING..." and log line per episode. The pilot's own keys lay out at once.
constexpr uint32_t kLayoutSpacing = kTicksPerSecond;
constexpr uint32_t kLayoutEpisodeEnd = 10 * kTicksPerSecond;
// A restarted sender counts from 0 again, so its last number no longer tells
// a replay. A display announces its start with record 22, once; one that
// streams records repeats them at least once a second, so its silence for
// longer means it stopped, and may have restarted; and so may one heard
// again after this display's link was down. A display that streams nothing
// sends only its pilot's events: its silence tells nothing.
constexpr uint32_t kSenderSilence = 2 * kTicksPerSecond;
constexpr uint32_t kLinkCheckSpacing = kTicksPerSecond / 10;

// Times in board ticks: each can sit for hours (a sender heard long ago, the
// last write or layout of the day) before it is compared again.
struct EventState {
    uint8_t  abLastIp[4];   // sender and sequence of the last event taken
    uint32_t nLastSeq;
    bool     bTaken;
    uint64_t nLastHeard;    // the last datagram from that sender
    bool     bStreamHeard;  // and its last record of a stream
    uint64_t nLastStream;
    uint64_t nLinkCheckTime;
    bool     bNvPending;    // the image changed; written when the spacing allows
    bool     bNvWritten;
    uint64_t nNvWriteTime;
    bool     bLayoutPending;
    bool     bLaidOut;      // a layout of the episode ran at nLayoutTime
    uint64_t nLayoutTime;
};
EventState s_events;

bool SetU32(uint32_t at, uint32_t value) {
    if (NvGetU32(at) == value) return false;
    NvSetU32(at, value);
    return true;
}
bool SetU16(uint32_t at, uint16_t value) {
    if (NvGetU16(at) == value) return false;
    NvSetU16(at, value);
    return true;
}
bool SetU8(uint32_t at, uint8_t value) {
    if (G_NVRam[at] == value) return false;
    G_NVRam[at] = value;
    return true;
}

bool EventAlarmAck(uint32_t slot) {
    if (G_AlarmCur >= 0 && slot == static_cast<uint32_t>(G_AlarmCur)) {
        AlarmAck(2);
        return true;
    }
    if (slot >= static_cast<uint32_t>(kAlarmSlots)) return false;
    AlarmSlot& a = G_AlarmTable[slot];
    const bool changed = (a.nActive | a.nMode | a.nDelayStamp | a.nRaiseStamp) != 0;
    a.nActive = a.nMode = a.nDelayStamp = a.nRaiseStamp = 0;
    return changed;
}

bool EventBaro(uint32_t baro) {
    if (SourceIsNetwork(kStreamAir)) return false;
    const int32_t b = static_cast<int32_t>(baro);
    const int32_t offset = BaroAltOffset(b);
    const bool changed = G_AirData.nBaroSetting != b || G_AirData.nBaroAltOffset != offset;
    G_AirData.nBaroSetting = b;
    G_AirData.nBaroAltOffset = offset;
    return StoreClockI16(23, baro) || changed;
}

bool EventFuel(uint32_t used, uint32_t remaining) {
    if (SourceIsNetwork(kStreamEngine)) return false;
    const double u = static_cast<double>(static_cast<int32_t>(used));
    const double r = static_cast<double>(static_cast<int32_t>(remaining));
    InstReading& reading = G_InstReading[kEngFirstInst];
    if (NvGetF64(kNvGalsUsed) == u && NvGetF64(kNvGalsRem) == r && reading.nValue == static_cast<int32_t>(u) &&
        reading.nValue2 == static_cast<int32_t>(r))
        return false;
    NvSetF64(kNvGalsUsed, u);
    NvSetF64(kNvGalsRem, r);
    reading.nValue = static_cast<int32_t>(NvGetF64(kNvGalsUsed));
    reading.nValue2 = static_cast<int32_t>(NvGetF64(kNvGalsRem));
    return true;
}

bool EventAdjust(uint32_t nvAt, int32_t reg, uint32_t value) {
    if (!SourceIsNetwork(kStreamAir)) return false;
    const bool changed = SetU32(nvAt, value);
    return StoreClockI16(reg, value) || changed;
}

bool EventCourse(uint32_t course, uint32_t slot, uint32_t kind) {
    if (slot > 3) return false;
    NavSrcRec& rec = G_NavSrc.rec[slot];
    const int16_t crs = static_cast<int16_t>(course);
    if (kind == 2) {
        rec.nObs = crs;
        rec.nCrsStamp = ReadOsTimer();
        SendNavObs(static_cast<int32_t>(slot), crs);
    } else if (kind == 1) {
        rec.nCourse = crs;
        rec.nCrsStamp = ReadOsTimer();
    }
    rec.nCrsOverride = static_cast<uint8_t>(kind);
    return true;
}

bool EventBug(int16_t& bug, int32_t reg, int32_t value, bool stamp) {
    const int16_t v = static_cast<int16_t>(value);
    const bool changed = bug != v;
    bug = v;
    if (!StoreClockI16(reg, static_cast<uint32_t>(value)) && !changed) return false;
    if (stamp) G_NavSrc.hdr.nBugChangeTime = ReadOsTimer();
    return true;
}

// The altitude bug from the other display: an autopilot holding the bug
// (vertical channel engaged in ALTBUG) flies to the new one at once, with the
// pitch reference re-taken as for any change of the bug.
bool EventAltBug(int32_t value) {
    if (!EventBug(G_NavSrc.hdr.nAltBug, 33, Clamp(value, kBugLow, kBugHigh), true)) return false;
    if (G_ApVertical.bEngaged && G_ApVertical.nMode == kApAltBug) ApTakeAltBug();
    return true;
}

bool EventUtcOffset(uint32_t offset) {
    const bool changed = G_UtcOffset != static_cast<int8_t>(offset);
    G_UtcOffset = static_cast<int8_t>(offset);
    return StoreClockU8(kRegUtcOffset, static_cast<uint8_t>(offset)) || changed;
}

// The image goes to flash from the link's tick, at most once a second.
bool EventGMeter(uint32_t minimum, uint32_t maximum) {
    const bool changed = SetU32(kNvGMeterMin, minimum);
    if (!SetU32(kNvGMeterMax, maximum) && !changed) return false;
    s_events.bNvPending = true;
    return true;
}

// The mode takes effect at once; the screen is laid out again from the
// link's tick, so that a sender switching it back and forth lays it out a
// few times a second at most.
bool EventLeanMode(uint32_t mode) {
    const bool changed = mode != G_LeanMode;
    // Switched on, as by the local key; "on" sent again keeps the peaks found.
    if (mode != 0 && G_LeanMode == 0) ResetLeanPeaks();
    G_LeanMode = mode;
    if (changed) s_events.bLayoutPending = true;
    return changed;
}

// The other display's GOTO ends here at once; the screen is laid out again
// from the link's tick, as for lean mode. Nothing to end: no layout.
bool EventStopNav() {
    if (!GotoInForce()) return false;
    EndGoto();
    s_events.bLayoutPending = true;
    return true;
}

bool EventSlots(uint32_t mapSlot, uint32_t efisSlot) {
    // Both are indices into the slot table.
    if (mapSlot >= static_cast<uint32_t>(kNavSlots) || efisSlot >= static_cast<uint32_t>(kNavSlots)) return false;
    NavSrcHeader& h = G_NavSrc.hdr;
    const bool changed = h.nMapSrcSlot != mapSlot || h.nMapCrsSlot != efisSlot;
    h.nMapSrcSlot = static_cast<uint8_t>(mapSlot);
    h.nMapCrsSlot = static_cast<uint8_t>(efisSlot);
    return changed;
}

bool EventPhase(uint32_t phase) {
    const uint8_t bits = static_cast<uint8_t>((phase & 3) << kNavHdrPhaseShift);
    const uint8_t flags = static_cast<uint8_t>((G_NavSrc.hdr.nFlags0 & ~0x0C) | bits);
    const bool changed = G_NavSrc.hdr.nFlags0 != flags;
    G_NavSrc.hdr.nFlags0 = flags;
    if (!StoreClockU8(12, static_cast<uint8_t>((G_ClockMem[12] & ~0x0C) | bits)) && !changed) return false;
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
    return true;
}

bool EventDim(uint32_t level) {
    const bool changed = SetU32(kNvDimPercent, level);
    return StoreClockU8(28, static_cast<uint8_t>(level)) || changed;
}

bool EventApGroup(uint32_t code, const uint32_t* a) {
    const uint32_t at = kNvApGains + 8 * (code - 26);
    bool changed = SetU16(at, static_cast<uint16_t>(a[3]));
    changed = SetU16(at + 2, static_cast<uint16_t>(a[0])) || changed;
    changed = SetU16(at + 4, static_cast<uint16_t>(a[1])) || changed;
    changed = SetU16(at + 6, static_cast<uint16_t>(a[2])) || changed;
    if (changed) ApTakeGains();
    return changed;
}

bool EventWxStatus(uint32_t status, uint32_t ip) {
    if (G_NetStreamCfg[kStreamWx].INST != kWxSlave) return false;
    const bool changed = G_Wx.nProducts != status || std::memcmp(G_WxMasterIp, &ip, 4) != 0;
    G_Wx.nProducts = status;
    std::memcpy(G_WxMasterIp, &ip, 4);
    return changed;
}

bool EventReading(const Packet& p, const uint32_t* a) {
    if (!SourceIsNetwork(kStreamEngine) || !NET_CheckUdpSeq(p.slot, &G_UdpPktDesc[kUdpUserEvent])) return false;
    if (a[0] >= static_cast<uint32_t>(kInstruments)) return false;
    InstReading& r = G_InstReading[a[0]];
    const bool changed = r.nValue != static_cast<int32_t>(a[1]) || r.nValue2 != static_cast<int32_t>(a[2]) ||
                         r.bValid != static_cast<uint8_t>(a[3]);
    r.nValue = static_cast<int32_t>(a[1]);
    r.nValue2 = static_cast<int32_t>(a[2]);
    r.bValid = static_cast<uint8_t>(a[3]);
    return changed;
}

bool RunUserEvent(const Packet& p) {
    const uint32_t* a = G_RemoteUserDat.nArg;
    const auto i = [a](int k) { return static_cast<int32_t>(a[k]); };
    NavSrcHeader& h = G_NavSrc.hdr;
    switch (G_RemoteUserDat.nCode) {
    case 1: return EventAlarmAck(a[0]);
    case 2: return EventBaro(a[0]);
    case 4: return EventFuel(a[0], a[1]);
    case 5: return EventAdjust(kNvPitchAdj, 19, a[0]);
    case 6: return EventAdjust(kNvHeadingAdj, 21, a[0]);
    case 7: return EventCourse(a[0], a[1], a[2]);
    case 8: return EventAdjust(kNvRollAdj, 29, a[0]);
    case 9: return EventBug(h.nHdgBug, 31, i(0), false);
    case 10: return EventAltBug(i(0));
    case 11: return EventUtcOffset(a[0]);
    case 12: return EventBug(h.nSpeedBug, 38, Clamp(i(0), 0, kSpeedBugHigh), false);
    case 13:
        if (G_CurPage != kPageSplash) return false;
        G_KeyEvent = 3;
        MainKeyHandler();
        return true;
    case 14: return EventGMeter(a[0], a[1]);
    case 15: return EventLeanMode(a[0]);
    case 16: return EventStopNav();
    case 18: return EventSlots(a[0], a[1]);
    case 19: return EventPhase(a[0]);
    case 21: return EventDim(a[0]);
    case 22: return SetU16(kNvApGains - 2, static_cast<uint16_t>(a[0]));
    case 23: return EventBug(h.nMinAltBug, 49, Clamp(i(0), kBugLow, kBugHigh), true);
    case 24: {
        const bool changed = SetU8(kNvApMinSpd, static_cast<uint8_t>(a[0]));
        return SetU8(kNvApMaxSpd, static_cast<uint8_t>(a[1])) || changed;
    }
    case 26: case 27: case 28: case 29: case 30: return EventApGroup(G_RemoteUserDat.nCode, a);
    case 32: return EventWxStatus(a[0], a[1]);
    case 33: return EventReading(p, a);
    default: return false;   // 3, 17, 20, 25, 31: nothing on this side
    }
}

// The same datagram again (a switching loop, a storm, a replay) is not a
// second event: the sender's sequence number says so.
bool RepeatedEvent(const Packet& p) {
    EventState& e = s_events;
    const uint32_t seq = p.hdr->nSeq;
    const bool sameSender = e.bTaken && std::memcmp(e.abLastIp, p.srcIp, 4) == 0;
    const bool repeated = sameSender && e.nLastSeq == seq;
    if (!sameSender) e.bStreamHeard = false;
    std::memcpy(e.abLastIp, p.srcIp, 4);
    e.nLastSeq = seq;
    e.bTaken = true;
    e.nLastHeard = ReadTicks64();
    return repeated;
}

// Every datagram of the sender of the last event taken: its start record,
// or a stream of its records heard again after a silence, says it may have
// restarted.
void HearSender(const Packet& p) {
    EventState& e = s_events;
    if (!e.bTaken || std::memcmp(e.abLastIp, p.srcIp, 4) != 0) return;
    const uint64_t now = ReadTicks64();
    const bool streamed = e.bStreamHeard && !TicksElapsed64(e.nLastHeard, e.nLastStream, kSenderSilence);
    if (p.type == kUdpDiscrete || (streamed && TicksElapsed64(now, e.nLastHeard, kSenderSilence))) e.bTaken = false;
    if (p.type != kUdpUserEvent && p.type != kUdpDiscrete) {
        e.bStreamHeard = true;
        e.nLastStream = now;
    }
    e.nLastHeard = now;
}

// A link that went down may come back to a restarted sender.
void WatchLink(uint64_t now) {
    EventState& e = s_events;
    if (!e.bTaken || !TicksElapsed64(now, e.nLinkCheckTime, kLinkCheckSpacing)) return;
    e.nLinkCheckTime = now;
    if (!CS_LinkUp()) e.bTaken = false;
}

void TakeUserEvent(const Packet& p, const UdpPktDesc& d) {
    if (RepeatedEvent(p)) return;
    Copy(p, d);
    if (RunUserEvent(p)) G_RedrawReq = 1;
    G_RemoteUserDat.nCode = 0;
    G_RemoteUserDat.nArg[0] = 0;
    G_RemoteUserDat.nArg[1] = 0;
}

void WritePendingSettings(uint64_t now) {
    EventState& e = s_events;
    if (!e.bNvPending || (e.bNvWritten && !TicksElapsed64(now, e.nNvWriteTime, kNvWriteSpacing))) return;
    e.bNvPending = false;
    e.bNvWritten = true;
    e.nNvWriteTime = now;
    WriteNVRam(0);   // nothing written when the image is as in flash
}

// The first layout of an episode is announced; the ones that follow it
// within the episode are not.
void LayOutPendingScreen(uint64_t now) {
    EventState& e = s_events;
    if (!e.bLayoutPending || (e.bLaidOut && !TicksElapsed64(now, e.nLayoutTime, kLayoutSpacing))) return;
    const bool announced = !e.bLaidOut || TicksElapsed64(now, e.nLayoutTime, kLayoutEpisodeEnd);
    e.bLayoutPending = false;
    e.bLaidOut = true;
    e.nLayoutTime = now;
    InitScreenConfig(announced);
}

bool Refuse(uint32_t& counter) {
    ++counter;
    return false;
}

// ---- range checks on records from the wire ---------------------------------------------
// A record from the other display is checked as a file from the card would
// be: a value beyond the instrument's limits refuses the record, except
// where a range is the record's own (vertical speed, baro setting), which is clamped.

struct I32Range { uint32_t at; int32_t lo, hi; };

bool InRanges(const uint8_t* payload, const I32Range* ranges, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = static_cast<int32_t>(Get32(payload + ranges[i].at));
        if (v < ranges[i].lo || v > ranges[i].hi) return false;
    }
    return true;
}

template <int32_t N>
bool InRanges(const uint8_t* payload, const I32Range (&ranges)[N]) { return InRanges(payload, ranges, N); }

void ClampI32(uint8_t* p, int32_t lo, int32_t hi) {
    const int32_t v = static_cast<int32_t>(Get32(p));
    Put32(p, static_cast<uint32_t>(Clamp(v, lo, hi)));
}

constexpr int32_t kSpeedMax    = 10000;    // tenths of a knot
constexpr int32_t kAltLow      = -20000;   // ft
constexpr int32_t kAltHigh     = 100000;
constexpr int32_t kReadingMax  = 100000000;   // time counters and air readings, scaled units
constexpr int32_t kEngReadingMax = 99999;      // tenths: the four digits an engine gauge shows
constexpr int32_t kOatTenthsMax = 99999;

bool AirDataPlausible(uint8_t* payload) {
    static constexpr I32Range kRanges[] = {
        {offsetof(AirData, nIas), -kSpeedMax, kSpeedMax},       {offsetof(AirData, nTas), 0, kSpeedMax},
        {offsetof(AirData, nBaroAlt), kAltLow, kAltHigh},       {offsetof(AirData, nPressAlt), kAltLow, kAltHigh},
        {offsetof(AirData, nDensityAlt), kAltLow, kAltHigh},    {offsetof(AirData, nBaroAltOffset), kAltLow, -kAltLow},
        {offsetof(AirData, nStallArmIas), -kSpeedMax, kSpeedMax}, {offsetof(AirData, nStallIas), -kSpeedMax, kSpeedMax},
    };
    // The OAT word means something only while it is valid (an unwired sensor
    // sends any value with the flag clear). Its scale follows the sensor's
    // calibration, so only what no sensor reads (beyond 9,999.9) is refused.
    static constexpr I32Range kOat[] = {{offsetof(AirData, nOat), -kOatTenthsMax, kOatTenthsMax}};
    if (!InRanges(payload, kRanges) || (payload[offsetof(AirData, bOatValid)] != 0 && !InRanges(payload, kOat))) return false;
    ClampI32(payload + offsetof(AirData, nVs), -kVsLimit, kVsLimit);
    ClampI32(payload + offsetof(AirData, nVsAvg), -kVsLimit, kVsLimit);
    // The setting is the sender's knob: held to what a knob can set.
    ClampI32(payload + offsetof(AirData, nBaroSetting), kBaroSettingMin, kBaroSettingMax);
    return true;
}

bool AhrsPlausible(uint8_t* payload) {
    static constexpr I32Range kRanges[] = {
        {offsetof(AhrsRecord, nRoll), -1800, 1800},       {offsetof(AhrsRecord, nPitch), -9000, 9000},
        {offsetof(AhrsRecord, nHeading), 0, 3600},        {offsetof(AhrsRecord, nRollRate), -100000, 100000},
        {offsetof(AhrsRecord, nPitchRate), -100000, 100000}, {offsetof(AhrsRecord, nYawRate), -100000, 100000},
        {offsetof(AhrsRecord, nAccelX), -100000, 100000}, {offsetof(AhrsRecord, nAccelY), -100000, 100000},
        {offsetof(AhrsRecord, nAccelZ), -100000, 100000}, {offsetof(AhrsRecord, nLatAccel), -100000, 100000},
        {offsetof(AhrsRecord, nLoadFactor), -kLoadFactorMax, kLoadFactorMax},
    };
    return InRanges(payload, kRanges);
}

// How far a reading of the instrument may go either way, in its scaled units:
// the fuel totals as the settings file keeps them, the engine gauges what
// their text shows; the others keep the wide bound.
int32_t ReadingLimit(int32_t inst) {
    if (inst == kInstFuelComp) return kFuelTotalTenthsMax;
    if ((inst >= kInstRpm && inst <= kInstHp) || inst == kInstThermoTemp || inst == kInstCoolTemp) return kEngReadingMax;
    return kReadingMax;
}

bool ReadingPlausible(int32_t inst, int32_t value, int32_t value2) {
    const int32_t limit = ReadingLimit(inst);
    return value >= -limit && value <= limit && value2 >= -limit && value2 <= limit;
}

bool EnginePlausible(const uint8_t* payload) {
    for (int32_t k = 0; k < kEngChannels; ++k) {
        const int32_t value = static_cast<int32_t>(Get32(payload + 9 * k));
        const int32_t value2 = static_cast<int32_t>(Get32(payload + 9 * k + 4));
        if (!ReadingPlausible(kEngFirstInst + k, value, value2)) return false;
    }
    return true;
}

bool DegreesPlausible(const uint8_t* p, float limit) {
    float v;
    std::memcpy(&v, p, 4);
    return std::fabs(v) <= limit;   // NaN fails
}

// Positions of a navigation slot (payload from the slot's second byte).
bool NavSlotPlausible(const uint8_t* payload) {
    const uint8_t* rec = payload - 1;
    const size_t lats[] = {offsetof(NavSrcRec, fLat), offsetof(NavSrcRec, fOrigLat), offsetof(NavSrcRec, fWptLat)};
    for (size_t at : lats)
        if (!DegreesPlausible(rec + at, 90.0f) || !DegreesPlausible(rec + at + 4, 180.0f)) return false;
    for (int32_t i = 0; i < kNavRoutePoints; ++i) {
        const size_t at = offsetof(NavSrcRec, route) + sizeof(NavRoutePoint) * i + offsetof(NavRoutePoint, fLat);
        if (at + 8 > kNavPayload + 1) break;
        if (!DegreesPlausible(rec + at, 90.0f) || !DegreesPlausible(rec + at + 4, 180.0f)) return false;
    }
    return true;
}

// Events whose arguments feed arithmetic or the settings image.
bool EventPlausible(const uint8_t* payload) {
    const uint32_t code = Get32(payload);
    const int32_t a0 = static_cast<int32_t>(Get32(payload + 4)), a1 = static_cast<int32_t>(Get32(payload + 8));
    const int32_t a2 = static_cast<int32_t>(Get32(payload + 12));
    switch (code) {
    case 2: return a0 >= kBaroSettingMin && a0 <= kBaroSettingMax;           // baro, 0.001 inHg
    case 4: return a0 >= 0 && a0 <= 1000000 && a1 >= 0 && a1 <= 1000000;     // fuel, tenths of a gallon
    case 14:   // G extremes, 0.01 g
        return a0 >= -kLoadFactorMax && a0 <= kLoadFactorMax && a1 >= -kLoadFactorMax && a1 <= kLoadFactorMax;
    case 15: return a0 == 0 || a0 == 1;                                      // lean assist off or on
    case 33: return a0 < 0 || a0 >= kInstruments || ReadingPlausible(a0, a1, a2);   // no record: nothing taken
    default: return true;
    }
}

bool RecordPlausible(const Packet& p) {
    switch (p.type) {
    case kUdpAirData: return AirDataPlausible(p.payload);
    case kUdpAhrs: return AhrsPlausible(p.payload);
    case kUdpEngine: return EnginePlausible(p.payload);
    case kUdpUserEvent: return EventPlausible(p.payload);
    case kUdpNav1:
    case kUdpNav1 + 1:
    case kUdpNav1 + 2:
    case kUdpMapNav: return NavSlotPlausible(p.payload);
    default: return true;
    }
}

// One RAM-log line per episode and type: the first refused record after an
// accepted one (or the start).
bool s_refusing[kUdpTypes];

bool CheckRecord(const Packet& p) {
    if (RecordPlausible(p)) {
        s_refusing[p.type] = false;
        return true;
    }
    ++G_LinkStats.nBadRange;
    if (!s_refusing[p.type]) {
        s_refusing[p.type] = true;
        RamLogPrintf("NET: UdpType:%d out of range, Ip:%d.%d.%d.%d @%s\n", p.type, p.srcIp[0], p.srcIp[1], p.srcIp[2],
                     p.srcIp[3], FormatTime(4));
    }
    return false;
}

}  // namespace

void NET_InitPacketTable() {
    G_LinkRec22Done = 0;
    std::memset(G_UdpPktDesc, 0, sizeof G_UdpPktDesc);
    std::memset(&G_UdpPktDescOther, 0, sizeof G_UdpPktDescOther);
    Fill(kUdpAirData, kAirDataBytes, kStreamAir, kAirDataOnWire ? &G_AirData : nullptr);
    Fill(kUdpAhrs, sizeof(AhrsRecord), kStreamAhrs, &G_Ahrs);
    Fill(kUdpEngine, sizeof s_engPacket, kStreamEngine, s_engPacket);
    Fill(kUdpEngTimers, kEngTimersBytes, kStreamEngine, G_NVRam + kNvEngTimers);
    Fill(kUdpAirSetup, kNvClockBytes, kStreamAir, G_NVRam + kNvAirSetup);
    Fill(kUdpAttAdjust, kNvClockBytes, kStreamAhrs, s_attSend);
    Fill(kUdpAoa, kAoaBytes, kStreamAoa, &G_Aoa);
    Fill(kUdpUserEvent, sizeof(RemoteUserDat), kStreamSystem, &G_RemoteUserDat);
    Fill(kUdpDateTime, sizeof(DateTime), kStreamSystem, &G_DateTime);
    for (int32_t k = 0; k < 4; ++k) {
        // A slot's payload starts at its second byte and so ends on the next slot's first.
        Fill(kUdpNav1 + k, kNavPayload, kStreamNav1 + k, reinterpret_cast<uint8_t*>(&G_NavSrc.rec[k]) + 1);
    }
    Fill(kUdpTraffic, sizeof(TrafficList), kStreamTraffic, &G_Traffic);
    Fill(kUdpDiscrete, sizeof(DiscreteInputs), kStreamSystem, &G_DiscreteIn);
    s_versionLogs = 0;
    std::memset(s_refusing, 0, sizeof s_refusing);
    s_events = {};
    s_mapNavTaken = 0;
}

uint64_t NET_MapNavTaken() { return s_mapNavTaken; }

void NET_LinkTick() {
    const uint64_t now = ReadTicks64();
    WritePendingSettings(now);
    LayOutPendingScreen(now);
    WatchLink(now);
}

int32_t NET_SendUdpType(int32_t type) {
    if (!CS_LinkUp()) return 0;
    if (type < 0 || type >= kUdpTypes) return -1;
    UdpPktDesc& d = G_UdpPktDesc[type];
    if (type == kUdpAttAdjust) PrepareAttitudeSend(d);
    if (type == kUdpUserEvent) {
        G_LastEventSent = G_RemoteUserDat.nCode;
        G_LastEventTime = ReadTicks64();
    }
    if (type == kUdpEngine) PackEngine();
    if (d.pRecord == nullptr || d.nSize == 0) return -1;
    uint8_t* slot = NET_AllocTxBuffer();
    const uint32_t length = BuildLinkFrame(slot, type, d);
    SlotDesc(slot)->nLength = length;
    NET_GetNextTxPacket();
    // The discrete inputs go out once per start, when the link first takes them.
    if (type == kUdpDiscrete) G_LinkRec22Done = 1;
    return static_cast<int32_t>(length);
}

int32_t NET_CheckUdp(uint8_t* slot) {
    ++G_LinkStats.nIn;
    uint8_t* ip = SlotFrame(slot) + kIpHeaderAt;
    const uint8_t* udp = SlotFrame(slot) + kUdpHeaderAt;
    const uint32_t total = Be16(ip + kIpTotalLen);
    const uint16_t stored = Be16(udp + 6);
    const uint16_t computed = UdpChecksum(ip);
    if (stored == 0 || (stored != computed && !(stored == 0xFFFF && computed == 0))) {
        RamLogPrintf("Net: Bad RX UDP CRC:0x%08x, len:%d, IpType:%d @%s\n", stored, static_cast<int>(total),
                     Be16(ip + kIpIdent), FormatTime(4));
        return Refuse(G_LinkStats.nBadChecksum);
    }
    const uint16_t port = Be16(udp + 2);
    if (port < kLinkPortFirst || port > kLinkPortLast) {
        RamLogPrintf("Net: Port Out-of-Range:%d @%s\n", port, FormatTime(4));
        return Refuse(G_LinkStats.nBadPort);
    }
    LinkHeader h = {};
    if (total >= kLinkIpExtra) std::memcpy(&h, SlotFrame(slot) + kAppHeaderAt, sizeof h);
    const uint32_t received = total >= kLinkIpExtra ? total - kLinkIpExtra : 0;
    if (total < kLinkIpExtra || h.nSize != received) {
        RamLogPrintf("Net: Bad RX Len:(Ex:%d,Rx:%d), IpType:%d @%s\n", h.nSize, static_cast<int>(received),
                     Be16(ip + kIpIdent), FormatTime(4));
        return Refuse(G_LinkStats.nBadLength);
    }
    if (h.nType >= kUdpTypes) {
        RamLogPrintf("Net: Unknown UdpType:%d, IpId:%d @%s\n", h.nType, Be16(ip + kIpIdent), FormatTime(4));
        return Refuse(G_LinkStats.nBadType);
    }
    if (h.nSize != G_UdpPktDesc[h.nType].nSize) {
        RamLogPrintf("Net: PktId:%d Size Mismatch Calc:%d != Expected:%d @%s\n", h.nType, h.nSize,
                     G_UdpPktDesc[h.nType].nSize, FormatTime(4));
        return Refuse(G_LinkStats.nBadSize);
    }
    if (h.nMajor != kLinkVersion[0] || h.nMinor != kLinkVersion[1]) {
        if (s_versionLogs < kVersionLogs) {
            ++s_versionLogs;
            RamLogPrintf("NET: Invalid Version:%d.%d.%d on Remote Unit\n", h.nMajor, h.nMinor, h.nPatch);
        }
        return Refuse(G_LinkStats.nBadVersion);
    }
    return 1;
}

int32_t NET_CheckUdpSeq(uint8_t* slot, UdpPktDesc* desc) {
    const Packet p = Open(slot);
    const uint32_t seq = p.hdr->nSeq;
    const bool sameSender = std::memcmp(p.srcIp, desc->abLastIp, 4) == 0;
    const bool inSequence = sameSender && static_cast<int32_t>(seq - desc->nRecvSeq) > 0;
    if (!inSequence) {
        const uint8_t* e = desc->abLastIp;
        RamLogPrintf("NET: UDP(%d) Exp:(Ip:%d.%d.%d,%d,Id:%d+), Rcv:(Ip:%d.%d.%d,%d,Id:%d)\n", p.type, e[0], e[1],
                     e[2], e[3], static_cast<int>(desc->nRecvSeq), p.srcIp[0], p.srcIp[1], p.srcIp[2], p.srcIp[3],
                     static_cast<int>(seq));
        ++G_LinkStats.nOutOfSeq;
    }
    std::memcpy(desc->abLastIp, p.srcIp, 4);
    desc->nRecvSeq = seq;
    return inSequence ? 1 : 0;
}

void NET_ProcessUdp(uint8_t* slot) {
    const Packet p = Open(slot);
    if (p.type < 1 || p.type >= kUdpTypes) return;
    UdpPktDesc& d = G_UdpPktDesc[p.type];
    if (d.nSize == 0 || d.pRecord == nullptr) return;
    HearSender(p);
    if (!CheckRecord(p)) return;
    const int32_t stream = d.nPort - kLinkPortFirst;
    switch (p.type) {
    case kUdpAirData: TakeAirData(p, d); break;
    case kUdpAhrs: TakeAhrs(p, d); break;
    case kUdpEngine:
        if (!FromNetwork(kStreamEngine) || !NET_CheckUdpSeq(slot, &d)) break;
        Copy(p, d);
        UnpackEngine(OwnChangeRecent(4) ? 1 : 0);
        G_EngFresh = kFreshCount;
        break;
    case kUdpEngTimers:
        if (FromNetwork(kStreamEngine) && NET_CheckUdpSeq(slot, &d)) Copy(p, d);
        break;
    case kUdpAirSetup:
    case kUdpAoa:
        if (FromNetwork(stream) && p.fromPartner && NET_CheckUdpSeq(slot, &d)) Copy(p, d);
        break;
    case kUdpAttAdjust: TakeAttitudeAdjust(p, d); break;
    case kUdpUserEvent: TakeUserEvent(p, d); break;
    case kUdpDateTime: TakeDateTime(p); break;
    case kUdpNav1:
    case kUdpNav1 + 1:
    case kUdpNav1 + 2: TakeNavSlot(p, d, stream); break;
    case kUdpMapNav: TakeMapNav(p, d); break;
    case kUdpTraffic:
        if (!FromNetwork(kStreamTraffic) || !NET_CheckUdpSeq(slot, &d)) break;
        Copy(p, d);
        TrafficStamp();   // the list's age is this display's
        break;
    default: break;   // 22: a receive mode the settings never select
    }
}
