#include "storage/flash.h"

#include "core/irq.h"
#include "core/ostimer.h"
#include "platform/hw.h"
#include "platform/monitor.h"

int32_t FlashErase(int32_t sector) {
    AppIntsOffRestore(0);
    int32_t r = mon_flasherase(sector);
    AppIntsOffRestore(1);
    return r < 0 ? r : 0;
}

int32_t FlashWrite(uint32_t address, const void* data, uint32_t length) {
    AppIntsOffRestore(0);
    int32_t r = mon_flashwrite(address, static_cast<const uint8_t*>(data), length);
    AppIntsOffRestore(1);
    return r < 0 ? r : 0;
}

const uint8_t* FlashPtr(uint32_t address, uint32_t length) { return HwMemory(address, length); }

// ---- the erase in slices ------------------------------------------------------------

static int32_t s_sliceSector = -1;   // the sector whose erase was left suspended

// A suspend takes hold within some tens of microseconds; a part that is not
// ready after a whole erase's longest time has failed.
constexpr uint32_t kSuspendWaitTicks = kTicksPerMs;
constexpr uint32_t kEraseMostTicks = 5 * kTicksPerSecond;

static uint16_t StatusUntilReady(uint32_t block, uint32_t ticks) {
    const uint32_t start = ReadOsTimer();
    uint16_t sr = HwRead16(block);
    while (!(sr & kFlashSrReady) && !TicksElapsed(ReadOsTimer(), start, ticks)) sr = HwRead16(block);
    return sr;
}

int32_t FlashEraseSlice(int32_t sector, uint32_t sliceTicks) {
    if (sector < 0 || sector >= kFlashSectors) return -1;
    const uint32_t block = static_cast<uint32_t>(sector) * kFlashSectorBytes;
    AppIntsOffRestore(0);
    // Resumed only when the part still holds it suspended: a reset, or a
    // monitor erase that finished it, leaves nothing to resume.
    bool resume = false;
    if (s_sliceSector == sector) {
        HwWrite16(block, kFlashCmdReadStatus);
        resume = (HwRead16(block) & kFlashSrSuspended) != 0;
    }
    if (resume) {
        HwWrite16(block, kFlashCmdConfirm);
    } else {
        HwWrite16(block, kFlashCmdClearStatus);
        HwWrite16(block, kFlashCmdBlockErase);
        HwWrite16(block, kFlashCmdConfirm);
        s_sliceSector = sector;
    }
    HwWrite16(block, kFlashCmdReadStatus);
    uint16_t sr = StatusUntilReady(block, sliceTicks);
    if (!(sr & kFlashSrReady)) {
        HwWrite16(block, kFlashCmdSuspend);
        sr = StatusUntilReady(block, kSuspendWaitTicks);
        // Interrupts stay held until the part reads again.
        if (!(sr & kFlashSrReady)) sr = StatusUntilReady(block, kEraseMostTicks);
    }
    HwWrite16(block, kFlashCmdReadArray);
    AppIntsOffRestore(1);
    if ((sr & kFlashSrReady) && (sr & kFlashSrSuspended)) return 0;
    s_sliceSector = -1;
    return (sr & kFlashSrReady) && !(sr & kFlashSrFailed) ? 1 : -1;
}
