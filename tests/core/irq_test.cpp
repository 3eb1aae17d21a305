/*
 * Tests interrupt handling on the simulated board: the OS-timer tick, holds made by
 * AppIntsOffRestore and by monitor calls, the page flip, the fault handlers' reboot counting and
 * logging, the RAM log written from an interrupt, and the knob encoder. IrqTest's SetUp starts the
 * timer, installs the handlers and sets up the interrupt state. StartTick then puts RecordingIrq
 * in front of the dispatcher, arms match 0, and unmasks the match-0 interrupt. Tests read the
 * board's clock, the recorded tick entries and globals that the handlers set.
 */
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "storage/flash.h"
#include "support/board_fixture.h"
#include "ui/knob.h"

using platform::StopReason;

namespace {

// Board time of each interrupt entry that finds the tick's status bit set, in order.
std::vector<uint64_t> g_tickEntries;

// Stands in front of the dispatcher to see when each tick was taken.
void RecordingIrq() {
    // Bit 0 of OSSR is match 0, the tick; other sources pass through without a record.
    if (HwRead32(OSSR) & 1) g_tickEntries.push_back(platform::Board::Current()->Now());
    // Every interrupt still reaches IrqDispatch, so the tick and the other sources are served as
    // usual.
    IrqDispatch();
}

class IrqTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        g_tickEntries.clear();
        InitOsTimer();
        InstallHandlers();
        IrqStateInit();
    }
    void StartTick() {
        mon_assignhandler(kMonIrq, RecordingIrq);
        // The first match comes 18432 timer counts from now, which the first test expects as the
        // first tick's delay within 40 counts.
        HwWrite32(OSMR0, ReadOsTimer() + 18432);
        // OIER bit 0 lets match 0 raise its interrupt; IntEnable then unmasks it at the
        // controller.
        HwWrite32(OIER, HwRead32(OIER) | 1);
        IntEnable(kIntOsTimer0);
        start_ = board().Now();
    }
    uint64_t start_ = 0;
};

TEST_F(IrqTest, TickEveryMillisecondAfterAFirstOneAt5ms) {
    StartTick();
    DelayTicks(kTicksPerSecond / 10);
    // A tenth of a second at one tick a millisecond, less the first tick's 5 ms delay, gives about
    // 95 entries.
    ASSERT_GT(g_tickEntries.size(), 90u);
    EXPECT_NEAR(static_cast<double>(g_tickEntries[0] - start_), 18432, 40);
    for (size_t i = 1; i < g_tickEntries.size(); ++i) {
        uint64_t gap = g_tickEntries[i] - g_tickEntries[i - 1];
        // Each gap is at least one tick period and at most 200 counts longer, which bounds the
        // entry latency.
        EXPECT_GE(gap, kTickTicks) << "tick " << i;
        EXPECT_LE(gap, kTickTicks + 200) << "tick " << i;
    }
}

TEST_F(IrqTest, TicksMissedDuringAHoldAreDroppedAndLateEventsDelivered) {
    StartTick();
    EnableRtcTick();
    DelayTicks(20 * kTicksPerMs);
    // Holds application interrupts off until AppIntsOffRestore(1).
    AppIntsOffRestore(0);
    size_t before = g_tickEntries.size();
    // Cleared so that the count after the restore shows only the second that came during the hold.
    G_SecondTick = 0;
    DelayTicks(kTicksPerSecond + 10 * kTicksPerMs);   // across a second, ten ticks missed
    EXPECT_EQ(g_tickEntries.size(), before) << "a tick during the hold";
    EXPECT_EQ(G_SecondTick, 0u);

    uint64_t restored = board().Now();
    AppIntsOffRestore(1);
    EXPECT_EQ(G_SecondTick, 1u) << "the second raised during the hold is served at restore";
    DelayTicks(3 * kTicksPerMs);
    ASSERT_GT(g_tickEntries.size(), before);
    // The first tick after the restore comes a full period later: the ticks missed during the hold
    // are not delivered in a rush.
    EXPECT_GE(g_tickEntries[before] - restored, kTickTicks) << "missed ticks were queued";
    // In the 3 ms after the restore, at most three ticks are allowed.
    EXPECT_LE(g_tickEntries.size() - before, 3u);
}

// A loop that calls the monitor every few microseconds (the administrator
// screen waiting on its remote files item) still gets its tick, and with it
// the keys and the knob.
TEST_F(IrqTest, FrequentShortHoldsDoNotStarveTheTick) {
    StartTick();
    DelayTicks(10 * kTicksPerMs);
    const size_t before = g_tickEntries.size();
    const uint64_t from = board().Now();
    while (board().Now() - from < 20 * kTicksPerMs) {
        // Most of each pass inside the monitor, as a call that polls its wire.
        AppIntsOffRestore(0);
        // Spends time reading the timer inside the hold, so that most of each pass has interrupts
        // off.
        for (int i = 0; i < 40; ++i) (void)ReadOsTimer();
        AppIntsOffRestore(1);
        for (int i = 0; i < 4; ++i) (void)ReadOsTimer();
    }
    EXPECT_GE(g_tickEntries.size() - before, 15u) << "about one a millisecond";
}

TEST_F(IrqTest, MonitorCallsHoldInterruptsOff) {
    StartTick();
    DelayTicks(5 * kTicksPerMs);
    size_t before = g_tickEntries.size();
    ASSERT_EQ(FlashErase(10), 0);   // 0.7 s inside the monitor
    // At most one tick over the whole erase, the one taken when interrupts come back.
    EXPECT_LE(g_tickEntries.size(), before + 1);
    // The tick's bit in ICMR is set again, so the call left the tick unmasked.
    EXPECT_EQ(HwRead32(ICMR) & kIntOsTimer0, kIntOsTimer0) << "restored after the call";
}

TEST_F(IrqTest, PageFlipWaitsForHoldAndReadyAndDrawsOnTheHiddenPage) {
    auto waitReady = [](bool ready) {
        while (((HwRead16(0x0C00003A) & 0x80) != 0) != ready) HwIdle();
    };
    G_FlipCtl.nFlipReq = 1;
    G_FlipCtl.nFlipHold = 1;
    waitReady(true);
    // With the hold set, PageFlip must leave the request standing even though the display is
    // ready.
    PageFlip();
    EXPECT_EQ(G_FlipCtl.nFlipReq, 1u) << "flipped during the hold";

    G_FlipCtl.nFlipHold = 0;
    waitReady(false);
    PageFlip();
    EXPECT_EQ(G_FlipCtl.nFlipReq, 1u) << "flipped while the display was not ready";

    for (int i = 0; i < 4; ++i) {
        waitReady(true);
        G_FlipCtl.nFlipReq = 1;
        PageFlip();
        EXPECT_EQ(G_FlipCtl.nFlipReq, 0u);
        bool shown1 = G_FlipCtl.nPageShown == 1;
        EXPECT_EQ(G_FlipCtl.nDrawPageY, shown1 ? 0u : 480u);
        EXPECT_EQ(board().display().ShownStartBytes(), shown1 ? 480u * 640u : 0u);
    }
}

TEST_F(IrqTest, FaultCountsRebootAndRestartsWithMonitorRamKept) {
    SysLogOpen();
    EnableRtcTick();
    AppIntsOffRestore(0);
    // Holding interrupts off past a second leaves a 1 Hz event pending when the fault is raised.
    DelayTicks(kTicksPerSecond + kTicksPerMs);   // a second is pending when the fault comes
    G_RebootCount = 0;
    // RunApp runs the lambda until the application stops; each fault ends in a restart that
    // advances the REBOOT variable.
    EXPECT_EQ(RunApp([this] { board().RaiseException(kMonDataAbort); }), StopReason::AppRestart);
    EXPECT_STREQ(mon_getenv("REBOOT"), "1");
    EXPECT_EQ(G_SecondTick, 0u) << "an interrupt was taken inside the fault handler";
    EXPECT_EQ(RunApp([this] { board().RaiseException(kMonUndefined); }), StopReason::AppRestart);
    EXPECT_STREQ(mon_getenv("REBOOT"), "2");
    // Count 7 gives a logged REBOOT:8 while the environment variable stays at 3.
    G_RebootCount = 7;
    EXPECT_EQ(RunApp([this] { board().RaiseException(kMonPrefetchAbort); }), StopReason::AppRestart);
    EXPECT_STREQ(mon_getenv("REBOOT"), "3") << "3 stands for three and more";

    const char* log = reinterpret_cast<const char*>(FlashPtr(0x780000, 0x20000));
    std::string all;
    // The log is read as 64-byte records, each up to its first NUL; the first 16 records are
    // joined for the searches.
    for (int r = 0; r < 16; ++r) all += std::string(log + r * 64, strnlen(log + r * 64, 64));
    EXPECT_NE(all.find("REBOOT:1 Data Abort \n"), std::string::npos);
    EXPECT_NE(all.find("REBOOT:2 Undefined Instruction \n"), std::string::npos);
    EXPECT_NE(all.find("REBOOT:8 Prefetch Abort\n"), std::string::npos);

    // Software interrupt and FIQ only note themselves in the RAM log.
    InitRamLog(0);
    board().RaiseException(kMonSoftware);
    board().RaiseException(kMonFiq);
    EXPECT_STREQ(G_RamLog.szLine[0], "INFO: Software Interrupt\n");
    EXPECT_STREQ(G_RamLog.szLine[1], "INFO: Fast IRQ \n");
}

// A fault while the log's next sector waits for its erase, the line before
// it held: the handler finishes the erase and writes the held line and its
// own before the restart, so the next start goes on after them and keeps the
// sector before.
TEST_F(IrqTest, AFaultWritesWhatIsHeldForAnEraseBeforeItRestarts) {
    uint8_t* flash = board().flash().Data();
    LayOldSysLog(board(), kSysLogRecords - 1);
    SysLogOpen();   // the separator fills 60: 61 waits for its erase
    DebugPrintf("the line before the fault\n");
    // Sector B's erase is still pending when the fault comes.
    ASSERT_TRUE(FlashErasePending(kSysLogSectorB));
    EXPECT_EQ(RunApp([this] { board().RaiseException(kMonDataAbort); }), StopReason::AppRestart);
    FreshApplication();
    // The next start reopens the log, which must continue after the two records the fault handler
    // wrote.
    ASSERT_EQ(RunApp([] { SysLogOpen(); }), StopReason::None);
    const auto record = [flash](uint32_t sector, uint32_t r) {
        return std::string(reinterpret_cast<const char*>(flash + sector * kFlashSectorBytes + r * kSysLogRecordBytes));
    };
    EXPECT_EQ(record(kSysLogSectorB, 0), "the line before the fault\n");
    EXPECT_EQ(record(kSysLogSectorB, 1), "REBOOT:1 Data Abort \n");
    EXPECT_EQ(G_SysLog.nSector, kSysLogSectorB);
    // Records 0 and 1 hold the handler's lines and record 2 the new separator, so 3 is the next
    // free record.
    EXPECT_EQ(G_SysLog.nRecord, 3u) << "the next start's separator after them";
    EXPECT_EQ(record(kSysLogSectorA, 0), "old 60/0000\n") << "the sector before was kept";
}

void LoggingIrq() {
    // Logs from interrupt context before dispatching, with the timer count that shows each entry.
    RamLogPrintf("IRQ at %u\n", static_cast<unsigned>(HwRead32(OSCR)));
    IrqDispatch();
}

TEST_F(IrqTest, RamLogWorksFromAnInterruptHandler) {
    InitRamLog(0);
    StartTick();
    mon_assignhandler(kMonIrq, LoggingIrq);
    DelayTicks(30 * kTicksPerMs);
    // 30 ms at one tick a millisecond should give more than 20 lines.
    ASSERT_GT(G_RamLog.nCount, 20u);
    EXPECT_EQ(std::strncmp(G_RamLog.szLine[0], "IRQ at ", 7), 0);
}

TEST_F(IrqTest, KnobEncoderEdgesCountSteps) {
    constexpr uint32_t GRER2 = 0x40E00038;
    // Bit 1 of GRER2 sets rising-edge detection on GPIO65, the encoder's phase A.
    HwWrite32(GRER2, 1u << 1);   // GPIO65 rising
    IntEnable(kIntGpio);
    auto& gpio = board().gpio();
    gpio.SetInput(65, false);
    for (bool phaseB : {false, false, true}) {   // +1, +1, -1
        // Phase B's level at each rising edge of A gives the step's direction: low counts +1 and
        // high counts -1.
        gpio.SetInput(64, phaseB);
        gpio.SetInput(65, true);
        DelayTicks(1000);
        gpio.SetInput(65, false);
        DelayTicks(1000);
    }
    EXPECT_EQ(G_Knob0.nSteps, 1);
    EXPECT_EQ(G_Knob0.nLastDir, -1);
    // Each cycle lasts 2000 ticks, so the time between edges is about 2000 ticks.
    EXPECT_NEAR(G_Knob0.nStepInterval, 2000, 50);
}

}  // namespace
