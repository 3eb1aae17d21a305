// The flash part's command interface: a sector erase that runs, is
// suspended and resumed, and meets the monitor's own erase and program.
#include <cstring>

#include "platform/board.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "support/board_fixture.h"

namespace {

using platform::Flash;

// The common command set of x16 NOR parts, as their data sheets give it.
constexpr uint16_t kBlockErase = 0x20, kConfirm = 0xD0, kSuspend = 0xB0, kReadArray = 0xFF;
// The status word reads kReady alone when the part is idle, and kReady | kSuspended once a suspend
// has taken hold.
constexpr uint16_t kReady = 0x80, kSuspended = 0x40;

// Sector n starts at n × kFlashSectorBytes.
uint32_t Base(uint32_t sector) { return sector * platform::kFlashSectorBytes; }

// Returns true when every byte in [from, from + n) reads 0xFF. For n = 0 it returns true.
bool Erased(uint32_t from, uint32_t n) {
    const uint8_t* p = HwMemory(from, n);
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

class FlashPartTest : public BoardTest {
protected:
    // A sector full of programmed bytes.
    static void Fill(uint32_t sector) {
        // A sector of zeros programs every byte, so Erased stays false wherever the erase has not
        // yet reached. Being static keeps the sector-sized buffer off the stack.
        static uint8_t zeros[platform::kFlashSectorBytes];
        ASSERT_EQ(mon_flashwrite(Base(sector), zeros, sizeof zeros), 0);
    }
    void StartErase(uint32_t sector) {
        // The erase command and its confirm are written to an address inside the sector, here
        // 0x100 into it, and that selects the sector to erase.
        HwWrite16(Base(sector) + 0x100, kBlockErase);
        HwWrite16(Base(sector) + 0x100, kConfirm);
    }
    // Spend moves board time by exactly the given ticks, unlike the idle rounds.
    void Wait(uint64_t ticks) { board().Spend(ticks); }
};

TEST_F(FlashPartTest, EraseAdvancesOnlyWhileResumed) {
    Fill(5);
    StartErase(5);
    EXPECT_EQ(HwRead16(Base(5)) & kReady, 0) << "busy";
    Wait(Flash::kEraseTicks / 4);
    HwWrite16(Base(5), kSuspend);
    EXPECT_EQ(HwRead16(Base(5)) & kReady, 0) << "the suspend takes hold a little later";
    Wait(Flash::kSuspendTicks);
    EXPECT_EQ(HwRead16(Base(5)), kReady | kSuspended);
    const uint64_t done = board().flash().EraseDone();
    // Erase progress is the quarter spent busy plus the suspend latency, within 8 ticks taken by
    // the accesses.
    EXPECT_NEAR(static_cast<double>(done), Flash::kEraseTicks / 4 + Flash::kSuspendTicks, 8);
    // The erase works upward from the start of the sector, so the first 0x100 bytes are erased
    // while the last four are still programmed.
    EXPECT_TRUE(Erased(Base(5), 0x100)) << "the sector reads erased as far as the erase came";
    EXPECT_FALSE(Erased(Base(5) + platform::kFlashSectorBytes - 4, 4));

    // Suspended: time passes without erasing; other sectors read and program.
    Wait(Flash::kEraseTicks);
    // Progress is unchanged after a full erase time spent suspended.
    EXPECT_EQ(board().flash().EraseDone(), done);
    // The part is switched back to array reads, so the reads that follow return data rather than
    // status.
    HwWrite16(Base(5), kReadArray);
    const uint8_t word[4] = {1, 2, 3, 4};
    EXPECT_EQ(mon_flashwrite(Base(6), word, 4), 0);
    EXPECT_EQ(HwRead32(Base(6)), 0x04030201u);
    // An address 0x10000 into sector 5 is refused while that sector's erase is suspended.
    EXPECT_EQ(mon_flashwrite(Base(5) + 0x10000, word, 4), -1) << "not into the sector being erased";

    // Resumed, it needs just the rest of its time.
    HwWrite16(Base(5), kConfirm);
    EXPECT_EQ(HwRead16(Base(5)) & kReady, 0);
    // This is 8 ticks short of the remainder, so the part is still busy. The next 16 ticks must
    // finish the erase.
    Wait(Flash::kEraseTicks - done - 8);   // less the few ticks the accesses took
    EXPECT_EQ(HwRead16(Base(5)) & kReady, 0);
    Wait(16);
    EXPECT_EQ(HwRead16(Base(5)), kReady);
    EXPECT_TRUE(Erased(Base(5), platform::kFlashSectorBytes));
    // EraseDone returns to 0 once the erase is complete.
    EXPECT_EQ(board().flash().EraseDone(), 0u);
}

TEST_F(FlashPartTest, MonitorEraseFinishesASuspendedOneFirst) {
    Fill(7);
    StartErase(7);
    Wait(Flash::kEraseTicks / 2);
    HwWrite16(Base(7), kSuspend);
    Wait(Flash::kSuspendTicks);
    // left is what the suspended erase still owes, about half of kEraseTicks here.
    const uint64_t left = Flash::kEraseTicks - board().flash().EraseDone();
    const uint64_t before = board().Now();
    ASSERT_EQ(mon_flasherase(8), 0);
    // The monitor first finishes sector 7 and then erases sector 8. With a half-done erase this
    // costs about 1.5 erase times.
    EXPECT_EQ(board().Now() - before, Flash::kEraseTicks + left);
    EXPECT_TRUE(Erased(Base(7), platform::kFlashSectorBytes));
    EXPECT_EQ(HwRead16(Base(7)), kReady) << "nothing left suspended";
}

TEST_F(FlashPartTest, ResetInTheMiddleLeavesTheSectorTorn) {
    Fill(9);
    StartErase(9);
    Wait(Flash::kEraseTicks / 2);
    board().Reset();
    // Reset at the halfway point: bytes up to 16 short of the middle are erased, and bytes from 16
    // past it are still programmed. The 16-byte margins absorb the ticks the accesses took.
    EXPECT_TRUE(Erased(Base(9), platform::kFlashSectorBytes / 2 - 16));
    EXPECT_FALSE(Erased(Base(9) + platform::kFlashSectorBytes / 2 + 16, 16));
    // The read returns Fill's zeros rather than a status word.
    EXPECT_EQ(HwRead32(Base(9) + platform::kFlashSectorBytes - 4), 0u) << "reads the array after a reset";
    Wait(Flash::kEraseTicks);
    // A full erase time later the end of the sector is still programmed.
    EXPECT_FALSE(Erased(Base(9) + platform::kFlashSectorBytes - 4, 4)) << "the erase does not go on";
}

}  // namespace
