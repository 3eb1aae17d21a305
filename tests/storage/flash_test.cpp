// Sector erases beside the main loop: an erase forgotten by its area leaves
// the part free for the next area's.
#include <cstdint>
#include <vector>

#include "platform/board.h"
#include "platform/hw.h"
#include "storage/flash.h"
#include "support/board_fixture.h"

namespace {

struct ErasedCall {
    int32_t sector;
    int32_t result;
};
std::vector<ErasedCall> g_erasedCalls;
void NoteErased(int32_t sector, int32_t result) { g_erasedCalls.push_back({sector, result}); }

bool SectorReadsErased(uint32_t sector) {
    const uint8_t* p = HwMemory(sector * kFlashSectorBytes, kFlashSectorBytes);
    for (uint32_t i = 0; i < kFlashSectorBytes; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

class FlashBesideTest : public BoardTest {};

// The areas' next erase is not refused nor mistaken for the forgotten one:
// an erase the part already began is finished when it is forgotten, one not
// begun leaves its sector as it is.
TEST_F(FlashBesideTest, AForgottenEraseLeavesThePartFreeForTheNext) {
    struct Case {
        const char* name;
        int slices;               // of the forgotten erase before it is forgotten
        bool forgottenErased;
    };
    const Case cases[] = {{"held suspended by the part", 1, true}, {"not begun", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_erasedCalls.clear();
        ASSERT_EQ(RunApp([&] {
                      static const uint8_t zeros[256] = {};
                      for (int32_t sector : {20, 21}) {
                          ASSERT_GE(FlashErase(sector), 0);
                          ASSERT_GE(FlashWrite(static_cast<uint32_t>(sector) * kFlashSectorBytes +
                                                   kFlashSectorBytes - sizeof zeros, zeros, sizeof zeros), 0);
                      }
                      ASSERT_TRUE(FlashEraseBeside(20, NoteErased));
                      for (int i = 0; i < c.slices; ++i) ServeFlashErase();
                      FlashEraseForget(20);
                      ASSERT_TRUE(FlashEraseBeside(21, NoteErased));
                      FlashEraseWaitAll();
                  }),
                  platform::StopReason::None);
        ASSERT_EQ(g_erasedCalls.size(), 1u);
        EXPECT_EQ(g_erasedCalls[0].sector, 21);
        EXPECT_EQ(g_erasedCalls[0].result, 1);
        EXPECT_TRUE(SectorReadsErased(21));
        EXPECT_EQ(SectorReadsErased(20), c.forgottenErased);
        EXPECT_EQ(board().flash().EraseDone(), 0u) << "an erase left in the part";
    }
}

}  // namespace
