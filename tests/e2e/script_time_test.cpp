// The script's time lines: a run turns to the host clock's pace and back to
// the board's own, going on from the count it has reached; "after" lines
// hold the rest of the script until a system-log line is written.
#include <string>
#include <time.h>

#include "core/syslog.h"
#include "platform/ostimer.h"
#include "sim/script.h"
#include "support/board_fixture.h"

namespace {

using platform::TimeMode;

constexpr uint64_t kBoardTicksPerMs = platform::kOsTimerHz / 1000;

int64_t HostMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(long ms) {
    timespec ts{0, ms * 1000000};
    nanosleep(&ts, nullptr);
}

TEST_F(BoardTest, TimeLinesTurnTheRunToTheHostClockAndBack) {
    std::string error;
    ASSERT_TRUE(LoadScriptText(board(), "1 time real\n2 time virtual\n", "t", error)) << error;
    board().hostEvents().Advance(1 * platform::kOsTimerHz);
    ASSERT_EQ(board().Mode(), TimeMode::Real);
    // Board time may not run ahead of the host clock: 30 ms of it take at
    // least the host's 30 ms.
    const int64_t before = HostMs();
    board().Spend(30 * kBoardTicksPerMs);
    EXPECT_GE(HostMs() - before, 29) << "board time ran ahead of the host clock";
    const uint64_t real = board().Now();

    board().hostEvents().Advance(2 * platform::kOsTimerHz);
    ASSERT_EQ(board().Mode(), TimeMode::Virtual);
    const uint64_t virt = board().Now();
    SleepMs(30);
    board().Spend(0);
    EXPECT_EQ(board().Now(), virt) << "idle host time is no board time";
    EXPECT_GE(virt, real) << "the count never goes back";

    EXPECT_FALSE(LoadScriptText(board(), "1 time fast\n", "t", error));
    EXPECT_EQ(error, "t:1: time takes virtual or real");
}

// An "after" line waits for its time and for a log line written since the
// script was loaded, or since the line the "after" before it found; the
// lines after it run that long after both (the log read every 0.1 s).
TEST_F(BoardTest, AfterLinesWaitForTheirTimeAndALogLineOfTheRun) {
    constexpr int kInput1 = 74;   // low while "input 1 on"
    constexpr uint64_t kMs = kBoardTicksPerMs;
    const auto on = [&] { return !board().gpio().Level(kInput1); };
    // As the firmware spends it, a little at a time: each event on its own tick.
    const auto run = [&](uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) board().Spend(kMs);
    };
    const auto log = [&](const char* line) { RunApp([line] { DebugPrintf("%s\n", line); }); };
    RunApp([] { SysLogOpen(); });
    log("WX: NXRD 23:30:00Z");
    std::string error;
    ASSERT_TRUE(LoadScriptText(board(), "3 after NXRD\n+2 input 1 on\n+1 after NXRD\n+0.5 input 1 off\n", "t", error))
        << error;
    run(1000);
    log("WX: NXRD 23:31:00Z");
    run(3950);
    EXPECT_FALSE(on()) << "2 s after the after line's time, not before";
    run(100);
    ASSERT_TRUE(on()) << "the line came before the after line's time";
    // The second wait, from 4 s on, reads past the first one's line.
    run(2000);
    EXPECT_TRUE(on()) << "the first line is not the second's";
    log("WX: NXRD 23:32:00Z");
    run(450);
    EXPECT_TRUE(on()) << "half a second after its line, not before";
    run(200);
    EXPECT_FALSE(on());

    struct Case { const char* script; const char* message; };
    const Case bad[] = {
        {"1 after  \n", "t:1: after takes the text of a log line"},
        {"1 after WX\n5 press 1\n", "t:2: after an after line, times are +S"},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(LoadScriptText(board(), c.script, "t", error));
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
