#include <string>

#include "core/ostimer.h"
#include "core/irq.h"
#include "core/syslog.h"
#include "platform/hw.h"
#include "storage/nvram.h"
#include "support/board_fixture.h"

using platform::StopReason;

namespace {

class OsTimerTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
    }
    double BoardSeconds() const { return static_cast<double>(board_->Now()) / kTicksPerSecond; }
};

TEST_F(OsTimerTest, DelayAcrossTheWrapWaitsTheFullTime) {
    board().SetOscr(0xFFFFFFFFu - 1000);
    uint64_t start = board().Now();
    DelayTicks(73720);   // 20 ms
    EXPECT_GE(board().Now() - start, 73720u);
    EXPECT_LT(board().Now() - start, 73720u + 100);
}

TEST_F(OsTimerTest, MillisecondsAndMicroseconds) {
    board().SetOscr(3686400);
    EXPECT_EQ(GetMsTime(), 1000u);
    EXPECT_EQ(GetUsTime(), 1000000u);
    G_ElapsedRef = 0xFFFFFFFFu - 3686399;   // one second before the wrap
    board().SetOscr(0);
    EXPECT_EQ(ElapsedMs(), 1000u);
}

TEST_F(OsTimerTest, KickOfZeroOrLessResetsTheBoard) {
    for (int32_t s : {0, -5}) {
        SCOPED_TRACE(s);
        InitWatchdog();
        uint64_t start = board().Now();
        EXPECT_EQ(RunApp([s] { KickWatchdog(s); }), StopReason::WatchdogReset);
        EXPECT_LT(board().Now() - start, 100u) << "within microseconds";
        board().Reset();
        InitOsTimer();
    }
}

TEST_F(OsTimerTest, KickSetsTheDeadline) {
    InitWatchdog();
    KickWatchdog(1);
    EXPECT_NEAR(HwRead32(OSMR3) - HwRead32(OSCR), kTicksPerSecond, 10);
    KickWatchdog(5000);   // clamped: a longer one would wrap and fire early
    uint32_t left = HwRead32(OSMR3) - HwRead32(OSCR);
    EXPECT_GT(left, 1164u * kTicksPerSecond);
}

TEST_F(OsTimerTest, NearMissIsLogged) {
    NvSetU32(kNvSerialDebugOn, 1);
    InitWatchdog();
    HwWrite32(OSMR3, HwRead32(OSCR) + 900 * kTicksPerMs + 20);   // a few ticks pass in the reads
    KickWatchdog(10);
    DelayTicks(20 * 320);   // the console drains at 115,200 bps
    EXPECT_NE(SerialOut().find("WD Reset @900ms\n\r"), std::string::npos) << SerialOut();
}

TEST_F(OsTimerTest, FirmwareThatStopsKickingIsResetAfter25s) {
    InitWatchdog();
    EXPECT_EQ(RunApp([] { DelayTicks(40 * kTicksPerSecond); }), StopReason::WatchdogReset);
    EXPECT_NEAR(BoardSeconds(), 25.0, 0.001);
}

// Board ticks go on past the 32-bit count's wrap: read often, or read
// rarely while the 1 Hz count runs (a caller kept away for a wrap or two).
// The count is moved as the seconds pass, so that hours take no time here.
TEST_F(OsTimerTest, BoardTicksGoOnAcrossTheWrap) {
    struct Case { const char* name; uint32_t stepSeconds; int steps; };
    const Case cases[] = {
        {"every 100 s across two wraps", 100, 25},
        {"1,170 s apart", 1170, 2},
        {"2,335 s apart", 2335, 2},
        {"an hour apart", 3600, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t count0 = 0xFFFFFFFFu - 5 * kTicksPerSecond;
        board().SetOscr(count0);
        G_BoardSeconds = 0;
        const uint64_t start = ReadTicks64();
        for (int i = 1; i <= c.steps; ++i) {
            const uint64_t passed = uint64_t{c.stepSeconds} * i * kTicksPerSecond;
            board().SetOscr(static_cast<uint32_t>(count0 + passed));
            G_BoardSeconds = c.stepSeconds * i;   // as the 1 Hz interrupt counts
            const uint64_t now = ReadTicks64();
            EXPECT_NEAR(static_cast<double>(now - start), static_cast<double>(passed), 10.0) << "step " << i;
            // A stamp left at the start has aged, though the 32-bit
            // difference may say otherwise.
            EXPECT_TRUE(TicksElapsed64(now, start, 5 * kTicksPerSecond));
        }
    }
    const uint64_t now = ReadTicks64();
    EXPECT_FALSE(TicksElapsed64(now, now + 10, 0)) << "a stamp taken after now";
}

}  // namespace
