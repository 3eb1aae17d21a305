#include "core/syslog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/irq.h"
#include "core/rtc.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/timefmt.h"
#include "platform/rammap.h"
#include "storage/flash.h"
#include "storage/config.h"
#include "storage/nvram.h"
#include "storage/sdcard.h"
#include "storage/sdfile.h"
#include "ui/popup.h"
#include "ui/statusbar.h"

// A record counts as free when this many bytes from it are erased, so that a
// stray erased record among written ones is not taken for the end.
constexpr uint32_t kFreeRunBytes = 2048;

// Off and suspended until SysLogOpen has found where the log continues.
SysLogState G_SysLog = {0, 1, 0, kSysLogSectorA, 0, kSysLogSectorA * kFlashSectorBytes, {}};

RamLog G_RamLog;

static bool SerialDebugOn() {
    return NvGetU32(kNvSerialDebugOn) != 0;
}

static void SetPosition(uint32_t sector, uint32_t record) {
    G_SysLog.nSector  = sector;
    G_SysLog.nRecord  = record;
    G_SysLog.nAddress = sector * kFlashSectorBytes + record * kSysLogRecordBytes;
}

// A line is formatted whole here, then written in as many records as it
// needs: a record holds at most kSysLogTextBytes - 1 characters, and a line
// that goes on in the next record has no line end in this one, so a reader
// that joins the records' texts in order reads it back whole.
constexpr uint32_t kSysLogLineBytes = 256;   // longest line, with its terminator

static void EchoText(const char* text) {
    for (uint32_t i = 0; i < kSysLogLineBytes && text[i] != '\0'; ++i) {
        UartPutcPolled(G_DebugPort, text[i]);
    }
}

// A line cut to the buffer keeps its line end in place of its last kept
// character, so that it does not run into the next line.
static void KeepLineEnd(char* line, const char* format, int length) {
    constexpr int kLastText = static_cast<int>(kSysLogLineBytes) - 2;
    if (length <= kLastText + 1) return;
    const size_t n = std::strlen(format);
    if (n > 0 && format[n - 1] == '\n') line[kLastText] = '\n';
}

// ---- the sector change beside the main loop --------------------------------------
// The sector the log moves into is erased beside the main loop, as the
// data-log ring's is: an erase in place froze the loop 0.7 s. The records of
// the lines that come meanwhile are held in order and written once it is
// erased. The log's erase may wait behind the settings' and the ring's (about
// 3 s each beside the loop); the hold takes a burst of long lines through all
// three. A line that finds it full goes to the RAM log instead, counted, and
// a line in flash after the held ones says how many: the loop never waits
// for the erases ahead of the log's.

constexpr uint32_t kHeldRecords = 512;   // 32 KB: over 50 records a second through three erases

namespace {
struct LogHold {
    int32_t  sector;     // being erased, -1 none
    uint32_t count;
    uint32_t overflow;   // lines that found the hold full
    char     record[kHeldRecords][kSysLogRecordBytes];
};
LogHold s_hold = {-1, 0, 0, {}};
}  // namespace

static int32_t WriteRecord(const char* record) {
    const int32_t result = FlashWrite(G_SysLog.nAddress, record, kSysLogRecordBytes);
    if (result < 0) {
        G_SysLog.nSuspended = 1;
        return result;
    }
    SysLogAdvance();
    return 0;
}

// Written after the held lines, where the lines it counts would have been.
static void LogOverflow() {
    const uint32_t lines = s_hold.overflow;
    if (lines == 0 || s_hold.sector >= 0 || s_hold.count > 0 || G_SysLog.nSuspended != 0) return;
    s_hold.overflow = 0;
    DebugPrintf("WARNING: %u log lines in RAM log only (sector erase)\n", static_cast<unsigned>(lines));
}

static void WriteHeldRecords() {
    uint32_t i = 0;
    for (; i < s_hold.count && i < kHeldRecords && s_hold.sector < 0 && G_SysLog.nSuspended == 0; ++i)
        WriteRecord(s_hold.record[i]);
    // A failed write drops the rest, as it stops the log.
    const uint32_t left = i < s_hold.count && G_SysLog.nSuspended == 0 ? s_hold.count - i : 0;
    std::memmove(s_hold.record, s_hold.record + i, left * kSysLogRecordBytes);
    s_hold.count = left;
    LogOverflow();
}

static void LogSectorErased(int32_t sector, int32_t result) {
    if (sector != s_hold.sector) return;
    s_hold.sector = -1;
    if (result < 0) G_SysLog.nSuspended = 1;
    SetPosition(static_cast<uint32_t>(sector), 0);   // nothing wrote while it was erased
    WriteHeldRecords();
}

// What is left of a sector change, the loop waiting (a boot pass, a copy, an
// erase of the logs).
static void SettleLog() {
    const int32_t sector = s_hold.sector;
    if (sector >= 0) FlashEraseWait(sector);
    // Never left asked for and unqueued; if it were, it is erased in place.
    if (s_hold.sector >= 0) LogSectorErased(sector, FlashErase(sector));
    if (s_hold.sector < 0) WriteHeldRecords();
}

// One record at the write position, or held while its sector is erased; the
// caller made room for it.
static int32_t PutRecord(const char* record) {
    if (s_hold.sector < 0) return WriteRecord(record);
    if (s_hold.count < kHeldRecords) std::memcpy(s_hold.record[s_hold.count++], record, kSysLogRecordBytes);
    return 0;
}

// Whether a line of `records` records finds the hold full; it then goes to
// the RAM log alone.
static bool HoldOverflows(const char* text, uint32_t records) {
    if (s_hold.sector < 0 || s_hold.count + records <= kHeldRecords) return false;
    RamLogPrintf("%s", text);
    s_hold.overflow += 1;
    return true;
}

// Writes the line from the next record on; negative when a write failed.
// Each record is its own copy of the record buffer: a line logged while this
// one is written (an area told that its erase ended) refills the buffer.
static int32_t WriteLineRecords(const char* text) {
    constexpr uint32_t kPerRecord = kSysLogTextBytes - 1;
    const uint32_t length = static_cast<uint32_t>(strnlen(text, kSysLogLineBytes - 1));
    const uint32_t records = length == 0 ? 1 : (length + kPerRecord - 1) / kPerRecord;
    if (HoldOverflows(text, records)) return 0;
    uint32_t done = 0;
    do {
        const uint32_t n = length - done < kPerRecord ? length - done : kPerRecord;
        std::memcpy(G_SysLog.szRecord, text + done, n);
        G_SysLog.szRecord[n] = '\0';   // the bytes after it stay as they were
        char record[kSysLogRecordBytes];
        std::memcpy(record, G_SysLog.szRecord, sizeof record);
        const int32_t result = PutRecord(record);
        if (result < 0) return result;
        done += n;
    } while (done < length && G_SysLog.nSuspended == 0);
    return 0;
}

int DebugPrintf(const char* format, ...) {
    const bool serial = SerialDebugOn();
    if (G_SysLog.nOn == 0 && !serial) return 0;

    // Formatted on the stack: a line may be logged from inside another's
    // write (an area told that its erase ended).
    char line[kSysLogLineBytes];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, kSysLogLineBytes, format, args);
    va_end(args);
    KeepLineEnd(line, format, length);

    if (G_SysLog.nOn != 0 && G_SysLog.nSuspended == 0) {
        const int32_t result = WriteLineRecords(line);
        if (result < 0) return result;
    }
    if (serial) EchoText(line);
    return length;
}

void SysLogAdvance() {
    if (G_SysLog.nRecord < kSysLogRecords - 1) {
        G_SysLog.nRecord  += 1;
        G_SysLog.nAddress += kSysLogRecordBytes;
        return;
    }
    const uint32_t next = (G_SysLog.nSector == kSysLogSectorA) ? kSysLogSectorB : kSysLogSectorA;
    SetPosition(next, 0);
    s_hold.sector = static_cast<int32_t>(next);
    if (FlashEraseBeside(s_hold.sector, LogSectorErased)) return;
    s_hold.sector = -1;
    if (FlashErase(static_cast<int32_t>(next)) < 0) G_SysLog.nSuspended = 1;
}

// Erased run from the record on, never past the end of its sector: the next
// sector may hold older records, and the last records of a sector must still
// count as free.
// Whether `length` bytes of the sector from `offset` read erased.
static bool RunErased(uint32_t sector, uint32_t offset, uint32_t length) {
    const uint8_t* bytes = FlashPtr(sector * kFlashSectorBytes + offset, length);
    if (bytes == nullptr) return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] != 0xFF) return false;
    }
    return true;
}

static bool RecordIsFree(uint32_t sector, uint32_t record) {
    const uint32_t offset = record * kSysLogRecordBytes;
    const uint32_t left   = kFlashSectorBytes - offset;
    return RunErased(sector, offset, (left < kFreeRunBytes) ? left : kFreeRunBytes);
}

// A sector whose erase was cut is erased only in part; writing on from its
// first free record would fail at the first old record and stop the log.
static bool ErasedToEnd(uint32_t sector, uint32_t record) {
    const uint32_t offset = record * kSysLogRecordBytes;
    return RunErased(sector, offset, kFlashSectorBytes - offset);
}

enum class SectorScan { kFree, kFull, kCutErase };

// A sector with old records after its free run (its erase was cut) counts as
// full, and is the one to erase. So does one whose first record alone is
// erased: an erase cut before it freed a whole run, as no sector in use has
// its first record blank.
static SectorScan ScanSector(uint32_t sector, uint32_t* record) {
    if (RunErased(sector, 0, kSysLogRecordBytes) && !ErasedToEnd(sector, 0)) {
        *record = 0;
        return SectorScan::kCutErase;
    }
    for (uint32_t r = 0; r < kSysLogRecords; ++r) {
        if (RecordIsFree(sector, r)) {
            *record = r;
            return ErasedToEnd(sector, r) ? SectorScan::kFree : SectorScan::kCutErase;
        }
    }
    return SectorScan::kFull;
}

// Logs and erases one log sector; a failure suspends flash logging.
static bool EraseLogSector(uint32_t sector) {
    DebugPrintf("Erasing Sector:%d\n", static_cast<int>(sector));
    const int32_t result = FlashErase(static_cast<int32_t>(sector));
    if (result >= 0) return true;
    G_SysLog.nSuspended = 1;
    DebugPrintf("ERROR:  flasherase(%d) returned %d\n", static_cast<int>(sector), static_cast<int>(result));
    return false;
}

// The scan always starts at the first sector: the position in RAM may be
// stale, the flash is not. When both sectors are full (power lost between
// the last write and the erase) the first is erased.
void SysLogOpen() {
    SettleLog();   // a boot pass: the lines held before it go where they were due
    const uint32_t savedSerial = NvGetU32(kNvSerialDebugOn);
    NvSetU32(kNvSerialDebugOn, 1);   // its own lines reach the console
    G_SysLog.nSuspended = 1;

    uint32_t record = 0;
    SectorScan scanB = SectorScan::kFull;
    if (ScanSector(kSysLogSectorA, &record) == SectorScan::kFree) {
        SetPosition(kSysLogSectorA, record);
    } else if ((scanB = ScanSector(kSysLogSectorB, &record)) == SectorScan::kFree) {
        SetPosition(kSysLogSectorB, record);
    } else {
        // The sector whose erase was cut holds the oldest records.
        const uint32_t sector = scanB == SectorScan::kCutErase ? kSysLogSectorB : kSysLogSectorA;
        SetPosition(sector, 0);
        if (!EraseLogSector(sector)) return;
    }

    G_SysLog.nSuspended = 0;
    G_SysLog.nOn        = 1;
    DebugPrintf("\n\n======================================================\n\n");
    NvSetU32(kNvSerialDebugOn, savedSerial);
}

// A failed erase leaves flash logging suspended and stops here.
void EraseSysLogs() {
    DebugPrintf("Erasing SysLogs\n");
    SettleLog();
    G_SysLog.nSuspended = 1;
    if (!EraseLogSector(kSysLogSectorA)) return;
    if (!EraseLogSector(kSysLogSectorB)) return;

    SetPosition(kSysLogSectorA, 0);
    G_SysLog.nSuspended = 0;
    DebugPrintf("SysLogs Erased %02d/%02d/%02d @ %02d:%02d:%02d\n",
                static_cast<int>(G_DateTime.nMonth), static_cast<int>(G_DateTime.nDay),
                static_cast<int>(G_DateTime.nYear), static_cast<int>(G_DateTime.nHours),
                static_cast<int>(G_DateTime.nMinutes), static_cast<int>(G_DateTime.nSeconds));
}

void InitRamLog(uint32_t mode) {
    std::memset(&G_RamLog, 0, sizeof(G_RamLog));
    if (mode == 0) {
        G_RamLog.nEnabled = 1;
    } else {
        G_RamLog.nMode = 1;
    }

    const uint32_t savedSerial = NvGetU32(kNvSerialDebugOn);
    NvSetU32(kNvSerialDebugOn, 1);
    DebugPrintf("RamLog Base: 0x%08x\n", static_cast<unsigned>(HwRamAddress(&G_RamLog.szLine[0][0])));
    NvSetU32(kNvSerialDebugOn, savedSerial);
}

// Callable from interrupt handlers: the enabled word is cleared before the
// write index is read, so a call that interrupts this one is dropped.
int RamLogPrintf(const char* format, ...) {
    if (G_RamLog.nEnabled == 0) return 0;
    G_RamLog.nEnabled = 0;

    uint32_t index = G_RamLog.nWriteIndex;
    if (index >= kRamLogLines) index = 0;

    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(G_RamLog.szLine[index], kRamLogTextBytes, format, args);
    va_end(args);

    G_RamLog.nWriteIndex = (index + 1 < kRamLogLines) ? index + 1 : 0;
    if (G_RamLog.nCount < kRamLogLines) G_RamLog.nCount += 1;
    G_RamLog.nEnabled = 1;
    return length;
}

bool LogEpisodeOpens(LogEpisode& e, uint32_t now, uint32_t hold) {
    const uint32_t second = G_BoardSeconds;   // no boot pass clears it, as one clears the uptime
    const bool opens = !e.bSeen || TicksOrSecondsElapsed(now, e.nStamp, second, e.nSecond, hold);
    e.bSeen = 1;
    e.nStamp = now;
    e.nSecond = second;
    return opens;
}

void EpisodePrintf(LogEpisode& episode, const char* format, ...) {
    char line[kSysLogLineBytes];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    KeepLineEnd(line, format, length);
    RamLogPrintf("%s", line);
    if (LogEpisodeOpens(episode, ReadOsTimer())) DebugPrintf("%s", line);
}

// ---- copies to the SD card ------------------------------------------------------

constexpr uint32_t kCopyStageBytes = 262145;   // both sectors' text fits
constexpr uint32_t kCopyPause      = 368640;   // 0.1 s
constexpr int32_t  kSoftKeyCopy    = 4;
static_assert(kCopyStageBytes <= kFlashBufBytes);

// Appends text up to its terminator; a record without one is skipped.
static bool StageText(const char* text, uint32_t maxLen, uint32_t* used) {
    const void* end = std::memchr(text, '\0', maxLen);
    if (end == nullptr) return false;
    const uint32_t n = static_cast<uint32_t>(static_cast<const char*>(end) - text);
    if (*used + n > kCopyStageBytes) return false;
    std::memcpy(FlashBuf + *used, text, n);
    *used += n;
    return true;
}

// The older sector from record 0, then the current one up to the write position.
static uint32_t StageSysLog(uint32_t* used) {
    const uint32_t current = G_SysLog.nSector == kSysLogSectorB ? kSysLogSectorB : kSysLogSectorA;
    const uint32_t other = current == kSysLogSectorA ? kSysLogSectorB : kSysLogSectorA;
    const uint32_t upTo = G_SysLog.nRecord < kSysLogRecords ? G_SysLog.nRecord : kSysLogRecords;
    uint32_t records = 0;
    for (uint32_t i = 0; i < kSysLogRecords + upTo; ++i) {
        const uint32_t sector = i < kSysLogRecords ? other : current;
        const uint32_t record = i < kSysLogRecords ? i : i - kSysLogRecords;
        KickWatchdog(30);
        const char* text = reinterpret_cast<const char*>(
            FlashPtr(sector * kFlashSectorBytes + record * kSysLogRecordBytes, kSysLogRecordBytes));
        if (text && StageText(text, kSysLogRecordBytes, used)) ++records;
    }
    return records;
}

// The held lines, oldest first.
static uint32_t StageRamLog(uint32_t* used) {
    const uint32_t count = G_RamLog.nCount < kRamLogLines ? G_RamLog.nCount : kRamLogLines;
    uint32_t index = G_RamLog.nWriteIndex < kRamLogLines ? G_RamLog.nWriteIndex : 0;
    index = (index + kRamLogLines - count) % kRamLogLines;
    uint32_t records = 0;
    for (uint32_t i = 0; i < count; ++i, index = (index + 1) % kRamLogLines) {
        KickWatchdog(30);
        if (StageText(G_RamLog.szLine[index], kRamLogLineBytes, used)) ++records;
    }
    return records;
}

struct LogCopy {
    const char* ext;
    const char* startLine;
    const char* doneLine;
    bool        ramLog;
};

static void EndCopy(const LogCopy& c) {
    SdActivity(0);
    if (c.ramLog) G_RamLog.nEnabled = 1;
}

// A copy that could not be written leaves no part of itself on the card.
static void DropPartialCopy(const char* name) {
    DFS_DeleteFile(&G_SdVolInfo, name, G_SDCard.scratch);
}

static uint32_t CopyLogSD(int32_t x, int32_t y, int32_t mode, const LogCopy& c) {
    if (G_SDCard.nState != kSdMounted) return 0;
    RamLogPrintf("%s started @%s\n", c.ramLog ? "CopyRamLogSD" : "CopySysLogSD", FormatTime(4));
    SdActivity(1);
    char name[kSdNameBytes];
    SdDatedName(name, c.ext);
    DebugPrintf(c.startLine, name);
    DelayTicks(kCopyPause);
    if (mode == 1) SetSoftKeyLabel(kSoftKeyCopy, "CANCEL");
    SdShowProgress(x, y, mode, " %s -", name);

    DFS_FileInfo file;
    uint32_t r = SdCreateFile(name, &file);
    if (r != DFS_OK) {
        DebugPrintf("error opening file, %d\n", static_cast<int>(r));
        SdShowFailure(x, y, mode, name);
        SdActivity(0);
        return r;
    }
    const uint32_t start = ReadOsTimer();
    std::memset(FlashBuf, 0, kCopyStageBytes);
    uint32_t used = 0, records = 0;
    if (c.ramLog) {
        G_RamLog.nEnabled = 0;
        records = StageRamLog(&used);
    } else {
        // Held only while the records are read, so that the copy's own
        // lines, a failure above all, reach the log; the lines held for a
        // sector's erase are written first, to be copied.
        SettleLog();
        G_SysLog.nSuspended = 1;
        records = StageSysLog(&used);
        G_SysLog.nSuspended = 0;
    }
    DebugPrintf("Loaded %d bytes in FlashBuf in %d ms\n", static_cast<int>(used),
                static_cast<int>((ReadOsTimer() - start) / kTicksPerMs));
    r = SdWritePieces(&file, FlashBuf, used, name, x, y, mode, 120);
    if (r != DFS_OK) {
        DebugPrintf("error writing file, %d\n", static_cast<int>(r));
        DropPartialCopy(name);
        SdShowFailure(x, y, mode, name);
        EndCopy(c);
        return r;
    }
    const uint32_t ms = (ReadOsTimer() - start) / kTicksPerMs;
    DebugPrintf("Wrote %d bytes to %s in %d ms\n", static_cast<int>(used), name, static_cast<int>(ms));
    DebugPrintf(c.doneLine, static_cast<int>(records), static_cast<int>(used), static_cast<int>((ms + 500) / 1000));
    SdShowProgress(x, y, mode, " %s DONE", name);
    DelayTicks(kTicksPerSecond / 2);
    if (mode == 1) SetSoftKeyLabel(kSoftKeyCopy, "SELECT");
    else ClearPopup();
    EndCopy(c);
    return 0;
}

uint32_t CopySysLogSD(int32_t x, int32_t y, int32_t mode) {
    static const LogCopy c = {"ALS", "SYSLOGS-> SD: %s...\n", "\r\n%d records (%d bytes) written in %d sec\n", false};
    return CopyLogSD(x, y, mode, c);
}

uint32_t CopyRamLogSD(int32_t x, int32_t y, int32_t mode) {
    static const LogCopy c = {"ALR", "RAMLOGS-> SD: %s...\n", "\r\n%d records (%d Bytes) written in %d sec\n", true};
    return CopyLogSD(x, y, mode, c);
}
