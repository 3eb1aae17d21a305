/*
 * Reads configuration files from the monitor's flash file system into two global tables of KEY,
 * VALUE text pairs, and writes the tables back as files. Instrument calibrations are parsed from
 * those tables and formatted into them, and the file system is defragmented when its space runs
 * low. A read goes ReadConfigFile, which fills G_CfgKey, G_CfgValue and G_CfgCount, then a parser
 * such as ParseInstCal. A write goes FormatCalLines, then writedatabyline, which packs FlashBuf,
 * then FlashWriteTFS. Every read or format overwrites the tables, so one file's pairs must be used
 * before the next file is read.
 */
#include "storage/config.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/util.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "engine/engine.h"
#include "engine/instrument.h"
#include "engine/tanks.h"
#include "gui/gui.h"
#include "platform/monitor.h"
#include "ui/popup.h"

// Indexed by file id. CfgFileName joins a name with an extension, giving at most 8 + 1 + 3
// characters plus the terminator, which fits the 16-byte name buffers its callers pass.
const char CfgFileNames[kCfgFileIds][16] = {
    "ENGINE", "AHRS",     "AIRDATA",  "SYSTEM",   "HORSEPWR", "EGTCHT", "TANKS",   "CHKLST",
    "MAINT",  "AIRCRAFT", "KV5100",   "KVLOADER", "",         "NETWORK", "INPUT",  "NVRAM",
    "AOA",    "",         "BOOTSTOP", "LOGCFGSD", "MONRC",    "AMPS",   "ANGLE",   "CANOPY",
    "CHT",    "EGT",      "FUELCOMP", "FUELPSI",  "FUELTANK", "MANIFOLD", "OILPSI", "OILTEMP",
    "RPM",    "VOLTS",    "BEEP",     "MINIMUMS", "ALTITUDE", "TIMER",
};
const char CfgFileExts[kCfgExtIds][4] = {
    "KVD", "KVC", "KVW", "KVE", "KVB", "ALE", "ALX", "ALA", "ALS", "ALN", "ALH", "ALD", "ALR", "",
};

// One row per stored pair. Each field is NUL-terminated within kCfgFieldBytes, and longer text is
// cut by CopyField.
char     G_CfgKey[kCfgPairs][kCfgFieldBytes] = {};
char     G_CfgValue[kCfgPairs][kCfgFieldBytes] = {};
// Set to 0 at the start of every ReadConfigFile, even when the id is bad or the open fails, so a
// failed read leaves no stale pairs.
uint32_t G_CfgCount = 0;
// Staging buffer shared by writedatabyline and FlashWriteTFS. FlashWriteTFS hands its first `size`
// bytes to mon_tfsadd.
uint8_t  FlashBuf[kFlashBufBytes] = {};
// Available plus used bytes as of the last TFS_Defrag call. Dead space is not included.
uint32_t G_TfsSize = 0;

// The one line buffer that every ReadConfigFile call reuses.
static char s_line[256];
// Only the first TFS_Defrag call logs the sizes.
static uint32_t s_defragFirst = 1;

constexpr uint32_t kPause100ms = 368600;
constexpr uint32_t kYellow = 14, kRed = 2, kGreen = 5, kWhite = 31;
constexpr int32_t  kDefragFont = 8;

// A file name from its ids; false (and no name) for ids outside the tables.
static bool CfgFileName(int32_t fileId, int32_t extId, char* name, size_t size) {
    if (fileId < 0 || fileId >= kCfgFileIds || extId < 0 || extId >= kCfgExtIds) {
        DebugPrintf("ERROR: bad file id %d.%d\n", static_cast<int>(fileId), static_cast<int>(extId));
        return false;
    }
    if (extId == kCfgNoExt) std::snprintf(name, size, "%s", CfgFileNames[fileId]);
    else std::snprintf(name, size, "%s.%s", CfgFileNames[fileId], CfgFileExts[extId]);
    return true;
}

// Monitor calls run with the application's interrupts held off.
static int TfsOpen(const char* name) {
    // Interrupts are restored on the function's single return path, so each wrapper leaves them as
    // it found them.
    AppIntsOffRestore(0);
    int fd = mon_tfsopen(name, kTfsRead, nullptr);
    AppIntsOffRestore(1);
    return fd;
}

static int TfsEof(int fd) {
    AppIntsOffRestore(0);
    int r = mon_tfseof(fd);
    AppIntsOffRestore(1);
    return r;
}

static int TfsGetLine(int fd, char* buf, int max) {
    AppIntsOffRestore(0);
    int r = mon_tfsgetline(fd, buf, max);
    AppIntsOffRestore(1);
    return r;
}

static void TfsClose(int fd) {
    AppIntsOffRestore(0);
    mon_tfsclose(fd, nullptr);
    AppIntsOffRestore(1);
}

static long TfsCtrl(int request, long arg) {
    AppIntsOffRestore(0);
    long r = mon_tfsctrl(request, arg, 0);
    AppIntsOffRestore(1);
    return r;
}

// Copies text up to the first comma, line feed or end into a table field.
static const char* CopyField(const char* from, char* field) {
    // Returns the delimiter position, not the copy's end, so the caller still sees the comma after
    // a key that was cut. Example: for "NAME.AD_VALUE_1,512\n" the returned pointer is at ',', and
    // CopyField(rest + 1) then copies "512".
    size_t n = std::strcspn(from, ",\n");
    size_t keep = n < kCfgFieldBytes - 1 ? n : kCfgFieldBytes - 1;
    std::memcpy(field, from, keep);
    field[keep] = 0;
    return from + n;
}

// A line from a PC editor ends in CR LF: the CR is not part of the value.
static void DropCarriageReturn(char* line, int n) {
    // "A,1\r\n" (n = 5) becomes "A,1\n" so CopyField stops at the LF. A last line that ends in a
    // lone CR loses the CR.
    if (n >= 2 && line[n - 1] == '\n' && line[n - 2] == '\r') {
        line[n - 2] = '\n';
        line[n - 1] = 0;
    } else if (n >= 1 && line[n - 1] == '\r') {
        line[n - 1] = 0;
    }
}

// What a damaged or hostile file held that is not a KEY, VALUE line.
struct LineFaults {
    int skipped = 0;     // lines that start with neither a letter, a digit, a blank nor "#"
    int noComma = 0;     // a key without a value
    int longLines = 0;   // longer than a line buffer: the rest was passed over
};

// One line per file, only when something was skipped or cut.
static void ReportLineFaults(const char* name, const LineFaults& f, bool cut) {
    // Files that read cleanly log nothing.
    if (f.skipped == 0 && f.noComma == 0 && f.longLines == 0 && !cut) return;
    DebugPrintf("WARN: %s: %d skipped, %d no comma, %d long%s\n", name, f.skipped, f.noComma, f.longLines,
                cut ? ", cut at 1024" : "");
}

// Returns -1 only for a bad id or a failed open. A file with skipped or cut lines still returns 0.
int32_t ReadConfigFile(int32_t fileId, int32_t extId) {
    KickWatchdog(20);
    char name[16];
    G_CfgCount = 0;
    if (!CfgFileName(fileId, extId, name, sizeof name)) return -1;
    DebugPrintf("Reading %s... ", name);
    int fd = TfsOpen(name);
    if (fd < 0) {
        DebugPrintf("TFS ERROR: %s: %s\n", name, reinterpret_cast<const char*>(TfsCtrl(kTfsCtrlErrTextRequest, fd)));
        return -1;
    }
    LineFaults faults;
    int i = 0;
    // Here i counts lines and G_CfgCount counts stored pairs. Skipped lines use up one of the
    // kCfgPairs passes. Rows are cleared by i, which is never below G_CfgCount, so a pair already
    // stored is never wiped.
    for (; i < kCfgPairs && !TfsEof(fd); ++i) {
        std::memset(G_CfgKey[i], 0, kCfgFieldBytes);
        std::memset(G_CfgValue[i], 0, kCfgFieldBytes);
        std::memset(s_line, 0, sizeof s_line);
        int n = TfsGetLine(fd, s_line, sizeof s_line);
        // A read of 255 characters without a final LF means the line filled the buffer.
        if (n == static_cast<int>(sizeof s_line) - 1 && s_line[n - 1] != '\n') ++faults.longLines;
        // Checking n > 0 first keeps s_line[0] from being read for an empty read. Only lines that
        // start with a letter or digit become pairs.
        if (n <= 0 || !std::isalnum(static_cast<unsigned char>(s_line[0]))) {
            // Blank lines and "#" comments (the unit writes some) are no fault.
            if (n > 0 && !std::isspace(static_cast<unsigned char>(s_line[0])) && s_line[0] != '#') ++faults.skipped;
            continue;
        }
        DropCarriageReturn(s_line, n);
        const char* rest = CopyField(s_line, G_CfgKey[G_CfgCount]);
        // Text after a second comma is dropped. Example: "A,1,2\n" stores key "A" with value "1".
        if (*rest == ',') {
            CopyField(rest + 1, G_CfgValue[G_CfgCount]);
        } else {
            G_CfgValue[G_CfgCount][0] = 0;
            ++faults.noComma;
        }
        ++G_CfgCount;
    }
    // Counts as cut only when every pass was used and the file still has data.
    const bool cut = i == kCfgPairs && !TfsEof(fd);
    TfsClose(fd);
    DebugPrintf("Done, %d recs\n", static_cast<int>(G_CfgCount));
    ReportLineFaults(name, faults, cut);
    return 0;
}

// Writes the first n pairs as "KEY, VALUE\n" lines. Example: key "NAME.NUM_CAL_PTS" (16
// characters) and value "5" take 16 + 2 + 1 + 1 = 20 bytes.
int32_t writedatabyline(int32_t n, int32_t fileId, int32_t extId) {
    KickWatchdog(30);
    char name[16];
    if (!CfgFileName(fileId, extId, name, sizeof name)) return -1;
    DebugPrintf("Writing %d lines into %s \n", static_cast<int>(n), name);
    DelayTicks(kPause100ms);
    // The tables hold 1024 pairs: a larger count would read past them.
    if (n < 1 || n > kCfgPairs) {
        DebugPrintf("ERROR: writedatabyline too many lines:%d\n", static_cast<int>(n));
        DelayTicks(kPause100ms);
        return -1;
    }
    std::memset(FlashBuf, 0, sizeof FlashBuf);
    uint32_t size = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Forces a terminator so strlen never runs past its row.
        G_CfgKey[i][kCfgFieldBytes - 1] = 0;
        G_CfgValue[i][kCfgFieldBytes - 1] = 0;
        size_t k = std::strlen(G_CfgKey[i]), v = std::strlen(G_CfgValue[i]);
        char* out = reinterpret_cast<char*>(FlashBuf) + size;
        std::memcpy(out, G_CfgKey[i], k);
        std::memcpy(out + k, ", ", 2);
        std::memcpy(out + k + 2, G_CfgValue[i], v);
        out[k + 2 + v] = '\n';
        size += static_cast<uint32_t>(k + v + 3);
    }
    // The size limit is checked here. A null flags argument is passed through to mon_tfsadd.
    return FlashWriteTFS(name, nullptr, static_cast<int32_t>(size));
}

// Returns -1 for a size of 0 or one over kCfgFileMax. Otherwise it returns mon_tfsadd's result,
// where nonzero is a failure.
int32_t FlashWriteTFS(const char* name, const char* flags, int32_t size) {
    if (size <= 0 || static_cast<uint32_t>(size) > kCfgFileMax) {
        DebugPrintf("ERROR: FlashWriteTFS(%s,%d) file too big or ZERO\n", name, static_cast<int>(size));
        return -1;
    }
    AppIntsOffRestore(0);
    int r = mon_tfsadd(name, nullptr, flags, FlashBuf, size);
    AppIntsOffRestore(1);
    if (r != 0) DebugPrintf("ERROR: mon_tfsadd returned %d\n", r);
    return r;
}

// The forced defragmentation's texts, on the page being drawn.
static void ClearDefragBox() {
    // Offsets by the page being drawn. Rows 240..304 cover the three texts at 240, 256 and 272.
    const int32_t y = static_cast<int32_t>(G_FlipCtl.nDrawPageY);
    GUI_SetBkColorIndex(0);
    GUI_ClearRect(176, y + 240, 464, y + 304);
}

// Runs when dead space exists and less than 0x80000 bytes are available, or when force is 1.
// Example: avail 0x7F000 with 4096 dead starts a defragmentation, while avail 0x80000 does not.
// Any force value other than 1 acts like 0. A forced run draws its text directly; otherwise it
// uses a popup.
void TFS_Defrag(int32_t force) {
    long avail = TfsCtrl(kTfsCtrlAvailRequest, 0);
    long dead = TfsCtrl(kTfsCtrlDeadRequest, 0);
    long used = TfsCtrl(kTfsCtrlUsedRequest, 0);
    G_TfsSize = static_cast<uint32_t>(avail + used);
    if (s_defragFirst) {
        s_defragFirst = 0;
        DebugPrintf("TFS: Size:%dk, Avail: %dk, Dead: %dk, Used:%dk\n", static_cast<int>(G_TfsSize / 1024),
                    static_cast<int>(avail / 1024), static_cast<int>(dead / 1024), static_cast<int>(used / 1024));
    }
    if (!((dead != 0 && avail < 0x80000) || force == 1)) return;
    DebugPrintf("DEBUG: TFS_DEFRAG Started \n");
    if (force == 1) {
        ClearDefragBox();
        DrawTextF(kYellow, kDefragFont, 1, 320, 240, "Flash Defrag Required... Please Wait");
        DrawTextF(kRed, kDefragFont, 1, 320, 256, "WARNING: Power loss during Defrag");
        DrawTextF(kRed, kDefragFont, 1, 320, 272, "may require Factory Service");
    } else {
        ShowPopupMsg(kYellow, 320, 240, kTicksPerSecond,
                     " Flash Defrag Required... Please Wait  \n  WARNING: Do Not Power Cycle Unit! ");
    }
    // The message shows for a second before the defragmentation. The watchdog kick here is longer
    // than the reads' 20 and the writes' 30.
    DelayTicks(kTicksPerSecond);
    KickWatchdog(300);
    long r = TfsCtrl(kTfsCtrlDefragRequest, 0);
    DebugPrintf("DEBUG: TFS_DEFRAG Complete @%02d:%02d:%02d\n", static_cast<int>(G_DateTime.nHours),
                static_cast<int>(G_DateTime.nMinutes), static_cast<int>(G_DateTime.nSeconds));
    // On failure the result stays up fifty times kPause100ms; on success, about five times.
    const uint32_t pause = r != 0 ? 18432000 : 1843000;
    if (force == 1) {
        ClearDefragBox();
        if (r != 0) {
            DebugPrintf("ERROR: TFS_DEFRAG returned %d\n", static_cast<int>(r));
            DrawTextF(kRed, kDefragFont, 1, 320, 240, "Flash Defrag ERROR:%d", static_cast<int>(r));
            DrawTextF(kRed, kDefragFont, 1, 320, 256, "Please call for Assistance");
        } else {
            DrawTextF(kGreen, kDefragFont, 1, 320, 240, "Flash Defrag COMPLETE");
            DrawTextF(kGreen, kDefragFont, 1, 320, 256, "Thank You");
        }
        DelayTicks(pause);
        ClearDefragBox();
    } else {
        ClearPopup();
        if (r != 0) {
            DebugPrintf("ERROR: TFS_DEFRAG returned %d\n", static_cast<int>(r));
            ShowPopupMsg(kWhite, 320, 240, kTicksPerSecond, "Flash Defrag ERROR:%d, Please call for Assistance",
                         static_cast<int>(r));
        } else {
            ShowPopupMsg(kGreen, 320, 240, kTicksPerSecond, "Flash Defrag COMPLETE ... Thank You");
        }
        DelayTicks(pause);
    }
}

namespace {
// Same value as kCfgEgtCht. ApplyCalGroup sends that id to ParseEgtChtCal, so this kCalWrite entry
// is used only for writing.
constexpr int32_t kEgtChtFile = 5;
// inst holds instrument indices; only the first `count` entries are used.
struct CalGroup {
    int32_t fileId;
    int32_t count;
    int32_t inst[14];
};
// The instruments whose calibration each file carries.
constexpr CalGroup kCalRead[] = {
    {kCfgEngine, 13, {11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 25, 44, 47}},
    {kCfgAirdata, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    {kCfgSystem, 3, {4, 5, 7}},
};
// AIRDATA.KVC is written without the voltages, which moved to SYSTEM.KVC.
constexpr CalGroup kCalWrite[] = {
    {kCfgEngine, 13, {11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 25, 44, 47}},
    {kCfgAirdata, 5, {0, 1, 2, 3, 6}},
    {kCfgSystem, 3, {4, 5, 7}},
    {kEgtChtFile, 14, {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
};
constexpr int32_t kCfgEgtCht = 5, kCfgTanks = 6, kCfgAoa = 16;

// Linear search that returns the first match. Returns null when the file has no group.
const CalGroup* FindGroup(const CalGroup* groups, size_t n, int32_t fileId) {
    for (size_t i = 0; i < n; ++i) {
        if (groups[i].fileId == fileId) return &groups[i];
    }
    return nullptr;
}
}  // namespace

// Keeps the scans inside the tables whatever G_CfgCount holds.
static uint32_t PairsRead() { return G_CfgCount < kCfgPairs ? G_CfgCount : kCfgPairs; }

// Decimal as the files were always read ("12abc" 12, "" 0), saturating at
// the i32 range instead of overflowing.
static int32_t CalValue(const char* text) {
    // The bounded copy stops strtoll from reading past an unterminated field. strtoll skips
    // leading blanks, so the " 512" that writedatabyline writes after the comma reads back as 512.
    // Example: "99999999999" saturates to INT32_MAX.
    char buf[kCfgFieldBytes];
    std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(kCfgFieldBytes - 1), text);
    const long long v = std::strtoll(buf, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Every pair whose key matches stores into the field: the last one wins.
static bool TakeCalKey(const char* key, int32_t* field) {
    bool found = false;
    for (uint32_t i = 0; i < PairsRead(); ++i) {
        // Exact match within the field width. A missing key leaves the field unchanged.
        if (std::strncmp(G_CfgKey[i], key, kCfgFieldBytes) != 0) continue;
        *field = CalValue(G_CfgValue[i]);
        found = true;
    }
    return found;
}

// Keys take the form "NAME.FIELD", or "NAME.DISPLAY_VALUE_3" for point 3. Returns true only when a
// NUM_CAL_PTS key was present. All kCalPoints points are looked up, whatever the count says.
bool ParseInstCal(int32_t inst) {
    InstCal& cal = G_InstCal[inst];
    const char* name = InstrumentNames[inst];
    char key[kCfgFieldBytes];
    bool count = false;
    for (int32_t p = 1; p <= kCalPoints; ++p) {
        std::snprintf(key, sizeof key, "%s.%s", name, "NUM_CAL_PTS");
        // TakeCalKey comes first, so it runs even once count is already true.
        count = TakeCalKey(key, &cal.nNumPts) || count;
        std::snprintf(key, sizeof key, "%s.%s", name, "TEMP_CAL_AD_VALUE");
        TakeCalKey(key, &cal.nTempCalAd);
        std::snprintf(key, sizeof key, "%s.%s", name, "HI_TEMP_SLOPE");
        TakeCalKey(key, &cal.nHiTempSlope);
        std::snprintf(key, sizeof key, "%s.%s", name, "LOW_TEMP_SLOPE");
        TakeCalKey(key, &cal.nLowTempSlope);
        std::snprintf(key, sizeof key, "%s.%s%d", name, "DISPLAY_VALUE_", static_cast<int>(p));
        TakeCalKey(key, &cal.point[p - 1].nDisplay);
        std::snprintf(key, sizeof key, "%s.%s%d", name, "AD_VALUE_", static_cast<int>(p));
        TakeCalKey(key, &cal.point[p - 1].nAd);
    }
    // Slopes are recomputed even when no key matched, using the values the record already held.
    CalcInstCalSlopes(inst);
    return count;
}

namespace {
// True when the group's file still carried the voltages' calibration.
bool ApplyCalGroup(int32_t fileId) {
    // These three files have their own parsers and never report voltages.
    if (fileId == kCfgEgtCht) {
        ParseEgtChtCal();
        return false;
    }
    if (fileId == kCfgTanks) {
        ParseTanksCal();
        return false;
    }
    if (fileId == kCfgAoa) {
        ReadAoaFile();
        return false;
    }
    const CalGroup* g = FindGroup(kCalRead, sizeof kCalRead / sizeof kCalRead[0], fileId);
    if (!g) return false;
    bool oldVolts = false;
    for (int32_t i = 0; i < g->count; ++i) {
        const int32_t inst = g->inst[i];
        const bool count = ParseInstCal(inst);
        if (count && (inst == kInstBattVolts || inst == kInstMainVolts || inst == kInstAuxVolts)) oldVolts = true;
    }
    // Only AIRDATA reports old voltages. SYSTEM carries the same voltage instruments but returns
    // false. kCalWrite's AIRDATA entry drops instruments 4, 5 and 7.
    return fileId == kCfgAirdata && oldVolts;
}
}  // namespace

// Parses without the rewrite that ParseCalFile can trigger.
void ApplyCalKeys(int32_t fileId) { ApplyCalGroup(fileId); }

// When AIRDATA.KVC still held the voltages, rewrites it without them and writes the configuration.
void ParseCalFile(int32_t fileId) {
    if (!ApplyCalGroup(fileId)) return;
    DebugPrintf("Rewriting AIRDATA.KVC & SYSTEM.KVC\n");
    WriteAirdataCal();
    WriteConfigFile();
}

// Returns the number of lines formatted, which is the count to hand to writedatabyline. Returns 0,
// with the tables cleared, for a file without a kCalWrite group.
int32_t FormatCalLines(int32_t fileId) {
    std::memset(G_CfgKey, 0, sizeof G_CfgKey);
    std::memset(G_CfgValue, 0, sizeof G_CfgValue);
    const CalGroup* g = FindGroup(kCalWrite, sizeof kCalWrite / sizeof kCalWrite[0], fileId);
    if (!g) return 0;
    int32_t n = 0;
    auto line = [&n](const char* name, const char* field, int point, int32_t value) {
        // Lines past kCfgPairs are dropped without notice.
        if (n >= kCfgPairs) return;
        if (point > 0) std::snprintf(G_CfgKey[n], kCfgFieldBytes, "%s.%s%d", name, field, point);
        else std::snprintf(G_CfgKey[n], kCfgFieldBytes, "%s.%s", name, field);
        std::snprintf(G_CfgValue[n], kCfgFieldBytes, "%d", static_cast<int>(value));
        ++n;
    };
    for (int32_t i = 0; i < g->count; ++i) {
        InstCal& cal = G_InstCal[g->inst[i]];
        const char* name = InstrumentNames[g->inst[i]];
        line(name, "NUM_CAL_PTS", 0, cal.nNumPts);
        // The three temperature lines are written only when TEMP_CAL_AD_VALUE is nonzero.
        if (cal.nTempCalAd != 0) {
            line(name, "TEMP_CAL_AD_VALUE", 0, cal.nTempCalAd);
            line(name, "HI_TEMP_SLOPE", 0, cal.nHiTempSlope);
            line(name, "LOW_TEMP_SLOPE", 0, cal.nLowTempSlope);
        }
        // The clamp changes the live G_InstCal record and bounds the loop below. It runs after the
        // NUM_CAL_PTS line, which keeps the value as it was. Example: -3 writes no point lines.
        if (cal.nNumPts > kCalPoints) cal.nNumPts = kCalPoints;
        if (cal.nNumPts < 0) cal.nNumPts = 0;
        for (int32_t p = 1; p <= cal.nNumPts; ++p) {
            line(name, "DISPLAY_VALUE_", p, cal.point[p - 1].nDisplay);
            line(name, "AD_VALUE_", p, cal.point[p - 1].nAd);
        }
    }
    return n;
}
