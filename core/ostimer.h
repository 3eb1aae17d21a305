// OS timer, delays and the watchdog. All time is the free-running 32-bit
// count at 3,686,400 Hz; every interval test is a wrap-aware difference.
#pragma once
#include <cstdint>

constexpr uint32_t kTicksPerSecond = 3686400;   // OS timer rate
constexpr uint32_t kTicksPerMs     = 3686;

// Registers.
constexpr uint32_t OSMR0 = 0x40A00000;
constexpr uint32_t OSMR1 = 0x40A00004;
constexpr uint32_t OSMR2 = 0x40A00008;
constexpr uint32_t OSMR3 = 0x40A0000C;
constexpr uint32_t OSCR  = 0x40A00010;
constexpr uint32_t OSSR  = 0x40A00014;
constexpr uint32_t OWER  = 0x40A00018;
constexpr uint32_t OIER  = 0x40A0001C;

// The longest deadline that fits the 32-bit count.
constexpr int32_t kWatchdogMaxSeconds = 1165;

extern uint32_t G_ElapsedRef;    // reference stamp of ElapsedMs; zeroed at every boot pass
// Seconds since the application started, counted by the 1 Hz interrupt in
// every pass, calibration included, and cleared by none: unlike G_UptimeSec,
// it tells how long a pass or a boot between two readings took.
extern uint32_t G_BoardSeconds;

void     InitOsTimer();
uint32_t ReadOsTimer();
// Note: these wrap with the count (about 1,165 s); take differences only.
uint32_t GetMsTime();
uint32_t GetUsTime();
uint32_t ElapsedMs();
void     DelayTicks(uint32_t n);
void     InitWatchdog();
void     KickWatchdog(int32_t seconds);
// At least `seconds` (1..kWatchdogMaxSeconds) to the watchdog's deadline; a
// longer one already set stands.
void     FeedWatchdogFor(int32_t seconds);

// Wrap-aware: true once more than `interval` ticks have passed since `stamp`.
// Sound only for a stamp compared at least once per wrap (periodic work): a
// stamp that can sit unrefreshed longer looks fresh again after each wrap.
inline bool TicksElapsed(uint32_t now, uint32_t stamp, uint32_t interval) {
    return static_cast<uint32_t>(now - stamp) > interval;
}

// For a stamp that an interrupt writes or compares, where board ticks cannot
// be read: the count's difference, or a 1 Hz count (best `G_BoardSeconds`,
// which neither wraps nor restarts) taken beside the stamp for a spell longer
// than one wrap. One second more than the interval's whole seconds covers
// the two counts' phases.
inline bool TicksOrSecondsElapsed(uint32_t now, uint32_t stamp, uint32_t nowSecond, uint32_t stampSecond,
                                  uint32_t interval) {
    const uint64_t seconds = (uint64_t{interval} + kTicksPerSecond - 1) / kTicksPerSecond + 1;
    return TicksElapsed(now, stamp, interval) || nowSecond - stampSecond > seconds;
}

// Board ticks: the OS-timer count extended to 64 bits, so that a stamp taken
// from it never looks fresh again, however long it sits (a label that stopped,
// an alarm raised an hour ago, a partner gone silent). Counts from the start
// of the application; main thread only: handlers stamp with the 32-bit count.
uint64_t ReadTicks64();

// True once more than `interval` ticks have passed since `stamp`; a stamp
// ahead of `now` (taken after it) has not elapsed.
inline bool TicksElapsed64(uint64_t now, uint64_t stamp, uint64_t interval) {
    return static_cast<int64_t>(now - stamp) > static_cast<int64_t>(interval);
}
