#include "sim/flashlog.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

using platform::Board;

namespace {

constexpr uint32_t kLogSectors[2] = {60, 61};
constexpr uint32_t kRecordBytes = 64;
constexpr uint32_t kRecords = platform::kFlashSectorBytes / kRecordBytes;

bool RecordErased(const uint8_t* r) {
    for (uint32_t i = 0; i < kRecordBytes; ++i)
        if (r[i] != 0xFF) return false;
    return true;
}

bool SectorFull(const uint8_t* sector) { return !RecordErased(sector + (kRecords - 1) * kRecordBytes); }

const uint8_t* LogSector(Board& board, int i) {
    return board.flash().Data() + kLogSectors[i] * platform::kFlashSectorBytes;
}

// The sector of the older records (0 or 1): the full one; with neither full, 60 came first.
int OlderSector(Board& board) { return SectorFull(LogSector(board, 0)) || !SectorFull(LogSector(board, 1)) ? 0 : 1; }

void PrintSector(const uint8_t* sector) {
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint8_t* r = sector + i * kRecordBytes;
        const void* end = std::memchr(r, 0, kRecordBytes);
        if (!end) continue;   // erased or unterminated
        std::fwrite(r, 1, static_cast<size_t>(static_cast<const uint8_t*>(end) - r), stdout);
    }
}

}  // namespace

void PrintSyslog(Board& board) {
    const int first = OlderSector(board);
    PrintSector(LogSector(board, first));
    PrintSector(LogSector(board, 1 - first));
    std::fflush(stdout);
}

SyslogMark SyslogEnd(Board& board) {
    const int first = OlderSector(board);
    for (int s : {first, 1 - first}) {
        const uint8_t* sector = LogSector(board, s);
        for (uint32_t i = 0; i < kRecords; ++i)
            if (RecordErased(sector + i * kRecordBytes)) return {s, static_cast<int32_t>(i)};
    }
    return {1 - first, static_cast<int32_t>(kRecords)};   // both full: the log goes on once one is erased
}

// A line longer than a record goes on in the records after it, which carry
// no line end until its last: the search reads such records as one line.
constexpr size_t kLineMax = 1024;

bool SyslogFind(Board& board, SyslogMark& mark, const char* text) {
    for (;;) {
        SyslogMark at = mark;
        std::string line;
        bool whole = false;
        while (!whole) {
            if (at.record >= static_cast<int32_t>(kRecords)) {
                // The log goes on in the other sector once it has been erased for it.
                if (SectorFull(LogSector(board, 1 - at.sector))) break;
                at = {1 - at.sector, 0};
            }
            const uint8_t* r = LogSector(board, at.sector) + static_cast<uint32_t>(at.record) * kRecordBytes;
            if (RecordErased(r)) break;
            char record[kRecordBytes + 1] = {};
            std::memcpy(record, r, kRecordBytes);   // an unterminated record is read whole
            line += record;
            ++at.record;
            whole = (!line.empty() && line.back() == '\n') || line.size() >= kLineMax;
        }
        if (line.empty()) return false;
        if (line.find(text) != std::string::npos) {
            mark = at;
            return true;
        }
        if (!whole) return false;   // its end is not written yet: read again from its start
        mark = at;
    }
}
