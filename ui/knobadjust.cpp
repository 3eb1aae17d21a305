/*
 * Applies a knob's pending delta to the setting its current function names. KnobAdjust takes the
 * delta from the knob record's mailbox. While a TURN SEL selection is open, turning steps the
 * function; otherwise AdjustFunction sends the delta to one adjuster per function. The mailbox is
 * emptied either way. Each adjuster reads the delta as a speed code as well as a direction and
 * clamps the new value. Many also store it in NVRAM or the clock-memory mirror and send a user
 * event so the other display follows.
 */
#include "ui/knobadjust.h"

#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "efis/airdata.h"
#include "engine/instrument.h"
#include "map/charts.h"
#include "map/map.h"
#include "map/waypoints.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "setup/setup.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "net/net.h"
#include "ui/keys.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "ui/style.h"

constexpr int32_t kAltMin = -1000, kAltMax = 25000;

static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Turns an accelerated delta into a signed step. A multiple of 19 picks fast, else a multiple of 9
// picks medium, else slow. The sign comes from delta % 2, so 19 gives +fast, -9 gives -medium and
// 1 gives +slow. An even delta, 0 included, gives 0.
int32_t SpeedStep(int32_t delta, int32_t fast, int32_t medium, int32_t slow) {
    const int32_t r = delta % 2;
    if (delta % 19 == 0) return r * fast;
    if (delta % 9 == 0) return r * medium;
    return r * slow;
}

static void AdjustDim(int32_t delta) {
    int32_t level = static_cast<int32_t>(NvGetU32(kNvDimPercent));
    // Steps are finer at the dark end. Going down removes 5 from 19 or below and 10 above that;
    // going up adds 5 from 9 or below and 10 above. So 20 goes down to 10 and then 5, and 5 goes
    // up to 10 and then 20. A delta of 0 or less counts as down.
    if (delta <= 0) level -= level <= 19 ? 5 : 10;
    else level += level <= 9 ? 5 : 10;
    level = Clamp(level, 0, 100);
    NvSetU32(kNvDimPercent, static_cast<uint32_t>(level));
    StoreClockReg(28, static_cast<uint8_t>(level));
    SendRemoteUserEvent(21, static_cast<uint32_t>(level), 0);
    G_RedrawReq = 1;
}

// The UNITS setting of an instrument (0 for numbers outside the table).
int32_t InstDisplayUnits(int32_t inst) {
    return (inst >= 0 && inst < kInstruments) ? G_InstCfg[inst].nUnits : 0;
}

// A step given in the instrument's display unit, in its internal unit.
static int32_t InternalStep(int32_t inst, int32_t step) {
    return RoundHalfAway(FromDisplayUnits(inst, static_cast<float>(step)));
}

static void AdjustBaro(int32_t delta) {
    const int32_t units = InstDisplayUnits(kInstAltitude);
    // Only the direction counts: each detent moves the setting 30 under units 2 or 3 and 10
    // otherwise, at any turning speed.
    const int32_t step = (delta % 2) * ((units == 2 || units == 3) ? 30 : 10);
    const int32_t baro = Clamp(G_AirData.nBaroSetting + step, kBaroSettingMin, kBaroSettingMax);
    G_AirData.nBaroSetting = baro;
    StoreClockRegI16(23, baro);
    SendRemoteUserEvent(2, static_cast<uint32_t>(baro), 0);
    G_AirData.nBaroAltOffset = BaroAltOffset(baro);
}

static void AdjustHdg(int32_t delta) {
    NavSrcHeader& h = G_NavSrc.hdr;
    // The double modulo keeps the bug in 0..359 for negative sums too: 355 + 15 wraps to 10, and 2
    // - 5 gives -3 and then 357.
    h.nHdgBug = static_cast<int16_t>(((h.nHdgBug + SpeedStep(delta, 15, 5, 1)) % 360 + 360) % 360);
    StoreClockRegI16(31, h.nHdgBug);
    SendRemoteUserEvent(9, static_cast<uint32_t>(h.nHdgBug), 0);
    ApUpdateNav();
}

static void AdjustAlt(int32_t delta) {
    NavSrcHeader& h = G_NavSrc.hdr;
    int32_t bug = h.nAltBug + InternalStep(kInstAltitude, SpeedStep(delta, 500, 200, 100));
    // Rounds to the nearest hundred after the step, so a bug off the grid lands on it: 4530 + 100
    // gives 4630, which is stored as 4600.
    bug = RoundHalfAway(static_cast<float>(bug) * 0.01f) * 100;
    bug = Clamp(bug, kAltMin, kAltMax);
    h.nAltBug = static_cast<int16_t>(bug);
    StoreClockRegI16(33, bug);
    h.nBugChangeTime = ReadOsTimer();
    ApSyncAltTarget();
    SendRemoteUserEvent(10, static_cast<uint32_t>(bug), 0);
    ApUpdateNav();
}

static void AdjustMinAlt(int32_t delta) {
    NavSrcHeader& h = G_NavSrc.hdr;
    // The grid follows the turning speed, matching the step sizes: 200 fast, 50 medium, 10 slow.
    const int32_t grid = delta % 19 == 0 ? 200 : delta % 9 == 0 ? 50 : 10;
    int32_t bug = h.nMinAltBug;
    // Truncating first keeps steps on the grid. Where display and internal units match, 1234
    // turned slowly becomes 1230 and then 1240.
    if (bug % grid != 0) bug = bug / grid * grid;   // toward zero onto the grid
    bug = Clamp(bug + InternalStep(kInstAltitude, SpeedStep(delta, 200, 50, 10)), kAltMin, kAltMax);
    h.nMinAltBug = static_cast<int16_t>(bug);
    StoreClockRegI16(49, bug);
    h.nBugChangeTime = ReadOsTimer();
    SendRemoteUserEvent(23, static_cast<uint32_t>(bug), 0);
    ApUpdateNav();
}

static void AdjustSpd(int32_t delta) {
    NavSrcHeader& h = G_NavSrc.hdr;
    const int32_t bug = Clamp(h.nSpeedBug + InternalStep(kInstAirspeed, SpeedStep(delta, 10, 5, 1)), 0, 500);
    h.nSpeedBug = static_cast<int16_t>(bug);
    StoreClockRegI16(38, bug);
    SendRemoteUserEvent(12, static_cast<uint32_t>(bug), 0);
}

static void AdjustVspd(int32_t delta) {
    // Each detent moves the limit 100 at any speed, within 100..1500, and the autopilot takes it
    // at once.
    const int32_t limit = Clamp(NvGetU16(kNvVspdLimit) + (delta % 2) * 100, 100, 1500);
    NvSetU16(kNvVspdLimit, static_cast<uint16_t>(limit));
    ApTakeVsLimit(limit);
    SendRemoteUserEvent(22, static_cast<uint32_t>(limit), 0);
}

static void AdjustZoom(int32_t delta) {
    if (!MapPaneShown()) return;
    // Ignored unless a map pane is laid out. Otherwise zoom moves one level per detent within
    // 0..12.
    G_MapZoom = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_MapZoom) + delta % 2, 0, 12));
    // Zoom takes the low four bits of clock register 13; the upper four are kept.
    StoreClockReg(13, static_cast<uint8_t>((G_ClockMem[13] & 0xF0) | G_MapZoom));
    G_MapPane.nRedraw = 1;
}

static void AdjustFuel(int32_t delta) {
    int32_t pending = static_cast<int32_t>(NvGetU32(kNvFuelAdjust));
    // Under fuel units 1 each detent is worth 5, and a value left off the 5 grid is rounded onto
    // it. In other units the full accelerated delta is added.
    if (InstDisplayUnits(kInstFuelFlow) == 1) {
        pending += delta * 5;
        if (pending % 5 != 0) pending = RoundTo5(static_cast<float>(pending));
    } else {
        pending += delta;
    }
    NvSetU32(kNvFuelAdjust, static_cast<uint32_t>(pending));
    G_RedrawReq = 1;
}

static void AdjustClock(int32_t delta) {
    const int32_t step = delta % 2;
    // G_ClockEdit picks the field. Each field moves one per detent except the year, which takes
    // the full delta, so a fast turn moves it 19.
    switch (G_ClockEdit) {
    case 0: G_EditHour = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_EditHour) + step, 0, 23)); break;
    case 1: G_EditMinute = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_EditMinute) + step, 0, 59)); break;
    case 2: G_DateTime.nMonth = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_DateTime.nMonth) + step, 1, 12)); break;
    case 3: G_DateTime.nDay = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_DateTime.nDay) + step, 1, 31)); break;
    case 4: G_DateTime.nYear = static_cast<uint32_t>(Clamp(static_cast<int32_t>(G_DateTime.nYear) + delta, 2000, 3000)); break;
    case 5: G_UtcOffset = static_cast<int8_t>(Clamp(G_UtcOffset + step, kUtcOffsetMin, kUtcOffsetMax)); break;
    default: break;
    }
}

// Pitch, heading and roll adjustments: the full delta, held within +-limit.
static void AdjustTrim(uint32_t offset, int32_t reg, int32_t limit, uint32_t event, int32_t delta) {
    // The NVRAM word holds the signed value's bit pattern, so it is read back as int32 before the
    // clamp.
    const int32_t v = Clamp(static_cast<int32_t>(NvGetU32(offset)) + delta, -limit, limit);
    NvSetU32(offset, static_cast<uint32_t>(v));
    StoreClockRegI16(reg, v);
    SendRemoteUserEvent(event, static_cast<uint32_t>(v), 0);
    G_RedrawReq = 1;
}

// Autopilot speeds are u8 knots within the airspeed limits: not below
// 1.25 x VS1, the minimum not above VNO, the maximum not above VNE; a limit
// the configuration does not give (0) leaves the u8 range.
static void AdjustApSpeed(uint32_t offset, int32_t delta) {
    const AirspeedCfg& a = G_AirspeedCfg;
    // The floor is 1.25 x VS1 rounded half away from zero: a VS1 of 50 gives 62.5, so 63.
    const int32_t floor = Clamp(RoundHalfAway(static_cast<float>(a.nVs1) * 1.25f), 0, 255);
    const int32_t limit = offset == kNvApMinSpd ? a.nVno : a.nVne;
    // The ceiling is raised to the floor if lower, so the range is never empty. The delta is added
    // in full.
    const int32_t ceiling = limit > 0 ? Clamp(limit, floor, 255) : 255;
    G_NVRam[offset] = static_cast<uint8_t>(Clamp(G_NVRam[offset] + delta, floor, ceiling));
    G_RedrawReq = 1;
    SendRemoteUserEvent(24, G_NVRam[kNvApMinSpd], G_NVRam[kNvApMaxSpd]);
}

static void SendGainBlock(uint32_t event, uint32_t block) {
    // Each gain block is four u16 words, 8 bytes apart per block.
    const uint32_t at = kNvApGains + block * 8;
    G_RemoteUserDat.nCode = event;
    const uint32_t order[4] = {1, 2, 3, 0};
    // The arguments go out as words 1, 2, 3 and then 0 of the block.
    for (int i = 0; i < 4; ++i) G_RemoteUserDat.nArg[i] = NvGetU16(at + order[i] * 2);
    NET_SendUdpType(9);
}

static void AdjustGain(uint32_t block, uint32_t word, uint32_t limit, const char* name, uint32_t event,
                       int32_t delta) {
    const uint32_t at = kNvApGains + block * 8 + word * 2;
    // Each detent moves the gain 10 within 0..limit, at any turning speed.
    const uint32_t g = KnobStepClamp(NvGetU16(at), (delta % 2) * 10, limit, 0);
    NvSetU16(at, static_cast<uint16_t>(g));
    ApTakeGains();
    // Logged in thousandths: a gain of 1250 prints as 1.25.
    DebugPrintf("USER: Adjust %s: %d.%02d\n", name, static_cast<int>(static_cast<float>(g) * 0.001f),
                RoundHalfAway(static_cast<float>(g) * 0.1f) % 100);
    SendGainBlock(event, block);
}

// A tenth of the window's height a step; the chart page is loaded again with
// the offset, which its window then holds within the page.
static void PanChart(int32_t delta) {
    constexpr int32_t kPanMax = 2 * kChartWindowHeight;
    // Panning needs a loaded chart in chart view; otherwise the view flag is cleared and nothing
    // moves.
    const bool shown = G_Chart.bLoaded && (G_WptDb.nPageFlags & kWptChartView);
    if (!shown) {
        G_WptDb.nPageFlags &= ~kWptChartView;
        return;
    }
    const int32_t step = (delta % 2) * RoundHalfAway(kChartWindowHeight * 0.1f);
    G_Chart.nScrollY = Clamp(G_Chart.nScrollY + step, 0, kPanMax);
    // If the page cannot be loaded again, chart view closes and knob 0 loses its function.
    if (!ChartLoad(G_Chart.nPage)) {
        G_WptDb.nPageFlags &= ~kWptChartView;
        SetKnobFunc(&G_Knob0, kKnobNone);
    }
}

static void AdjustListBit(uint32_t offset, int32_t delta) {
    // List rows show items from 1 up, so cursor row 0 is bit 1. The & 31 keeps the shift inside
    // the word. A delta of 0 or less disables the item; above 0 enables it.
    const uint32_t bit = 1u << ((G_ListCursor + 1) & 31);
    const uint32_t v = NvGetU32(offset);
    NvSetU32(offset, delta <= 0 ? (v & ~bit) : (v | bit));
}

static void AdjustFunction(KnobRecord& k, int32_t delta) {
    switch (k.nFunction) {
    case kKnobDim: AdjustDim(delta); break;
    case kKnobBaro: AdjustBaro(delta); break;
    case kKnobCrs:
        AdjustNavCourse(SpeedStep(delta, 15, 5, 1), 0);
        FollowCourse();
        break;
    case kKnobHdg: AdjustHdg(delta); break;
    case kKnobAlt: AdjustAlt(delta); break;
    case kKnobMinAlt: AdjustMinAlt(delta); break;
    case kKnobSpd: AdjustSpd(delta); break;
    case kKnobVspd: AdjustVspd(delta); break;
    case kKnobZoom: AdjustZoom(delta); break;
    case kKnobFuel: AdjustFuel(delta); break;
    // The timer gets ±9 for the fastest delta.
    case kKnobTimer: TimerAdjust(delta == 19 ? 9 : delta == -19 ? -9 : delta); break;
    case kKnobClock: AdjustClock(delta); break;
    case kKnobPadj: AdjustTrim(kNvPitchAdj, 19, 300, 5, delta); break;
    case kKnobHadj: AdjustTrim(kNvHeadingAdj, 21, 300, 6, delta); break;
    case kKnobRadj: AdjustTrim(kNvRollAdj, 29, 50, 8, delta); break;
    case kKnobMin: AdjustApSpeed(kNvApMinSpd, delta); break;
    case kKnobMax: AdjustApSpeed(kNvApMaxSpd, delta); break;
    case kKnobRollAlt:
        // The same function adjusts different gains depending on the menu state. Block and word
        // pick the NVRAM word, each with its own limit and event.
        if (G_MenuState == 4522) AdjustGain(0, 1, 2000, "ROLLGAIN", 26, delta);
        else if (G_MenuState == 4523) AdjustGain(1, 1, 12000, "ALTGAIN", 27, delta);
        break;
    case kKnobLocGs:
        if (G_MenuState == 4522) AdjustGain(0, 3, 1000, "LOCGAIN", 26, delta);
        else if (G_MenuState == 4523) AdjustGain(3, 3, 10000, "GSGAIN", 29, delta);
        break;
    case kKnobFdGain:
        if (G_MenuState == 4523) AdjustGain(4, 3, 5000, "FDGAIN", 30, delta);
        break;
    case kKnobNrst: NearestSelectStep(delta); break;
    case kKnobDirect: WptFindKnob(delta); break;
    case kKnobInfo: WptInfoKnob(delta); break;
    case kKnobPageLst: AdjustListBit(kNvScreenEnable, delta); break;
    case kKnobKnobLst: AdjustListBit(G_KnobListSide == 1 ? kNvKnobListRight : kNvKnobListLeft, delta); break;
    case kKnobPanVer: PanChart(delta); break;
    default: break;   // DATE, IMAX and PAN LAT do nothing here
    }
}

void KnobAdjust(int32_t knob) {
    KnobRecord& k = KnobOf(knob);
    // With TURN SEL and a selection open, turning steps through functions instead. A step less
    // than 100 ms after the last one is dropped.
    if (k.bSelecting && G_KnobPushSel == 1) {
        const uint64_t now = ReadTicks64();
        if (TicksElapsed64(now, k.nSelectTime, kKnobSelectGuard)) {
            k.nSelectTime = now;
            NextKnobFunc(knob);
        }
    } else {
        AdjustFunction(k, k.nDelta);
    }
    // Empties the mailbox so the same delta is never applied twice, including turns dropped by the
    // guard.
    k.nDelta = 0;
}
