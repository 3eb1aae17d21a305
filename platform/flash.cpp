/*
 * Emulates a NOR flash part whose contents live in a host file mapped into memory, reached by two
 * paths. The monitor's Erase and Program finish their work in one call. The bus command interface
 * (Read, Write, Reset) runs a sector erase that advances with board time. Update brings that erase
 * up to the board's current time, and EraseUpTo fills the sector with 0xFF in proportion to the
 * work done, so each entry point calls Update or FinishBusErase before it looks at state. Fault is
 * asked once per operation, so tests can inject failures and power cuts.
 */
#include "platform/flash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/board.h"

namespace platform {

// Commands and status bits of the part's command interface.
constexpr uint8_t kCmdReadArray   = 0xFF;
constexpr uint8_t kCmdReadStatus  = 0x70;
constexpr uint8_t kCmdClearStatus = 0x50;
constexpr uint8_t kCmdBlockErase  = 0x20;
constexpr uint8_t kCmdConfirm     = 0xD0;   // confirms an erase, or resumes a suspended one
constexpr uint8_t kCmdSuspend     = 0xB0;
constexpr uint8_t kSrReady          = 0x80;
constexpr uint8_t kSrEraseSuspended = 0x40;
constexpr uint8_t kSrEraseError     = 0x20;
constexpr uint8_t kSrSequenceError  = 0x30;   // erase and program error bits together

// A new part comes erased. Written into the file before it is mapped: the
// pages are then not the mapping's to write back, which costs a host far
// more than the writes.
static bool WriteErased(int fd) {
    // The 64 KB buffer is static and reused; the assert makes the fill come out to whole writes,
    // 128 of them for the 8 MB part.
    static uint8_t block[64 * 1024];
    static_assert(kFlashBytes % sizeof block == 0);
    std::memset(block, 0xFF, sizeof block);
    for (uint32_t at = 0; at < kFlashBytes; at += sizeof block) {
        if (pwrite(fd, block, sizeof block, at) != static_cast<ssize_t>(sizeof block)) return false;
    }
    return true;
}

bool Flash::Open(const char* path) {
    Close();
    int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) return false;
    struct stat st{};
    bool fresh = fstat(fd, &st) == 0 && st.st_size == 0;
    // A file of any other nonzero size is refused and reported as EINVAL; an empty file is filled
    // erased before it is mapped.
    if ((st.st_size != 0 && st.st_size != static_cast<off_t>(kFlashBytes)) || (fresh && !WriteErased(fd))) {
        close(fd);
        errno = st.st_size != 0 ? EINVAL : errno;
        return false;
    }
    void* m = mmap(nullptr, kFlashBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The descriptor is no longer needed once mapped, because the mapping keeps the file.
    close(fd);
    if (m == MAP_FAILED) return false;
    data_ = static_cast<uint8_t*>(m);
    return true;
}

void Flash::Close() {
    if (!data_) return;
    msync(data_, kFlashBytes, MS_SYNC);
    munmap(data_, kFlashBytes);
    data_ = nullptr;
}

// Pending failures are used up first, so they do not count toward the power cut. Example: after
// ArmPowerCut(2), calls return 0 (2→1), 0 (1→0), then kPowerCut, and cutAfter_ ends at -1, which
// disarms it.
int Flash::Fault() {
    if (failOps_ > 0) {
        --failOps_;
        return -1;
    }
    if (cutAfter_ < 0) return 0;
    if (cutAfter_-- > 0) return 0;
    return kPowerCut;
}

int Flash::Erase(uint32_t sector) {
    if (!data_ || sector >= kFlashSectorCount) return -1;
    // A bus erase left running or suspended is finished first, so the monitor finds the part
    // ready.
    FinishBusErase();
    int fault = Fault();
    if (fault == -1) return -1;
    // A power cut erases only the first half of the sector, 0x10000 bytes.
    uint32_t n = fault == kPowerCut ? kFlashSectorBytes / 2 : kFlashSectorBytes;
    std::memset(data_ + sector * kFlashSectorBytes, 0xFF, n);
    return fault;
}

int Flash::Program(uint32_t offset, const uint8_t* src, uint32_t n) {
    // The check is written as n > kFlashBytes - offset so that offset + n cannot overflow.
    if (!data_ || offset > kFlashBytes || n > kFlashBytes - offset) return -1;
    Update(board_.Now());
    // Refused when the span touches the sector being erased. With opSector_ 3, offset 0x5FFF0 and
    // n 0x20 the span covers sectors 2 to 3, so the call is refused.
    if (op_ != Op::Idle && n > 0 && offset / kFlashSectorBytes <= opSector_ &&
        (offset + n - 1) / kFlashSectorBytes >= opSector_)
        return -1;   // the part programs no sector it is erasing
    if (op_ == Op::Erasing) FinishBusErase();   // the monitor waits for the part to be ready
    int fault = Fault();
    if (fault == -1) return -1;
    // A write of 100 bytes keeps only its first 50.
    if (fault == kPowerCut) n /= 2;
    int result = fault;
    for (uint32_t i = 0; i < n; ++i) {
        data_[offset + i] &= src[i];
        // A verify failure is recorded only when there is no fault, so a power cut still returns
        // kPowerCut.
        if (data_[offset + i] != src[i] && result == 0) result = -1;   // verify: a 0 cannot be programmed back to 1
    }
    return result;
}

// ---- the command interface ------------------------------------------------------

void Flash::EraseUpTo(uint64_t done) {
    // Erased bytes grow linearly with time: done = kEraseTicks/2 gives 0x10000 bytes. Because done
    // < kEraseTicks here, the product fits in 64 bits.
    const uint64_t bytes = done >= kEraseTicks ? kFlashSectorBytes : done * kFlashSectorBytes / kEraseTicks;
    // Only the bytes past erasedBytes_ are filled, and erasedBytes_ never shrinks.
    if (data_ && bytes > erasedBytes_)
        std::memset(data_ + opSector_ * kFlashSectorBytes + erasedBytes_, 0xFF, bytes - erasedBytes_);
    if (bytes > erasedBytes_) erasedBytes_ = static_cast<uint32_t>(bytes);
}

void Flash::Update(uint64_t now) {
    if (op_ != Op::Erasing) return;
    // Time after a pending suspend takes hold is not counted as erase work.
    const uint64_t end = (suspendAt_ != 0 && suspendAt_ < now) ? suspendAt_ : now;
    if (end > lastAt_) {
        done_ += end - lastAt_;
        lastAt_ = end;
    }
    EraseUpTo(done_);
    // If the erase completes, that outranks a suspend falling due in the same step.
    if (done_ >= kEraseTicks) {
        op_ = Op::Idle;
        suspendAt_ = 0;
    } else if (suspendAt_ != 0 && now >= suspendAt_) {
        op_ = Op::Suspended;
        suspendAt_ = 0;
    }
}

void Flash::FinishBusErase() {
    Update(board_.Now());
    if (op_ == Op::Idle) return;
    op_ = Op::Erasing;
    suspendAt_ = 0;
    lastAt_ = board_.Now();
    // A suspended erase is resumed, and the board spends the remaining kEraseTicks - done_ ticks.
    board_.Spend(kEraseTicks - done_);
    Update(board_.Now());
}

uint64_t Flash::EraseDone() {
    Update(board_.Now());
    // done_ keeps its last value after completion, so idle is reported separately as 0.
    return op_ == Op::Idle ? 0 : done_;
}

uint32_t Flash::Status() const {
    uint32_t sr = errors_;
    // The part reads as ready while suspended as well as idle.
    if (op_ != Op::Erasing) sr |= kSrReady;
    if (op_ == Op::Suspended) sr |= kSrEraseSuspended;
    return sr;
}

uint32_t Flash::Read(uint32_t offset, int width) {
    Update(board_.Now());
    // Any command other than read array leaves reads returning status.
    if (statusMode_) return Status();
    uint32_t v = 0;
    // Bytes are assembled little-endian, and bytes past the end of the part read 0.
    for (int i = 0; i < width && data_ && offset + i < kFlashBytes; ++i) v |= uint32_t{data_[offset + i]} << (8 * i);
    return v;
}

void Flash::Write(uint32_t offset, uint32_t value, int width) {
    (void)width;
    const uint64_t now = board_.Now();
    Update(now);
    const uint8_t cmd = static_cast<uint8_t>(value);
    statusMode_ = cmd != kCmdReadArray;
    // This is the second cycle of block erase. Anything but a confirm, given while idle and in
    // range, sets the sequence error and drops the setup.
    if (eraseSetup_) {
        eraseSetup_ = false;
        if (cmd != kCmdConfirm || op_ != Op::Idle || offset >= kFlashBytes) {
            errors_ |= kSrSequenceError;
            return;
        }
        const int fault = Fault();
        if (fault == -1) {
            errors_ |= kSrEraseError;
            return;
        }
        op_ = Op::Erasing;
        opSector_ = offset / kFlashSectorBytes;
        done_ = 0;
        erasedBytes_ = 0;
        lastAt_ = now;
        suspendAt_ = 0;
        // op_ stays Erasing with half the sector erased, and the board stops.
        if (fault == kPowerCut) {
            EraseUpTo(kEraseTicks / 2);
            board_.Stop(StopReason::PowerOff);
        }
        return;
    }
    switch (cmd) {
    case kCmdBlockErase: eraseSetup_ = true; break;
    case kCmdSuspend:
        // A repeated suspend does not push back the time the first one takes hold.
        if (op_ == Op::Erasing && suspendAt_ == 0) suspendAt_ = now + kSuspendTicks;
        break;
    case kCmdConfirm:   // resume; nothing to resume is no error
        if (op_ == Op::Suspended) {
            op_ = Op::Erasing;
            lastAt_ = now;
        }
        break;
    case kCmdClearStatus: errors_ = 0; break;
    case kCmdReadStatus:
    case kCmdReadArray: break;
    default: errors_ |= kSrSequenceError; break;
    }
}

void Flash::Reset() {
    // The erase is brought to the current time first, so the torn sector keeps what it reached.
    Update(board_.Now());
    op_ = Op::Idle;
    suspendAt_ = 0;
    statusMode_ = false;
    eraseSetup_ = false;
    errors_ = 0;
}

}  // namespace platform
