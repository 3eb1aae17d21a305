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

// Interrupts held by the caller: the part reads its status until read-array.
static bool PartHoldsSuspended(uint32_t block) {
    HwWrite16(block, kFlashCmdReadStatus);
    const bool held = (HwRead16(block) & kFlashSrSuspended) != 0;
    HwWrite16(block, kFlashCmdReadArray);
    return held;
}

int32_t FlashEraseSlice(int32_t sector, uint32_t sliceTicks) {
    if (sector < 0 || sector >= kFlashSectors) return -1;
    const uint32_t block = static_cast<uint32_t>(sector) * kFlashSectorBytes;
    AppIntsOffRestore(0);
    // Resumed only when the part still holds it suspended: a reset, or a
    // monitor erase that finished it, leaves nothing to resume.
    if (s_sliceSector == sector && PartHoldsSuspended(block)) {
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
    // A refused command (another sector's erase held suspended) is a failure,
    // not an erase that goes on.
    if ((sr & kFlashSrReady) && (sr & kFlashSrSuspended) && !(sr & kFlashSrFailed)) return 0;
    s_sliceSector = -1;
    return (sr & kFlashSrReady) && !(sr & kFlashSrFailed) ? 1 : -1;
}

// ---- erases beside the main loop ------------------------------------------------------

namespace {
struct BesideErase {
    int32_t       sector;
    FlashErasedFn done;
};
struct BesideQueue {
    BesideErase item[kFlashBesideQueue];
    uint32_t    count;
    uint64_t    sliceAt;   // board ticks of the last slice
};
BesideQueue s_beside{};
}  // namespace

static int32_t QueueIndex(int32_t sector) {
    for (uint32_t i = 0; i < s_beside.count && i < kFlashBesideQueue; ++i)
        if (s_beside.item[i].sector == sector) return static_cast<int32_t>(i);
    return -1;
}

static void QueueRemove(uint32_t index) {
    if (index >= s_beside.count || s_beside.count > kFlashBesideQueue) return;
    for (uint32_t i = index; i + 1 < s_beside.count; ++i) s_beside.item[i] = s_beside.item[i + 1];
    s_beside.count -= 1;
}

bool FlashEraseBeside(int32_t sector, FlashErasedFn done) {
    if (sector < 0 || sector >= kFlashSectors || done == nullptr) return false;
    if (QueueIndex(sector) >= 0) return true;
    if (s_beside.count >= kFlashBesideQueue) return false;
    // A first request starts on the next pass; one behind another keeps the pace.
    if (s_beside.count == 0) s_beside.sliceAt = 0;
    s_beside.item[s_beside.count++] = {sector, done};
    return true;
}

bool FlashErasePending(int32_t sector) { return QueueIndex(sector) >= 0; }

// One slice of the first erase; when it ends, its area is told after it left
// the queue, so that the area may ask for the next erase from there. True
// when an erase ended.
static bool BesideSlice() {
    if (s_beside.count == 0 || s_beside.count > kFlashBesideQueue) return false;
    const BesideErase head = s_beside.item[0];
    const int32_t r = FlashEraseSlice(head.sector, kFlashBesideSliceTicks);
    s_beside.sliceAt = ReadTicks64();
    if (r == 0) return false;
    QueueRemove(0);
    head.done(head.sector, r);
    return true;
}

void ServeFlashErase() {
    if (s_beside.count == 0) return;
    if (s_beside.sliceAt != 0 && !TicksElapsed64(ReadTicks64(), s_beside.sliceAt, kFlashBesideGapTicks)) return;
    BesideSlice();
}

void FlashEraseWait(int32_t sector) {
    while (FlashErasePending(sector)) BesideSlice();
}

void FlashEraseWaitAll() {
    if (s_beside.count > 0) FeedWatchdogFor(kFlashWaitWatchdogSeconds);
    while (s_beside.count > 0 && s_beside.count <= kFlashBesideQueue) {
        if (BesideSlice()) FeedWatchdogFor(kFlashWaitWatchdogSeconds);
    }
}

// The part holds one erase suspended at most and refuses another sector's
// until it ends: a forgotten erase that it holds is finished, or the next
// area's erase would resume it in its place.
void FlashEraseForget(int32_t sector) {
    const int32_t i = QueueIndex(sector);
    if (i < 0) return;
    QueueRemove(static_cast<uint32_t>(i));
    if (s_sliceSector != sector) return;
    const uint32_t block = static_cast<uint32_t>(sector) * kFlashSectorBytes;
    AppIntsOffRestore(0);
    const bool held = PartHoldsSuspended(block);
    AppIntsOffRestore(1);
    if (!held) {
        s_sliceSector = -1;
        return;
    }
    while (FlashEraseSlice(sector, kFlashBesideSliceTicks) == 0) {}
}
