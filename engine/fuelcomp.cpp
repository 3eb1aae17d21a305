/*
 * Keeps the fuel computer's totals, endurance and outputs. CalcFuelComputer takes the used and
 * remaining totals either from the other display's reading or through FoldFuelTotals. It then
 * derives endurance, stores it with an HH:MM text in the NVRAM image and rebuilds the serial fuel
 * data message. The fill and adjust entries fold pending fuel, set new totals and then run that
 * same path. A navigation snapshot from the active source feeds the box's economy and waypoint
 * modes until it ages out, and SetInstColor holds the limit-based colour rule for engine readings.
 */
#include "engine/fuelcomp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/boot.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "core/util.h"
#include "engine/instrument.h"
#include "engine/layout.h"
#include "engine/pulse.h"
#include "nav/navsrc.h"
#include "setup/setup.h"
#include "storage/nvram.h"
#include "ui/knob.h"
#include "ui/style.h"

// Cleared and refilled by BuildFuelDataMsg; only the first 13 bytes (kFuelDataMsgBytes) carry the
// message, and the rest stay zero.
uint8_t     FuelDataMsg[32] = {};
// Rewritten as a whole by SnapshotFuelState; SnapshotFresh clears its valid flag once it has aged
// out.
FuelNavSnap G_FuelNavSnap = {};

namespace {
constexpr int32_t kMaxEndurance = 359999;   // 99:59:59
}

// Rounds half away from zero by truncating v ± 0.5: 2.5 gives 3 and -2.5 gives -3. NaN or infinity
// gives 0, and values past the int32 range saturate.
static int32_t RoundHalfAway(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

int32_t FuelEndurance(double remaining, int32_t flow) {
    // Zero flow has no endurance, so the caller gets 0 rather than a division by zero.
    if (flow == 0) return 0;
    // The quotient in single precision, the product in double.
    const double s = static_cast<double>(static_cast<float>(remaining) / static_cast<float>(flow)) * 3600.0 + 0.5;
    // The +0.5 followed by truncation rounds to the nearest second: 250 tenths remaining at 100
    // tenths per hour is 2.5 h, 9000 s. Negative, zero or non-finite results give 0.
    if (!std::isfinite(s) || s <= 0) return 0;
    return s >= kMaxEndurance ? kMaxEndurance : static_cast<int32_t>(s);
}

void CalcFuelComputer() {
    // With NET 2 the totals are taken from the fuel computer reading (nValue used, nValue2
    // remaining) and only stored; otherwise FoldFuelTotals brings them up to date locally.
    if (G_NetStreamCfg[kStreamEngine].NET == 2) {
        // Totals from the other display are kept only as far as the image's file can hold them.
        // Copied out first: the packed record's fields may not be bound to references.
        const int32_t used = G_InstReading[kInstFuelComp].nValue, remaining = G_InstReading[kInstFuelComp].nValue2;
        NvSetF64(kNvGalsUsed, std::clamp(used, -kFuelTotalTenthsMax, kFuelTotalTenthsMax));
        NvSetF64(kNvGalsRem, std::clamp(remaining, -kFuelTotalTenthsMax, kFuelTotalTenthsMax));
    } else {
        FoldFuelTotals();
    }
    // The flow reading and the remaining total are both in tenths, so their quotient is in hours.
    const int32_t endurance = FuelEndurance(FuelRemaining(), G_InstReading[kInstFuelFlow].nValue);
    // The seconds go to offset 164 of the NVRAM image, and the text follows at 172.
    NvSetU32(164, static_cast<uint32_t>(endurance));
    char text[16] = {};   // all 16 bytes are stored: no stack garbage in the image
    // Hours, then minutes: 9000 s gives "02:30". Endurance is at most 359999, so hours stay within
    // 99 and the % 3600 leaves them unchanged.
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>((endurance / 3600) % 3600),
                  static_cast<int>((endurance / 60) % 60));
    // All 16 bytes land at offset 172, where FuelComputerBox reads back the first five characters
    // for HRS REM.
    for (uint32_t i = 0; i < sizeof text; ++i) G_NVRam[172 + i] = static_cast<uint8_t>(text[i]);
    // Rebuilt on every pass, so the serial message follows the current remaining and flow
    // readings.
    BuildFuelDataMsg();
}

// Formats tenths as whole.tenth into a 16-byte buffer: 123 gives "12.3" and -15 gives "-1.5".
// Values from -9 to -1 take the first branch, because v / 10 is 0 there and would drop the sign:
// -5 gives "-0.5".
static void Tenths(char* out, int32_t v) {
    const int32_t frac = v % 10 < 0 ? -(v % 10) : v % 10;
    if (v < 0 && v > -10) std::snprintf(out, 16, "-0.%d", static_cast<int>(frac));
    else std::snprintf(out, 16, "%d.%d", static_cast<int>(v / 10), static_cast<int>(frac));
}

// Every pilot entry ends here. NVRAM keeps the exact doubles and the reading gets them rounded;
// the log shows both in display units. The other display is then sent event 4 with used and
// remaining, endurance and the message are recomputed, and the image is written.
static void SetFuelTotals(const char* what, double used, double remaining) {
    NvSetF64(kNvGalsUsed, used);
    NvSetF64(kNvGalsRem, remaining);
    InstReading& r = G_InstReading[kInstFuelComp];
    r.nValue = RoundHalfAway(used);
    r.nValue2 = RoundHalfAway(remaining);
    char remText[16], usedText[16];
    Tenths(remText, ToDisplayUnits(kInstFuelFlow, r.nValue2));
    Tenths(usedText, ToDisplayUnits(kInstFuelFlow, r.nValue));
    DebugPrintf("FUEL COMP: %s (%s) Rem:%s Used:%s\n", what,
                G_InstCfg[kInstFuelFlow].nUnits == 1 ? "LTR USED" : "GAL USED", remText, usedText);
    SendRemoteUserEvent(4, static_cast<uint32_t>(r.nValue), static_cast<uint32_t>(r.nValue2));
    CalcFuelComputer();
    WriteNVRam(0);
}

void FuelCompFill(int32_t tanks) {
    FoldFuelTotals();   // fuel counted before the fill belongs to the old totals
    double full = 0.0;
    // Sums the MAX of at most the first four tanks. A count of 0 or less gives a full of 0, so
    // remaining becomes 0.
    for (int32_t t = 0; t < tanks && t < 4; ++t) full += G_InstCfg[kInstTank1 + t].nMax;
    // Used restarts at 0; any count other than 2 is logged as Fill All.
    SetFuelTotals(tanks == 2 ? "Fill Mains" : "Fill All", 0.0, full);
}

void FuelCompAdjust() {
    FoldFuelTotals();
    int32_t amount = static_cast<int32_t>(NvGetU32(kNvFuelAdjust));
    // In litre units the stored amount is scaled by 0.264256 and rounded, so 100 becomes 26.
    if (G_InstCfg[kInstFuelFlow].nUnits == 1) amount = RoundHalfAway(amount * 0.264256);
    // The pending amount is cleared before it is applied, so a later adjust starts from 0.
    NvSetU32(kNvFuelAdjust, 0);
    // A positive amount moves fuel from used to remaining, and a negative one moves it the other
    // way.
    SetFuelTotals("Adjust", NvGetF64(kNvGalsUsed) - amount, NvGetF64(kNvGalsRem) + amount);
}

// Four digits, last first, and their check digit; the field holds 0..9999.
static void PutField(uint8_t* at, int32_t value) {
    // Out-of-range values are pinned: -3 sends 0000 and 12345 sends 9999.
    value = value < 0 ? 0 : (value > 9999 ? 9999 : value);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(value));
    int32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Units digit first: 1234 is stored as '4', '3', '2', '1'.
        at[i] = static_cast<uint8_t>(digits[3 - i]);
        sum += digits[3 - i] - '0';
    }
    // The check digit is the digit sum mod 10 as an ASCII digit: 1+2+3+4 = 10 gives '0'.
    at[4] = static_cast<uint8_t>('0' + sum % 10);
}

// Tenths of a gallon, or whole litres.
static int32_t MsgUnits(int32_t inst, int32_t value, bool litres) {
    const int32_t shown = ToDisplayUnits(inst, value);
    // Litre tenths become whole litres: 1234 (123.4 L) sends 123. Gallons stay in tenths.
    return litres ? RoundHalfAway(shown / 10.0) : shown;
}

void BuildFuelDataMsg() {
    // Clears all 32 bytes, so nothing past the 13-byte message is left over from before.
    std::memset(FuelDataMsg, 0, sizeof FuelDataMsg);
    const bool litres = G_InstCfg[kInstFuelFlow].nUnits == 1;
    // Frame: STX, then the unit letter, remaining fuel at bytes 2..6, flow at 7..11 and ETX at 12.
    FuelDataMsg[0] = 0x02;
    FuelDataMsg[1] = litres ? 'L' : 'G';
    PutField(&FuelDataMsg[2], MsgUnits(kInstFuelComp, G_InstReading[kInstFuelComp].nValue2, litres));
    PutField(&FuelDataMsg[7], MsgUnits(kInstFuelFlow, G_InstReading[kInstFuelFlow].nValue, litres));
    FuelDataMsg[12] = 0x03;
}

// ---- navigation snapshot ------------------------------------------------------------

static const NavSrcRec* SnapshotSource() {
    // The course slot is used only when it is the map slot; otherwise the map source slot is read.
    const uint32_t slot = G_NavSrc.hdr.nCrsSlot == kNavMapSlot ? kNavMapSlot : G_NavSrc.hdr.nMapSrcSlot;
    // A slot number outside the table gives no source, and SnapshotFuelState then leaves the
    // snapshot invalid.
    return slot < static_cast<uint32_t>(kNavSlots) ? &G_NavSrc.rec[slot] : nullptr;
}

// Ground speed resolved along the bearing to the waypoint; nothing once the
// two directions are 90 degrees or more apart.
static float AlongTrack(float groundSpeed, int32_t track, int32_t bearing) {
    // Normalised to 0..3599 tenths even when the difference is negative. Track 100 and bearing
    // 3550 give 150, 15 degrees, so 0.966 of the ground speed counts.
    const int32_t angle = ((track - bearing) % 3600 + 3600) % 3600;   // tenths of a degree
    // The whole band from 90 to 270 degrees, both ends included, counts as not closing on the
    // waypoint.
    if (angle >= 900 && angle <= 2700) return 0.0f;
    const double radians = angle / 10.0 * (3.14159265358979323846 / 180.0);
    return groundSpeed * std::cos(static_cast<float>(radians));
}

void SnapshotFuelState() {
    const NavSrcRec* src = SnapshotSource();
    FuelNavSnap& snap = G_FuelNavSnap;
    // Cleared before the checks, so a missing source or position leaves bValid 0 and every other
    // field zero.
    std::memset(&snap, 0, sizeof snap);
    if (!src || !NavHasPosition(*src)) return;
    snap.nTime = ReadTicks64();
    snap.bValid = 1;
    // The source gives speed and distance in tenths; the snapshot keeps them as knots and NM.
    snap.fGroundSpeed = static_cast<float>(src->nGroundSpeed) / 10.0f;
    snap.fDistance = static_cast<float>(src->nDistance) / 10.0f;
    snap.fAlongTrack = AlongTrack(snap.fGroundSpeed, src->nTrackMag, src->nBearing);
    // The name is copied as eight bytes, which need not end in a terminator; readers bound it with
    // %.8s.
    if ((src->nGpsFlagsA & kNavGpsWptValid) && src->szWaypoint[0] != 0)
        std::memcpy(snap.szWaypoint, src->szWaypoint, sizeof snap.szWaypoint);
    else
        std::memcpy(snap.szWaypoint, "---", 4);
}

// ---- the box --------------------------------------------------------------------------

namespace {
constexpr uint32_t kNoGpsColour = 14;
}


// Tenths of fuel, litres to the nearest half litre.
static void FuelTenths(char* out, double tenths, bool litres) {
    // Gallon tenths are rounded half away from zero; litre tenths go through RoundTo5 instead.
    Tenths(out, litres ? RoundTo5(static_cast<float>(tenths)) : RoundHalfAway(tenths));
}

static bool SnapshotFresh() {
    // A stale snapshot loses its flag here, so it stays stale until SnapshotFuelState runs again.
    if (G_FuelNavSnap.bValid && TicksElapsed64(ReadTicks64(), G_FuelNavSnap.nTime, kFuelSnapMaxAge))
        G_FuelNavSnap.bValid = 0;
    return G_FuelNavSnap.bValid != 0;
}

// Modes 3..6: economy and the fuel to and at the waypoint from the snapshot.
static void GpsValue(FuelBox* box, uint32_t mode, double remaining, int32_t flow, bool litres) {
    // Without a fresh snapshot, every GPS mode shows NOGPS instead of a value computed from old
    // data.
    if (!SnapshotFresh()) {
        std::snprintf(box->szValue, sizeof box->szValue, "NOGPS");
        box->nValueColour = kNoGpsColour;
        return;
    }
    const double gs = G_FuelNavSnap.fGroundSpeed;
    // Economy is distance per unit of fuel. Flow is in tenths per hour, so 120 kt at flow 80 gives
    // 120 / 8.0 = 15.0.
    const double economy = flow != 0 ? gs / (flow / 10.0) : 0.0;
    // Modes 3 and 4 show economy in tenths. Mode 4 first converts nautical miles to kilometres for
    // litres or to statute miles for gallons: 120 kt at flow 80 in gallons gives 172.6, shown as
    // "17.3".
    if (mode <= 4) {
        if (flow == 0) std::snprintf(box->szValue, sizeof box->szValue, "---");
        else if (mode == 3) Tenths(box->szValue, RoundHalfAway(economy * 10.0));
        else Tenths(box->szValue, RoundHalfAway(gs * (litres ? 1.852 : 1.1507795) / (flow / 10.0) * 10.0));
        return;
    }
    // Modes 5 and 6 add the waypoint line; %.8s stops at eight bytes even without a terminator.
    std::snprintf(box->szWaypoint, sizeof box->szWaypoint, "%.8s", G_FuelNavSnap.szWaypoint);
    // An economy that rounds to zero after scaling by 8388608, flow 0 among them, would make the
    // required fuel unbounded, so the value shows --- instead.
    if (RoundHalfAway(economy * 8388608.0) == 0) {
        std::snprintf(box->szValue, sizeof box->szValue, "---");
        return;
    }
    // Fuel to the waypoint in tenths: 30 NM at 15.0 per unit is 2.0, or 20 tenths. Mode 5
    // subtracts it from the remaining total, so 250 shows "23.0".
    const double required = G_FuelNavSnap.fDistance / economy * 10.0;
    FuelTenths(box->szValue, mode == 5 ? remaining - required : required, litres);
}

static uint32_t LabelColour() {
    const InstCfg& c = G_InstCfg[kInstFuelComp];
    // The allowance starts at the computer's SHIFT_ADJ, the settings screen's cross-check limit.
    // It grows by a third of MAX for each enabled tank whose nValue2 is 1, and the 64-bit sums
    // keep large tank totals from overflowing.
    int64_t tanks = 0, allow = c.nShiftAdj;
    bool any = false;
    for (int32_t t = kInstTank1; t <= kInstTank4; ++t) {
        if (G_InstCfg[t].nEnable == 0) continue;
        any = true;
        tanks += G_InstReading[t].nValue;
        if (G_InstReading[t].nValue2 == 1) allow += G_InstCfg[t].nMax / 3;
    }
    const int64_t diff = tanks - G_InstReading[kInstFuelComp].nValue2;
    // Yellow when the tank sum and the computer's remaining differ by more than the allowance
    // either way: tanks 380, computer 300 and allowance 50 give 80, so yellow. With no tank
    // enabled the label stays white.
    return any && (diff > allow || -diff > allow) ? kColourYellow : kColourWhite;
}

bool FuelComputerBox(FuelBox* box) {
    *box = {};
    const InstCfg& c = G_InstCfg[kInstFuelComp];
    if (c.nEnable == 0) return false;
    const InstReading& r = G_InstReading[kInstFuelComp];
    const bool litres = c.nUnits == 1;
    const int32_t used = ToDisplayUnits(kInstFuelComp, r.nValue), rem = ToDisplayUnits(kInstFuelComp, r.nValue2);
    const int32_t flow = ToDisplayUnits(kInstFuelFlow, G_InstReading[kInstFuelFlow].nValue);
    box->nValueColour = kColourWhite;
    // The comparisons here are strict, so remaining equal to RED_LOW is not red; ColourOf's v <=
    // RED_LOW would make it red.
    if (rem < ToDisplayUnits(kInstFuelComp, c.nRedLow)) box->nValueColour = kColourRed;
    else if (rem < ToDisplayUnits(kInstFuelComp, c.nYellowLow)) box->nValueColour = kColourYellow;
    box->nLabelColour = LabelColour();
    // The mode comes from NVRAM; mode 1 and any value above 6 fall to the remaining-fuel default.
    const uint32_t mode = NvGetU32(kNvFuelCompMode);
    switch (mode) {
    case 0:
        box->pLabel = litres ? "LTR USED" : "GAL USED";
        FuelTenths(box->szValue, used, litres);
        break;
    case 2:
        box->pLabel = "HRS REM";
        // Shows --- while the used total is 0; otherwise shows the HH:MM text CalcFuelComputer
        // stored at offset 172.
        if (r.nValue == 0) std::snprintf(box->szValue, sizeof box->szValue, "---");
        else std::snprintf(box->szValue, sizeof box->szValue, "%.5s", reinterpret_cast<const char*>(&G_NVRam[172]));
        break;
    case 3: box->pLabel = litres ? "NM/LTR" : "NM/GAL"; break;
    case 4: box->pLabel = litres ? "KM/LTR" : "SM/GAL"; break;
    case 5: box->pLabel = litres ? "LREM AT" : "GREM AT"; break;
    case 6: box->pLabel = litres ? "LREQ TO" : "GREQ TO"; break;
    default:
        box->pLabel = litres ? "LTR REM" : "GAL REM";
        FuelTenths(box->szValue, rem, litres);
        break;
    }
    // Modes 3..6 only set their label in the switch. The value, and for 5 and 6 the waypoint,
    // comes from the snapshot, with remaining fuel passed in display units.
    if (mode >= 3 && mode <= 6) GpsValue(box, mode, rem, flow, litres);
    return true;
}

void DrawFuelComputer() {
    FuelBox box;
    if (!FuelComputerBox(&box)) return;
    // Any layout other than 0 uses the large fonts and a 26-pixel line step; layout 0 steps 15.
    const bool large = G_EngLayoutIdx != 0;
    // Words 0 and 1 of the fuel computer's gauge record give the box's x and y.
    const int32_t x = GaugeWord(kInstFuelComp, 0), y = GaugeWord(kInstFuelComp, 1);
    const int32_t line = large ? 26 : 15;
    DrawTextF(box.nLabelColour, large ? 11 : 4, 15, x, y, "%s", box.pLabel);
    int32_t valueY = y + line;
    // With a waypoint shown, the value moves down a second line.
    if (box.szWaypoint[0] != 0) {
        DrawTextF(box.nValueColour, large ? 8 : 3, 15, x, y + line, "%s", box.szWaypoint);
        valueY = y + 2 * line;
    }
    DrawTextF(box.nValueColour, large ? 10 : 7, 15, x, valueY, "%s", box.szValue);
}

// ---- colour rule ------------------------------------------------------------------

static uint32_t ColourOf(int32_t inst, int32_t v) {
    const InstCfg& c = G_InstCfg[inst];
    // Fuel readings alarm only on the low side: with RED_LOW 50 and YELLOW_LOW 100, 50 is red, 75
    // and 100 are yellow and 101 is green.
    if (inst == kInstFuelComp || (inst >= kInstTank1 && inst <= kInstTank4)) {
        if (v <= c.nRedLow) return kColourRed;
        if (v > c.nYellowLow) return kColourGreen;
        return kColourYellow;
    }
    // For RPM, 0 is white and values at or above the high limits are red or yellow. The band from
    // RED_LOW to YELLOW_LOW, both ends included, is yellow, and anything else is white.
    if (inst == kInstRpm) {
        if (v == 0) return kColourWhite;
        if (v >= c.nRedHigh) return kColourRed;
        if (v >= c.nYellowHigh) return kColourYellow;
        if (v > c.nYellowLow || v < c.nRedLow) return kColourWhite;   // outside the mid band
        return kColourYellow;
    }
    // Other gauges check the high limits first. At or below RED_LOW the reading is red, unless
    // RED_LOW equals MIN, in which case it stays green.
    if (v >= c.nRedHigh) return kColourRed;
    if (v >= c.nYellowHigh) return kColourYellow;
    if (v > c.nYellowLow) return kColourGreen;
    if (v > c.nRedLow) return kColourYellow;
    return c.nRedLow == c.nMin ? kColourGreen : kColourRed;
}

uint32_t SetInstColor(int32_t inst) {
    // An out-of-range instrument gets white without any reading being touched.
    if (inst < 0 || inst >= kInstruments) return kColourWhite;
    InstReading& r = G_InstReading[inst];
    const uint32_t colour = ColourOf(inst, r.nValue);
    // Stored in the reading, and its first reserved byte is cleared along with it.
    r.nColour = colour;
    r.reserved[0] = 0;
    return colour;
}
