/*
 * Mounts the SD card's first FAT partition, follows insertion, removal and failed mounts across
 * polls, copies single configuration files between the monitor's TFS flash file system and the
 * card, and draws a scrollable listing of the card's files. MountSDCard fills G_SdVolInfo and
 * G_SDCard. PollSDCard compares the slot's detected state in s_poll with G_SDCard.nState and calls
 * one handler only when they differ; the handlers also set the map files' status codes. CopyFileSD
 * stages each file whole in FlashBuf. Copies and listing share G_SDCard's one-sector scratch and
 * its directory record.
 */
#include "storage/sdcard.h"

#include <cstdio>
#include <cstring>

#include "core/battery.h"
#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "core/util.h"
#include "map/map.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "storage/config.h"
#include "storage/mmc.h"
#include "storage/sdfile.h"
#include "ui/buttons.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "ui/style.h"
#include "wx/wx.h"

SDCardState G_SDCard = {};
DFS_VolInfo G_SdVolInfo = {};

constexpr uint32_t kGplr0       = 0x40E00000;
constexpr uint32_t kGpioCardOut = 1u << 3;   // high: no card
// Configuration file id whose TFS name is written in lower case and which is restored with the "e"
// flag.
constexpr int32_t  kMonrcFileId = 20;
// Failed mounts in a row, while the card stays in, before the poll reports the card failed; a
// removal resets the count.
constexpr int32_t  kMaxMountTries = 3;
constexpr uint32_t kCopyNameBytes = 64;   // a path on the card

// Detected card: 0 none, 1 inserted and not mounted yet, 2 mounted, -1 failed.
// Kept apart from G_SDCard, which the boot screen clears on a warm restart.
struct SdPoll {
    int32_t  nDetected;
    uint32_t nFailed;     // failed mounts since insertion
};
static SdPoll s_poll = {};

// A low level on the detect bit means a card is in the slot.
static bool CardPresent() { return (HwRead32(kGplr0) & kGpioCardOut) == 0; }

// The map file's status also decides what the map shows: most handlers below write their code only
// while it is 0, so a message already pending stays, but a successful PollMount resets it
// unconditionally.
static uint32_t& MapStatus() { return G_MapFile[kMapFileMap].nStatus; }

// Vector and terrain files always get the same status; the callers handle the map file's own
// status apart.
static void SetMapFileStatus(uint32_t vectorAndTerrain) {
    G_MapFile[kMapFileVector].nStatus = vectorAndTerrain;
    G_MapFile[kMapFileTerrain].nStatus = vectorAndTerrain;
}

// Any filesystem value other than FAT12 or FAT16 reports as 32.
static uint32_t FatBits() {
    return G_SdVolInfo.filesystem == FAT12 ? 12u : G_SdVolInfo.filesystem == FAT16 ? 16u : 32u;
}

// Megabytes as the card reports them: in 32 bits, as the figures always were.
static uint32_t CardMegabytes() { return G_SdVolInfo.secperclus * G_SdVolInfo.numclusters * 512u / 1000000u; }

// A volume that claims sectors past the card's end would have its writes
// fail half-way through a file; such a card is refused, untouched.
static bool VolumeFitsCard() {
    // The sum is taken in 64 bits so a large start plus size cannot wrap. Example: start 8192 with
    // 1,000,000 sectors ends at 1,008,192, which is refused on a card of 1,000,000 sectors.
    const uint64_t capacity = CardCapacityBytes() / kSdSectorBytes;
    const uint64_t end = uint64_t{G_SdVolInfo.startsector} + G_SdVolInfo.numsecs;
    if (end <= capacity) return true;
    DebugPrintf("SD: volume ends at sector %u, past the card's %u sectors\n", static_cast<unsigned>(end),
                static_cast<unsigned>(capacity));
    return false;
}

// Goes from slot to usable volume in order: controller, partition, volume info, size check. Any
// failure returns with G_SDCard.nState unchanged, so PollMount can see success only as the state
// reaching kSdMounted.
void MountSDCard() {
    if (!CardPresent()) {
        G_SDCard.nState = kSdNoCard;
        // Only an empty map status is replaced, so an earlier map message stays.
        if (MapStatus() == 0) {
            MapStatus() = kMapInsertCard;
            SetMapFileStatus(kMapInsertCard);
            UpdateSoftKeys();
        }
        DebugPrintf("No Card in Slot.\n");
        return;
    }
    // A failed controller init gets one more try; the second call runs only when the first returns
    // non-zero.
    if (InitMMC(0) != 0 && InitMMC(0) != 0) {
        DebugPrintf("Cannot initialize MMC controller\n");
        return;
    }
    // Cached sectors from an earlier card must not be served for this one.
    SdCacheClear();
    const uint32_t start = DFS_PartitionStart(0, G_SDCard.scratch, 0, nullptr, nullptr, nullptr);
    if (start == DFS_ERRMISC) {
        DebugPrintf("Cannot find first partition\n");
        return;
    }
    // Volume, directory and entry records start empty; the directory's scratch pointer has to be
    // set again because the memset cleared it.
    std::memset(&G_SdVolInfo, 0, sizeof G_SdVolInfo);
    std::memset(&G_SDCard.dir, 0, sizeof G_SDCard.dir);
    std::memset(&G_SDCard.dirent, 0, sizeof G_SDCard.dirent);
    G_SDCard.dir.scratch = G_SDCard.scratch;
    if (DFS_ReadVolumeInfo(0, G_SDCard.scratch, start, &G_SdVolInfo) != DFS_OK) {
        // A half-filled volume record is wiped, so secperclus reads 0: CardMegabytes gives 0 and
        // SdWritePieces refuses to write.
        std::memset(&G_SdVolInfo, 0, sizeof G_SdVolInfo);
        DebugPrintf("Error getting volume information\n");
        return;
    }
    if (!VolumeFitsCard()) {
        // A refused volume is wiped too, leaving the card unmounted and unwritten.
        std::memset(&G_SdVolInfo, 0, sizeof G_SdVolInfo);
        return;
    }
    // Declared mounted at once, also at the boot screen, so the boot's card
    // checks see it and the first poll finds nothing to do.
    G_SDCard.nState = kSdMounted;
    s_poll.nDetected = kSdMounted;
    DebugPrintf("SD Card Inserted: %dMB Avail, FAT%d, %d Sectors per Cluster.\n", static_cast<int>(CardMegabytes()),
                static_cast<int>(FatBits()), static_cast<int>(G_SdVolInfo.secperclus));
    DebugPrintf("SD: numSec:%d, secPerFAT:%d, rootEntries:%d\n", static_cast<int>(G_SdVolInfo.numsecs),
                static_cast<int>(G_SdVolInfo.secperfat), static_cast<int>(G_SdVolInfo.rootentries));
}

// Map and weather are started only when the map stream is installed and the calibration page is
// not showing.
static bool MapSideWanted() { return G_NetStreamCfg[kStreamMap].INST != 0 && G_CurPage != kPageCalibration; }

// Soft keys and a redraw are requested only when the map status still reads 0 after MapInit and
// WxOpenListeners.
static void TellMapAndWeather() {
    MapInit();
    WxOpenListeners();
    if (MapStatus() == 0) {
        UpdateSoftKeys();
        G_RedrawReq = 1;
    }
}

// A card seen but not usable: mount it, or count the failure.
static void PollMount() {
    MountSDCard();
    // The redraw is requested whatever the outcome, so the screen shows the new card state.
    G_RedrawReq = 1;
    if (G_SDCard.nState == kSdMounted) {
        s_poll.nDetected = kSdMounted;
        // A fresh mount resets all three map files to kMapInsertCard unconditionally, before
        // MapInit runs.
        MapStatus() = kMapInsertCard;
        SetMapFileStatus(kMapInsertCard);
        if (MapSideWanted()) TellMapAndWeather();
        return;
    }
    // Setting 1 keeps nDetected different from nState, so the next pass mounts again; with
    // kMaxMountTries 3 the third failure sets kSdFailed and the next pass calls PollFailed.
    s_poll.nDetected = 1;
    if (++s_poll.nFailed >= kMaxMountTries) s_poll.nDetected = kSdFailed;
}

// Redraw only on a real change, so repeated calls do not redraw the screen.
static void SetStateRedraw(int32_t state) {
    if (G_SDCard.nState != state) G_RedrawReq = 1;
    G_SDCard.nState = state;
}

static void PollRemoved() {
    DebugPrintf("SD Card Removed\n");
    // Logging is marked off, since its file was on the removed card.
    G_SDCard.nLogging = 0;
    SetStateRedraw(kSdNoCard);
    SetMapFileStatus(kMapInsertCard);
    if (MapStatus() == 0) {
        MapStatus() = kMapInsertCard;
        UpdateSoftKeys();
        G_RedrawReq = 1;
    }
    // Cached sectors of the removed card are dropped, so the next card starts clean.
    SdCacheClear();
}

static void PollFailed() {
    DebugPrintf("SD Card Failed to Initialize\n");
    G_SDCard.nLogging = 0;
    SetStateRedraw(kSdFailed);
    // Vector and terrain get kMapNoMapOnCard, while the map itself shows kMapCardBad only if no
    // other message is pending.
    SetMapFileStatus(kMapNoMapOnCard);
    if (MapStatus() == 0) {
        MapStatus() = kMapCardBad;
        UpdateSoftKeys();
        G_RedrawReq = 1;
    }
}

// This file sets nState only to 0, 2 or -1, so nDetected 1 always differs and starts a mount.
// Trace: card in, 0 becomes 1, PollMount; success makes both 2, and later passes return at once.
// On removal nDetected and nFailed go to 0, and PollRemoved sets nState 0.
void PollSDCard() {
    if (!CardPresent()) {
        s_poll.nDetected = 0;
        s_poll.nFailed = 0;
    } else if (s_poll.nDetected == 0) {
        s_poll.nDetected = 1;
    }
    if (G_SDCard.nState == s_poll.nDetected) return;
    switch (s_poll.nDetected) {
    case 1:
    case kSdMounted:   // mounted once, but the record was cleared or the mount failed since: mount again
        PollMount();
        break;
    case 0:
        PollRemoved();
        break;
    default:
        PollFailed();
        break;
    }
}

// ---- copies between TFS and the card ------------------------------------------------

static bool CopyName(int32_t fileId, int32_t extId, const char* name, char* out) {
    // File id -1 with no extension takes name as given; a null or empty name gives false.
    if (extId == kCfgNoExt && fileId == -1) {
        std::snprintf(out, kCopyNameBytes, "%s", name ? name : "");
        return out[0] != '\0';
    }
    // Ids outside the configuration tables are refused before CfgFileNames or CfgFileExts is
    // indexed; snprintf cuts the name to 63 characters.
    if (fileId < 0 || fileId >= kCfgFileIds || extId < 0 || extId >= kCfgExtIds) return false;
    if (extId == kCfgNoExt) std::snprintf(out, kCopyNameBytes, "%s", CfgFileNames[fileId]);
    else std::snprintf(out, kCopyNameBytes, "%s.%s", CfgFileNames[fileId], CfgFileExts[extId]);
    return true;
}

// The monitor's rc file has a lower-case name in TFS.
static const char* TfsName(int32_t fileId, const char* file) { return fileId == kMonrcFileId ? "monrc" : file; }

// Deletes from TFS only, which is why CopyFileSD allows it with no card mounted; returns
// mon_tfsunlink's result.
static int32_t CopyDelete(int32_t fileId, const char* file, const char* name) {
    DebugPrintf("CopyFileSD(%s, DELETE, %s)\n", file, name ? name : "");
    DebugPrintf("FLASH: %s, ...", file);
    // Interrupts are held off around each mon_ call in this file and turned back on straight after
    // it.
    AppIntsOffRestore(0);
    const int r = mon_tfsunlink(TfsName(fileId, file));
    AppIntsOffRestore(1);
    if (r == 0) DebugPrintf(" Deleted\n");
    else DebugPrintf(" Error %d\n", r);
    return r;
}

// Reads the TFS file whole into FlashBuf; its size, or a negative code.
static int32_t ReadTfsFile(const char* tfsName) {
    // The size is checked against kFlashBufBytes before the open, so an oversized file never
    // reaches the buffer. A short read gives -1, and a negative read gives its own code.
    TfsStat stat = {};
    AppIntsOffRestore(0);
    int r = mon_tfsstat(tfsName, &stat);
    AppIntsOffRestore(1);
    if (r < 0) {
        DebugPrintf(" file does not exist file(TFS). Error %d\n", 0);
        return -1;
    }
    KickWatchdog(30);
    if (stat.size > kFlashBufBytes) {
        DebugPrintf(" file too big (TFS). Size %d\n", static_cast<int>(stat.size));
        return -1;
    }
    AppIntsOffRestore(0);
    const int fd = mon_tfsopen(tfsName, kTfsRead, nullptr);
    AppIntsOffRestore(1);
    if (fd < 0) {
        DebugPrintf(" could not open file(TFS). Error %d\n", fd);
        return fd;
    }
    AppIntsOffRestore(0);
    const int n = mon_tfsread(fd, reinterpret_cast<char*>(FlashBuf), static_cast<int>(stat.size));
    mon_tfsclose(fd, nullptr);
    AppIntsOffRestore(1);
    if (n < 0 || static_cast<uint32_t>(n) != stat.size) {
        DebugPrintf(" could not read file(TFS). Error %d\n", n);
        return n < 0 ? n : -1;
    }
    return n;
}

// TFS is read first, so a missing or oversized TFS file is reported before the card's write
// protection is tested or the card is written.
static int32_t CopyBackup(int32_t fileId, const char* file, const char* name) {
    DebugPrintf("CopyFileSD(%s, BACKUP, %s)\n", file, name ? name : "");
    DebugPrintf("FLASH->SD: %s, ...", file);
    const uint32_t start = ReadOsTimer();
    const int32_t size = ReadTfsFile(TfsName(fileId, file));
    if (size < 0) return size;
    if (CardWriteProtected()) {
        DebugPrintf(" card is write-protected (SD).\n");
        return kCopyWriteProtect;
    }
    DFS_FileInfo out;
    // SdCreateFile replaces any file of that name, so a new backup overwrites the old one.
    uint32_t r = SdCreateFile(file, &out);
    if (r != DFS_OK) {
        DebugPrintf(" could not open file(SD). Error %d\n", static_cast<int>(r));
        return kCopyCardError;
    }
    KickWatchdog(300);
    uint32_t count = 0;
    r = DFS_WriteFile(&out, G_SDCard.scratch, FlashBuf, &count, static_cast<uint32_t>(size));
    // A write that reports success but wrote fewer bytes counts as DFS_ERRMISC, so that partial
    // file is deleted below as well.
    if (r == DFS_OK && count != static_cast<uint32_t>(size)) r = DFS_ERRMISC;
    if (r != DFS_OK) {
        DebugPrintf(" could not write file(SD). Error %d\n", static_cast<int>(r));
        // A cut-short copy must not be taken for a backup later.
        DFS_DeleteFile(&G_SdVolInfo, file, G_SDCard.scratch);
        return kCopyCardError;
    }
    DebugPrintf(" %d bytes written in %d ms.\n", static_cast<int>(size),
                static_cast<int>((ReadOsTimer() - start) / kTicksPerMs));
    return 0;
}

// Card errors other than a missing file fold into kCopyCardError; DFS_NOTFOUND passes through so
// callers can tell the two apart.
static int32_t CopyRestore(int32_t fileId, const char* file, const char* name) {
    DebugPrintf("CopyFileSD(%s, RESTORE, %s)\n", file, name ? name : "");
    DebugPrintf("SD->FLASH: %s, ...", file);
    const uint32_t start = ReadOsTimer();
    DFS_FileInfo in;
    uint32_t r = DFS_OpenFile(&G_SdVolInfo, file, DFS_READ, G_SDCard.scratch, &in);
    if (r != DFS_OK) {
        DebugPrintf(" could not open file(SD). Error %d\n", static_cast<int>(r));
        return r == DFS_NOTFOUND ? static_cast<int32_t>(r) : kCopyCardError;
    }
    // Only what the TFS writer takes is read, so FlashBuf is never overrun.
    if (in.filelen == 0 || in.filelen > kCfgFileMax) {
        DebugPrintf(" file too big or empty (SD). Size %d\n", static_cast<int>(in.filelen));
        return kCopyCardError;
    }
    KickWatchdog(300);
    uint32_t count = 0;
    r = DFS_ReadFile(&in, G_SDCard.scratch, FlashBuf, &count, in.filelen);
    if (r != DFS_OK || count != in.filelen) {
        DebugPrintf(" error reading file (SD). Error:%d\n", static_cast<int>(r == DFS_OK ? DFS_ERRMISC : r));
        return kCopyCardError;
    }
    KickWatchdog(300);
    // The whole file is in FlashBuf by now, and FlashWriteTFS gets its length, with flag "e" only
    // for the monitor's rc file.
    const int32_t w = FlashWriteTFS(TfsName(fileId, file), fileId == kMonrcFileId ? "e" : nullptr,
                                    static_cast<int32_t>(count));
    if (w != 0) {
        DebugPrintf(" error writing file(TFS). Error:%d\n", static_cast<int>(w));
        return w;
    }
    DebugPrintf(" %d bytes written in %d ms.\n", static_cast<int>(count),
                static_cast<int>((ReadOsTimer() - start) / kTicksPerMs));
    return 0;
}

// Example: BACKUP or RESTORE with no card mounted returns kCopyNoCard (-23) at once, but DELETE
// goes on. The name is built before the op is checked, so a bad id is reported even for an unknown
// op. BACKUP and RESTORE run between SdActivity(1) and SdActivity(0).
int32_t CopyFileSD(int32_t fileId, int32_t extId, int32_t op, const char* name) {
    if (G_SDCard.nState != kSdMounted && op != kCopyDelete) {
        DebugPrintf("NO SDCard\n");
        return kCopyNoCard;
    }
    char file[kCopyNameBytes] = {};
    if (!CopyName(fileId, extId, name, file)) {
        DebugPrintf("ERROR: bad file id %d.%d\n", static_cast<int>(fileId), static_cast<int>(extId));
        return -1;
    }
    if (op == kCopyDelete) return CopyDelete(fileId, file, name);
    if (op != kCopyBackup && op != kCopyRestore) return -1;
    SdActivity(1);
    const int32_t r = op == kCopyBackup ? CopyBackup(fileId, file, name) : CopyRestore(fileId, file, name);
    SdActivity(0);
    if (r == 0) KickWatchdog(10);
    return r;
}

// ---- the card's file listing ------------------------------------------------------------

constexpr int32_t  kListLeft     = 210;
// Columns start at kListLeft and step by kListColumn, and a column is drawn only while its x is
// below kListRight: from x 210, columns 210 to 585 show and the one at 660 does not.
constexpr int32_t  kListRight    = 639;
constexpr int32_t  kListBottom   = 459;
// Rows step by kListRow from the column head; a row past kListLastRow wraps to the top of the next
// column.
constexpr int32_t  kListLastRow  = 454;
constexpr int32_t  kListColumn   = 75;
constexpr int32_t  kListRow      = 10;
constexpr int32_t  kListFont     = 23;    // 6 x 9: a whole 8.3 name fits a column
constexpr uint32_t kListWhite    = 0xFFFFFF;
constexpr uint32_t kListErrorsMax = 101;  // a directory that keeps failing still ends
constexpr uint32_t kListBatteryTicks = 184300;

// Drawing cursor of the listing: each column fills top to bottom, then the cursor moves right by
// kListColumn.
struct SdListing {
    int32_t  nTop;      // row of the column heads
    int32_t  nX;        // column being filled
    int32_t  nRow;
    // Files counted in both directories, including those scrolled out of view.
    uint32_t nFiles;
};

// A directory entry's name as listed: the leading letters and digits of the
// name, and the extension when it starts with one.
static void ListName(const DFS_DirEnt& e, char out[13]) {
    // Only A–Z and 0–9 count, and the name stops at the first other byte, such as a space pad.
    // Example: "README  TXT" gives "README.TXT". The longest result is 8 + 1 + 3 = 12 characters
    // plus the terminator, filling out's 13 bytes.
    auto alnum = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    int n = 0;
    while (n < 8 && alnum(e.name[n])) {
        out[n] = static_cast<char>(e.name[n]);
        ++n;
    }
    // The extension is copied whole, pads included, whenever its first byte is a letter of either
    // case or a digit.
    if (alnum(e.name[8]) || (e.name[8] >= 'a' && e.name[8] <= 'z')) {
        out[n++] = '.';
        for (int i = 8; i < 11; ++i) out[n++] = static_cast<char>(e.name[i]);
    }
    out[n] = 0;
}

// Columns scrolled left of kListLeft or past kListRight are still counted and stepped over, just
// not drawn.
static bool ColumnShown(int32_t x) { return x >= kListLeft && x < kListRight; }

static void ListText(const SdListing& l, const char* text) {
    if (ColumnShown(l.nX)) DrawTextF(kListWhite, kListFont, 0, l.nX, l.nRow, "%s", text);
}

// Example with y 100, so nTop 115: rows run 115, 125 … 445, then 455 passes 454 and wraps to 115
// in the next column, giving 34 rows per column.
static void ListNextRow(SdListing& l) {
    l.nRow += kListRow;
    if (l.nRow > kListLastRow) {
        l.nRow = l.nTop;
        l.nX += kListColumn;
    }
}

static void ListHeading(SdListing& l, const char* heading) {
    ListText(l, heading);
    if (ColumnShown(l.nX)) {
        SetDrawColor(kListWhite);
        // The underline sits 8 rows below the text. GUI_DrawHLine gets the draw page's Y offset
        // added, as GUI_ClearRect does in ClearListArea, while DrawTextF takes the row as it is.
        const int32_t y = l.nRow + 8 + static_cast<int32_t>(G_FlipCtl.nDrawPageY);
        GUI_DrawHLine(y, l.nX, l.nX + kListColumn - 1);
    }
    ListNextRow(l);
}

static void ListDirectory(SdListing& l, const char* path) {
    // The cache is cleared before each directory walk, so the listing reads the card as it is now.
    SdCacheClear();
    KickWatchdog(10);
    DFS_DirInfo& dir = G_SDCard.dir;
    dir.scratch = G_SDCard.scratch;
    dir.flags = 0;
    if (DFS_OpenDir(&G_SdVolInfo, path, &dir) != DFS_OK) return;
    uint32_t errors = 0;
    for (;;) {
        const uint32_t r = DFS_NextDirEntry(&G_SdVolInfo, &dir, &G_SDCard.dirent);
        // DFS_EOF and DFS_ALLOCNEW both end the walk. Other errors are skipped and counted, and
        // the walk ends after kListErrorsMax of them.
        if (r == DFS_EOF || r == DFS_ALLOCNEW) return;
        if (r != DFS_OK) {
            if (++errors >= kListErrorsMax) return;
            continue;
        }
        const DFS_DirEnt& e = G_SDCard.dirent;
        // Empty names, the volume label and subdirectories are neither listed nor counted.
        if (e.name[0] == 0 || (e.attr & (ATTR_VOLUME_ID | ATTR_DIRECTORY)) != 0) continue;
        ++l.nFiles;
        char name[13];
        ListName(e, name);
        ListText(l, name);
        ListNextRow(l);
    }
}

static void ClearListArea(int32_t y) {
    // The clip rectangle is reset so the clear reaches the whole area from row y down to
    // kListBottom.
    GUI_SetClipRect(nullptr);
    GUI_SetBkColorIndex(0);
    const int32_t page = static_cast<int32_t>(G_FlipCtl.nDrawPageY);
    GUI_ClearRect(kListLeft, y + page, kListRight, kListBottom + page);
}

// Draws the listing with its first column at x; the x of its last column.
static int32_t DrawListing(int32_t y, int32_t x) {
    ClearListArea(y);
    if (G_SDCard.nState != kSdMounted) {
        DrawTextF(kListWhite, kListFont, 0, kListLeft, y, "SD Card Not Detected");
        return x;
    }
    // Root and CHARTS share one cursor, and rows start 15 below y, where the summary line is
    // drawn.
    SdListing l = {y + 15, x, y + 15, 0};
    ListHeading(l, "ROOT DIR");
    ListDirectory(l, "");
    // A partly filled root column is closed so the CHARTS heading starts a column of its own; a
    // root listing that ended on a wrap is already at the top.
    if (l.nRow != l.nTop) {
        l.nRow = l.nTop;
        l.nX += kListColumn;
    }
    ListHeading(l, "CHARTS DIR");
    ListDirectory(l, "CHARTS");
    DrawTextF(kListWhite, kListFont, 0, kListLeft, y, "SD Card: %dMB, FAT%d, %d files found",
              static_cast<int>(CardMegabytes()), static_cast<int>(FatBits()), static_cast<int>(l.nFiles));
    // With the cursor at the top, its column holds nothing yet, so the last drawn column is the
    // one before. Example: nX 435 at nTop returns 360.
    return l.nRow == l.nTop ? l.nX - kListColumn : l.nX;
}

// Runs its own loop until the end key. Each pass kicks the watchdog, polls the card, checks the
// battery every kListBatteryTicks, and redraws only when a scroll step is allowed; a card change
// seen by the poll does not redraw by itself.
void ListSDCard(int32_t y) {
    int32_t x = kListLeft;
    int32_t last = DrawListing(y, x);
    uint32_t batteryStamp = ReadOsTimer();
    for (;;) {
        KickWatchdog(10);
        PollSDCard();
        if (TicksElapsed(ReadOsTimer(), batteryStamp, kListBatteryTicks)) {
            CheckBattery();
            batteryStamp = ReadOsTimer();
        }
        int32_t step = 0;
        // Any knob movement, whatever its size, is one column step, and the delta is consumed so
        // it is not counted twice.
        if (const int32_t delta = G_Knob0.nDelta) {
            G_Knob0.nDelta = 0;
            step = delta > 0 ? 1 : -1;
        }
        if (const int32_t key = G_KeyEvent) {
            // Every key is taken: one left in the mailbox would block the
            // ones after it, RETURN too.
            G_KeyEvent = 0;
            // Key 1 or 0x11 ends the listing, 2 or 0x12 steps forward, 3 or 0x13 steps back; any
            // other key is only cleared.
            if (key == 1 || key == 0x11) break;
            if (key == 2 || key == 0x12) step = 1;
            if (key == 3 || key == 0x13) step = -1;
        }
        // Forward shifts columns left only while the last column's right edge, last + 75, passes
        // 640; back shifts right only while the first column lies left of kListLeft. Example: last
        // 585 gives 660 > 640, so x drops by 75; last 510 gives 585, so there is no step.
        if (step > 0 && last + kListColumn > kListRight + 1) x -= kListColumn;
        else if (step < 0 && x < kListLeft) x += kListColumn;
        else step = 0;
        if (step != 0) last = DrawListing(y, x);
        HwIdle();
    }
    // The listing area is left blank on return.
    ClearListArea(y);
}
