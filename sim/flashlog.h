// The system log as the firmware keeps it in flash (64-byte records in
// sectors 60 and 61 that take turns), read by the host.
#pragma once
#include <cstdint>
#include "platform/board.h"

// Prints the system log, oldest record first.
void PrintSyslog(platform::Board& board);

// A place in the log: record `record` of its sector 60 (0) or 61 (1).
struct SyslogMark {
    int32_t sector;
    int32_t record;
};
// Where the log's next record will be written.
SyslogMark SyslogEnd(platform::Board& board);
// Reads the lines written from `mark` on (a line longer than a record spans
// the records after it), moving it past each, up to the first that contains
// `text` (true) or the log's end (false).
bool SyslogFind(platform::Board& board, SyslogMark& mark, const char* text);
