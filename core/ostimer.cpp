#include "core/ostimer.h"

#include "core/irq.h"
#include "core/syslog.h"
#include "core/util.h"
#include "platform/hw.h"

uint32_t G_ElapsedRef = 0;
uint32_t G_BoardSeconds = 0;

namespace {
// The last board-tick reading and the seconds count then.
struct BoardClock {
    uint64_t nLast;
    uint32_t nLastSec;
};
BoardClock s_clock{};

constexpr uint32_t kHalfWrapSeconds = 582;   // half of the count's 1,165 s
}

constexpr uint32_t kWatchdogBootTicks = 92160000;   // 25 s
constexpr uint32_t kWatchdogResetNow  = 19;

void InitOsTimer() {
    HwWrite32(OSCR, 0);
    HwWrite32(OSMR0, 0);
    HwWrite32(OSMR1, 0);
    HwWrite32(OSMR2, 0);
    HwWrite32(OSMR3, 0);
    HwWrite32(OSSR, 15);
}

uint32_t ReadOsTimer() { return HwRead32(OSCR); }

// count / 3686.4 and count / 3.6864, in integers.
uint32_t GetMsTime() { return static_cast<uint32_t>(uint64_t{ReadOsTimer()} * 10 / 36864); }
uint32_t GetUsTime() { return static_cast<uint32_t>(uint64_t{ReadOsTimer()} * 10000 / 36864); }

// The count alone tells the ticks since the last reading up to one wrap. A
// caller kept away for longer (a setup screen or a calibration pass held
// open) is told the rest by the board's seconds, which no pass clears: the
// whole wraps that bring the count's difference nearest to the seconds that
// passed. Seconds the 1 Hz interrupt missed (a boot, a long hold) are few
// against the half wrap this rounding allows.
uint64_t ReadTicks64() {
    const uint32_t sec = G_BoardSeconds;
    const uint32_t low = ReadOsTimer();
    uint64_t passed = static_cast<uint32_t>(low - static_cast<uint32_t>(s_clock.nLast));
    const uint32_t gapSec = sec - s_clock.nLastSec;
    if (gapSec >= kHalfWrapSeconds) {
        const uint64_t expect = uint64_t{gapSec} * kTicksPerSecond;
        if (expect > passed) passed += ((expect - passed + (uint64_t{1} << 31)) >> 32) << 32;
    }
    s_clock.nLast += passed;
    s_clock.nLastSec = sec;
    return s_clock.nLast;
}

uint32_t ElapsedMs() {
    uint32_t d = ReadOsTimer() - G_ElapsedRef;
    return static_cast<uint32_t>(uint64_t{d} * 10 / 36864);
}

// Each round is the idle hook of the wait; as the wait's end is known, the
// board's time moves straight on to it (or to the next device event).
void DelayTicks(uint32_t n) {
    uint32_t start = ReadOsTimer();
    while (static_cast<uint32_t>(ReadOsTimer() - start) < n) HwIdleUntil(start + n);
}

void InitWatchdog() {
    HwWrite32(OSMR3, ReadOsTimer() + kWatchdogBootTicks);
    HwWrite32(OWER, 1);
}

void FeedWatchdogFor(int32_t seconds) {
    if (seconds <= 0 || seconds > kWatchdogMaxSeconds) return;
    const uint32_t left = HwRead32(OSMR3) - ReadOsTimer();
    if (left < static_cast<uint32_t>(seconds) * kTicksPerSecond) KickWatchdog(seconds);
}

void KickWatchdog(int32_t seconds) {
    uint32_t left = HwRead32(OSMR3) - ReadOsTimer();
    if (left < kTicksPerSecond) DebugPrintf("WD Reset @%dms\n", static_cast<int>(left / kTicksPerMs));
    if (seconds > kWatchdogMaxSeconds) {
        // A longer deadline would wrap past the count and fire far too early.
        DebugPrintf("WARNING: KickWatchdog(%d) clamped to %d sec\n", static_cast<int>(seconds),
                    static_cast<int>(kWatchdogMaxSeconds));
        seconds = kWatchdogMaxSeconds;
    }
    if (seconds > 0) {
        HwWrite32(OSMR3, ReadOsTimer() + static_cast<uint32_t>(seconds) * kTicksPerSecond);
        return;
    }
    HwWrite32(OSMR3, ReadOsTimer() + kWatchdogResetNow);
    for (;;) IdleHook();   // the watchdog resets the board within microseconds
}
