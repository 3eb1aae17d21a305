// The traffic threat list.
#include "wx/traffic.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/boot.h"
#include "core/byteorder.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/util.h"
#include "gui/gui.h"
#include "map/charts.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "ui/pages.h"
#include "ui/style.h"
#include "wx/wx.h"

namespace {

constexpr uint8_t kDle = 0x10;
constexpr int32_t kMark = -10000;
constexpr uint8_t kSerialKind = 1, kDemoKind = 3;

// The list's age in board ticks: its own stamp (a 32-bit OS-timer count,
// carried on the link) looks fresh again after each wrap of the count once
// the list stops coming and nothing shows it.
uint64_t s_stamped;

// Own position in 2^18 units per degree and true track, when the map source has a fix.
bool OwnPosition(MapPoint* pos, int32_t* track) {
    const NavSrcRec& rec = MapSourceRecord();
    if (!MapSourceHasFix(rec)) return false;
    pos->nLat = static_cast<int32_t>(rec.fLat * 262144.0f);
    pos->nLon = static_cast<int32_t>(rec.fLon * 262144.0f);
    *track = rec.nTrackTrue;
    return true;
}

// C++ % keeps the sign of v, so the remainder is shifted by 3600 and reduced again to land in
// 0..3599; for example -50 gives -50 + 3600 = 3550.
int32_t Mod3600(int64_t v) { return static_cast<int32_t>(((v % 3600) + 3600) % 3600); }

void FillTarget(TrafficTarget& t, const uint8_t* rec, const MapPoint& own, int32_t ownTrack) {
    // Clearing first leaves nLat/nLon and any unset flag bits zero when the record carries nothing
    // for them.
    t = {};
    t.nMark = kMark;
    if (rec[0] == 1) t.nFlags |= kTrafficProximity;
    if (rec[1] == 1) t.nFlags |= kTrafficClimb;
    if (rec[1] == 2) t.nFlags |= kTrafficDescend;
    // Byte 2 counts 45-degree steps, so 5 gives a track of 2250 tenths.
    t.nTrack = uint32_t{rec[2]} * 450;
    // Byte 3 is the range in eighths of a mile, stored in hundredths: 40 gives 40 * 100 / 8 = 500,
    // 5.00 NM.
    t.nDistance = uint32_t{rec[3]} * 100 / 8;
    t.nBearing = Le16(rec + 4) * 10;
    // Bytes 6..7 are a signed 16-bit count of hundreds of feet; the cast keeps the sign before
    // scaling, so 0xFFFB gives -500 ft.
    t.nRelAlt = static_cast<int16_t>(Le16(rec + 6)) * 100;
    // The relative bearing plus own track is the true course to the target: bearing 450 and track
    // 3500 give 7550 + 3600, which is 350, 35.0 degrees.
    const int32_t course = Mod3600(int64_t{t.nBearing} + ownTrack + 3600);
    const MapPoint* at = CalcDestPoint(static_cast<int32_t>(t.nDistance), course, own);
    t.nLat = at->nLat;
    t.nLon = at->nLon;
}

// 0x10 0x10 is one 0x10; a 0x10 before any other byte is dropped. Byte 0 is kept.
int32_t Unstuff(const uint8_t* in, int32_t length, uint8_t* out) {
    int32_t n = 0;
    // Byte 0 is the leading framing byte and is copied even though it is 0x10, so header offsets
    // stay the same after unstuffing.
    out[n++] = in[0];
    for (int32_t i = 1; i < length; ++i) {
        if (in[i] != kDle) {
            out[n++] = in[i];
        } else if (i + 1 < length && in[i + 1] == kDle) {
            out[n++] = kDle;
            ++i;
        }
    }
    return n;
}

uint8_t Checksum(const uint8_t* bytes, int32_t count) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += bytes[i];
    // This is the two's-complement negation of the byte sum, so the bytes plus this checksum add
    // to 0 mod 256: a sum of 0x1F4 gives 0x0C, and 0xF4 + 0x0C = 0x100.
    return static_cast<uint8_t>(0u - sum);
}

// ---- the demonstration targets ------------------------------------------------------------------

struct DemoTarget {
    uint8_t rec[kTrafficRecBytes];
    uint32_t nCounter;
};
// The counters start above both restart limits, so each of A and B loads its start record on its
// first step.
DemoTarget s_demoA = {{}, 180}, s_demoB = {{}, 180}, s_demoC = {{}, 180};
uint32_t s_demoSteps = 0;
// A receiver's damaged messages come at its pace, and the other display's
// list with more targets than a list holds is drawn at every frame.
LogEpisode s_checksumEpisode, s_countEpisode;

constexpr uint8_t kDemoAStart[kTrafficRecBytes] = {0x00, 0x01, 0x05, 0x28, 0x2D, 0x00, 0xFB, 0xFF};
constexpr uint8_t kDemoBStart[kTrafficRecBytes] = {0x00, 0x00, 0x04, 0x28, 0x2D, 0x00, 0x14, 0x00};
constexpr uint8_t kDemoCStart[kTrafficRecBytes] = {0x00, 0x00, 0x00, 0x30, 0xB4, 0x00, 0x00, 0x00};

uint16_t Bearing(const uint8_t* rec) { return static_cast<uint16_t>(Le16(rec + 4)); }
void SetBearing(uint8_t* rec, uint32_t v) {
    rec[4] = static_cast<uint8_t>(v);
    rec[5] = static_cast<uint8_t>(v >> 8);
}
void AddAltitude(uint8_t* rec, int32_t hundreds) {
    // The addition wraps in 16 bits, so -1 lowers the stored hundreds by one, for example 0x0014
    // to 0x0013.
    const uint16_t v = static_cast<uint16_t>(Le16(rec + 6) + static_cast<uint32_t>(hundreds));
    rec[6] = static_cast<uint8_t>(v);
    rec[7] = static_cast<uint8_t>(v >> 8);
}

void StepDemoA(int32_t) {
    uint8_t* r = s_demoA.rec;
    // A restart happens when the counter reaches 60 before the increment, so the record repeats
    // every 61 steps.
    if (s_demoA.nCounter++ > 59) {
        std::memcpy(r, kDemoAStart, sizeof kDemoAStart);
        s_demoA.nCounter = 0;
    }
    r[1] = 1;
    r[2] = 5;
    // A relative bearing of 46..315 degrees (the unsigned wrap sends 0..45 above 269) widens the
    // range by an eighth per step; otherwise the range closes, but never below 10 eighths.
    if (static_cast<uint16_t>(Bearing(r) - 46) <= 269) ++r[3];
    else if (r[3] > 10) --r[3];
    // The proximity flag is set at 14 eighths (1.75 NM) or closer.
    r[0] = r[3] <= 14 ? 1 : 0;
    // Adding 357 mod 360 turns the bearing back 3 degrees each step without going negative.
    SetBearing(r, (Bearing(r) + 357u) % 360u);
    AddAltitude(r, 1);
}

void StepDemoB(int32_t) {
    uint8_t* r = s_demoB.rec;
    if (s_demoB.nCounter++ > 39) {
        std::memcpy(r, kDemoBStart, sizeof kDemoBStart);
        s_demoB.nCounter = 0;
    }
    r[1] = 2;
    r[2] = 4;
    // The counter is 0..19 after the increment on the first 20 steps of each 41-step cycle, so the
    // range closes for those steps and opens for the remaining 21.
    if (s_demoB.nCounter <= 19) --r[3];
    else ++r[3];
    r[0] = r[3] <= 14 ? 1 : 0;
    SetBearing(r, (Bearing(r) + 3u) % 360u);
    AddAltitude(r, -1);
}

void StepDemoC(int32_t ownTrack) {
    uint8_t* r = s_demoC.rec;
    // Reloaded on every step, so only the track and bearing below depend on anything else.
    std::memcpy(r, kDemoCStart, sizeof kDemoCStart);
    const int32_t track = Mod3600(ownTrack);
    r[2] = static_cast<uint8_t>(track / 450);
    // For an own track of 900 the record gets track step 900 / 450 = 2 and bearing (900 + 3300)
    // mod 3600 / 10 = 60.
    SetBearing(r, static_cast<uint32_t>(Mod3600(track + 3300) / 10));
}

// ---- drawing ------------------------------------------------------------------------------------

constexpr uint32_t kBlack = 0, kRed = 2, kGreen = 5, kYellow = 14, kWhite = 31;

// Each draw call adds this to y, so the callers work in page coordinates and the target lands on
// the page being drawn.
int32_t Oy() { return static_cast<int32_t>(G_FlipCtl.nDrawPageY); }

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { GUI_DrawLine(x0, y0 + Oy(), x1, y1 + Oy()); }

const GUI_Point kDiamond[4] = {{0, -10}, {10, 0}, {0, 10}, {-10, 0}};

void Diamond(int32_t x, int32_t y) { GUI_DrawPolygon(kDiamond, 4, x, y + Oy()); }

// The line along the target's track, d in tenths of a degree on the screen.
void TrackLine(int32_t x, int32_t y, int32_t d, int32_t r0, int32_t r1) {
    // The 64-bit operands keep the radius-times-table product from overflowing, and the shift by
    // 18 removes the tables' 2^18 scale.
    const int64_t c = CosTab10[Mod3600(d)], s = SinTab10[Mod3600(d)];
    Line(x + static_cast<int32_t>((r0 * c) >> 18), y + static_cast<int32_t>((r0 * s) >> 18),
         x + static_cast<int32_t>((r1 * c) >> 18), y + static_cast<int32_t>((r1 * s) >> 18));
}

void TrendArrow(int32_t x, int32_t y, uint32_t flags) {
    if (!(flags & (kTrafficClimb | kTrafficDescend))) return;
    Line(x + 16, y - 8, x + 16, y + 8);
    // The arrowhead goes at the top (y - 8) for a climb and at the bottom for a descent.
    const int32_t head = (flags & kTrafficClimb) ? -1 : 1;
    Line(x + 13, y + 5 * head, x + 16, y + 8 * head);
    Line(x + 19, y + 5 * head, x + 16, y + 8 * head);
}

// The relative altitude in hundreds of feet and whether it goes above the symbol.
struct AltText {
    char text[12];
    bool above;
};
AltText AltitudeText(int32_t feet) {
    AltText a = {};
    const int32_t h = feet / 100;
    // Anything under 100 ft either way becomes "00" above the symbol: 50 ft gives h = 0.
    if (h == 0 || h == 32768) {
        std::memcpy(a.text, "00", 3);
        a.above = true;
    } else if (h > 0) {
        // For example 1500 ft gives "+15" above the symbol, and -300 ft gives "-03" below it.
        std::snprintf(a.text, sizeof a.text, "+%02d", static_cast<int>(h));
        a.above = true;
    } else {
        std::snprintf(a.text, sizeof a.text, "-%02d", static_cast<int>(-static_cast<int64_t>(h)));
        a.above = false;
    }
    return a;
}

constexpr int32_t kCentred = 22;   // text style: centred on the point, transparent

void DrawMapTarget(const TrafficTarget& t, int32_t x, int32_t y, bool valid) {
    // A red outline marks a list that TrafficDataValid refused, so stale targets stay visible but
    // flagged.
    const uint32_t outline = valid ? kBlack : kRed;
    if (t.nFlags & kTrafficProximity) {
        // The four filled circles, from radius 14 down to 8, leave outline, white, black and
        // yellow rings around a yellow centre.
        SetDrawColor(outline);
        GUI_FillCircle(x, y + Oy(), 14);
        SetDrawColor(kWhite);
        GUI_FillCircle(x, y + Oy(), 12);
        SetDrawColor(kBlack);
        GUI_FillCircle(x, y + Oy(), 10);
        SetDrawColor(kYellow);
        GUI_FillCircle(x, y + Oy(), 8);
    } else {
        // The wide dark pass followed by a narrow white pass over the same path gives each shape
        // and line a border against any map colour.
        GUI_SetPenSize(5);
        SetDrawColor(outline);
        Diamond(x, y);
        GUI_SetPenSize(2);
        SetDrawColor(kWhite);
        Diamond(x, y);
    }
    if (t.nTrack != 0xFFFFFFFFu) {
        // 6300 is 3600 + 2700, so d is the track relative to the rotated map, turned back by 90
        // degrees and kept non-negative before the modulo.
        const int32_t d = Mod3600(int64_t{t.nTrack} - G_MapRotation + 6300);
        GUI_SetPenSize(5);
        SetDrawColor(kBlack);
        TrackLine(x, y, d, 18, 45);
        GUI_SetPenSize(2);
        SetDrawColor(kWhite);
        TrackLine(x, y, d, 18, 45);
    }
    GUI_SetPenSize(4);
    SetDrawColor(kBlack);
    TrendArrow(x, y, t.nFlags);
    GUI_SetPenSize(2);
    SetDrawColor(kWhite);
    TrendArrow(x, y, t.nFlags);
    const AltText alt = AltitudeText(t.nRelAlt);
    DrawTextF(kWhite, 9, kCentred, x, alt.above ? y - 16 : y + 17, "%s", alt.text);
}

int32_t DrawnCount() {
    const int32_t count = G_Traffic.nCount;
    // nCount is a byte, so a list from the other display can claim up to 255 targets; drawing
    // stops at the array's 20.
    if (count <= kTrafficTargets) return count;
    EpisodePrintf(s_countEpisode, "TRAFFIC: numThreats out of bounds --> %d\n", static_cast<int>(count));
    return kTrafficTargets;
}

int32_t RoundHalfAway(double v) {
    // v == v is false only for NaN, which becomes 0; the other limits saturate before std::lround
    // rounds halves away from zero.
    if (!(v == v)) return 0;
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(std::lround(v));
}
int16_t Sat16(int32_t v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }

void DrawChartTarget(const TrafficTarget& t, int32_t x, int32_t y) {
    GUI_SetPenSize(2);
    SetDrawColor(kRed);
    if (t.nFlags & kTrafficProximity) {
        GUI_FillCircle(x, y + Oy(), 10);
        GUI_FillCircle(x, y + Oy(), 9);
    } else {
        Diamond(x, y);
    }
    // Unlike the map, the chart's track line is not turned by G_MapRotation.
    if (t.nTrack != 0xFFFFFFFFu) TrackLine(x, y, Mod3600(int64_t{t.nTrack} + 6300), 18, 38);
    TrendArrow(x, y, t.nFlags);
    // The 24 x 13 box clear of the symbol (which reaches 10 px up and down).
    const AltText alt = AltitudeText(t.nRelAlt);
    const int32_t cy = alt.above ? y - 18 : y + 18;
    SetDrawColor(kWhite);
    GUI_FillRect(x - 12, cy - 6 + Oy(), x + 11, cy + 6 + Oy());
    DrawTextF(kRed, 7, kCentred, x, cy, "%s", alt.text);
}

}  // namespace

void TrafficInit() { TrafficClear(); }

void TrafficStamp() {
    s_stamped = ReadTicks64();
    // Only the low 32 bits of the 64-bit tick count go into the list, while the full count stays
    // in s_stamped for the age checks.
    G_Traffic.nStamp = static_cast<uint32_t>(s_stamped);   // the OS-timer count
}

void TrafficClear() {
    G_Traffic = {};
    TrafficStamp();
}

int32_t TrafficAddTarget(const uint8_t* rec) {
    MapPoint own;
    int32_t track = 0;
    // Nothing is added without an own fix, because the target position is derived from it, or once
    // all 20 slots are taken.
    if (!OwnPosition(&own, &track) || G_Traffic.nCount >= kTrafficTargets) return 0;
    FillTarget(G_Traffic.target[G_Traffic.nCount], rec, own, track);
    ++G_Traffic.nCount;
    TrafficStamp();
    return 1;
}

int32_t TrafficParseTargets(const uint8_t* msg, int32_t length) {
    // The old targets and the stamp go before the fix check, so a message that arrives without a
    // fix still leaves an empty, fresh list.
    std::memset(G_Traffic.target, 0, sizeof G_Traffic.target);
    TrafficStamp();
    MapPoint own;
    int32_t track = 0;
    if (!OwnPosition(&own, &track)) {
        G_Traffic.nCount = 0;
        return 0;
    }
    // No more targets than the message holds: 11 header bytes, 8 a target, checksum and end.
    int32_t count = msg[5] < kTrafficTargets ? msg[5] : kTrafficTargets;
    // For a 37-byte unstuffed message, (37 - 11 - 2) / 8 = 3 records at most, whatever count byte
    // 5 claims; a message too short for any record gives 0.
    const int32_t held = (length - kTrafficMsgHead - 2) / kTrafficRecBytes;
    if (count > held) count = held < 0 ? 0 : held;
    G_Traffic.nCount = static_cast<uint8_t>(count);
    G_Traffic.nStatusA = msg[3];
    G_Traffic.nStatusB = msg[4];
    TrafficStamp();
    for (int32_t k = 0; k < count; ++k)
        FillTarget(G_Traffic.target[k], msg + kTrafficMsgHead + k * kTrafficRecBytes, own, track);
    return 1;
}

void TrafficRxMsg(uint8_t* msg, int32_t length, uint32_t port) {
    // Keeping length below kTrafficMsgMax keeps the unstuffed copy inside plain, since unstuffing
    // never lengthens a message.
    if (msg == nullptr || length >= kTrafficMsgMax || length < 2 || msg[1] != kTrafficMsgId) return;
    uint8_t plain[kTrafficMsgMax];
    const int32_t n = Unstuff(msg, length, plain);
    if (n < kTrafficMsgHead + 2) return;
    // The sum runs from the id byte (after the leading 0x10) up to the byte before the checksum;
    // plain[n - 2] is the checksum because the 0x03 is last.
    const uint8_t computed = Checksum(plain + 1, n - 3), received = plain[n - 2];
    if (computed != received) {
        EpisodePrintf(s_checksumEpisode, "TRAFFIC: bgc %x/%x\n", computed, received);
        return;
    }
    NetStreamCfg& s = G_NetStreamCfg[kStreamTraffic];
    // A good message switches the traffic stream's network and data source to serial, and the
    // switch is logged only on the change.
    if (s.NET != kSerialKind || s.DSRC != kSerialKind) {
        s.NET = s.DSRC = kSerialKind;
        DebugPrintf("DEBUG: Serial Data Recvd on Port:%d switch to SERIAL\n", static_cast<int>(port));
    }
    TrafficParseTargets(plain, n);
}

void TrafficSendMsg8C(uint32_t port, int32_t count, const uint8_t* rec1, const uint8_t* rec2, const uint8_t* rec3) {
    if (count < 1 || count > 3 || rec1 == nullptr) return;
    uint8_t plain[kTrafficMsgHead + 3 * kTrafficRecBytes];
    // With no leading 0x10 here, the status bytes and count sit one byte earlier than in the
    // receiver's header, at plain[2..4] rather than msg[3..5].
    const uint8_t head[kTrafficMsgHead - 1] = {kTrafficMsgId, static_cast<uint8_t>(8 + 8 * count), 4, 6,
                                               static_cast<uint8_t>(count), 0, 0x67, 1, 0, 0};
    int32_t n = 0;
    for (uint8_t b : head) plain[n++] = b;
    const uint8_t* recs[3] = {rec1, count >= 2 ? rec2 : nullptr, count >= 3 ? rec3 : nullptr};
    for (const uint8_t* r : recs) {
        if (r == nullptr) continue;
        std::memcpy(plain + n, r, kTrafficRecBytes);
        n += kTrafficRecBytes;
    }
    // The worst case is 1 + 2 * 34 + 2 + 2 = 73 bytes: the opening byte, every byte doubled, a
    // doubled checksum and the closing pair.
    uint8_t wire[2 * sizeof plain + 4];
    int32_t w = 0;
    wire[w++] = kDle;
    for (int32_t i = 0; i < n; ++i) {
        wire[w++] = plain[i];
        if (plain[i] == kDle && i > 0) wire[w++] = kDle;
    }
    // Doubled like any other 0x10: an undoubled one would pair with the DLE of
    // the DLE ETX and the message would never end for a framer.
    const uint8_t sum = Checksum(plain, n);
    wire[w++] = sum;
    if (sum == kDle) wire[w++] = kDle;
    wire[w++] = kDle;
    wire[w++] = 0x03;
    SerialWrite(port, wire, w);
}

uint32_t TrafficDemoSteps() { return s_demoSteps; }

void TrafficDemoTargets() {
    ++s_demoSteps;
    MapPoint own;
    int32_t track = 0;
    // Without a fix, the demo still follows the source record's track.
    if (!OwnPosition(&own, &track)) track = MapSourceRecord().nTrackTrue;
    // The three records move on every call, whatever the stream source, so the copy sent below
    // keeps changing even when the list is not fed from it.
    StepDemoA(track);
    StepDemoB(track);
    StepDemoC(track);
    // The local list is rebuilt from the demo records only while the demo is the traffic source;
    // TrafficAddTarget still needs an own fix.
    if (G_NetStreamCfg[kStreamTraffic].DSRC == kDemoKind) {
        TrafficClear();
        G_Traffic.nStatusA = 4;
        G_Traffic.nStatusB = 0;
        TrafficAddTarget(s_demoA.rec);
        TrafficAddTarget(s_demoB.rec);
        TrafficAddTarget(s_demoC.rec);
    }
    TrafficSendMsg8C(G_AltOutPort, 3, s_demoA.rec, s_demoB.rec, s_demoC.rec);
}

int32_t TrafficDataValid() {
    const uint64_t age = ReadTicks64() - s_stamped;
    // After 10 s the list is emptied. TrafficClear restamps it, so the next call starts a fresh
    // age.
    if (age > kTrafficClearTicks) {
        TrafficClear();
        return 0;
    }
    if (age >= kTrafficStaleTicks) return 0;
    // Status A 3 with status B 6 or more is treated as not current.
    return G_Traffic.nStatusA == 3 && G_Traffic.nStatusB >= 6 ? 0 : 1;
}

void TrafficDrawPage() {
    // This check comes first because it can clear an old list, which sets nStatusA to 0 and ends
    // drawing below.
    const bool valid = TrafficDataValid() != 0;
    const int32_t count = DrawnCount();
    if (G_Traffic.nStatusA < 2) return;
    const PaneRecord& p = G_MapPane;
    // In the map's own lower-left corner: a split page's airspeed strip covers the pane's.
    const int32_t labelX = p.x0 + 5 + (IsSplitMapPage() ? kMapSplitNarrow : 0);
    // The black copy one pixel right and down shadows the green label.
    DrawTextF(kBlack, 7, 0, labelX + 1, p.y1 - 15, "TRFC");
    DrawTextF(kGreen, 7, 0, labelX, p.y1 - 16, "TRFC");
    const MapPoint ref = {G_MapFrame.nRefLat, G_MapFrame.nRefLon};
    for (int32_t k = 0; k < count; ++k) {
        const TrafficTarget& t = G_Traffic.target[k];
        int32_t x = 0, y = 0;
        MapProject(ref, MapPoint{t.nLat, t.nLon}, &x, &y);
        DrawMapTarget(t, x, y, valid);
    }
    GUI_SetPenSize(1);
}

void TrafficDrawOverlay(const ChartPageEntry* entry, GUI_Point minCorner, GUI_Point maxCorner) {
    // Called only so that an old list is cleared; its result does not change chart drawing.
    TrafficDataValid();
    if (entry == nullptr || G_Traffic.nStatusA <= 1) return;
    const ChartPageEntry& e = *entry;
    const int32_t count = DrawnCount();
    for (int32_t k = 0; k < count; ++k) {
        const TrafficTarget& t = G_Traffic.target[k];
        GUI_Point at;
        if (e.fRotation != 0.0f) {
            at = ChartGeoToScreen(e, t.nLat, t.nLon);
        } else {
            // An unrotated chart is linear in degrees: scale, then offset, less the chart's
            // vertical scroll, rounded and clamped to 16 bits.
            at.x = Sat16(RoundHalfAway(t.nLon / 262144.0 * e.fXScale + e.fXOffset));
            at.y = Sat16(RoundHalfAway(t.nLat / 262144.0 * e.fYScale + e.fYOffset - G_Chart.nScrollY));
        }
        // A target on the box edge or outside it is skipped, so no symbol's centre lies on the
        // border.
        if (at.x <= minCorner.x || at.x >= maxCorner.x || at.y <= minCorner.y || at.y >= maxCorner.y) continue;
        DrawChartTarget(t, at.x, at.y);
    }
    GUI_SetPenSize(1);
}
