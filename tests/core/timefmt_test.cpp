// Time texts and the pilot's timer.
#include "core/timefmt.h"

#include <cstring>
#include <string>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "platform/hw.h"
#include "storage/clockmem.h"
#include "storage/flash.h"
#include "support/board_fixture.h"

namespace {

class TimeFmtTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        SysLogOpen();
        I2cInit();
    }
    // Writes the time of day into the RTC counter as seconds, so 13:00:00 writes 46800. At(24, 0,
    // 3) writes 86403, and FormatTime still prints 00:00:03, so the hour is taken modulo a day.
    static void At(uint32_t h, uint32_t m, uint32_t s) { HwWrite32(RCNR, h * 3600 + m * 60 + s); }
    static std::string Log() { return SysLogSectorText(); }
};

TEST_F(TimeFmtTest, EveryKind) {
    G_DateTime = DateTime{2015, 10, 5, 30, 0, 0, 0};
    G_UptimeSec = 4321;
    struct Case { uint32_t h, m, s; int kind; int8_t offset; const char* text; };
    // Kind 2 subtracts the UTC offset and wraps within the day: 20:00 with offset -7 gives 27:00,
    // shown as 03:00. 02:00 with offset +5 gives -3:00, shown as 21:00. Kind 0 pads a one-digit
    // hour with a space.
    const Case cases[] = {
        {0, 5, 9, 0, -7, "12:05:09 AM"},
        {13, 0, 0, 0, -7, " 1:00:00 PM"},
        {12, 30, 0, 3, -7, "12:30:00 PM"},
        {11, 59, 59, 9, -7, "11:59:59 AM"},
        {9, 7, 5, 1, -7, "09:07:05 L "},
        {20, 0, 0, 2, -7, "03:00:00 Z "},
        {2, 0, 0, 2, 5, "21:00:00 Z "},
        {23, 0, 0, 2, -14, "13:00:00 Z "},
        {10, 37, 45, 5, -7, "10/30/2015 @ 10:37:45"},
        {23, 59, 1, 6, -7, "23:59:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        At(c.h, c.m, c.s);
        G_UtcOffset = c.offset;
        EXPECT_STREQ(FormatTime(c.kind), c.text);
    }
    // Past midnight the counter still gives the hour of the day.
    At(24, 0, 3);
    EXPECT_STREQ(FormatTime(6), "00:00:03");
}

TEST_F(TimeFmtTest, MillisecondsFromTheSecondsStamp) {
    At(8, 0, 1);
    G_UptimeSec = 12;
    // Restamping the second to now makes the 250 ms delay the whole millisecond part, and the
    // upper bound allows 2 ms more.
    G_SecondStamp = ReadOsTimer();
    DelayTicks(250 * kTicksPerMs);
    std::string stamp = FormatTime(4);
    ASSERT_EQ(stamp.size(), 12u);
    EXPECT_EQ(stamp.substr(0, 9), "08:00:01.");
    int ms = std::stoi(stamp.substr(9));
    EXPECT_GE(ms, 250);
    EXPECT_LE(ms, 252);
    // Kind 7 begins with the uptime seconds set above, 12.
    std::string up = FormatTime(7);
    EXPECT_EQ(up.substr(0, 3), "12.");
    // Kinds 4..7 share a buffer: the second call overwrote the first.
    const char* a = FormatTime(4);
    FormatTime(6);
    // The pointer still points at the shared buffer, which kind 6's eight-character hh:mm:ss has
    // overwritten.
    EXPECT_EQ(std::string(a).size(), 8u);
}

// The 1 Hz interrupt restamps the second while a log line's time is read:
// a line written just before or at the second reads about .000 or .999,
// never the count's wrapped difference (about .210).
TEST_F(TimeFmtTest, MillisecondsNearTheSecondsInterrupt) {
    InstallHandlers();
    IrqStateInit();
    EnableRtcTick();
    board().rtc().Start(board().Now());
    // Each pass stops `before` ticks short of the next second, from 0 to 39, so the read lands
    // just ahead of or at the 1 Hz interrupt.
    for (uint32_t before = 0; before < 40; ++before) {
        SCOPED_TRACE(before);
        G_SecondTick = 0;
        while (!G_SecondTick) HwIdleUntil(ReadOsTimer() + 2 * kTicksPerSecond);
        HwIdleUntil(G_SecondStamp + kTicksPerSecond - before);
        const std::string stamp = FormatTime(4);
        ASSERT_EQ(stamp.size(), 12u);
        const int ms = std::stoi(stamp.substr(9));
        EXPECT_TRUE(ms <= 3 || ms >= 990) << stamp;
    }
}

TEST_F(TimeFmtTest, TimerCountsDownThroughZeroOnce) {
    TimerInit();
    TimerSet(3);
    TimerToggleDir();
    TimerStart();
    // Starting from 3 and counting down, five ticks go 2, 1, 0, -1, -2. Crossing zero logs "Timer"
    // once.
    for (int i = 0; i < 5; ++i) TimerTick();
    EXPECT_EQ(G_TimerSec, -2);
    std::string log = Log();
    size_t first = log.find("Timer\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Timer\n", first + 1), std::string::npos);
    TimerStop();
    // A stopped timer ignores the tick, so the count stays at -2.
    TimerTick();
    EXPECT_EQ(G_TimerSec, -2);
    // Reset counting down goes back to the preset; counting up to 0.
    TimerReset();
    EXPECT_EQ(G_TimerSec, 3);
    TimerToggleDir();
    TimerReset();
    EXPECT_EQ(G_TimerSec, 0);
    TimerStart();
    TimerTick();
    TimerTick();
    EXPECT_EQ(G_TimerSec, 2);
    EXPECT_EQ(Log().find("Timer\n", first + 1), std::string::npos);   // counting up never sounds
}

TEST_F(TimeFmtTest, AdjustClampsAndStoresThePreset) {
    struct Case { int32_t start, delta, result; };
    // 5900 + 100 is clamped to 5940 and 10 - 30 is clamped to 0. Each result is stored as the
    // preset.
    const Case cases[] = {{5900, 100, 5940}, {10, -30, 0}, {60, 30, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        G_TimerSec = c.start;
        TimerAdjust(c.delta);
        EXPECT_EQ(G_TimerSec, c.result);
        uint8_t preset[2] = {};
        ASSERT_EQ(ReadClockMem(preset, kRegTimerPreset, 2), 0);
        // The preset is held in clock memory as two bytes, low byte first.
        EXPECT_EQ(preset[0] | preset[1] << 8, c.result);
    }
    // TimerSet clamps to the same range of 0 to 5940.
    TimerSet(9999);
    EXPECT_EQ(G_TimerSec, 5940);
    TimerSet(-5);
    EXPECT_EQ(G_TimerSec, 0);
}

}  // namespace
