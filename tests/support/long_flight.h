// Board time moved on as a long flight moves it, without running the
// firmware in between: the OS-timer count, and the 1 Hz count that the RTC
// interrupt keeps (G_UptimeSec, and G_BoardSeconds, by which board ticks
// bridge long gaps).
#pragma once
#include <cstdint>

#include "core/irq.h"
#include "core/ostimer.h"
#include "platform/board.h"

inline void PassBoardTime(platform::Board& board, double seconds) {
    for (double left = seconds; left > 0; left -= 100) {
        const double step = left < 100 ? left : 100;
        board.SetOscr(board.Oscr() + static_cast<uint32_t>(step * kTicksPerSecond));
        G_UptimeSec += static_cast<uint32_t>(step);
        G_BoardSeconds += static_cast<uint32_t>(step);
    }
}
