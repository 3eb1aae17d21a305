// The board's own rules: interrupt delivery, timer matches, flash, the
// monitor's variables and unclaimed addresses.
#include <cstring>

#include "core/irq.h"
#include "core/ostimer.h"
#include "platform/board.h"
#include "platform/cpu.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "support/board_fixture.h"
#include "support/registers.h"

using platform::StopReason;

namespace {

// The interrupt-controller bit these tests read in ICPR and unmask in ICMR for the timer's match
// 0. ArmMatch0 enables only that match in OIER, so this is the bit that must go pending.
constexpr uint32_t kTickBit = 1u << 26;

// These globals sit at namespace scope and so outlive a test. SetUp zeroes them before each test.
int g_taken = 0;
uint32_t g_entryCount = 0;
// g_nestedSeen is set only when CountingHandler is entered while g_inHandler is still true, which
// happens only if an interrupt is delivered inside a running handler.
bool g_nestedSeen = false;
bool g_inHandler = false;

// The handler spends about 5000 register reads but re-arms match 0 just 100 ticks ahead, so the
// next match falls due while it is still running.
void CountingHandler() {
    if (g_inHandler) g_nestedSeen = true;
    g_inHandler = true;
    ++g_taken;
    // Touch registers inside the handler: each access is an interrupt point.
    for (int i = 0; i < 5000; ++i) (void)HwRead32(OSCR);
    HwWrite32(OSSR, 1);   // acknowledge
    // The match is set from the count read after the loop, so the new match lies 100 ticks past
    // the handler's own end.
    HwWrite32(OSMR0, HwRead32(OSCR) + 100);
    g_inHandler = false;
}

class BoardIrq : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        g_taken = 0;
        g_entryCount = 0;
        g_nestedSeen = g_inHandler = false;
    }
    // ArmMatch0 writes neither ICMR nor the CPSR, so each test chooses when the source is
    // unmasked.
    void ArmMatch0(uint32_t in) {
        mon_assignhandler(kMonIrq, CountingHandler);
        HwWrite32(OSMR0, HwRead32(OSCR) + in);
        HwWrite32(OIER, 1);
    }
    // n counts idle rounds, not ticks.
    void Spin(int n) { for (int i = 0; i < n; ++i) HwIdle(); }
};

TEST_F(BoardIrq, NoDeliveryWhileMaskedOrIrqBitSet) {
    ArmMatch0(50);
    // This clears the processor's IRQ-disable bit. ICMR is not yet written in this test, so only
    // the controller's mask holds the interrupt back.
    CpuWriteCpsr(0);
    Spin(20);   // match pending, but masked
    EXPECT_EQ(g_taken, 0);
    EXPECT_TRUE(HwRead32(ICPR) & kTickBit) << "a masked source stays pending";

    // The CPSR bit is set before ICMR unmasks the source, so the next check sees the processor's
    // bit alone.
    CpuWriteCpsr(kCpsrIrqDisable);
    HwWrite32(ICMR, kTickBit);
    Spin(20);
    EXPECT_EQ(g_taken, 0) << "taken while the processor's IRQ bit was set";

    CpuWriteCpsr(0);   // the pending interrupt is taken at once
    EXPECT_EQ(g_taken, 1);
}

TEST_F(BoardIrq, HandlersAreNeverNested) {
    ArmMatch0(50);
    CpuWriteCpsr(0);
    HwWrite32(ICMR, kTickBit);
    Spin(5000);   // the handler re-arms 100 ticks ahead but runs for 5000
    // More than three entries means the handler returned and was entered again several times
    // during the spin.
    EXPECT_GT(g_taken, 3);
    EXPECT_FALSE(g_nestedSeen);
}

// The handler disables match 0 and acknowledges it, so it runs once. It records the count at entry
// to show when delivery came.
void OneShotHandler() {
    g_entryCount = HwRead32(OSCR);
    ++g_taken;
    HwWrite32(OIER, 0);
    HwWrite32(OSSR, 1);
}

TEST_F(BoardIrq, MatchAcrossTheCountWrapFires) {
    // The count starts 0x100 below the wrap, so OSMR0 = 0x100 lies 0x200 ticks ahead: 0xFFFFFF00 +
    // 0x200 wraps to 0x100.
    board().SetOscr(0xFFFFFF00u);
    mon_assignhandler(kMonIrq, OneShotHandler);
    HwWrite32(OSMR0, 0x100);   // lands after the wrap
    HwWrite32(OIER, 1);
    HwWrite32(ICMR, kTickBit);
    CpuWriteCpsr(0);
    Spin(100);
    EXPECT_EQ(g_taken, 1);
    // The entry count must fall in [0x100, 0x140): no earlier than the match, and within 40 ticks
    // of it.
    EXPECT_GE(g_entryCount, 0x100u);
    EXPECT_LT(g_entryCount, 0x100u + 40);
}

TEST_F(BoardTest, WatchdogFiresWhileFirmwareSpins) {
    // The watchdog match is set 1000 ticks ahead and enabled. The firmware never moves it, so the
    // run must end in a watchdog reset.
    HwWrite32(0x40A0000C, HwRead32(OSCR) + 1000);   // OSMR3
    HwWrite32(0x40A00018, 1);                        // OWER
    EXPECT_EQ(RunApp([] { for (;;) HwIdle(); }), StopReason::WatchdogReset);
}

TEST_F(BoardTest, FlashProgramsOnlyClearBitsAndEraseTakesTime) {
    const uint8_t a[4] = {0x0F, 0xF0, 0x00, 0xFF};
    // The first write lands on erased bytes, so it clears only bits.
    ASSERT_EQ(mon_flashwrite(0x100, a, 4), 0);
    const uint8_t back[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Writing 0xFF over a's zero bits would need bits set back to 1, so the write is refused. The
    // next line checks that a is left in place.
    EXPECT_EQ(mon_flashwrite(0x100, back, 4), -1) << "a 0 cannot be programmed back to 1";
    EXPECT_EQ(std::memcmp(HwMemory(0x100, 4), a, 4), 0);
    // Four bytes starting two bytes before the end would run two bytes past the flash.
    EXPECT_EQ(mon_flashwrite(platform::kFlashBytes - 2, a, 4), -1) << "past the end";

    // Board time is taken before the erase so the erase can be shown to use at least kEraseTicks.
    uint64_t before = board().Now();
    ASSERT_EQ(mon_flasherase(0), 0);
    EXPECT_GE(board().Now() - before, platform::Flash::kEraseTicks);
    EXPECT_EQ(HwMemory(0x100, 1)[0], 0xFF);
    EXPECT_EQ(mon_flasherase(64), -1);
}

TEST_F(BoardTest, MonitorVariablesLiveInRamAndFactoryOnesPersist) {
    EXPECT_STREQ(mon_getenv("SERIALNUM"), "51000001");
    EXPECT_EQ(mon_getenv("REBOOT"), nullptr);
    ASSERT_EQ(mon_setenv("REBOOT", "2"), 0);
    EXPECT_STREQ(mon_getenv("REBOOT"), "2");

    // An application restart ends the run with AppRestart, and the monitor's variables are read
    // again afterwards.
    EXPECT_EQ(RunApp([] { mon_docommand("call $ENTRYPOINT", 1); }), StopReason::AppRestart);
    EXPECT_STREQ(mon_getenv("REBOOT"), "2") << "an application restart keeps the monitor's RAM";

    // A board reset drops REBOOT but not the factory SERIALNUM.
    board().Reset();
    EXPECT_EQ(mon_getenv("REBOOT"), nullptr) << "a board reset loses it";
    EXPECT_STREQ(mon_getenv("SERIALNUM"), "51000001");
}

// Display memory is board state: an application restart keeps the frame
// memory and palette, a board reset leaves them as at power-on.
TEST_F(BoardTest, DisplayMemoryLastsUntilABoardReset) {
    // The pointer is kept across the restart and the reset, so the same memory is checked each
    // time.
    uint8_t* frame = board().display().Memory();
    // With 640-byte rows, offset 640 × 100 + 10 = 64010 is row 100, column 10.
    frame[640 * 100 + 10] = 31;
    HwWrite16(0x0C0001E2, 31);   // palette entry 31: white
    // The next register is written three times, once for each c in 0..2.
    for (int c = 0; c < 3; ++c) HwWrite16(0x0C0001E4, 0xF0);
    const uint32_t rgb = board().display().PaletteRgb(31);
    ASSERT_NE(rgb, 0u);
    EXPECT_EQ(RunApp([] { mon_docommand("call $ENTRYPOINT", 1); }), StopReason::AppRestart);
    EXPECT_EQ(frame[640 * 100 + 10], 31) << "kept by an application restart";
    EXPECT_EQ(board().display().PaletteRgb(31), rgb);
    board().Reset();
    EXPECT_EQ(frame[640 * 100 + 10], 0);
    EXPECT_EQ(board().display().PaletteRgb(31), 0u);
}

TEST_F(BoardTest, PowerOffLineStopsTheBoard) {
    // Bit 19 is made an output first, so the later GPSR0 write drives that line.
    HwWrite32(GPDR0, 1u << 19);
    EXPECT_EQ(RunApp([] { HwWrite32(GPSR0, 1u << 19); }), StopReason::PowerOff);
}

TEST_F(BoardTest, HostInputsOutliveABoardResetButNotHolds) {
    auto& gpio = board().gpio();
    gpio.HoldAtPowerOn(61);
    board().PowerOn();
    EXPECT_FALSE(gpio.Level(61)) << "held at power-on";
    gpio.SetInput(75, false);
    gpio.ScheduleInput(board().Now() + 10000, 74, false);
    board().Reset();
    EXPECT_TRUE(gpio.Level(61)) << "let go by the time of a reset";
    EXPECT_FALSE(gpio.Level(75));
    for (int i = 0; i < 1000; ++i) HwIdle();
    EXPECT_FALSE(gpio.Level(74)) << "a scheduled change was lost in the reset";
}

TEST_F(BoardTest, UnclaimedAddressReadsZero) {
    // A write to an unclaimed address is dropped, and reads there give 0 both before and after it.
    EXPECT_EQ(HwRead32(0x50000000), 0u);
    HwWrite32(0x50000000, 5);
    EXPECT_EQ(HwRead32(0x50000000), 0u);
}

TEST_F(BoardTest, GpioEdgesAreLatchedAndCleared) {
    // GPIO72 is bit 72 − 64 = 8 of these third-bank registers.
    constexpr uint32_t GRER2 = 0x40E00038, GEDR2 = 0x40E00050;
    HwWrite32(GRER2, 1u << 8);   // GPIO72 rising
    board().gpio().SetInput(72, false);
    // The rising edge comes 500 ticks ahead. The 100 idle rounds must reach it for the edge to
    // latch.
    board().gpio().ScheduleInput(board().Now() + 500, 72, true);
    for (int i = 0; i < 100; ++i) HwIdle();
    EXPECT_TRUE(HwRead32(GEDR2) & (1u << 8));
    // The latched edge also raises ICPR bit 10.
    EXPECT_TRUE(HwRead32(ICPR) & (1u << 10));
    // Writing 1 clears the latched bit.
    HwWrite32(GEDR2, 1u << 8);
    EXPECT_FALSE(HwRead32(GEDR2) & (1u << 8));
}

}  // namespace
