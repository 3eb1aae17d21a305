/*
 * Decides on each call to CheckBattery whether the unit runs on line power or on battery. On
 * battery it drives a state machine held in G_BatState, with a per-state call count in G_BatCount.
 * After a grace period the run is taken as flying (state 3) or as on the ground (state 1). State 1
 * and the low-battery state 4 count down on the status bar to state 2, which saves the field
 * altitude, waits for pending flash erases and cuts the supply through GPIO19. The backlight is
 * limited to 50% on battery and restored on line power, and the icon level for DrawBatteryIcon is
 * set.
 */
#include "core/battery.h"

#include <cstdio>

#include "core/alarm.h"
#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "core/util.h"
#include "efis/airdata.h"
#include "engine/engine.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "platform/hw.h"
#include "storage/flash.h"
#include "storage/nvram.h"
#include "ui/knob.h"
#include "ui/statusbar.h"

// 0 line power or grace period, 1 countdown, 2 switch off, 3 running on battery, 4 low-battery
// countdown.
uint32_t G_BatState = 0;
uint32_t G_BatPrevState = 0;
uint32_t G_BatCount = 0;
uint32_t G_BatOnBatTime = 0;
// Refreshed while flying and on each countdown call; Confirmed measures its no-data and ground
// timeouts from here.
uint32_t G_BatAuthTime = 0;
uint32_t G_BatLevel = 0;
uint32_t G_BatWarnShown = 0;
uint32_t G_BatWarnKind = 0;
char     G_BatWarnText[128] = {};
uint32_t G_DimSaved = 0;
uint32_t G_DimSavedFlag = 0;

constexpr uint32_t GPSR0 = 0x40E00018;
constexpr uint32_t GPDR0 = 0x40E0000C;
constexpr uint32_t kGpio19Power = 1u << 19;

constexpr int32_t  kBatDim           = 50;        // percent, the most allowed on battery
constexpr int32_t  kFlyingSpeed      = 250;       // 0.1 kt
constexpr int32_t  kFlyingRpm        = 4000;
constexpr int32_t  kLowBatVolts      = 68;        // 0.1 V
constexpr uint32_t kNoDataTicks      = 18432000;  // 5 s
constexpr uint32_t kGroundTicks      = 1106968576;
constexpr uint32_t kOnBatLogTicks    = 221184000; // 60 s
constexpr uint32_t kShutdownWait     = 276450;    // 75 ms
constexpr uint32_t kWarnColour       = 0x0000FF;
constexpr int32_t  kRegBaroSetting   = 23;        // clock memory, i16

// ---- helpers --------------------------------------------------------------------------

static int32_t BatVolts() { return G_InstReading[kInstBattVolts].nValue; }

static void LogVolts(const char* what) {
    const int32_t v = BatVolts();
    // A reading in 0.1 V units printed as volts: 125 gives "12.5V".
    DebugPrintf("%s %d.%0dV @%s\n", what, static_cast<int>(v / 10), static_cast<int>(v % 10 < 0 ? -(v % 10) : v % 10),
                FormatTime(4));
}

// Every change of state starts its own count.
static void SetState(uint32_t state) {
    G_BatState = state;
    G_BatCount = 0;
}

static void Redraw() {
    UpdateSoftKeys();
    G_RedrawReq = 1;
}

static void ShowWarning(const char* format, uint32_t seconds) {
    G_BatWarnShown = 1;
    G_BatWarnKind = 2;
    std::snprintf(G_BatWarnText, sizeof G_BatWarnText, format, static_cast<int>(seconds));
    G_StatusMsg.bShown = 1;
    G_StatusMsg.nColour = kWarnColour;
    std::snprintf(G_StatusMsg.szText, sizeof G_StatusMsg.szText, "%.63s", G_BatWarnText);
    G_RedrawReq = 1;
}

static void HideWarning() {
    G_BatWarnShown = 0;
    G_BatWarnKind = 0;
    G_StatusMsg.bShown = 0;
}

static bool AirFresh() { return G_AirData.nFresh >= 1; }
static bool EngineFresh() { return G_EngFresh >= 1; }

static int32_t ClockMemI16(int32_t reg) {
    uint8_t b[2] = {};
    ReadClockMem(b, reg, 2);
    // Two bytes, low byte first, sign-extended: 0x18, 0xFC gives -1000.
    return static_cast<int16_t>(b[0] | b[1] << 8);
}

// ---- line power -----------------------------------------------------------------------

static void LinePower() {
    // A dim setting lowered by LimitBacklight is written back before the backlight is set from NV,
    // so the user's level returns with line power.
    if (G_DimSavedFlag == 1) {
        NvSetU32(kNvDimPercent, G_DimSaved);
        G_DimSavedFlag = 0;
        Redraw();
    }
    SetBacklight(static_cast<int32_t>(NvGetU32(kNvDimPercent)));
    if (G_BatLevel != 0) G_RedrawReq = 1;
    G_BatLevel = 0;
    G_BatCount = 0;
    if (G_BatState != 0)
        DebugPrintf("Resuming line power at %02d:%02d:%02d \n", static_cast<int>(G_DateTime.nHours),
                    static_cast<int>(G_DateTime.nMinutes), static_cast<int>(G_DateTime.nSeconds));
    G_BatState = 0;
    if (G_BatWarnShown == 1) {
        HideWarning();
        Redraw();
    }
}

// ---- on battery -----------------------------------------------------------------------

static void LimitBacklight() {
    const uint32_t dim = NvGetU32(kNvDimPercent);
    // A setting of 50% or less, or a demo mode, is used as it is; a higher one is saved and
    // replaced by 50 in NV. From then on NV holds 50, so only a raise above 50 while on battery
    // replaces the saved value.
    if (dim < static_cast<uint32_t>(kBatDim) + 1 || (G_DemoFlags & kDemoAll)) {
        SetBacklight(static_cast<int32_t>(dim));
        return;
    }
    G_DimSaved = dim;
    G_DimSavedFlag = 1;
    NvSetU32(kNvDimPercent, kBatDim);
    SetBacklight(kBatDim);
    Redraw();
}

static void Grace() {
    // For the first kBatGraceCalls calls on battery nothing happens except that any warning is
    // hidden; LinePower zeroes the count if the supply returns meanwhile.
    if (++G_BatCount <= kBatGraceCalls) {
        if (G_BatWarnShown) HideWarning();
        return;
    }
    // Stale data counts as slow or idle. Only when the airspeed is below 25.0 kt and the RPM below
    // 4000 does the countdown start; otherwise the run goes straight to state 3.
    const bool slow = !AirFresh() || G_InstReading[kInstAirspeed].nValue < kFlyingSpeed;
    const bool idle = !EngineFresh() || G_InstReading[kInstRpm].nValue < kFlyingRpm;
    SetState(slow && idle ? 1 : 3);
    G_BatOnBatTime = ReadOsTimer();
    LogVolts("ON BAT PWR");
}

static void CountDown(const char* format, const char* endLine) {
    // The remaining calls divided by 20 give the seconds shown, so 40 calls left shows 2. At
    // kBatCountdown the state becomes 2 and the next call switches off.
    ShowWarning(format, (kBatCountdown - G_BatCount) / 20);
    G_BatAuthTime = ReadOsTimer();
    if (++G_BatCount >= kBatCountdown) {
        LogVolts(endLine);
        SetState(2);
    }
}

static void SaveFieldAltitude() {
    const int32_t field = ClockMemI16(kRegFieldAlt);
    // The current baro altitude is stored only with IAS below 25.0 kt and no field altitude stored
    // yet; otherwise the stored value is kept and logged.
    if (G_AirData.nIas < kFlyingSpeed && field == kFieldAltUnset) {
        StoreClockRegI16(kRegFieldAlt, G_AirData.nBaroAlt);
        DebugPrintf("BARO: Saving Field: Alt=%d, Baro=%d\n", static_cast<int>(G_AirData.nBaroAlt),
                    static_cast<int>(G_AirData.nBaroSetting));
    } else {
        DebugPrintf("BARO: Retaining Field: Alt=%d, Baro=%d\n", static_cast<int>(field),
                    static_cast<int>(ClockMemI16(kRegBaroSetting)));
    }
    DelayTicks(kShutdownWait);
}

[[noreturn]] static void SwitchOff() {
    SaveFieldAltitude();
    SetKnobFunc(&G_Knob0, G_Knob0.nFunction);
    const DateTime& d = G_DateTime;
    DebugPrintf("*** SYSTEM SHUTDOWN %02d-%02d-%02d at %02d:%02d:%02d ***\n", static_cast<int>(d.nMonth),
                static_cast<int>(d.nDay), static_cast<int>(d.nYear % 100), static_cast<int>(d.nHours),
                static_cast<int>(d.nMinutes), static_cast<int>(d.nSeconds));
    DelayTicks(kShutdownWait);
    DebugPrintf("======================================================\n\n");
    DelayTicks(kShutdownWait);
    // What the logs, the ring and the settings hold for their erases reaches
    // flash before the supply goes: a log sector left full and unerased
    // would make the next start erase the newest lines.
    FlashEraseWaitAll();
    KickWatchdog(1);
    // The level is set before the pin becomes an output, so the pin drives high from its first
    // moment.
    HwWrite32(GPSR0, kGpio19Power);
    HwWrite32(GPDR0, HwRead32(GPDR0) | kGpio19Power);
    // The supply is cut here; should it stay on, the watchdog resets the board.
    for (;;) IdleHook();
}

static void EnterConfirmed() {
    LogVolts("BAT OP USER AUTH");
    HideWarning();
    G_BatCount = 0;
    Redraw();
    G_BatAuthTime = ReadOsTimer();
    // The main-volts alarm is acknowledged if it is the one shown. Otherwise its slot is reset to
    // inactive, never raised and its configured mode, so it can be raised afresh.
    if (G_AlarmCur == kInstMainVolts) {
        AlarmAck(1);
    } else {
        AlarmSlot& a = G_AlarmTable[kInstMainVolts];
        a.nActive = 0;
        a.nRaiseStamp = 0;
        a.nMode = static_cast<uint32_t>(G_InstCfg[kInstMainVolts].nAudio);
    }
}

static void Confirmed() {
    // G_BatPrevState holds the previous call's state, so the entry steps run once each time state
    // 3 is entered.
    if (G_BatPrevState != 3) EnterConfirmed();
    const uint32_t now = ReadOsTimer();
    // With no fresh engine or air data for 5 s, or on the ground for kGroundTicks, the state
    // returns to the countdown of state 1. While flying the stamp keeps moving, so neither timeout
    // runs.
    if (!EngineFresh() && !AirFresh()) {
        if (TicksElapsed(now, G_BatAuthTime, kNoDataTicks)) SetState(1);
    } else if (G_InstReading[kInstRpm].nValue < kFlyingRpm && G_AirData.nIas < kFlyingSpeed) {
        if (TicksElapsed(now, G_BatAuthTime, kGroundTicks)) SetState(1);
    } else {
        G_BatAuthTime = now;
    }
    const int32_t v = BatVolts();
    // A reading of 0 is not taken as low; below 6.8 V in state 3 starts the low-battery countdown.
    if (G_BatState == 3 && v < kLowBatVolts && v != 0) SetState(4);
    if (TicksElapsed(now, G_BatOnBatTime, kOnBatLogTicks)) {
        G_BatOnBatTime = now;
        LogVolts("ON BAT PWR");
    }
}

static void IconLevel() {
    const InstCfg& c = G_InstCfg[kInstBattVolts];
    const int32_t v = BatVolts();
    uint32_t level = 1;
    // Levels come from the instrument's limits. With red low 110 and yellow low 120: above 130 is
    // 4, 121..130 is 3, 111..120 is 2, and 110 or less is 1.
    if (v > c.nYellowLow + (c.nYellowLow - c.nRedLow)) level = 4;
    else if (v > c.nYellowLow) level = 3;
    else if (v > c.nRedLow) level = 2;
    if (level != G_BatLevel) G_RedrawReq = 1;
    G_BatLevel = level;
}

void CheckBattery() {
    const bool onBattery =
        G_InstAd[kInstMainVolts].nAdValue < kBatLowAd && G_InstAd[kInstAuxVolts].nAdValue < kBatLowAd;
    if (!onBattery) {
        LinePower();
        G_BatPrevState = G_BatState;
        return;
    }
    LimitBacklight();
    switch (G_BatState) {
    case 0: Grace(); break;
    case 1: CountDown("WARNING POWERING DOWN IN %d SEC, PRESS ANY KEY TO CONTINUE  ", "BAT NO AUTH SHUTDOWN"); break;
    // SwitchOff never returns, so state 2 cannot run on into state 3.
    case 2: SwitchOff();
    case 3: Confirmed(); break;
    case 4: CountDown("WARNING!  LOW BATTERY, POWERING DOWN IN %d SECONDS.", "BAT LOW BAT SHUTDOWN"); break;
    default: SetState(0); break;
    }
    G_BatPrevState = G_BatState;
    IconLevel();
}

// ---- the status-bar symbol ------------------------------------------------------------

void DrawBatteryIcon() {
    constexpr int x = 15, y = 1425;
    static const GUI_Point outline[] = {{0, -1}, {2, -1}, {2, -2}, {6, -2}, {6, -1}, {8, -1}, {8, 13}, {0, 13}};
    constexpr int n = static_cast<int>(sizeof outline / sizeof outline[0]);
    static const uint32_t colour[5] = {0, 2, 14, 5, 5};
    // Bar offsets per level: level n draws n bars, the lowest at y + 10, so level 2 draws at y + 7
    // and y + 10 in colour index 14.
    static const int bars[5][4] = {{}, {10}, {7, 10}, {4, 7, 10}, {1, 4, 7, 10}};
    GUI_SetColorIndex(0);
    GUI_FillPolygon(outline, n, x, y);
    const uint32_t level = G_BatLevel;
    if (level == 0 || level > 4) return;
    GUI_SetColorIndex(colour[level]);
    GUI_SetPenSize(2);
    for (uint32_t i = 0; i < level; ++i) GUI_DrawLine(x, y + bars[level][i], x + 8, y + bars[level][i]);
    GUI_SetColorIndex(31);
    GUI_SetPenSize(1);
    GUI_DrawPolygon(outline, n, x, y);
    GUI_DrawLine(17, y - 1, 21, y - 1);
}
