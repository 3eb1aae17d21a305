#include "support/board_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ostimer.h"
#include "core/syslog.h"
#include "platform/monitor.h"
#include "storage/flash.h"

using platform::Board;
using platform::BoardStop;
using platform::StopReason;

// ---- the firmware's globals as the start routine leaves them ----------------
// On the unit each start of the application is a fresh image. A test program
// running many tests in one process keeps the firmware's globals (gathered
// by firmware_image.ld) as they are once the program has started, and puts
// them back before every test after the first.

extern "C" char __kv_firmware_data_start[], __kv_firmware_data_end[];
extern "C" char __kv_firmware_bss_start[], __kv_firmware_bss_end[];

namespace {

constexpr uintptr_t kPage = 4096;

// Plain byte copies: the sanitizer's redzones between globals are copied
// like the rest, so these are left uninstrumented.
[[gnu::no_sanitize_address, gnu::noinline]] void CopyBytes(char* to, const char* from, size_t n) {
    volatile char* t = to;
    for (size_t i = 0; i < n; ++i) t[i] = from[i];
}

[[gnu::no_sanitize_address, gnu::noinline]] bool PageZero(const char* p) {
    const volatile uint64_t* w = reinterpret_cast<const volatile uint64_t*>(p);
    for (size_t i = 0; i < kPage / 8; ++i)
        if (w[i]) return false;
    return true;
}

// For pages [first, last): whether each is present or swapped out, from the
// process's own page map. Where the map cannot be read every page counts as used.
std::vector<bool> PagesInUse(uintptr_t first, uintptr_t last) {
    std::vector<bool> used(last - first, true);
    std::vector<uint64_t> entries(last - first);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return used;
    const size_t bytes = entries.size() * sizeof(uint64_t);
    const ssize_t n = pread(fd, entries.data(), bytes, static_cast<off_t>(first * sizeof(uint64_t)));
    close(fd);
    if (n != static_cast<ssize_t>(bytes)) return used;
    constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
    for (size_t i = 0; i < entries.size(); ++i) used[i] = (entries[i] & (kPresent | kSwapped)) != 0;
    return used;
}

class FirmwareImage : public ::testing::Environment {
public:
    // Taken before the first test: the initialised data whole, and of the
    // zero-initialised data (mostly never touched) only its pages that are not zero.
    // Pages the program has never touched (neither in memory nor swapped out)
    // are zero and need no look: reading all of them would fault in tens of
    // megabytes in every test process.
    void SetUp() override {
        data_.resize(static_cast<size_t>(__kv_firmware_data_end - __kv_firmware_data_start));
        CopyBytes(data_.data(), __kv_firmware_data_start, data_.size());
        const uintptr_t base = reinterpret_cast<uintptr_t>(__kv_firmware_bss_start) / kPage;
        const std::vector<bool> used = PagesInUse(base, reinterpret_cast<uintptr_t>(__kv_firmware_bss_end) / kPage + 1);
        for (char* p = __kv_firmware_bss_start; p < __kv_firmware_bss_end; p += kPage) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(p);
            const bool whole = at % kPage == 0 && p + kPage <= __kv_firmware_bss_end;
            if (whole && !used[at / kPage - base]) continue;
            if (whole && PageZero(p)) continue;
            // An edge page is kept to the section's bounds.
            char* end = whole ? p + kPage : std::min<char*>(__kv_firmware_bss_end, reinterpret_cast<char*>((at / kPage + 1) * kPage));
            Piece piece{p, std::vector<char>(static_cast<size_t>(end - p))};
            CopyBytes(piece.bytes.data(), p, piece.bytes.size());
            pieces_.push_back(std::move(piece));
            p = end - kPage;
        }
        taken_ = true;
    }

    // Before a test: the first finds them untouched. Within one (`always`):
    // back as the start routine leaves them, whatever ran before.
    static void Restore(bool always = false) {
        FirmwareImage* self = instance_;
        if (!self || !self->taken_) return;
        if (!self->used_ && !always) {
            self->used_ = true;
            return;
        }
        self->used_ = true;
        CopyBytes(__kv_firmware_data_start, self->data_.data(), self->data_.size());
        // Whole pages go back to zero at once; the edges and kept pages are written.
        const uintptr_t first = (reinterpret_cast<uintptr_t>(__kv_firmware_bss_start) + kPage - 1) / kPage * kPage;
        const uintptr_t last = reinterpret_cast<uintptr_t>(__kv_firmware_bss_end) / kPage * kPage;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        static const char kZeros[kPage] = {};
        char* lo = __kv_firmware_bss_start;
        char* hi = __kv_firmware_bss_end;
        if (last > first) {
            CopyBytes(lo, kZeros, static_cast<size_t>(reinterpret_cast<char*>(first) - lo));
            CopyBytes(reinterpret_cast<char*>(last), kZeros, static_cast<size_t>(hi - reinterpret_cast<char*>(last)));
        } else {
            for (char* p = lo; p < hi; p += kPage) CopyBytes(p, kZeros, std::min<size_t>(kPage, static_cast<size_t>(hi - p)));
        }
        for (const Piece& piece : self->pieces_) CopyBytes(piece.at, piece.bytes.data(), piece.bytes.size());
    }

    static FirmwareImage* instance_;

private:
    struct Piece {
        char* at;
        std::vector<char> bytes;
    };
    std::vector<char> data_;
    std::vector<Piece> pieces_;
    bool taken_ = false;
    bool used_ = false;
};

// The zero-initialised data is tens of megabytes, mostly never written, but
// read whole by the leak checker at the end of every test process: in huge
// pages (where the kernel offers them on request) reading it costs a few
// page faults instead of thousands.
[[gnu::constructor(101)]] void FirmwareDataInHugePages() {
    constexpr uintptr_t kHuge = 2u << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(__kv_firmware_bss_start) + kHuge - 1) / kHuge * kHuge;
    const uintptr_t last = reinterpret_cast<uintptr_t>(__kv_firmware_bss_end) / kHuge * kHuge;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

FirmwareImage* FirmwareImage::instance_ =
    static_cast<FirmwareImage*>(::testing::AddGlobalTestEnvironment(new FirmwareImage));

}  // namespace

void BoardTest::SetUp() {
    FirmwareImage::Restore();
    char path[] = "/tmp/kvflashXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(path);   // a missing file is created erased
    flashPath_ = path;
    board_ = Board::Create(mode_);
    ASSERT_NE(board_, nullptr);
    ASSERT_TRUE(board_->OpenFlash(flashPath_.c_str()));
    board_->PowerOn();
}

void BoardTest::TearDown() {
    Board::Destroy();
    board_ = nullptr;
    unlink(flashPath_.c_str());
}

std::string BoardTest::SerialOut(int port) {
    static char buf[65536];
    int n = board_->uart(port).CopySent(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n));
}

void BoardTest::FreshApplication() { FirmwareImage::Restore(true); }

bool BoardTest::ServeErasesUntil(bool (*reached)(platform::Board&)) {
    for (int i = 0; i < 5000 && !reached(board()); ++i) {
        ServeFlashErase();
        DelayTicks(3 * kTicksPerMs);
    }
    return reached(board());
}

void BoardTest::PowerCut() {
    ReopenFlash();
    board().PowerOn();
    FreshApplication();
}

void BoardTest::ReopenFlash() {
    board_->CloseFlash();
    ASSERT_TRUE(board_->OpenFlash(flashPath_.c_str()));
}

StopReason BoardTest::RunApp(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const BoardStop& s) {
        return s.reason;
    }
    return StopReason::None;
}

std::string SysLogSectorText() {
    std::string out;
    for (uint32_t r = 0; r < kSysLogRecords; ++r) {
        const char* p = reinterpret_cast<const char*>(FlashPtr(kSysLogSectorA * kFlashSectorBytes + r * 64, 64));
        if (static_cast<uint8_t>(p[0]) == 0xFF) break;
        out += std::string(p, strnlen(p, 64));
    }
    return out;
}

std::string SysLogInUseText() {
    std::string out;
    for (uint32_t r = 0; r < G_SysLog.nRecord; ++r) {
        const char* rec = reinterpret_cast<const char*>(
            FlashPtr(G_SysLog.nSector * kFlashSectorBytes + r * kSysLogRecordBytes, kSysLogRecordBytes));
        out += std::string(rec, strnlen(rec, kSysLogRecordBytes));
    }
    return out;
}

std::string RamLogText() {
    std::string all;
    for (uint32_t i = 0; i < G_RamLog.nCount && i < kRamLogLines; ++i) all += G_RamLog.szLine[i];
    return all;
}

void LayOldSysLog(platform::Board& board, uint32_t usedIn60) {
    uint8_t* flash = board.flash().Data();
    for (uint32_t sector : {kSysLogSectorA, kSysLogSectorB})
        for (uint32_t r = 0; r < (sector == kSysLogSectorA ? usedIn60 : kSysLogRecords) && r < kSysLogRecords; ++r)
            std::snprintf(reinterpret_cast<char*>(flash + sector * kFlashSectorBytes + r * kSysLogRecordBytes),
                          kSysLogRecordBytes, "old %u/%04u\n", static_cast<unsigned>(sector), static_cast<unsigned>(r));
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void BoardTest::Put(const char* name, const std::string& text) {
    ASSERT_EQ(mon_tfsadd(name, nullptr, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int>(text.size())),
              0);
}

std::string BoardTest::Contents(const char* name) {
    int fd = mon_tfsopen(name, kTfsRead, nullptr);
    if (fd < 0) return "<missing>";
    std::string out;
    char buf[4096];
    int n;
    while ((n = mon_tfsread(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    mon_tfsclose(fd, nullptr);
    return out;
}
