/*
 * Writes comma-separated engine data to the SD card in two ways, and keeps the channel lists that
 * pick their columns. LoadLogChannels, or WriteLogCfgSD when the file must be rebuilt with
 * defaults, decides the columns: G_LogChanSD holds instrument indices for the live log and
 * G_LogChanFlash holds channel numbers for the export, and each list ends with kLogChanEnd.
 * OpenEngineLog creates a dated file and writes its header, and only when that succeeds does
 * WriteEngineLogRec start appending lines, gathered in s_liveText until more than kLivePendingMax
 * bytes wait or a flush is asked for. DataStoreToSD instead walks back through the flash ring and
 * writes its records in large batches built in FlashBuf. Both build their text through Line and
 * Add, which refuse any field that would not fit.
 */
#include "storage/enginelog.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "engine/instrument.h"
#include "platform/monitor.h"
#include "setup/setup.h"
#include "storage/config.h"
#include "storage/datastore.h"
#include "storage/sdcard.h"
#include "storage/sdfile.h"
#include "ui/buttons.h"
#include "ui/popup.h"
#include "ui/statusbar.h"

// Both lists start empty, because the first word is the end marker until LoadLogChannels fills
// them.
uint32_t G_LogChanSD[kLogChanSDWords] = {kLogChanEnd};
uint32_t G_LogChanFlash[kLogChanFlashWords] = {kLogChanEnd};

constexpr uint32_t kPauseTicks     = 368640;    // 0.1 s
constexpr uint32_t kLivePendingMax = 256;       // the live log writes once more is pending
// Size of s_liveText and of the header and line buffers on the stack, so one live line can hold at
// most 511 characters plus its NUL.
constexpr uint32_t kLiveBufBytes   = 512;
constexpr uint32_t kExportPending  = 0x31000;   // the export writes once more is pending
constexpr uint32_t kLineMax        = 1024;      // longest export line, with room to spare
constexpr int32_t  kSoftKeyCancel  = 4;
constexpr uint32_t kDoneShowTicks  = 3 * kTicksPerSecond;   // long enough to read the file's name

// The live log's pending text: its own buffer, so other users of FlashBuf
// cannot overwrite it between records.
static char s_liveText[kLiveBufBytes];

// ---- the channel lists ----------------------------------------------------------

int32_t LoadLogChannels() {
    // When the read fails, both lists keep the contents they had before the call.
    const int32_t r = ReadConfigFile(kCfgLogCfgSD, kExtKvd);
    if (r < 0) return r;
    uint32_t nSd = 0, nFlash = 0;
    for (uint32_t line = 0; line < G_CfgCount && line < static_cast<uint32_t>(kCfgPairs); ++line) {
        // Only keys whose value parses to exactly 1 are logged. A value of "0" is skipped, and so
        // is any value that is not numeric, since atoi gives 0 for it.
        if (std::atoi(G_CfgValue[line]) != 1) continue;
        // Channels 0 and 1 are never chosen. Channel c corresponds to instrument c - 2, so one key
        // can land in both lists: its channel number goes into the flash list, and its instrument
        // index goes into the SD list when the key also names that instrument.
        for (uint32_t c = 2; c < kLogChannels; ++c) {
            // Repeated keys are taken until a list is full, never past it.
            if (strcasecmp(G_CfgKey[line], G_LogChannels[c].szName) == 0 && nFlash < kLogChanFlashWords - 1)
                G_LogChanFlash[nFlash++] = c;
            if (c - 2 < static_cast<uint32_t>(kInstruments) && strcasecmp(G_CfgKey[line], InstrumentNames[c - 2]) == 0 &&
                nSd < kLogChanSDWords - 1)
                G_LogChanSD[nSd++] = c - 2;
        }
    }
    // The capacity checks above stop at one less than each array's size, so these end markers
    // always have a slot.
    G_LogChanSD[nSd] = kLogChanEnd;
    G_LogChanFlash[nFlash] = kLogChanEnd;
    return 0;
}

// An exact, case-sensitive compare, unlike the strcasecmp used when loading.
static bool NameIs(uint32_t c, const char* name) { return std::strcmp(G_LogChannels[c].szName, name) == 0; }

// Gives the value written for a channel in a rebuilt LOGCFGSD.KVD, where 1 logs the channel and 0
// leaves it out. Only the names tested below depend on the current setup, and every other channel
// defaults to 1.
static int32_t DefaultChoice(uint32_t c) {
    const LogChannel& ch = G_LogChannels[c];
    if (NameIs(c, "SENSORTEMP") || NameIs(c, "TIT_1") || NameIs(c, "TIT_2")) return 0;
    // The comparison yields a bool, which is returned as 1 or 0.
    if (NameIs(c, "AOA") || NameIs(c, "AOA_WING_PSF")) return G_NetStreamCfg[kStreamAoa].INST != 0;
    if (NameIs(c, "TANK_3") || NameIs(c, "TANK_4")) return G_InstCfg[ch.nCode].nEnable == 1;
    if (NameIs(c, "EGT_5") || NameIs(c, "EGT_6") || NameIs(c, "CHT_5") || NameIs(c, "CHT_6"))
        return G_EngInfo.nEgtCount == 6;
    if (NameIs(c, "COOL_TEMP")) return G_EngInfo.nEngineType == kEngRotax912 || G_EngInfo.nEngineType == kEngRotax914;
    return 1;
}

// Fills rows 0 to n-1 of G_CfgKey and G_CfgValue with one key per channel from 2 up, leaving out
// the three names skipped below and taking each value from DefaultChoice. writedatabyline then
// writes those n rows out.
void WriteLogCfgSD() {
    DebugPrintf("LOGCFGSD.KVD missing or broken, rewiting\n");
    int32_t n = 0;
    for (uint32_t c = 2; c < kLogChannels; ++c) {
        if (NameIs(c, "LAT_LWR") || NameIs(c, "LON_LWR") || NameIs(c, "SPARE")) continue;
        std::snprintf(G_CfgKey[n], kCfgFieldBytes, "%s", G_LogChannels[c].szName);
        std::snprintf(G_CfgValue[n], kCfgFieldBytes, "%d", static_cast<int>(DefaultChoice(c)));
        ++n;
    }
    const int32_t r = writedatabyline(n, kCfgLogCfgSD, kExtKvd);
    if (r < 0) DebugPrintf("ERROR: Write LOGCFGSD.KVD returned %d\n", static_cast<int>(r));
}

// ---- text fields ----------------------------------------------------------------

// Appends to a bounded line; false when it would not fit.
struct Line {
    char*    buf;
    // Bytes of buf available, the terminating NUL included.
    uint32_t room;
    // Bytes written so far. After a successful Add, buf[len] is the NUL.
    uint32_t len;
};

static bool Add(Line* l, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends one printf field at buf + len. When the field is cut short it writes a NUL back at the
// old length, so a field goes in whole or not at all. Example: with room 10 and len 8, adding
// ",12" needs 4 bytes with its NUL but only 2 remain, so buf[8] becomes NUL and false is returned.
static bool Add(Line* l, const char* format, ...) {
    // A line that is already full refuses further text without touching buf.
    if (l->len >= l->room) return false;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(l->buf + l->len, l->room - l->len, format, args);
    va_end(args);
    if (n < 0 || static_cast<uint32_t>(n) >= l->room - l->len) {
        l->buf[l->len] = '\0';
        return false;
    }
    l->len += static_cast<uint32_t>(n);
    return true;
}

// Fixed point: value in units of 1/scale, with the minus sign kept when the
// integer part is 0.
static bool AddFixed(Line* l, const char* sep, int32_t value, int32_t scale, int digits) {
    // With scale 10, the value 123 prints as "12.3" and -123 as "-12.3". The value -5 has whole 0
    // and frac 5, which alone would print "0.5", so the sign is added here. digits zero-pads the
    // fraction, so 7 at scale 100 with 2 digits prints "0.07".
    const int32_t whole = value / scale;
    const int32_t frac = std::abs(value % scale);
    const char* sign = value < 0 && whole == 0 ? "-" : "";
    return Add(l, "%s%s%d.%0*d", sep, sign, static_cast<int>(whole), digits, static_cast<int>(frac));
}

// Divides by 10 and rounds halves away from zero: 25 gives 3, -25 gives -3, and 24 gives 2.
static int32_t Round10(int32_t v) {
    const double q = v / 10.0;
    return static_cast<int32_t>(q < 0 ? q - 0.5 : q + 0.5);
}

static bool InSet(uint32_t c, const uint8_t* set, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (set[i] == c) return true;
    return false;
}

// Channels printed with one decimal after conversion. A channel that the switch does not handle
// and that is not listed here is printed as a whole number after Round10.
static const uint8_t kTenths[] = {6, 7, 9, 11, 13, 15, 21, 22, 23, 24, 45, 46, 47, 50, 51, 63};

// One export field for channel c of a record.
static bool AddChannel(Line* l, const DataStoreRec& rec, uint32_t c) {
    // Channels below 2 or past the table add nothing and still count as success. Channel c takes
    // its value from rec.nChan[c - 2].
    if (c < 2 || c >= kLogChannels) return true;
    const int32_t v = rec.nChan[c - 2];
    const int32_t code = G_LogChannels[c].nCode;
    switch (c) {
    case 2:  return Add(l, ", %d", static_cast<int>(ToDisplayUnits(0, 10 * v)));
    case 3: case 4: case 12: return Add(l, ", %d", static_cast<int>(v));
    // The converted value is rounded to the nearest ten: 1234 gives Round10 123 and prints as
    // 1230, and 1235 prints as 1240.
    case 10: return Add(l, ", %d", static_cast<int>(10 * Round10(ToDisplayUnits(8, v))));
    case 44: case 49: case 52: return AddFixed(l, ", ", v, 100, 2);
    case 48: return Add(l, ", %03d", static_cast<int>(v));
    case 53: return AddFixed(l, ", ", v, 10, 1);
    case 54: return Add(l, ", 0x%04X", static_cast<unsigned>(static_cast<uint16_t>(v)));
    case 55: case 57: {
        // Whole and fraction from one integer in 1e-5 degrees, so they agree.
        const int32_t total = v * 1000 + rec.nChan[c - 1];
        // rec.nChan[c - 1] is the following channel's value and supplies the next three digits.
        // For example, 4512 and 345 give 4512345, printed as "45.12345".
        return AddFixed(l, ", ", total, 100000, 5);
    }
    case 62: {
        // Thousandths of inHg rounded to hundredths first: 29,996 is 30.00.
        const int32_t h = (static_cast<uint16_t>(v) + 5) / 10;
        return Add(l, ", %d.%02d", static_cast<int>(h / 100), static_cast<int>(h % 100));
    }
    default: break;
    }
    if (InSet(c, kTenths, sizeof kTenths)) return AddFixed(l, ", ", ToDisplayUnits(code, v), 10, 1);
    return Add(l, ", %d", static_cast<int>(Round10(ToDisplayUnits(code, v))));
}

static bool AddRecordLine(Line* l, const DataStoreRec& rec) {
    // Printed as month/day/year, each field cut to two digits by % 100.
    const uint32_t* t = rec.nDateTime;   // year, month, weekday, day, hour, minute, second
    bool ok = Add(l, "%02u/%02u/%02u,%02u:%02u:%02u", t[1] % 100, t[3] % 100, t[0] % 100, t[4] % 100, t[5] % 100,
                  t[6] % 100);
    // The loop stops at the first field that does not fit, so a line that failed never gets its
    // newline and AddRecordLine returns false.
    for (uint32_t i = 0; ok && i < kLogChanFlashWords && G_LogChanFlash[i] != kLogChanEnd; ++i)
        ok = AddChannel(l, rec, G_LogChanFlash[i]);
    return ok && Add(l, "\n");
}

// ---- the live engine log --------------------------------------------------------

static uint32_t WriteLive(const char* text, uint32_t len) {
    // Writes through the live log's own file and scratch sector. The byte count is discarded, and
    // only the status is returned.
    uint32_t count = 0;
    return DFS_WriteFile(&G_SDCard.log.file, G_SDCard.log.scratch, reinterpret_cast<const uint8_t*>(text), &count, len);
}

void OpenEngineLog() {
    // Without a mounted card nothing changes, so nLogging keeps its earlier value.
    if (G_SDCard.nState != kSdMounted) return;
    DebugPrintf("Opening Engine Data Log...");
    G_SDCard.nLogging = 0;
    // Clearing the block also sets nCount to 0, which drops any text still waiting in s_liveText.
    std::memset(&G_SDCard.log, 0, sizeof G_SDCard.log);
    SdDatedName(G_SDCard.log.szName, "ALD");
    uint32_t r = SdCreateFile(G_SDCard.log.szName, &G_SDCard.log.file);
    if (r != DFS_OK) {
        DebugPrintf("error opening file, %d\n", static_cast<int>(r));
        return;
    }
    DebugPrintf("%s...", G_SDCard.log.szName);
    // The header goes out in pieces, so no channel list can overrun its buffer.
    char part[kLiveBufBytes];
    Line l{part, sizeof part, 0};
    Add(&l, "DATE,TIME");
    for (uint32_t i = 0; r == DFS_OK && i < kLogChanSDWords && G_LogChanSD[i] != kLogChanEnd; ++i) {
        const uint32_t inst = G_LogChanSD[i];
        if (inst >= static_cast<uint32_t>(kInstruments)) continue;
        // 20 bytes is the most one more column and the closing text can need: the ',' and up to 16
        // name characters, then "\r\n" and the NUL.
        if (l.len + 20 > sizeof part) {
            r = WriteLive(part, l.len);
            l.len = 0;
        }
        Add(&l, ",%.16s", InstrumentNames[inst]);
    }
    Add(&l, "\r\n");
    // When an earlier piece failed, the last write is skipped. Either way, a failure leaves
    // nLogging at 0, so WriteEngineLogRec writes nothing to a half-written file.
    if (r == DFS_OK) r = WriteLive(part, l.len);
    if (r != DFS_OK) {
        DebugPrintf("error writing file, %d\n", static_cast<int>(r));
        return;
    }
    G_SDCard.nLogging = 1;
    UpdateSoftKeys();
    G_RedrawReq = 1;
    DebugPrintf("OK.\n");
}

// Writes s_liveText and then empties it even when the write fails. A failing card therefore loses
// that text rather than letting it pile up.
static void FlushLiveText() {
    EngineLogBlock& log = G_SDCard.log;
    if (log.nCount == 0) return;
    const uint32_t r = WriteLive(s_liveText, log.nCount);
    if (r != DFS_OK) DebugPrintf("error writing file, %d\n", static_cast<int>(r));
    log.nCount = 0;
}

// With flush 1 the function only writes the pending text. Any other value first formats one line
// from the clock and from each SD-list instrument reading, in tenths with one decimal, and queues
// that line.
void WriteEngineLogRec(int32_t flush) {
    if (G_SDCard.nLogging != 1) return;
    EngineLogBlock& log = G_SDCard.log;
    if (flush != 1) {
        // A whole line or none: a line that does not fit waits for the write below.
        char line[kLiveBufBytes];
        Line l{line, sizeof line, 0};
        const DateTime& t = G_DateTime;
        bool ok = Add(&l, "%02u/%02u/%02u,%02u:%02u:%02u", t.nMonth % 100, t.nDay % 100, t.nYear % 100,
                      t.nHours % 100, t.nMinutes % 100, t.nSeconds % 100);
        for (uint32_t i = 0; ok && i < kLogChanSDWords && G_LogChanSD[i] != kLogChanEnd; ++i) {
            const uint32_t inst = G_LogChanSD[i];
            // Indices at or past kInstruments get no column, which matches the header because
            // OpenEngineLog skips them too.
            if (inst < static_cast<uint32_t>(kInstruments)) ok = AddFixed(&l, ",", G_InstReading[inst].nValue, 10, 1);
        }
        ok = ok && Add(&l, "\r\n");
        // The text pending goes out first when the line would not fit behind it.
        if (ok && log.nCount + l.len > sizeof s_liveText) FlushLiveText();
        // After a flush nCount is 0, so any line that Add managed to build fits. A line is dropped
        // only when Add itself failed.
        if (ok && log.nCount + l.len <= sizeof s_liveText) {
            std::memcpy(s_liveText + log.nCount, line, l.len);
            log.nCount += l.len;
        } else {
            DebugPrintf("Engine log line dropped, %d bytes\n", static_cast<int>(l.len));
        }
    }
    // Writing only once more than 256 bytes wait keeps card writes few. The rest waits for a later
    // record or for a call with flush 1.
    if (log.nCount > kLivePendingMax || flush == 1) FlushLiveText();
}

// ---- export of the flash ring ---------------------------------------------------

static uint32_t RecordsFor(int32_t minutes) {
    // Converts minutes into a record count at G_DataStoreInterval seconds per record, taking 0 as
    // 1 s and rounding to the nearest: 10 minutes at 5 s gives 120. When one more minute would
    // already exceed the ring, the whole ring (kDataStoreRecs) is returned. fabs makes negative
    // minutes count like positive ones.
    const double s = G_DataStoreInterval == 0 ? 1.0 : static_cast<double>(G_DataStoreInterval);
    auto count = [s](double m) {
        const double q = 60.0 * m / s;
        return std::fabs(static_cast<double>(static_cast<int64_t>(q < 0 ? q - 0.5 : q + 0.5)));
    };
    if (count(static_cast<double>(minutes) + 1) > kDataStoreRecs) return kDataStoreRecs;
    return static_cast<uint32_t>(count(minutes));
}

struct Export {
    DFS_FileInfo file;
    char         szName[kSdNameBytes];
    // Where SdShowProgress and SdWritePieces show progress. mode 1 is the interactive form with
    // the soft key.
    int32_t      x, y, mode;
    // Bytes of record text in FlashBuf that are not yet written.
    uint32_t     nPending;
    // Bytes written to the file so far.
    uint32_t     nBytes;
    uint32_t     nLoadStart;   // OS-timer count when the pending text began
    uint32_t     nError;       // the card's error that ended the export, 0 when none
};

// Writes the pending text in FlashBuf through SdWritePieces. On failure it stores the card's error
// in nError and returns false, which ends the export.
static bool FlushExport(Export* e) {
    const uint32_t start = ReadOsTimer();
    const uint32_t r = SdWritePieces(&e->file, FlashBuf, e->nPending, e->szName, e->x, e->y, e->mode, 10);
    if (r != DFS_OK) {
        DebugPrintf("error writing file, %d\n", static_cast<int>(r));
        SdActivity(0);
        DebugPrintf("ERROR: writing %s to SD\n", e->szName);
        e->nError = r;
        return false;
    }
    // The bytes the file holds now, header lines included, as the closing line counts them.
    e->nBytes += e->nPending;
    DebugPrintf("Wrote %d bytes to %s in %d ms\n", static_cast<int>(e->nBytes), e->szName,
                static_cast<int>((ReadOsTimer() - start) / kTicksPerMs));
    e->nPending = 0;
    // Restarts the load timer, so the next "Loaded" message times only the next batch.
    e->nLoadStart = ReadOsTimer();
    return true;
}

static bool AppendExport(Export* e, const DataStoreRec& rec) {
    // Each line is built right after the pending text with kLineMax bytes of room. A batch is
    // written only once it passes kExportPending, so the last line may start just below that mark,
    // and FlashBuf needs kExportPending plus kLineMax bytes.
    Line l{reinterpret_cast<char*>(FlashBuf) + e->nPending, kLineMax, 0};
    if (!AddRecordLine(&l, rec)) return true;   // a line too long for its room is left out
    e->nPending += l.len;
    if (e->nPending <= kExportPending) return true;
    DebugPrintf("Loaded %d bytes in FlashBuf in %d ms\n", static_cast<int>(e->nPending),
                static_cast<int>((ReadOsTimer() - e->nLoadStart) / kTicksPerMs));
    return FlushExport(e);
}

static bool WriteExportHeader(Export* e) {
    // The header is built at the start of FlashBuf and written at once. Record text later
    // overwrites it there, because nPending starts at 0.
    Line l{reinterpret_cast<char*>(FlashBuf), kLineMax, 0};
    // When SERIALNUM is missing, the serial number prints as empty.
    const char* sn = mon_getenv("SERIALNUM");
    Add(&l, "KV-5100 Software Version:%d.%d.%d-MV%d %s   uMon:%s   SN: %s \n", 7, 5, 0, 15, "", mon_version(),
        sn ? sn : "");
    Add(&l, "DATE, TIME");
    // Only channels inside the table get a column title, and AddChannel adds nothing for the
    // others, so titles and values stay aligned.
    for (uint32_t i = 0; i < kLogChanFlashWords && G_LogChanFlash[i] != kLogChanEnd; ++i)
        if (G_LogChanFlash[i] < kLogChannels) Add(&l, ", %s", G_LogChannels[G_LogChanFlash[i]].szName);
    Add(&l, "\n");
    uint32_t count = 0;
    // Writes with G_SDCard.scratch, not with the live log's scratch sector.
    const uint32_t r = DFS_WriteFile(&e->file, G_SDCard.scratch, FlashBuf, &count, l.len);
    if (r != DFS_OK) {
        DebugPrintf("error writing file, %d\n", static_cast<int>(r));
        e->nError = r;
        return false;
    }
    // nBytes starts at the header's length, and FlushExport adds each batch to it.
    e->nBytes = l.len;
    return true;
}

// Writes the records; false when the export ended early (error or cancel).
static bool ExportRecords(Export* e, uint32_t n, uint32_t* written) {
    // Works on a copy of the ring position, so stepping through records leaves G_DataStore as it
    // was.
    DataStorePos cursor = G_DataStore;
    KickWatchdog(10);
    // The copy is rolled back by n, the number of records to write, before GetNextRec(&cursor, 1)
    // fetches the first record.
    RollBack(&cursor, static_cast<int32_t>(n));
    DebugPrintf("Writing %d recs, starting at curSec:%d, curRec:%d\n", static_cast<int>(n),
                static_cast<int>(cursor.sector), static_cast<int>(cursor.curRec));
    std::memset(FlashBuf, 0, kExportPending);
    e->nLoadStart = ReadOsTimer();
    // When no records are asked for, or the first GetNextRec fails, the function still returns
    // true, and the file keeps only its header.
    if (n == 0 || !GetNextRec(&cursor, 1)) return true;
    for (;;) {
        KickWatchdog(10);
        if (!AppendExport(e, *DataStoreAt(&cursor))) return false;
        // written belongs to the caller, so the count it holds survives an early end.
        if (++*written >= n) return true;
        // A ring that runs out before n records ends the export as a success with fewer lines.
        if (!GetNextRec(&cursor, 0)) {
            DebugPrintf("GetNext failed at %d recs, Sec:%d, Rec:%d\n", static_cast<int>(*written),
                        static_cast<int>(cursor.sector), static_cast<int>(cursor.curRec));
            return true;
        }
        // Any key pressed since DataStoreToSD cleared G_KeyEvent cancels the export. Returning
        // false with nError still 0 makes the caller skip the last flush and the failure display,
        // and return 0.
        if (G_KeyEvent != 0) {
            if (e->mode == 1) SetSoftKeyLabel(kSoftKeyCancel, "");
            SdActivity(0);
            DebugPrintf("Log Write Canceled By user\n");
            return false;
        }
    }
}

// Returns 0 and shows nothing when no card is mounted.
uint32_t DataStoreToSD(int32_t x, int32_t y, int32_t minutes, int32_t interactive) {
    if (G_SDCard.nState != kSdMounted) return 0;
    static Export e;
    // The Export is static but cleared on every call, so no state carries over from an earlier
    // export.
    std::memset(&e, 0, sizeof e);
    e.x = x, e.y = y, e.mode = interactive == 1 ? 1 : 0;
    // Cleared first, so only keys pressed during this export can cancel it.
    G_KeyEvent = 0;
    if (e.mode == 1) SetSoftKeyLabel(kSoftKeyCancel, "CANCEL");
    SdActivity(1);
    SdDatedName(e.szName, "ALD");
    DebugPrintf("DATASTORE-> SD: %s... requested %d min\n", e.szName, static_cast<int>(minutes));
    DelayTicks(kPauseTicks);
    SdShowProgress(x, y, e.mode, " %s -", e.szName);
    const uint32_t start = ReadOsTimer();
    const uint32_t r = SdCreateFile(e.szName, &e.file);
    uint32_t written = 0;
    if (r != DFS_OK) {
        DebugPrintf("error opening file, %d\n", static_cast<int>(r));
        e.nError = r;
    } else if (WriteExportHeader(&e) && ExportRecords(&e, RecordsFor(minutes), &written) && FlushExport(&e)) {
        const uint32_t ms = (ReadOsTimer() - start) / kTicksPerMs;
        DebugPrintf("\n %d records (%d bytes) written in %d sec\n", static_cast<int>(written),
                    static_cast<int>(e.nBytes), static_cast<int>((ms + 500) / 1000));
        SdShowProgress(x, y, e.mode, " %s DONE", e.szName);
        DelayTicks(kDoneShowTicks);
        if (e.mode == 1) SetSoftKeyLabel(kSoftKeyCancel, "SELECT");
        else ClearPopup();
    }
    // A card error, whether at creation or while writing, ends here and is shown as a failure. A
    // cancel leaves nError at 0 and shows neither DONE nor the failure.
    if (e.nError != 0) {
        if (e.mode == 1) SetSoftKeyLabel(kSoftKeyCancel, "SELECT");
        SdShowFailure(x, y, e.mode, e.szName);
    }
    SdActivity(0);
    return e.nError;
}
