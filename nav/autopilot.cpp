// Autopilot steering: the inputs, the two mode machines, the controller steps
// and the settings block of the image.
#include "nav/autopilot.h"

#include <cmath>
#include <cstdlib>

#include "core/audio.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "core/util.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/efisdata.h"
#include "nav/arinc.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "storage/nvram.h"
#include "ui/pages.h"
#include "ui/popup.h"
#include "ui/statusbar.h"

// Zero-initialised, so before the first settings load every mode, flag and stamp is 0; G_ApLateral
// and G_ApVertical are references into this one record, not copies.
Autopilot G_Autopilot = {};
ApLateral& G_ApLateral = G_Autopilot.lat;
ApVertical& G_ApVertical = G_Autopilot.vert;

// Indexed by mode value through ModeName, which returns "?" for anything from 7 up.
const char ApModeNames[7][16] = {"OFFLINE", "HDGBUG", "HNAV", "HARM", "ALTBUG", "VNAV", "VARM"};

// round(10 x atan(V x 3 deg/s / g)) tenths of a degree, V in knots (1852/3600 m/s).
const uint16_t ApBankLimitTable[251] = {
    0, 2, 3, 5, 6, 8, 9, 11, 13, 14, 16, 17, 19, 20, 22, 24, 25, 27, 28, 30, 31, 33,
    35, 36, 38, 39, 41, 42, 44, 46, 47, 49, 50, 52, 53, 55, 56, 58, 60, 61, 63, 64, 66, 67,
    69, 70, 72, 74, 75, 77, 78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 94, 95, 97, 98, 100, 101,
    103, 104, 106, 107, 109, 110, 112, 113, 115, 116, 118, 119, 121, 122, 124, 125, 127, 128, 130, 131, 133, 134,
    136, 137, 139, 140, 142, 143, 145, 146, 148, 149, 151, 152, 154, 155, 156, 158, 159, 161, 162, 164, 165, 167,
    168, 170, 171, 172, 174, 175, 177, 178, 180, 181, 182, 184, 185, 187, 188, 189, 191, 192, 194, 195, 196, 198,
    199, 201, 202, 203, 205, 206, 208, 209, 210, 212, 213, 214, 216, 217, 218, 220, 221, 223, 224, 225, 227, 228,
    229, 231, 232, 233, 235, 236, 237, 238, 240, 241, 242, 244, 245, 246, 248, 249, 250, 252, 253, 254, 255, 257,
    258, 259, 260, 262, 263, 264, 266, 267, 268, 269, 271, 272, 273, 274, 276, 277, 278, 279, 280, 282, 283, 284,
    285, 287, 288, 289, 290, 291, 293, 294, 295, 296, 297, 299, 300, 301, 302, 303, 304, 306, 307, 308, 309, 310,
    311, 313, 314, 315, 316, 317, 318, 319, 320, 322, 323, 324, 325, 326, 327, 328, 329, 331, 332, 333, 334, 335,
    336, 337, 338, 339, 340, 341, 343, 344, 345};

// Settings block of the image (bytes 772..818).
constexpr uint32_t kNvApClimbRate = kNvApGains - 2;             // u16 ft/min
// Each gain group starts at kNvApGains in 8-byte steps, and these use its words at +2, +4 and +6;
// the lateral group is +0, the altitude-hold group +8, and the slew step sits at kNvApGains + 38.
constexpr uint32_t kNvApLatKp     = kNvApGains + 2;             // u16 each
constexpr uint32_t kNvApLatKi     = kNvApGains + 4;
constexpr uint32_t kNvApLatKd     = kNvApGains + 6;
constexpr uint32_t kNvApVertKp    = kNvApGains + 8 + 2;         // the altitude-hold group
constexpr uint32_t kNvApVertKi    = kNvApGains + 8 + 4;
constexpr uint32_t kNvApVertKd    = kNvApGains + 8 + 6;
constexpr uint32_t kNvApSlewStep  = kNvApGains + 8 * 4 + 6;     // the pitch group's last word

namespace {

// Tenths of a degree of intercept per unit of deviation; deviations are clamped to ±100, so 20
// gives 90 (9°), and full scale gives 450, which the mode update cuts to 300.
constexpr float kInterceptGain = 4.5f;
// Keeps the knots index of ApBankLimitTable inside 80..250, within its 251 entries.
constexpr int32_t kBankSpeedMin = 80, kBankSpeedMax = 250;

// 32-bit OS timer, compared only through TicksElapsed for the tick cadence, the rate step and the
// PID stamps.
uint32_t Now() { return ReadOsTimer(); }
// Board ticks, for the start window and the holds: they are looked at only
// while the autopilot is fed (AHRS messages, course-slot changes), which may
// stop for longer than the OS timer's wrap.
uint64_t Ticks() { return ReadTicks64(); }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Ring-buffer mean: the slots fill from 0 before the first wrap, so the first nCount slots are
// always the filled ones. Integer division truncates toward zero: 10, 20, 25 give 18.
void AvgAdd(ApAverage& a, int32_t v) {
    a.nSample[a.nNext] = v;
    a.nNext = (a.nNext + 1) % kApAvgWindow;
    if (a.nCount < kApAvgWindow) ++a.nCount;
    int64_t sum = 0;
    for (int32_t i = 0; i < a.nCount; ++i) sum += a.nSample[i];
    a.nValue = static_cast<int32_t>(sum / a.nCount);
}

// "2 s since start", latched once passed.
bool LatStarted() {
    // nStartStamp is set by LoadApSettings; until the window passes, nReqMode keeps its old value
    // and no mode is written back to NVRAM.
    if (!G_Autopilot.bStarted && TicksElapsed64(Ticks(), G_ApLateral.nStartStamp, kApStartTicks)) G_Autopilot.bStarted = 1;
    return G_Autopilot.bStarted != 0;
}

bool VertStarted() {
    if (!G_Autopilot.bVertStarted && TicksElapsed64(Ticks(), G_ApVertical.nStartStamp, kApStartTicks))
        G_Autopilot.bVertStarted = 1;
    return G_Autopilot.bVertStarted != 0;
}

// Within the 5 s after a capture or hold stamp; a stamp is used once and
// cleared when it runs out, so an old one cannot look recent after a wrap.
bool WithinHold(uint8_t& hold, uint64_t& stamp) {
    // The stamp is measured from the last call that set it, so each ApSetLateralMode(kApHnav) or
    // ApSetVerticalMode(kApVnav) restarts the 5 s.
    if (!hold) return false;
    if (!TicksElapsed64(Ticks(), stamp, kApHoldTicks)) return true;
    hold = 0;
    stamp = 0;
    return false;
}

// An out-of-range slot reads the kNavNoneSlot record instead of indexing past the array; HaveSlot
// separately tells whether a real slot is chosen.
const NavSrcRec& Slot() { return G_NavSrc.rec[G_ApLateral.nSlot < kNavSlots ? G_ApLateral.nSlot : kNavNoneSlot]; }
bool HaveSlot() { return G_ApLateral.nSlot <= kNavMapSlot; }
bool Bit(uint8_t flags, uint8_t bit) { return (flags & bit) != 0; }

// The lateral and vertical GPS tests also require the fix bit, and the glide test requires the
// radio-valid bit, so a stale flag on an invalid source is ignored.
bool GpsFix(const NavSrcRec& r) { return Bit(r.nGpsFlagsA, kNavGpsValid); }
bool GpsVertical(const NavSrcRec& r) { return GpsFix(r) && Bit(r.nGpsFlagsA, kNavGpsVertical); }
bool GpsLateral(const NavSrcRec& r) { return GpsFix(r) && Bit(r.nGpsFlagsA, kNavGpsDtkValid); }
bool NavData(const NavSrcRec& r) { return Bit(r.nRadioFlagsA, kNavRadioValid); }
bool NavValid(const NavSrcRec& r) { return Bit(r.nRadioFlagsB, kNavRadioCdiValid); }
bool NavGlide(const NavSrcRec& r) { return NavData(r) && Bit(r.nRadioFlagsA, kNavRadioGsValid); }
bool NavLoc(const NavSrcRec& r) { return Bit(r.nRadioFlagsA, kNavRadioLoc); }

// The stored modes double as the requested modes; each store also asks for a redraw so the
// annunciator follows.
uint8_t StoredLat() { return G_NVRam[kNvNavMode]; }
uint8_t StoredVert() { return G_NVRam[kNvApVertMode]; }
void StoreLat(uint8_t m) {
    G_NVRam[kNvNavMode] = m;
    G_RedrawReq = 1;
}
void StoreVert(uint8_t m) {
    G_NVRam[kNvApVertMode] = m;
    G_RedrawReq = 1;
}

// ApModeNames holds 7 entries, so only 0..6 index it.
const char* ModeName(uint32_t m) { return m < 7 ? ApModeNames[m] : "?"; }

// A source whose guidance comes and goes flips the modes at its own pace (the
// vertical capture and its loss every few seconds): each switch's line, by
// axis, mode before and mode asked for, once an episode.
enum ApAxis { kApAxisLateral, kApAxisVertical };
// Modes 7 and above share row and column 7.
LogEpisode s_switchEpisodes[2][8][8];

void LogModeSwitch(ApAxis axis, uint8_t from, uint8_t to) {
    // Logs the mode asked for, which can differ from the mode reached (HARM may settle in HDGBUG
    // or OFFLINE).
    LogEpisode& e = s_switchEpisodes[axis][from < 7 ? from : 7][to < 7 ? to : 7];
    EpisodePrintf(e, "INFO: AP %s Mode switch from %s to %s @%s\n", axis == kApAxisLateral ? "Lateral" : "Vertical",
                  ModeName(from), ModeName(to), FormatTime(4));
}

// The GPS vertical deviation and its full scale: an ARINC-fed slot carries
// label 117 (feet), the others the vertical sentence's two bytes.
int32_t GpsVertDev(const NavSrcRec& r, int32_t* scale) {
    // An ARINC-fed slot reports in feet with a fixed 100 ft full scale.
    if (NavSlotIsArinc(r)) {
        *scale = 100;
        return ArincBnr(NavGetU32(r.abVertGuide), 11);   // 1 ft
    }
    *scale = static_cast<int8_t>(r.abVertGuide[1]);
    // A zero or negative scale byte would divide by zero or flip the sign in ApUpdateNav, so it
    // falls back to 100. Example: bytes -25 and 50 give 50 % there.
    if (*scale <= 0) *scale = 100;
    return static_cast<int8_t>(r.abVertGuide[0]);
}

// OFFLINE's lateral state (mode left to the caller).
void LatOff() {
    // Heading and course both follow the current heading, so any heading error computed from them
    // is 0.
    ApLateral& l = G_ApLateral;
    l.bRollSteer = 0;
    l.nTrackUsed = l.nTargetCrs = l.nCurHeading;
    l.nIntercept = 0;
    l.bCaptureHold = 0;
    l.bEngaged = 0;
}

// HNAV on a GPS slot.
void LatHnavGps(const NavSrcRec& r) {
    // Four cases: no fix, roll steering, a valid desired track, or a fix without guidance.
    ApLateral& l = G_ApLateral;
    // Without a fix nCurTrack already equals nCurHeading (ApUpdateNav), so this flies straight; it
    // stays engaged only within 5 s of the last capture.
    if (!GpsFix(r)) {
        l.bRollSteer = 0;
        l.nTrackUsed = l.nTargetCrs = l.nCurTrack;
        l.nIntercept = 0;
        if (!WithinHold(l.bCaptureHold, l.nCaptureStamp)) l.bEngaged = 0;
        return;
    }
    // Roll steering bypasses the heading PID: ApLateralTick sends nRollSteer as is. The intercept
    // here is only its value scaled by 0.1.
    if (NavRollSteerFlag(r)) {
        l.bRollSteer = 1;
        l.nRollSteer = NavRollSteerValue(r);
        l.nRollSteerWord = NavRollSteerWord(r);
        l.nTrackUsed = l.nTargetCrs = l.nCurTrack;
        l.nIntercept = ApRound(l.nRollSteer * 0.1);
        ApSetLateralMode(kApHnav);
        return;
    }
    // Re-entering HNAV on every update refreshes the capture stamp, so guidance lost later keeps
    // the mode for the next 5 s.
    if (Bit(r.nGpsFlagsA, kNavGpsDtkValid)) {
        l.bRollSteer = 0;
        l.nTrackUsed = l.nCurTrack;
        l.nTargetCrs = l.nDesiredCrs;
        l.nIntercept = ApRound(l.nXtkDev * static_cast<double>(l.fGpsGain));
        ApSetLateralMode(kApHnav);
        return;
    }
    // Fix but no desired track: hold the current track for the rest of the capture window, then
    // disengage.
    l.nTrackUsed = l.nCurTrack;
    l.nIntercept = 0;
    if (WithinHold(l.bCaptureHold, l.nCaptureStamp)) {
        l.bEngaged = 1;
        l.nTargetCrs = l.nCurTrack;
    } else {
        l.bEngaged = 0;
    }
}

// The localizer gain includes the stored Kd factor (ApTakeGains); VOR and GPS use the plain
// intercept gain.
float NavGain(const NavSrcRec& r) { return NavLoc(r) ? G_ApLateral.fLocGain : G_ApLateral.fVorGain; }

// Type 1 slots are steered by the GPS flags, type 2 by the radio flags; any other type, or no
// slot, drops to OFFLINE's state while nMode stays HNAV.
void LatHnav() {
    ApLateral& l = G_ApLateral;
    l.nMode = kApHnav;
    if (!HaveSlot()) {
        LatOff();
        return;
    }
    const NavSrcRec& r = Slot();
    if (r.nType == 1) {
        LatHnavGps(r);
    } else if (r.nType == 2) {
        // A radio slot stays engaged even with an invalid CDI; the intercept is then 0 and the
        // course alone is flown.
        l.nTrackUsed = l.nCurTrack;
        l.nTargetCrs = l.nDesiredCrs;
        l.nIntercept = 0;
        ApSetLateralMode(kApHnav);
        l.bEngaged = 1;
        if (NavValid(r)) l.nIntercept = ApRound(l.nXtkDev * static_cast<double>(NavGain(r)));
    } else {
        LatOff();
    }
}

// HARM flies the heading bug until the capture limits are met, then switches to HNAV.
void LatHarm() {
    ApLateral& l = G_ApLateral;
    l.bRollSteer = 0;
    const NavSrcRec& r = Slot();
    // Capture needs deviation within ±79 of ±100 and track within 44.9° of the course. Example:
    // course 900, track 1300 gives -400, which passes.
    const bool limits = std::abs(l.nXtkDev) <= 79 && std::abs(HeadingDiff(l.nDesiredCrs, l.nCurTrack)) <= 449;
    bool capture = false;
    float gain = l.fGpsGain;
    if (HaveSlot() && r.nType == 1) {
        capture = GpsLateral(r) && limits;
    } else if (HaveSlot() && r.nType == 2) {
        capture = NavData(r) && NavValid(r) && limits;
        gain = NavGain(r);
    }
    // Not yet captured: ApSetLateralMode(kApHarm) leaves nMode HDGBUG (heading steering on) or
    // OFFLINE, while the stored mode stays HARM.
    if (!capture) {
        ApSetLateralMode(kApHarm);
        return;
    }
    l.nTrackUsed = l.nCurTrack;
    l.nTargetCrs = l.nDesiredCrs;
    l.nIntercept = ApRound(l.nXtkDev * static_cast<double>(gain));
    ApSetLateralMode(kApHnav);
}

// The limit is in hundredths of a degree, the unit of nRollCmd, and is symmetric about wings
// level.
void BankLimits() {
    const int32_t limit = ApBankLimit(G_AirData.nTas);
    G_ApLateral.nMaxBank = limit;
    G_ApLateral.nMinBank = -limit;
}

// Step 5 of the rate: towards the setting, or down while a speed limit holds.
void RateStep() {
    // Runs once a second from ApUpdateAhrs. Example: setting 730 from 500 goes 600, 700, 710, 720,
    // 730, and a difference within ±9 is left alone.
    ApVertical& v = G_ApVertical;
    const int32_t setting = std::abs(static_cast<int32_t>(NvGetU16(kNvApClimbRate)));
    // Speeds are whole knots on both sides. Too fast only counts while descending to the bug, and
    // too slow only while climbing to it.
    const bool tooFast = v.nTas >= G_NVRam[kNvApMaxSpd] && v.nAltError < 0;
    const bool tooSlow = v.nTas <= G_NVRam[kNvApMinSpd] && v.nAltError > 0;
    if (!tooFast && !tooSlow) {
        const int32_t d = v.nRateInUse - setting;
        if (d > 99) v.nRateInUse -= 100;
        else if (d > 9) v.nRateInUse -= 10;
        else if (d < -99) v.nRateInUse += 100;
        else if (d < -9) v.nRateInUse += 10;
        return;
    }
    // Limited, the rate drops to the present limited command's size and then shrinks by 100 or 10
    // a second, stopping once it is 9 or less.
    const int32_t cap = std::abs(static_cast<int32_t>(v.fCmdLimited));
    if (v.nRateInUse > cap) v.nRateInUse = cap;
    if (v.nRateInUse > 99) v.nRateInUse -= 100;
    else if (v.nRateInUse > 9) v.nRateInUse -= 10;
}

// The glide path's ground speed: the map slot's, else TAS, else 1.25 x VS1.
int32_t GlideRate() {
    // The ground speed must exceed 25 kt before it is trusted; TAS needs at least 25.1 kt.
    const int32_t mapGs = G_NavSrc.rec[kNavMapSlot].nGroundSpeed;   // tenths of a knot
    double knots;
    if (mapGs > 250) knots = mapGs * 0.1;
    else if (G_AirData.nTas >= 251) knots = G_AirData.nTas * 0.1;
    else knots = 1.25 * G_AirspeedCfg.nVs1;
    // A 3° path needs about 5.31 ft/min per knot of ground speed (101.27 ft/min per knot × tan
    // 3°). Example: 120 kt gives -637.
    return ApRound(knots * -5.31);
}

// VNAV requires lateral HNAV. While guidance is missing, the mode is kept without refreshing the
// hold stamp, so it falls back to VARM 5 s after the last good update.
void VertVnav() {
    ApVertical& v = G_ApVertical;
    v.nMode = kApVnav;
    const NavSrcRec& r = Slot();
    const bool latNav = G_ApLateral.nMode == kApHnav;
    if (HaveSlot() && r.nType == 1) {
        v.bNavGlide = 0;
        if (latNav && GpsVertical(r)) {
            v.bGpsGlide = 1;
            ApSetVerticalMode(kApVnav);
            v.nLostCount = 0;
        } else if (WithinHold(v.bHold, v.nHoldStamp)) {
            ++v.nLostCount;
        } else {
            v.nLostCount = 0;
            ApSetVerticalMode(kApVarm);
        }
    } else if (HaveSlot() && r.nType == 2) {
        v.bGpsGlide = 0;
        if (latNav && NavGlide(r)) {
            v.bNavGlide = 1;
            ApSetVerticalMode(kApVnav);
            v.nLostCount = 0;
        } else if (WithinHold(v.bHold, v.nHoldStamp)) {
            // Only the first four misses of an episode reach the RAM log.
            if (++v.nLostCount < 5) RamLogPrintf("Lost VOR Vertical@%s\n", FormatTime(4));
        } else {
            ApSetVerticalMode(kApVarm);
            v.nLostCount = 0;
        }
    } else {
        ApSetVerticalMode(kApVarm);
        v.nLostCount = 0;
    }
}

// The capture windows differ: ±79 of ±100 for GPS, but ±4 for a radio glide slope.
void VertVarm() {
    ApVertical& v = G_ApVertical;
    v.nLostCount = 0;
    const NavSrcRec& r = Slot();
    const bool latNav = G_ApLateral.nMode == kApHnav;
    // VARM needs lateral HNAV too, so a slot change that drops HNAV keeps the vertical armed.
    if (HaveSlot() && latNav && r.nType == 1 && GpsVertical(r) && std::abs(v.nVertDev) <= 79) {
        v.bGpsGlide = 1;
        ApSetVerticalMode(kApVnav);
    } else if (HaveSlot() && latNav && r.nType == 2 && NavGlide(r) && std::abs(v.nVertDev) <= 4) {
        v.bNavGlide = 1;
        ApSetVerticalMode(kApVnav);
    } else {
        ApSetVerticalMode(kApVarm);
    }
}

// The +-100 ft/min floor beyond the dead band of the altitude (or minimums) error.
float AltitudeCommand(int32_t error) {
    // PidStep returns the proportional term only, so this is error × Kp. Default Kp 5: 10 ft gives
    // 50, floored to 100.
    float cmd = PidStep(G_ApVertical.pid, static_cast<float>(error), 0.0f, 0.0f);
    // Errors from -5 to 5 get no floor, so small errors give small commands; the floor only
    // ensures a real correction once outside that band.
    if (error < -5 && cmd > -100.0f) cmd = -100.0f;
    if (error >= 6 && cmd < 100.0f) cmd = 100.0f;
    return cmd;
}

// The pages on which the EFIS pane, and so the minimums popup, is drawn.
bool EfisPaneShown() {
    switch (G_CurPage) {
    case 2: case 3: case 5: case 6: case 9: case 10: case 13: case 17: case 19: case 30: case 34: return true;
    default: return false;
    }
}

// Latches once per episode; bMinimums is cleared only by a vertical mode change's flag clear or a
// settings load.
void Minimums() {
    ApVertical& v = G_ApVertical;
    v.nMinimumsStamp = Now();
    if (EfisPaneShown())
        ShowPopupMsg(22, G_EfisLayout.nCenterX - 105, G_EfisLayout.nCenterY - 110, kApHoldTicks, " MINIMUMS ");
    PlaySound(15);
    v.bMinimums = 1;
}

// Mode 5's command; false when the glide path's own rate is flown as is.
void VnavCommand(float& cmd) {
    // Above minimums + 200 ft: the glide rate corrected by deviation; below that, altitude hold on
    // the minimums.
    ApVertical& v = G_ApVertical;
    if (!v.bMinimums && v.nAltitude > v.nMinimums + 200) {
        const double kp = v.pid.fKp;
        // Deviation in percent × Kp scales the glide rate. Example: rate -637, deviation -20, Kp 5
        // gives -637 - 637 = -1274; deviation +20 gives 0.
        const int32_t r = v.nGlideRate + ApRound(-0.01 * v.nVertDev * v.nGlideRate * kp);
        v.nRate = Clamp(r, -1500, 0);
        cmd = static_cast<float>(v.nRate);
        return;
    }
    // Calling Minimums only once keeps the sound and popup from repeating each tick.
    if (!v.bMinimums) Minimums();
    // A climb back up to minimums is limited by the climb rate in use, a descent by the glide
    // rate.
    v.nRate = v.nMinError > 0 ? v.nRateInUse : v.nGlideRate;
    cmd = AltitudeCommand(v.nMinError);
}

// The pitch command is pulled into a window around the present pitch sized by 0.4 × |VS error|;
// only inside it does the command move by one step against the error.
void Slew() {
    ApVertical& v = G_ApVertical;
    v.fVsError = static_cast<float>(v.nVsi) - v.fCmdLimited;
    const float step = static_cast<float>(NvGetU16(kNvApSlewStep)) * 0.001f;
    const float ref = static_cast<float>(v.nPitch);
    // With no VS error the window is zero-wide, so the command snaps to the present pitch.
    const float err = std::fabs(0.4f * v.fVsError);
    v.fSlewHi = ref + 600.0f;
    v.fSlewLo = ref - 600.0f;
    v.fSlewErrHi = ref + err;
    v.fSlewErrLo = ref - err;
    // Example: pitch 50, VS error -200: the window is 50 ± 80; a command of 200 becomes 130, and
    // 60 steps up.
    if (v.fPitchCmd > v.fSlewErrHi) v.fPitchCmd = v.fSlewErrHi;
    else if (v.fPitchCmd < v.fSlewErrLo) v.fPitchCmd = v.fSlewErrLo;
    else v.fPitchCmd += v.fVsError >= 0 ? -step : step;
    // The ±600 band around the present pitch bounds the command whatever the error window was.
    if (v.fPitchCmd > v.fSlewHi) v.fPitchCmd = v.fSlewHi;
    if (v.fPitchCmd < v.fSlewLo) v.fPitchCmd = v.fSlewLo;
}

}  // namespace

// Rounds halves away from zero (-2.5 gives -3), then saturates to the int32 range.
int32_t ApRound(double v) { return SaturateI32(v < 0 ? v - 0.5 : v + 0.5); }

// Tenths of a degree; the result lies in -1799..1800 for inputs in 0..3599. Example: 100 - 3500 =
// -3400 becomes 200.
int32_t HeadingDiff(int32_t a, int32_t b) {
    int32_t d = a - b;
    if (d > 1800) d -= 3600;
    else if (d < -1799) d += 3600;
    return d;
}

// Example: 1200 tenths is 120 kt, table entry 182 (18.2°), limit 1820. Speeds below 80 kt get the
// 80 kt limit.
int32_t ApBankLimit(int32_t tasTenths) {
    const int32_t knots = Clamp(ApRound(tasTenths * 0.1), kBankSpeedMin, kBankSpeedMax);
    return ApBankLimitTable[knots] * 10;
}

// The result and fOutput are the proportional term alone; the integral and derivative terms are
// kept in the record but do not enter the result.
float PidStep(ApPid& pid, float error, float integralError, float derivativeError) {
    pid.nStamp = Now();
    pid.fP = error * pid.fKp;
    // The integrator is clamped every call, so it cannot wind beyond fIntegMin..fIntegMax.
    pid.fInteg += integralError * pid.fKi;
    if (pid.fInteg < pid.fIntegMin) pid.fInteg = pid.fIntegMin;
    if (pid.fInteg > pid.fIntegMax) pid.fInteg = pid.fIntegMax;
    pid.fI = pid.fInteg;
    pid.fD = derivativeError * pid.fKd;
    pid.fOutput = pid.fP;
    return pid.fP;
}

// ---- settings ---------------------------------------------------------------------------------

void DefaultApSettings() {
    // Stored gains are thousandths, except the lateral Kp, which ApTakeGains uses unscaled.
    G_NVRam[kNvApVertMode] = kApVarm;
    G_NVRam[kNvNavMode] = kApHarm;
    G_NVRam[kNvApMinSpd] = 80;
    G_NVRam[kNvApMaxSpd] = 250;
    NvSetU16(kNvApClimbRate, 500);
    NvSetU16(kNvApLatKp, 1000);   // 1.00 degree of bank per degree
    NvSetU16(kNvApLatKi, 0);
    NvSetU16(kNvApLatKd, 500);
    NvSetU16(kNvApVertKp, 5000);
    NvSetU16(kNvApVertKi, 0);
    NvSetU16(kNvApSlewStep, 500);
}

namespace {
// Clamps the stored word itself, so the image keeps the bounded value too.
uint16_t Bounded(uint32_t at, uint16_t bound) {
    if (NvGetU16(at) > bound) NvSetU16(at, bound);
    return NvGetU16(at);
}
}  // namespace

// Bounds the stored gains in place before use: lateral Kp 2000, the other lateral gains 1000,
// vertical Kp 12000 and Ki 1000.
void ApTakeGains() {
    const uint16_t latKp = Bounded(kNvApLatKp, 2000), latKi = Bounded(kNvApLatKi, 1000);
    const uint16_t latKd = Bounded(kNvApLatKd, 1000);
    const uint16_t vertKp = Bounded(kNvApVertKp, 12000), vertKi = Bounded(kNvApVertKi, 1000);
    ApLateral& l = G_ApLateral;
    ApVertical& v = G_ApVertical;
    // Every gain is thousandths, as the knob sets and labels it. The roll
    // gain is degrees of bank per degree of heading error: x 1 before the
    // tick's division by 100 of a tenths-by-tenths product.
    l.pid.fKp = static_cast<float>(latKp);
    // The roll Kp stays unscaled because ApLateralTick divides the product by 100. Example: Kp
    // 1000, error 100 (10°) gives 1000, 10° in hundredths.
    l.pid.fKi = static_cast<float>(latKi) * 0.001f;
    l.pid.fKd = static_cast<float>(latKd) * 0.001f;
    l.fGpsGain = kInterceptGain;
    l.fVorGain = kInterceptGain;
    // Kd doubles as the localizer factor: the default 500 gives 2.25.
    l.fLocGain = kInterceptGain * static_cast<float>(latKd) * 0.001f;
    v.pid.fKp = static_cast<float>(vertKp) * 0.001f;   // ft/min per foot
    v.pid.fKi = static_cast<float>(vertKi) * 0.001f;
    v.pid.fKd = static_cast<float>(NvGetU16(kNvApVertKd)) * 0.001f;
}

void LoadApSettings() {
    // A new image has never held the block: speeds of 0 and 0 kt are no one's choice.
    if (G_NVRam[kNvApMinSpd] == 0 && G_NVRam[kNvApMaxSpd] == 0) DefaultApSettings();
    // Any stored mode beyond HARM is reset to OFFLINE, and a vertical mode outside ALTBUG..VARM
    // likewise.
    if (G_NVRam[kNvNavMode] > kApHarm) G_NVRam[kNvNavMode] = kApOffline;
    const uint8_t vm = G_NVRam[kNvApVertMode];
    if (vm != kApOffline && (vm < kApAltBug || vm > kApVarm)) G_NVRam[kNvApVertMode] = kApOffline;
    ApTakeGains();
    const uint16_t latKp = NvGetU16(kNvApLatKp), latKd = NvGetU16(kNvApLatKd), vertKp = NvGetU16(kNvApVertKp);
    const uint16_t rate = Bounded(kNvApClimbRate, 1500);
    ApLateral& l = G_ApLateral;
    ApVertical& v = G_ApVertical;

    DebugPrintf("INFO: AP Settings SPEED: Max:%d, Min:%d\n", G_NVRam[kNvApMaxSpd], G_NVRam[kNvApMinSpd]);
    // Thousandths printed as units and hundredths: 1250 prints 1.25.
    DebugPrintf("INFO: AP Settings LATERAL: Roll:%d.%02d, Loc:%d.%02d\n", latKp / 1000, latKp % 1000 / 10,
                latKd / 1000, latKd % 1000 / 10);
    DebugPrintf("INFO: AP Settings VERTICAL: Alt:%d.%02d, Rate:%d\n", vertKp / 1000, vertKp % 1000 / 10, rate);

    // Restarting the start window keeps the stored modes from being overwritten for 2 s, and the
    // holds and minimums latch start clear.
    const uint64_t now = Ticks();
    l.nStartStamp = now;
    v.nStartStamp = now;
    G_Autopilot.bStarted = 0;
    G_Autopilot.bVertStarted = 0;
    l.bCaptureHold = 0;
    l.nCaptureStamp = 0;
    v.bHold = 0;
    v.nHoldStamp = 0;
    v.bMinimums = 0;
}

// ---- inputs -----------------------------------------------------------------------------------

void ApUpdateNav() {
    ApLateral& l = G_ApLateral;
    ApVertical& v = G_ApVertical;
    // A header slot past the map slot means no slot.
    const uint8_t hdr = G_NavSrc.hdr.nCrsSlot;
    l.nSlot = hdr <= kNavMapSlot ? hdr : static_cast<uint8_t>(kNavNoneSlot);
    l.bBusy = v.bBusy = 1;

    l.bRollSteerAvail = 0;
    // Roll steering is searched over the first three slots, starting at the selected GPS slot and
    // wrapping; the first with the flag wins.
    const int32_t first = SelectGpsSlot(l.nSlot);
    for (int32_t i = 0; i < 3; ++i) {
        const NavSrcRec& g = G_NavSrc.rec[(first + i) % 3];
        if (!NavRollSteerFlag(g)) continue;
        l.nRollSteer = NavRollSteerValue(g);
        l.nRollSteerWord = NavRollSteerWord(g);
        l.bRollSteerAvail = 1;
        break;
    }

    const NavSrcRec& r = Slot();
    l.nHdgBug = G_NavSrc.hdr.nHdgBug * 10;
    // Without a fix the track falls back to heading, which LatHnavGps relies on.
    if (GpsFix(r)) {
        l.nCurTrack = r.nTrackMag;
        // Latitude and longitude are stored as 2^18 counts per unit of the record's value.
        l.nLat = SaturateI32(static_cast<double>(r.fLat) * 262144.0);
        l.nLon = SaturateI32(static_cast<double>(r.fLon) * 262144.0);
    } else {
        l.nCurTrack = l.nCurHeading;
    }
    l.nDesiredCrs = l.nHdgBug;
    l.nXtkDev = 0;
    v.nVertDev = 0;
    l.nGroundSpeed = r.nGroundSpeed;
    AvgAdd(l.gsAvg, l.nGroundSpeed);

    if (HaveSlot() && r.nType == 2) {
        l.nDesiredCrs = r.nObs * 10;
        // With an invalid CDI, both deviations stay 0.
        if (NavValid(r)) {
            l.nXtkDev = Clamp(r.nCdi, -100, 100);
            v.nVertDev = -Clamp(r.nVertDev, -100, 100);
        }
    } else if (HaveSlot() && r.nType == 1 && GpsFix(r)) {
        l.nDesiredCrs = r.nDesiredTrack;
        const uint8_t phase = static_cast<uint8_t>((G_NavSrc.hdr.nFlags0 >> kNavHdrPhaseShift) & 3u);
        // A zero full scale in the record falls back to the flight phase's scale. Example: cross
        // track 150 on a 300 full scale gives 50.
        const int32_t fullScale = r.nCdiFullScale != 0 ? r.nCdiFullScale : GetCdiScale(phase);
        l.nXtkDev = Clamp(r.nCrossTrack * 100 / fullScale, -100, 100);
        int32_t scale = 100;
        const int32_t dev = GpsVertDev(r, &scale);
        // Example: an ARINC deviation of 50 ft on its 100 ft scale gives -50.
        v.nVertDev = Clamp(dev * -100 / scale, -100, 100);
    }
    // Both machines rerun at once, so a slot or course change is acted on without waiting for the
    // next AHRS message.
    ApLateralModeUpdate();
    ApVerticalModeUpdate();
    l.bBusy = v.bBusy = 0;
}

void ApUpdateAhrs() {
    ApLateral& l = G_ApLateral;
    ApVertical& v = G_ApVertical;
    l.bBusy = 1;
    // Roll goes to hundredths, the unit of the bank limits and of nRollCmd.
    l.nCurRoll = G_Ahrs.nRoll * 10;
    l.nHdgBug = G_NavSrc.hdr.nHdgBug * 10;
    // The double modulo maps negative headings too: -50 becomes 3550.
    l.nCurHeading = ((G_Ahrs.nHeading % 3600) + 3600) % 3600;
    AvgAdd(l.bugErr, HeadingDiff(l.nHdgBug, l.nCurHeading));
    // The averaged error, capped at 30°, is HDGBUG's intercept.
    l.nBugErrAvg = Clamp(l.bugErr.nValue, -300, 300);
    l.nYawRate = G_Ahrs.nYawRate;
    ApLateralModeUpdate();
    l.bBusy = 0;

    v.bBusy = 1;
    // TAS is truncated to whole knots for the comparison with the stored speeds.
    v.nTas = static_cast<int32_t>(G_AirData.nTas * 0.1);
    v.nVsi = G_AirData.nVs;
    AvgAdd(v.vsiAvg, v.nVsi);
    v.nPitch = G_Ahrs.nPitch;
    v.nPitchRate = G_Ahrs.nPitchRate;
    v.nGlideRate = GlideRate();
    v.nAltitude = G_AirData.nBaroAlt;
    ApTakeAltBug();
    v.nMinimums = G_NavSrc.hdr.nMinAltBug;
    v.nMinError = SaturateI32(static_cast<double>(v.nMinimums) - v.nAltitude);
    const uint32_t now = Now();
    // The rate step runs at most once a second, however often AHRS messages arrive.
    if (TicksElapsed(now, v.nRateStepStamp, kTicksPerSecond)) {
        v.nRateStepStamp = now;
        RateStep();
    }
    ApVerticalModeUpdate();
    v.bBusy = 0;
}

void ApTakeAltBug() {
    ApVertical& v = G_ApVertical;
    const int32_t bug = G_NavSrc.hdr.nAltBug;
    // A changed bug resets the pitch reference to the present pitch.
    if (bug != v.nAltBug) v.nPitchRef = v.nPitch;
    v.nAltBug = bug;
    v.nAltError = SaturateI32(static_cast<double>(bug) - v.nAltitude);   // any altitude word stays defined
}

void ApSyncAltTarget() {
    const ApVertical& v = G_ApVertical;
    // Only after settling in engaged ALTBUG is the bug followed; before that the target taken at
    // entry stays.
    if (v.bEngaged && v.nMode == kApAltBug && v.nSettle > kApSettleSteps) ApTakeAltBug();
}

void ApTakeVsLimit(int32_t limit) {
    const int32_t ias = G_AirData.nIas;   // tenths of a knot; the speeds are whole knots
    // Both bounds are exclusive. Example: minimum 80 kt is 800 tenths, so 80.0 kt exactly keeps
    // the old rate.
    if (ias > 10 * G_NVRam[kNvApMinSpd] && ias < 10 * G_NVRam[kNvApMaxSpd]) G_ApVertical.nRateInUse = limit;
}

// ---- lateral ----------------------------------------------------------------------------------

void ApLateralModeUpdate() {
    ApLateral& l = G_ApLateral;
    // Before the start window, nReqMode keeps its previous value, 0 after zero-initialisation.
    if (LatStarted()) l.nReqMode = StoredLat();
    switch (l.nReqMode) {
    case kApOffline:
        LatOff();
        l.nMode = kApOffline;
        break;
    case kApHdgBug: ApSetLateralMode(kApHdgBug); break;
    case kApHnav: LatHnav(); break;
    case kApHarm: LatHarm(); break;
    default: ApSetLateralMode(kApOffline); break;
    }
    // HDGBUG steers by the bug error alone: course and track are equal, so the heading error is
    // the averaged bug error.
    if (l.nMode == kApHdgBug) {
        if (l.bEngaged) {
            l.nTrackUsed = l.nTargetCrs = l.nCurTrack;
            l.nIntercept = l.nBugErrAvg;
        } else {
            l.nTrackUsed = l.nTargetCrs = l.nCurHeading;
            l.nIntercept = 0;
        }
    }
    l.nIntercept = Clamp(l.nIntercept, -300, 300);
    // The +7200 keeps the sum positive for the modulo down to -7200. Example: course 900,
    // intercept 200, track 1000 gives 100; the result is capped at 45°.
    l.nHdgError = l.bEngaged
                      ? Clamp(HeadingDiff((l.nTargetCrs + l.nIntercept + 3600 * 2) % 3600, l.nTrackUsed), -450, 450)
                      : 0;
    BankLimits();
}

void ApSetLateralMode(uint8_t mode) {
    ApLateral& l = G_ApLateral;
    const uint8_t old = l.nMode;
    switch (mode) {
    case kApOffline:
        l.bRollSteer = 0;
        l.bCaptureHold = 0;
        l.nTrackUsed = l.nTargetCrs = l.nCurHeading;
        l.bEngaged = 0;
        l.nMode = kApOffline;
        // OFFLINE reached before the start window is not stored, so a stored choice survives the
        // first updates.
        if (StoredLat() != kApOffline && LatStarted()) StoreLat(kApOffline);
        break;
    case kApHdgBug:
    case kApHarm:
        l.bRollSteer = 0;
        l.bCaptureHold = 0;
        // HDGBUG and HARM need the header's heading-steer flag; without it the axis goes OFFLINE
        // while the stored mode is kept.
        if (G_NavSrc.hdr.nFlags0 & kNavHdrHdgSteer) {
            l.nMode = kApHdgBug;
            l.bEngaged = 1;
        } else {
            l.nTrackUsed = l.nTargetCrs = l.nCurHeading;
            l.bEngaged = 0;
            l.nMode = kApOffline;
        }
        break;
    case kApHnav:
        l.nMode = kApHnav;
        l.bEngaged = 1;
        // Each call restarts the capture hold that LatHnavGps's no-fix paths rely on.
        l.bCaptureHold = 1;
        l.nCaptureStamp = Ticks();
        if (StoredLat() != kApHnav && LatStarted()) StoreLat(kApHnav);
        break;
    default: break;
    }
    // Logged once per episode, only when the mode reached differs from the old one.
    if (l.nMode != old) LogModeSwitch(kApAxisLateral, old, mode);
}

void ApLateralTick() {
    ApLateral& l = G_ApLateral;
    const uint32_t now = Now();
    // The controller runs at most once per kApTickTicks.
    if (!TicksElapsed(now, l.nTickStamp, kApTickTicks)) return;
    l.nTickStamp = now;
    if (!l.bEngaged) {
        l.nRollCmd = 0;
        return;
    }
    // Roll steering is sent as is, outside the bank limits.
    if (l.bRollSteer) {
        l.nRollCmd = l.nRollSteer;
        return;
    }
    const float e = static_cast<float>(l.nHdgError);
    // The error also feeds the integrator, though only the proportional result comes back.
    l.nRollCmd = Clamp(ApRound(PidStep(l.pid, e, e, 0.0f) / 100.0), l.nMinBank, l.nMaxBank);
}

// ---- vertical ---------------------------------------------------------------------------------

void ApVerticalModeUpdate() {
    ApVertical& v = G_ApVertical;
    if (VertStarted()) {
        // The vertical axis is not allowed to stay stored on while the lateral is stored OFFLINE.
        if (StoredLat() == kApOffline && StoredVert() != kApOffline) StoreVert(kApOffline);
        v.nReqMode = StoredVert();
    }
    switch (v.nReqMode) {
    case kApAltBug:
        ApSetVerticalMode(kApAltBug);
        v.nLostCount = 0;
        break;
    case kApVnav: VertVnav(); break;
    case kApVarm: VertVarm(); break;
    default:
        ApSetVerticalMode(kApOffline);
        v.nLostCount = 0;
        break;
    }
}

void ApSetVerticalMode(uint8_t mode) {
    ApVertical& v = G_ApVertical;
    const uint8_t old = v.nMode;
    // ALTBUG and VARM need the header's altitude-steer flag; VNAV does not.
    const bool altSteer = (G_NavSrc.hdr.nFlags0 & kNavHdrAltSteer) != 0;
    bool engaged = false;
    const auto clearFlags = [&v] { v.bMinimums = v.bHold = v.bGpsGlide = v.bNavGlide = 0; };
    switch (mode) {
    case kApAltBug:
        clearFlags();
        if (altSteer) {
            v.nMode = kApAltBug;
            v.bEngaged = 1;
            engaged = true;
        }
        break;
    case kApVnav:
        v.nMode = kApVnav;
        if (StoredVert() != kApVnav && VertStarted()) StoreVert(kApVnav);
        v.bEngaged = 1;
        v.bHold = 1;
        v.nHoldStamp = Ticks();
        engaged = true;
        break;
    case kApVarm:
        clearFlags();
        // Armed, the altitude bug is flown under the VARM stored mode; the annunciator shows it as
        // armed.
        if (altSteer) {
            if (StoredVert() != kApVarm && VertStarted()) StoreVert(kApVarm);
            v.nMode = kApAltBug;   // the altitude bug is flown until capture
            v.bEngaged = 1;
            engaged = true;
        } else if (StoredVert() != kApOffline && VertStarted()) {
            StoreVert(kApOffline);
        }
        break;
    default:
        v.nMode = 0;
        v.bEngaged = 0;
        clearFlags();
        break;
    }
    // Any path that did not engage ends OFFLINE and disengaged.
    if (!engaged) {
        v.nMode = kApOffline;
        v.bEngaged = 0;
    }
    // On a change, the settle count restarts and the pitch command starts from the present pitch,
    // so Slew begins without a jump.
    if (v.nMode != old) {
        v.nSettle = 0;
        v.fPitchCmd = static_cast<float>(G_Ahrs.nPitch);
        LogModeSwitch(kApAxisVertical, old, mode);
    }
}

void ApVerticalTick() {
    ApVertical& v = G_ApVertical;
    const uint32_t now = Now();
    if (!TicksElapsed(now, v.nTickStamp, kApTickTicks)) return;
    v.nTickStamp = now;
    if (!v.bEngaged) {
        v.fPitchCmd = 0.0f;
        v.nVertCmd = 0;
        v.nPitchRef = 0;
        v.nSettle = 0;
        return;
    }
    // Counts up to kApSettleSteps + 1 and stops there, which ApSyncAltTarget tests.
    if (v.nSettle <= kApSettleSteps) ++v.nSettle;
    float cmd = 0.0f;
    if (v.nMode == kApAltBug) {
        // The sign follows the error: at or below 0 ft of error the rate limits a descent.
        v.nRate = v.nAltError < 1 ? -v.nRateInUse : v.nRateInUse;
        cmd = AltitudeCommand(v.nAltError);
    } else if (v.nMode == kApVnav) {
        VnavCommand(cmd);
    } else {
        v.nRate = 0;
    }
    v.fCmdUnlimited = cmd;
    // A negative rate only floors the command, so descent is limited; a positive one only caps it.
    // Example: error 1000 ft, Kp 5, rate 500 gives 500.
    if (v.nRate < 0) v.fCmdLimited = cmd > static_cast<float>(v.nRate) ? cmd : static_cast<float>(v.nRate);
    else if (v.nRate > 0) v.fCmdLimited = cmd < static_cast<float>(v.nRate) ? cmd : static_cast<float>(v.nRate);
    else v.fCmdUnlimited = v.fCmdLimited = 0.0f;
    Slew();
    // The vertical-speed command is what the autopilot is sent (label 104, ft/min);
    // the slewed pitch command stays internal.
    v.nVertCmd = Clamp(static_cast<int32_t>(v.fCmdLimited), kApVertCmdMin, kApVertCmdMax);
}

// ---- annunciator --------------------------------------------------------------------------------

static bool ApRollNeedsHeading() {
    // Heading is needed unless roll steering or a GPS track drives the error, and always in
    // HDGBUG.
    const ApLateral& l = G_ApLateral;
    return !l.bRollSteer && (l.nMode == kApHdgBug || !GpsFix(Slot()));
}

// Attitude must be live; heading must be live too unless the command does not depend on it.
bool ApRollCommandLive() { return AhrsAttitudeLive() && (AhrsHeadingLive() || !ApRollNeedsHeading()); }

uint32_t ApLatAnnunColor() {
    const ApLateral& l = G_ApLateral;
    if (!l.bEngaged) return kApColourOff;
    // Engaged but given no command while what it steers by is not live.
    if (!ApRollCommandLive()) return kApColourHolding;
    // HNAV on a GPS slot without a fix is coasting on heading, so it shows as holding.
    if (l.nMode == kApHnav && !GpsFix(Slot()) && Slot().nType == 1) return kApColourHolding;
    // HARM not yet captured runs as HDGBUG and shows as armed.
    if (l.nMode == kApHdgBug && StoredLat() == kApHarm) return kApColourArmed;
    return kApColourEngaged;
}

uint32_t ApVertAnnunColor() {
    const ApVertical& v = G_ApVertical;
    if (!v.bEngaged) return kApColourOff;
    if (!AhrsAttitudeLive()) return kApColourHolding;
    // VNAV shows holding while neither glide flag is set, or while guidance is lost within the
    // hold.
    if (v.nMode == kApVnav && !(v.bGpsGlide || v.bNavGlide)) return kApColourHolding;
    if (v.nMode == kApVnav && v.bHold && v.nLostCount > 0) return kApColourHolding;
    if (v.nMode == kApAltBug && StoredVert() == kApVarm) return kApColourArmed;
    return kApColourEngaged;
}
