// Long stretches of board time for unit tests: the OS-timer count moved on
// at once (wrapping as it does) and the 1 Hz count moved with it, as the
// RTC interrupt would have counted, so that board ticks follow the gap.
#pragma once
#include <cstdint>

#include "core/irq.h"
#include "core/ostimer.h"
#include "platform/board.h"

// One wrap of the 32-bit count: 2^32 ticks, 1,165.08 s.
constexpr double kCountWrapSeconds = 4294967296.0 / kTicksPerSecond;

inline void PassSeconds(platform::Board& board, double seconds) {
    const auto ticks = static_cast<uint64_t>(seconds * kTicksPerSecond);
    board.SetOscr(static_cast<uint32_t>(ReadOsTimer() + ticks));
    G_UptimeSec += static_cast<uint32_t>(seconds);
    G_BoardSeconds += static_cast<uint32_t>(seconds);
}
