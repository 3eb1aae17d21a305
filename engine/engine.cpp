/*
 * Drives the engine monitor's recurring work: a table-driven scan that walks the ADC multiplexer
 * through a fixed ring of channel groups, a demo mode that makes up readings on 50 ms, 100 ms and
 * one-second clocks, and the Hobbs, tach, today and flight timers. The timers add up in 64-bit
 * OS-timer ticks in s_timers, are written back to NVRAM as float hours, and the instrument
 * readings are refreshed from NVRAM. Start and stop lines share one log episode, so
 * UpdateEngineTimers and LogEngineStartStop both change G_EngineRunCount and the held line.
 */
#include "engine/engine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/spi.h"
#include "core/syslog.h"
#include "efis/airdata.h"
#include "engine/instrument.h"
#include "engine/pulse.h"
#include "storage/nvram.h"

// Set to kFreshTicks after scan steps 20 and 22 when no FADEC is present, and on each 50 ms demo
// update.
int32_t  G_EngFresh = 0;
// Scan step to run next; it starts at 44, the first entry of kScan, and any value not in the table
// is reset to 44.
uint32_t G_EngScanStep = 44;
EngineDataFrame G_EngineDataFrame = {};
PercentPower G_PercentPower = {};
Fadec    G_Fadec = {};
int32_t  G_EngineRunCount = 0;
uint32_t G_EngineTimerStamp = 0;

namespace {
constexpr int32_t kFreshTicks = 40;

// One multiplexer group: the first count entries of inst are read at this step, and next names the
// step that follows. Through next the entries form one ring: 44, 19, 20, 15, 47, 21, 22, 14, then
// back to 44.
struct ScanStep {
    uint32_t step;
    uint32_t next;
    int32_t  count;
    int32_t  inst[6];
};
// Step 14 also converts the OAT channel (without air data) before HP.
constexpr ScanStep kScan[] = {
    {44, 19, 6, {18, 11, 10, 44, 26, 34}}, {19, 20, 4, {17, 19, 27, 35}}, {20, 15, 4, {16, 20, 28, 36}},
    {15, 47, 5, {11, 10, 15, 29, 37}},     {47, 21, 4, {12, 47, 30, 38}}, {21, 22, 3, {21, 31, 39}},
    {22, 14, 4, {11, 10, 22, 32}},         {14, 44, 4, {13, 14, 33, 40}},
};

constexpr double kDemoFuelUsed = 124.0;   // tenths of a gallon at the start: a flight's worth

// Demo waveform: d is the offset added to the demo readings and s is its direction, stepping once
// a second between -20 and 20; the three stamps time the three update rates.
struct DemoState {
    int32_t  d;
    int32_t  s;
    uint32_t stamp50, stamp100, stamp1s;
    double   used;      // tenths of a gallon
};
DemoState s_demo = {0, 1, 0, 0, 0, kDemoFuelUsed};

// Timers accumulate in whole OS-timer ticks: single-precision hours lose
// most of a second's increment once the totals reach hundreds of hours.
struct TimerAcc {
    uint64_t hobbs, tach, today, flight;   // ticks
    bool     loaded;
};
TimerAcc s_timers = {};
// The OS timer runs at 3686400 ticks a second (the header's minute hold is 60 of them), so an hour
// is 13,271,040,000 ticks.
constexpr double kTicksPerHour = 3686400.0 * 3600.0;
}  // namespace

// Linear search of the eight-entry ring; nullptr when the step is not in it.
static const ScanStep* FindStep(uint32_t step) {
    for (const ScanStep& s : kScan)
        if (s.step == step) return &s;
    return nullptr;
}

// The trim and flap channels are read at every step, then the step's own group. The multiplexer is
// switched to the next group at the end of this call, so the next call reads channels that are
// already selected.
uint32_t UpdateInstReadingsStep() {
    const ScanStep* s = FindStep(G_EngScanStep);
    // Unknown step: the ring restarts at 44, no readings are taken in this call, and 0 is
    // returned.
    if (!s) {
        G_EngScanStep = 44;
        SetAdcChannelMode(44);
        return 0;
    }
    UpdateInstReading(kInstElevTrim);
    UpdateInstReading(kInstAilTrim);
    UpdateInstReading(kInstFlapAng);
    for (int32_t i = 0; i < s->count; ++i) {
        if (s->step == 14 && s->inst[i] == kInstHp && G_NetStreamCfg[kStreamAir].INST == 0) ConvertAirChannel(kInstOat);
        UpdateInstReading(s->inst[i]);
    }
    G_EngScanStep = s->next;
    SetAdcChannelMode(static_cast<int32_t>(G_EngScanStep));
    // Freshness is reported after steps 20 and 22 only. G_EngFresh is reloaded only when the
    // engine stream's NET is not 2 and no FADEC is present, yet the return value is 1 either way.
    const uint32_t fresh = (s->step == 20 || s->step == 22) ? 1u : 0u;
    if (fresh && G_NetStreamCfg[kStreamEngine].NET != 2 && G_Fadec.nPresent == 0) G_EngFresh = kFreshTicks;
    return fresh;
}

// Without a FADEC, every reading from kInstFuelComp to kInstHp inclusive is zeroed in one block.
// With a FADEC, only instruments 10, 11, 12, 16 to 18, and those from kInstEgt1 up to kInstCht6
// are zeroed.
void ClearEngineReadings() {
    if (G_Fadec.nPresent == 0) {
        std::memset(&G_InstReading[kInstFuelComp], 0, sizeof(InstReading) * (kInstHp - kInstFuelComp + 1));
        return;
    }
    // The local sensors and the fuel computer keep their records.
    for (int32_t inst = kInstRpm; inst <= kInstCht6; ++inst) {
        const bool fadec = inst == 10 || inst == 11 || inst == 12 || (inst >= 16 && inst <= 18) || inst >= kInstEgt1;
        if (fadec) std::memset(&G_InstReading[inst], 0, sizeof(InstReading));
    }
}

void SetFadecPresent(uint32_t function) {
    G_Fadec.nPresent = 1;
    G_Fadec.nFunction = function;
}

static void SetReading(int32_t inst, int32_t value) {
    G_InstReading[inst].nValue = value;
    G_InstReading[inst].bValid = 1;
}

// True once interval ticks have passed since stamp. The interval restarts from the time of this
// check, so late calls do not bunch up to catch up.
static bool DemoDue(uint32_t& stamp, uint32_t interval) {
    const uint32_t now = ReadOsTimer();
    if (!TicksElapsed(now, stamp, interval)) return false;
    stamp = now;
    return true;
}

// The fuel computer agrees with the tanks it watches: what they hold remains,
// and what was used counts up with a second of the flow shown.
static void SetDemoFuelTotals() {
    // Example: a flow of 112 adds 112 / 3600, about 0.031 tenths, each second.
    s_demo.used += G_InstReading[kInstFuelFlow].nValue / 3600.0;   // tenths of a gallon an hour, for a second
    int32_t remaining = 0;
    for (int32_t t = kInstTank1; t <= kInstTank4; ++t)
        if (G_InstCfg[t].nEnable != 0) remaining += G_InstReading[t].nValue;
    // When no tank is enabled, or every enabled tank reads 0, the total falls back to tanks 1 and
    // 2; in demo mode these are 88 and 93, giving 181.
    if (remaining == 0) remaining = G_InstReading[kInstTank1].nValue + G_InstReading[kInstTank1 + 1].nValue;
    NvSetF64(kNvGalsUsed, s_demo.used);
    NvSetF64(kNvGalsRem, remaining);
    RefreshFuelCompReading();
}

void DemoEngineStep() {
    DemoState& st = s_demo;
    // 184320 ticks is a twentieth of a second: RPM and manifold update every 50 ms and also reload
    // freshness.
    if (DemoDue(st.stamp50, 184320)) {
        SetReading(kInstRpm, 25000 + st.d);
        SetReading(kInstManifold, st.d / 2 + 250);
        G_EngFresh = kFreshTicks;
    }
    // 368640 ticks is 100 ms. The probes, amps and fuel flow update here, then percent power is
    // computed from them.
    if (DemoDue(st.stamp100, 368640)) {
        const int32_t h = st.d / 2;
        SetReading(kInstFuelFlow, h + 112);
        SetReading(12, h + 246);
        SetReading(17, st.d + 1800);
        SetReading(16, st.d + 710);
        SetReading(18, G_AirData.nOat);
        SetReading(kInstAmpsShunt, h + 145);
        SetReading(kInstAmpsHall, h + 145);
        static constexpr int32_t kEgt[6] = {13790, 13850, 13820, 13800, 13880, 13900};
        static constexpr int32_t kCht[6] = {3930, 3850, 3760, 3930, 3880, 3790};
        for (int i = 0; i < 6; ++i) {
            SetReading(kInstEgt1 + i, st.d + kEgt[i]);
            SetReading(kInstCht1 + i, st.d + kCht[i]);
        }
        SetReading(kInstTit1, st.d + 12580);
        SetReading(kInstTit2, st.d + 12500);
        CalcPercentPower();
        // Field by field: the result record's layout differs from the reading's.
        InstReading& hp = G_InstReading[kInstHp];
        hp.nValue = G_PercentPower.nValue;
        hp.nValue2 = G_PercentPower.nValue2;
        hp.bValid = static_cast<uint8_t>(G_PercentPower.nValid & 0xFF);
    }
    // One-second step: d moves by s and reverses at plus or minus 20. Starting from 0 it rises to
    // 20 in 20 s, falls to -20, and repeats every 80 s.
    if (DemoDue(st.stamp1s, 3686400)) {
        st.d += st.s;
        if (st.d >= 20) st.s = -1;
        else if (st.d <= -20) st.s = 1;
        SetReading(kInstTank1, 88);
        SetReading(kInstTank1 + 1, 93);
        SetReading(kInstTank1 + 2, 50);
        SetReading(kInstTank4, 50);
        SetDemoFuelTotals();
    }
}

// Restores the starting offset, its rising direction and the 12.4-gallon used total.
void ResetDemoEngine() { s_demo = {0, 1, 0, 0, 0, kDemoFuelUsed}; }

// ---- engine timers ----------------------------------------------------------------

static uint64_t HoursToTicks(float hours) {
    // Zero, negative, NaN and infinite hours give 0 ticks, and totals too large for the count are
    // held at half its range. Example: 1.5 h is 1.5 × 13,271,040,000 = 19,906,560,000 ticks.
    if (!(hours > 0.0f) || !std::isfinite(hours)) return 0;
    const double t = static_cast<double>(hours) * kTicksPerHour;
    return t >= 1.8e19 ? UINT64_MAX / 2 : static_cast<uint64_t>(t + 0.5);
}

// Reloads all four accumulators from the NVRAM floats, dropping any ticks not yet stored;
// UpdateEngineTimers calls it on first use.
void LoadEngineTimers() {
    s_timers.hobbs = HoursToTicks(NvGetF32(kNvHobbsTime));
    s_timers.tach = HoursToTicks(NvGetF32(kNvTachTime));
    s_timers.today = HoursToTicks(NvGetF32(kNvTodayTime));
    s_timers.flight = HoursToTicks(NvGetF32(kNvLastFlight));
    s_timers.loaded = true;
}

static float TicksToHours(uint64_t ticks) { return static_cast<float>(static_cast<double>(ticks) / kTicksPerHour); }

// Rounds half away from zero: 1.236 h gives 123.6 + 0.5, which truncates to 124.
static int32_t Hundredths(float hours) {
    const double v = static_cast<double>(hours) * 100.0;
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// The readings come from the stored floats, not from the tick totals, so they show what NVRAM
// holds.
static void MirrorTimers() {
    G_InstReading[41].nValue = Hundredths(NvGetF32(kNvHobbsTime));
    G_InstReading[42].nValue = Hundredths(NvGetF32(kNvTachTime));
    G_InstReading[43].nValue = Hundredths(NvGetF32(kNvTodayTime));
    G_InstReading[46].nValue = Hundredths(NvGetF32(kNvLastFlight));
}

// Each store narrows to float hours, while the tick totals stay exact and keep taking the
// increments.
static void StoreTimers() {
    NvSetF32(kNvHobbsTime, TicksToHours(s_timers.hobbs));
    NvSetF32(kNvTachTime, TicksToHours(s_timers.tach));
    NvSetF32(kNvTodayTime, TicksToHours(s_timers.today));
    NvSetF32(kNvLastFlight, TicksToHours(s_timers.flight));
}

// Engine start and stop lines, one episode for both: the flash log takes
// the first change at once; the changes that follow it within a minute go to
// the RAM log, and the last of them is written to flash once the engine has
// kept its state for a minute, so that the flash log ends in the state the
// engine is in.
namespace {
constexpr uint32_t kRunLineBytes = 64;
// The start of the current episode, and its latest change still waiting for flash; an empty string
// means no line is held.
LogEpisode s_runEpisode = {};
char s_heldRunLine[kRunLineBytes] = {};
}  // namespace

// The held line goes to flash only once a full episode time has passed since the episode's stamp,
// and is then emptied. It runs before each new change and on each LogEngineStartStop call, so a
// quiet minute closes the episode.
static void FlushHeldRunLine() {
    if (s_heldRunLine[0] == 0 || !TicksElapsed(ReadOsTimer(), s_runEpisode.nStamp, kEngLogEpisodeTicks)) return;
    DebugPrintf("%s", s_heldRunLine);
    s_heldRunLine[0] = 0;
}

static void LogRunChange(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts lines longer than 63 characters. Every change goes to the RAM log. A change that
// opens an episode goes to flash at once; any other change replaces the held line, so only the
// latest one waits.
static void LogRunChange(const char* format, ...) {
    char line[kRunLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    RamLogPrintf("%s", line);
    FlushHeldRunLine();   // a change after a quiet minute: the episode before it ends first
    if (LogEpisodeOpens(s_runEpisode, ReadOsTimer(), kEngLogEpisodeTicks)) {
        DebugPrintf("%s", line);
    } else {
        // The terminator is copied too, since vsnprintf always ends the buffer with one.
        std::memcpy(s_heldRunLine, line, sizeof line);
    }
}

// Tach and Hobbs print as whole hours and hundredths: 1234 hundredths shows as 12.34.
static void LogRunLine(const char* what) {
    const int32_t tach = Hundredths(NvGetF32(kNvTachTime));
    const int32_t hobbs = Hundredths(NvGetF32(kNvHobbsTime));
    LogRunChange("Engine %s @%02d:%02d:%02d Tach: %d.%02d, Hobbs: %d.%02d\n", what,
                 static_cast<int>(G_DateTime.nHours), static_cast<int>(G_DateTime.nMinutes),
                 static_cast<int>(G_DateTime.nSeconds), static_cast<int>(tach / 100), static_cast<int>(tach % 100),
                 static_cast<int>(hobbs / 100), static_cast<int>(hobbs % 100));
}

// Only the day field is compared, so any change of it clears today's time in the accumulator, in
// NVRAM and in the mirrored reading.
void ClearTodayIfNewDay() {
    if (NvGetU32(kNvTodayDate) == G_DateTime.nDay) return;
    s_timers.today = 0;
    NvSetF32(kNvTodayTime, 0.0f);
    NvSetU32(kNvTodayDate, G_DateTime.nDay);
    G_InstReading[43].nValue = 0;
}

void UpdateEngineTimers() {
    // With the engine stream's DSRC at 3, the timers are neither advanced nor mirrored.
    if (G_NetStreamCfg[kStreamEngine].DSRC == 3) return;
    if (!s_timers.loaded) LoadEngineTimers();
    const int32_t rpm = G_InstReading[kInstRpm].nValue;
    // RPM at or below 4000 counts as stopped; above it the engine is running, and tach time counts
    // only above 15000.
    if (rpm <= 4000) {
        if (G_EngineRunCount != 0) LogRunLine("Shutdown");
        G_EngineRunCount = 0;
    } else {
        // The increment is the time elapsed since the last step.
        const uint32_t now = ReadOsTimer();
        // The subtraction is done in 32 unsigned bits before widening, so it gives the right
        // difference across a wrap of the OS timer.
        uint64_t inc = now - G_EngineTimerStamp;
        G_EngineTimerStamp = now;
        if (G_EngineRunCount == 0) {
            LogRunLine("Started");
            s_timers.flight = 0;
            // The stamp dates from before the start, so the first running step only resets it and
            // adds nothing.
            inc = 0;
            ClearTodayIfNewDay();
        }
        G_EngineRunCount += 1;
        s_timers.hobbs += inc;
        s_timers.today += inc;
        s_timers.flight += inc;
        if (rpm > 15000) s_timers.tach += inc;
        // The timers are stored at every running step, so NVRAM lags the tick totals by at most
        // one step.
        StoreTimers();
    }
    MirrorTimers();
}

// Logs start and stop without the timer values. It flushes a due held line even when nothing has
// changed. 4001 here is the same threshold as UpdateEngineTimers' 4000.
void LogEngineStartStop() {
    const auto& t = G_DateTime;
    FlushHeldRunLine();
    if (G_InstReading[kInstRpm].nValue < 4001) {
        if (G_EngineRunCount != 0)
            LogRunChange("Engine Shutdown @%02d:%02d:%02d\n", static_cast<int>(t.nHours), static_cast<int>(t.nMinutes),
                         static_cast<int>(t.nSeconds));
        G_EngineRunCount = 0;
        return;
    }
    if (G_EngineRunCount == 0)
        LogRunChange("Engine Started @%02d:%02d:%02d\n", static_cast<int>(t.nHours), static_cast<int>(t.nMinutes),
                     static_cast<int>(t.nSeconds));
    G_EngineRunCount += 1;
}
