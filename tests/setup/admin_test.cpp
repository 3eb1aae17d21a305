// The administrator settings screen on the emulated board: the cursor and
// the list in both modes, SAVE on every item, administrator mode, the copy
// items, the interval, the erase and switch items, the application exit,
// the serial and navigation items, and the module and network items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/adc.h"
#include "engine/instad.h"
#include "core/boot.h"
#include "core/serial.h"
#include "core/spi.h"
#include "core/syslog.h"
#include "gui/gui.h"
#include "nav/navsrc.h"
#include "net/net.h"
#include "platform/monitor.h"
#include "platform/sdcard.h"
#include "support/shell.h"
#include "setup/admin.h"
#include "setup/setup.h"
#include "storage/clockmem.h"
#include "storage/config.h"
#include "storage/datastore.h"
#include "storage/nvram.h"
#include "storage/sdcard.h"
#include "storage/tfs.h"
#include "ui/pages.h"
#include "ui/ui_fixture.h"

using platform::StopReason;

namespace {

// Fixture for the administrator settings screen. RunApp runs the given code on the board and
// returns how the board stopped. Tests open the screen, move the cursor, feed keys and knob
// deltas, and then read the results back. They read them through AdminCursor, AdminItemValue, the
// value trail, pixel reads, the NV words and the flash file system.
class AdminTest : public UiTest {
protected:
    // Every test starts from a board whose SSP, ADC table, palette and NV image are set up. The
    // interval of 5 set here is what the copy-span numbers in
    // CopySpanFollowsTheLastFlightAndTheInterval are worked from.
    void SetUp() override {
        UiTest::SetUp();
        RunApp([] {
            InitSsp();
            InitAdcTable();
            InitPalette();
            ReadNVRam();
            G_DataStoreInterval = 5;
        });
        Restart();
    }
    // Tests call this again after changing globals such as G_DataStoreInterval or G_PartnerIpByte,
    // so that the screen is drawn from the new values.
    void Open() { RunApp([] { AdminSettingsOpen(); }); }
    // One key event and knob delta; how the board stopped (None when it did not).
    StopReason Input(int32_t key, int32_t delta = 0) {
        // Cleared first, so that a call that stops the board before AdminSettingsInput returns
        // leaves 0 here instead of the previous call's value.
        left_ = 0;
        return RunApp([&] { left_ = AdminSettingsInput(key, delta); });
    }
    // Walks the cursor one key at a time. Moving down past the last item would not move it: with
    // administrator mode off, item 24 stops it at 23. The assertion then ends To with a failure
    // rather than looping forever.
    void To(int32_t item) {
        while (AdminCursor() < item) {
            const int32_t before = AdminCursor();
            Input(2);
            ASSERT_NE(AdminCursor(), before) << "the cursor stopped at " << before;
        }
        while (AdminCursor() > item) Input(3);
    }
    // The NV word alone does not change the list; reopening draws it with items 24..30.
    void AdminOn() {
        NvSetU32(kNvAdminUser, 1);
        Open();
    }
    // Tests take this count before and after a step to see how many NV writes the step made; each
    // change below costs two.
    static uint32_t Writes() { return NvGetU32(kNvWriteCount); }
    // mon_tfsstat returning 0 is taken to mean the file exists in the flash file system.
    static bool InTfs(const char* name) {
        TfsStat st{};
        return mon_tfsstat(name, &st) == 0;
    }
    // The values shown in turn, each followed by " |". Tests search it for sequences such as "
    // COPYING TO SD | NO SD CARD |".
    static std::string Trail() { return AdminValueTrail(); }
    // A row counts as drawn when any pixel in its 12-pixel band, between x 210 and 550, is
    // non-zero. An item beyond the last one drawn has no such pixel.
    static bool RowLit(int32_t item) {
        const int32_t y = AdminItemY(item);
        for (int yy = y; yy < y + 12; ++yy)
            for (int x = 210; x <= 550; ++x)
                if (GUI_GetPixelIndex(x, yy) != 0) return true;
        return false;
    }
    // What AdminSettingsInput returned for the last Input: 1 when the screen was left, 0 when it
    // stayed.
    int32_t left_ = 0;
};

// ---- the frame ------------------------------------------------------------------------------

TEST_F(AdminTest, CursorStopsAtTheLastItemOfEachModeAndTheListFollowsTheMode) {
    // The screen opens on item 1, and key 3 there does not wrap to the end.
    Open();
    EXPECT_EQ(AdminCursor(), 1);
    Input(3);
    EXPECT_EQ(AdminCursor(), 1) << "key 3 on item 1";
    // Thirty steps down are more than the list has, so the cursor rests on the last item, 23, with
    // the mode off.
    for (int i = 0; i < 30; ++i) Input(2);
    EXPECT_EQ(AdminCursor(), 23);
    EXPECT_EQ(AdminLastItem(), 23);
    EXPECT_FALSE(RowLit(24));

    AdminOn();
    EXPECT_EQ(AdminLastItem(), 30);
    EXPECT_TRUE(RowLit(30));
    // The 40 held-key steps run past 30 and stop there, as key 2 does.
    for (int i = 0; i < 40; ++i) Input(18);   // the held key acts alike
    EXPECT_EQ(AdminCursor(), 30);
    // Seven steps up from 30 bring the cursor back to 23, which is the last item of the list
    // without the mode.
    for (int i = 0; i < 7; ++i) Input(3);
    ASSERT_EQ(AdminCursor(), 23);
    Input(0, 1);   // the knob switches the mode off at once ...
    EXPECT_EQ(NvGetU32(kNvAdminUser), 0u);
    // The cursor stays on 23 because the list, now drawn again without the mode, ends there.
    Input(2);      // ... and the next drawing drops items 24..30
    EXPECT_EQ(AdminCursor(), 23);
    EXPECT_EQ(AdminLastItem(), 23);
    EXPECT_FALSE(RowLit(24));
    EXPECT_FALSE(RowLit(30));
}

TEST_F(AdminTest, Key5SavesOnlyOnTheSaveSetAndLeaves) {
    // Index 0 is unused, so that saves[item] reads items 1..30 directly. Of the 30 items, key 5
    // saves on 4..13, 15..20 and 27.
    const bool saves[31] = {false,
        false, false, false, true, true, true, true, true, true, true,        // 1..10
        true, true, true, false, true, true, true, true, true, true,          // 11..20
        false, false, false, false, false, false, true, false, false, false}; // 21..30
    for (int32_t item = 1; item <= 30; ++item) {
        SCOPED_TRACE(item);
        // The settings file is removed before each item, so finding it afterwards shows that this
        // item's key 5 wrote it.
        RunApp([] { mon_tfsunlink("SYSTEM.KVD"); });
        G_NetSerialShare = 0;   // the repair sets it again: FixConfig ran
        AdminOn();
        To(item);
        // Key 5 never stops the board, whether or not it saves.
        EXPECT_EQ(Input(5), StopReason::None);
        EXPECT_EQ(left_, saves[item] ? 1 : 0) << "leaves after saving, stays otherwise";
        EXPECT_EQ(InTfs("SYSTEM.KVD"), saves[item]);
        EXPECT_EQ(G_NetSerialShare, saves[item] ? 1u : 0u);
    }
}

// Only the unit's own number restarts the board when leaving, and only when it ends up changed.
// Turning +1 then -1 nets 0 and leaves quietly. Saving with key 5 after +2 (176 to 178) also
// leaves without a restart.
TEST_F(AdminTest, LeavingRestartsOnlyAfterTheOwnNumberChanged) {
    G_UnitIpByte = 176;
    G_PartnerIpByte = 177;
    struct Case { const char* name; int32_t item; int32_t deltas[2]; int32_t key; StopReason stop; };
    const Case cases[] = {
        {"own number changed and set back", kItemUnitIp, {1, -1}, 1, StopReason::None},
        {"other number changed", kItemPartnerIp, {1, 0}, 1, StopReason::None},
        {"own number saved", kItemUnitIp, {2, 0}, 5, StopReason::None},
        {"own number changed", kItemUnitIp, {1, 0}, 1, StopReason::WatchdogReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        To(c.item);
        // Delta 0 entries pad the two-slot array and are skipped.
        for (int32_t d : c.deltas)
            if (d != 0) Input(0, d);
        // The watchdog is started only where a restart is expected, so that the restart shows as
        // StopReason::WatchdogReset.
        if (c.stop == StopReason::WatchdogReset) RunApp([] { InitWatchdog(); });
        EXPECT_EQ(Input(c.key), c.stop);
        if (c.stop == StopReason::None) {
            EXPECT_EQ(left_, 1);
        }
        // The numbers are set back because the screen changed them in place, and the next case
        // must open on 176 and 177 again.
        G_UnitIpByte = 176;
        G_PartnerIpByte = 177;
    }
}

// ---- administrator mode and the switches ---------------------------------------------------

TEST_F(AdminTest, AdministratorModeIsDialledAndWrittenOnlyWhenItChanges) {
    // The knob only dials a number while the mode is off. Key 4 switches the mode on when the
    // dialled number is kAdminAccessNumber. That costs two writes and brings the list to 30 items.
    Open();
    To(kItemAdminMode);
    uint32_t w = Writes();
    for (int i = 0; i < kAdminAccessNumber - kAdminDialStart; ++i) Input(0, 1);
    EXPECT_EQ(Writes(), w) << "dialling with the mode off writes nothing";
    Input(4);
    EXPECT_EQ(NvGetU32(kNvAdminUser), 1u);
    EXPECT_EQ(Writes(), w + 2);
    EXPECT_EQ(AdminLastItem(), 30);
    EXPECT_NE(Trail().find(" ENABLED |"), std::string::npos) << Trail();
    // The mode is already on, so confirming again writes nothing.
    Input(4);
    EXPECT_EQ(Writes(), w + 2) << "the same number again changes nothing";

    // It survives a restart: the image in flash has it.
    std::memset(G_NVRam, 0, kNVRamSize);
    // The RAM copy is wiped first, so reading 1 back can only come from the image in flash.
    RunApp([] { ReadNVRam(); });
    EXPECT_EQ(NvGetU32(kNvAdminUser), 1u);

    Open();
    To(kItemAdminMode);
    w = Writes();
    // With the mode on, the first turn of any size switches it off, at the cost of two writes. The
    // turns after it, -2 and +19, only move the dial, and the trail then shows 1018.
    Input(0, 1);
    EXPECT_EQ(NvGetU32(kNvAdminUser), 0u) << "any knob turn switches it off";
    EXPECT_EQ(Writes(), w + 2);
    Input(0, -2);
    Input(0, 19);
    EXPECT_EQ(Writes(), w + 2) << "only the change is written";
    EXPECT_NE(Trail().find(" 1018 |"), std::string::npos) << Trail();
    Input(4);   // 1018 is not the number
    EXPECT_EQ(NvGetU32(kNvAdminUser), 0u);
    EXPECT_EQ(Writes(), w + 2);
    EXPECT_NE(Trail().find(" DISABLED |"), std::string::npos);
}

// A step toggles the switch when its size is odd and keeps it when even. Traced: 0 +1 gives 1, -3
// gives 0, +2 stays 0, +9 gives 1. Every step writes twice, whether or not it toggles, so four
// steps make 8 writes.
TEST_F(AdminTest, SwitchesToggleOnOddStepsAndPersistAtOnce) {
    struct Case { int32_t item; uint32_t (*read)(); };
    const Case cases[] = {
        {kItemDebugPort, [] { return NvGetU32(kNvSerialDebugOn); }},
        {kItemApOutput, [] { return static_cast<uint32_t>(G_NVRam[kNvApSteerEnable]); }},
        {kItemVertMode, [] { return static_cast<uint32_t>(G_NVRam[kNvLabel122]); }},
    };
    // Opening the screen leaves this byte at 0, which the first check in the loop reads.
    G_NVRam[kNvApSteerEnable] = 0xFE;   // the drawing keeps bit 0 only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        AdminOn();
        EXPECT_EQ(c.read(), 0u);
        To(c.item);
        const uint32_t w = Writes();
        Input(0, 1);
        EXPECT_EQ(c.read(), 1u);
        Input(0, -3);
        EXPECT_EQ(c.read(), 0u);
        Input(0, 2);
        EXPECT_EQ(c.read(), 0u) << "an even step keeps it";
        Input(0, 9);
        EXPECT_EQ(c.read(), 1u);
        EXPECT_EQ(Writes(), w + 8) << "twice at every step";
        EXPECT_EQ(Input(5), StopReason::None);
        EXPECT_EQ(left_, c.item == kItemVertMode ? 1 : 0) << "key 5 saves on item 9 only";
    }
    // After the loop the vertical mode byte is 1, shown as " DISABLE ", and 0 shows " VSPEED ".
    EXPECT_STREQ(AdminItemValue(kItemVertMode), " DISABLE ");
    G_NVRam[kNvLabel122] = 0;
    EXPECT_STREQ(AdminItemValue(kItemVertMode), " VSPEED ");
}

TEST_F(AdminTest, EraseAndClockItems) {
    uint8_t* flash = board().flash().Data();
    // Sector numbers times 0x20000 give the byte offsets of the data-log and system-log areas in
    // the flash image.
    const uint32_t dataLog = kDataStoreSector0 * 0x20000u, sysLog = kSysLogSectorB * 0x20000u;
    AdminOn();
    // Bytes are written into both log areas so that reading 0xFF there afterwards shows an erase.
    // The clock-memory word is zeroed so that the setting can be seen.
    RunApp([&] {
        const uint8_t junk[4] = {1, 2, 3, 4};
        mon_flashwrite(dataLog + 100, junk, 4);
        mon_flashwrite(sysLog + 100, junk, 4);
        G_ClockMem[23] = 0;
        G_ClockMem[24] = 0;
    });
    // The three items follow one another: erase data, then erase system log, then the clock
    // setting, which is why key 2 moves between them.
    To(kItemEraseData);
    Input(4);
    EXPECT_EQ(flash[dataLog + 100], 0xFF) << "data-log sectors erased";
    Input(2);
    Input(4);
    EXPECT_EQ(flash[sysLog + 100], 0xFF) << "system-log sectors erased";
    Input(2);
    Input(4);
    // The word is stored low byte at 23 and high byte at 24.
    EXPECT_EQ(G_ClockMem[23] | G_ClockMem[24] << 8, 29921) << "the standard baro setting";
    EXPECT_NE(Trail().find(" ERASING | ERASING |"), std::string::npos) << Trail();
    EXPECT_NE(Trail().find(" SETTING |"), std::string::npos) << Trail();
}

// ---- the application exit ---------------------------------------------------------------

TEST_F(AdminTest, ExitStoresBootStopAndResetsTheBoard) {
    // The exit item takes its own number, kExitAccessNumber, dialled from kAdminDialStart in one
    // turn. Key 4 then shows " EXITING... " for at least 5 s, stores BOOTSTOP with "YES", and lets
    // the watchdog reset the board.
    AdminOn();
    To(kItemExit);
    Input(0, kExitAccessNumber - kAdminDialStart);
    RunApp([] { InitWatchdog(); });
    const uint64_t t0 = board().Now();
    EXPECT_EQ(Input(4), StopReason::WatchdogReset);
    EXPECT_GE(board().Now() - t0, 5 * kTicksPerSecond) << "5 s of EXITING... first";
    board().Reset();
    EXPECT_EQ(Contents("BOOTSTOP"), "YES");
    EXPECT_NE(Trail().find(" EXITING... |"), std::string::npos);

    // A later visit: any knob turn removes it.
    AdminOn();
    // While BOOTSTOP exists, the item shows " ENABLED " on a later visit.
    EXPECT_STREQ(AdminItemValue(kItemExit), " ENABLED ");
    To(kItemExit);
    Input(0, -1);
    EXPECT_FALSE(InTfs("BOOTSTOP"));
}

TEST_F(AdminTest, ExitThatCannotStoreShowsErrorAndStays) {
    AdminOn();
    To(kItemExit);
    Input(0, kExitAccessNumber - kAdminDialStart);
    // Flash writes are made to fail around key 4, so BOOTSTOP cannot be stored. The screen stays,
    // shows " ERROR " and does not reset. FailNext(0) follows so that later steps write normally.
    board().flash().FailNext(1000);
    EXPECT_EQ(Input(4), StopReason::None);
    board().flash().FailNext(0);
    EXPECT_NE(Trail().find(" ERROR |"), std::string::npos) << Trail();
    EXPECT_FALSE(InTfs("BOOTSTOP"));
    Input(0, 1);
    EXPECT_NE(Trail().find(" 1001 |"), std::string::npos) << "the dial starts again at 1000: " << Trail();
    // The dial is brought back to the exit number, and BOOTSTOP is put in place by hand. One more
    // turn then makes the number wrong before key 4.
    Input(0, kExitAccessNumber - 1001);
    Put("BOOTSTOP", "YES");
    Input(0, 1);
    Input(4);   // a wrong number removes it too
    EXPECT_FALSE(InTfs("BOOTSTOP"));
}

// ---- the copy items and the interval ---------------------------------------------------

TEST_F(AdminTest, CopySpanFollowsTheLastFlightAndTheInterval) {
    // The span in minutes is the last flight plus 6: 1.5 h is 90 min, and 90 + 6 = 96, shown as "
    // 1 Hrs, 36 Min ".
    NvSetF32(kNvLastFlight, 1.5f);
    Open();
    EXPECT_EQ(AdminCopySpan(), 96) << "1.5 h, plus 6 minutes";
    EXPECT_STREQ(AdminItemValue(kItemDataLogs), " 1 Hrs, 36 Min ");
    To(kItemDataLogs);
    struct Step { int32_t delta; int32_t span; const char* text; };
    // Interval 5: H = round(12.75) = 13 hours, 780 minutes.
    const Step steps[] = {
        {-9, 6, " 0 Hrs, 6 Min "},
        {-1, 0, " DISABLED "},
        {-5, 0, " DISABLED "},
        {78, 780, " 13 Hrs, 0 Min "},
        {1, 781, " ALL "},
        {40, 781, " ALL "},
        {-1, 771, " 12 Hrs, 51 Min "},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        Input(0, s.delta);
        EXPECT_EQ(AdminCopySpan(), s.span);
        EXPECT_STREQ(AdminItemValue(kItemDataLogs), s.text);
    }
    // The copy's watchdog time is 180 s per whole hour of span, with 30 s below an hour: 781 / 60
    // = 13, and 13 * 180 = 2340.
    EXPECT_EQ(AdminCopyWatchdogSeconds(59), 30);
    EXPECT_EQ(AdminCopyWatchdogSeconds(0), 30);
    EXPECT_EQ(AdminCopyWatchdogSeconds(60), 180);
    EXPECT_EQ(AdminCopyWatchdogSeconds(781), 13 * 180);
}

TEST_F(AdminTest, IntervalWrapsAtBothEnds) {
    struct Case { uint32_t from; int32_t delta; uint32_t to; const char* text; };
    // The interval wraps within 1..60: 60 + 1 gives 1, and 55 + 19 gives 1. Going below 1 lands on
    // 5 rather than 60. A stored 0 is shown as " DISABLE " while no knob turn happens.
    const Case cases[] = {
        {60, 1, 1, "  1 sec "}, {1, -1, 5, "  5 sec "}, {30, 9, 39, "  39 sec "}, {55, 19, 1, "  1 sec "},
        {0, 0, 0, " DISABLE "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        G_DataStoreInterval = c.from;
        Open();
        To(kItemInterval);
        if (c.delta != 0) Input(0, c.delta);
        EXPECT_EQ(G_DataStoreInterval, c.to);
        EXPECT_STREQ(AdminItemValue(kItemInterval), c.text);
    }
}

TEST_F(AdminTest, DebugLogCopyNeedsACardAndASmallFlashFileSystem) {
    Open();
    To(kItemDebugLogs);
    // No card is mounted yet, so the copy stops at " NO SD CARD ".
    Input(4);
    EXPECT_NE(Trail().find(" COPYING TO SD | NO SD CARD |"), std::string::npos) << Trail();

    G_SDCard.nState = kSdMounted;   // the copy is refused before the card is touched
    // With this flash file system size, both copy items refuse with " INCOMPATIBLE FIRMWARE ".
    // They take at least 5 s and write no "SYSLOGS-> SD" line to the system log.
    G_TfsSize = 0x700000;
    Open();
    To(kItemDebugLogs);
    const uint64_t t0 = board().Now();
    Input(4);
    EXPECT_NE(Trail().find(" COPYING TO SD | INCOMPATIBLE FIRMWARE | DONE |"), std::string::npos) << Trail();
    EXPECT_GE(board().Now() - t0, 5 * kTicksPerSecond) << "1 s, 3 s of the refusal, 1 s";
    EXPECT_EQ(SysLog().find("SYSLOGS-> SD"), std::string::npos) << "nothing copied";
    // Key 2 moves on to the data-log copy item, which is refused the same way.
    Input(2);
    Input(4);
    EXPECT_NE(Trail().find(" INCOMPATIBLE FIRMWARE | DONE |"), std::string::npos) << "the data-log copy too";
}

// A write-protected card takes nothing: both copy items say so instead of
// " DONE ", and the progress names the file that failed inside the screen.
TEST_F(AdminTest, LogCopyToAWriteProtectedCardShowsTheError) {
    char dir[] = "/tmp/kvadmincardXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string image = std::string(dir) + "/card.img";
    // A FAT16 card image is made by the tools script, opened and inserted. Every access after that
    // is faulted as write-protected before PollSDCard mounts it.
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/make-sd-image.sh " + image + " --fat 16").status, 0);
    ASSERT_TRUE(board().mmc().card().OpenImage(image.c_str()));
    ASSERT_TRUE(board().mmc().Insert());
    board().mmc().card().InjectFault(platform::SdFault::WriteProtect, -1);
    RunApp([] { PollSDCard(); });
    ASSERT_EQ(G_SDCard.nState, kSdMounted);
    // A size of 0 lets the copies pass the size check, so they reach the card and fail there.
    G_TfsSize = 0;
    Open();
    for (int32_t item : {kItemDebugLogs, kItemDataLogs}) {
        SCOPED_TRACE(item);
        To(item);
        Input(4);
        const std::string trail = Trail();
        EXPECT_NE(trail.rfind(" COPYING TO SD | ERROR |"), std::string::npos) << trail;
        EXPECT_EQ(trail.find("DONE"), std::string::npos) << trail;
    }
    EXPECT_NE(SysLog().find("error opening file"), std::string::npos);
    // An empty listing of the image's root shows that neither copy wrote a file.
    EXPECT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mdir -b -i " + image + " :: 2>/dev/null").out, "") << "nothing written";
    // The card is removed and polled, so the unit no longer holds it as mounted when the test
    // ends.
    board().mmc().Remove();   // the card taken out, as the unit sees it
    RunApp([] { PollSDCard(); });
    RunCommand(std::string("rm -rf ") + dir);
}

// A screen opened from the list starts with the list's cursor mark gone:
// it stands left of the area the screens clear.
TEST_F(AdminTest, OpenedScreenKeepsNoCursorMark) {
    Open();
    To(kItemDiagnostics);
    const int32_t y = AdminItemY(kItemDiagnostics);
    // The run is bounded to one second, so that Input returns while the diagnostics menu is still
    // running. A stop other than None shows it was opened. The bound is set back to 0 before the
    // pixels are read.
    board().SetRunEnd(board().Now() + kTicksPerSecond);
    EXPECT_NE(Input(4), StopReason::None) << "the diagnostics menu is open";
    board().SetRunEnd(0);
    int mark = 0;
    RunApp([&] {
        // The pixels are read on the page being drawn, so the row's y is offset by nDrawPageY. The
        // band x 190..199 lies left of the area the screen clears.
        const int page = static_cast<int>(G_FlipCtl.nDrawPageY);
        for (int yy = y; yy < y + 12; ++yy)
            for (int x = 190; x < 200; ++x) mark += GUI_GetPixelIndex(x, yy + page) != 0;
    });
    EXPECT_EQ(mark, 0);
}

// The restart notice stands for 5 s on its own: the list's cursor mark,
// left of the area cleared for it, goes with the list.
TEST_F(AdminTest, RestartNoticeStandsWithoutTheCursorMark) {
    G_UnitIpByte = 176;
    G_PartnerIpByte = 177;
    Open();
    To(kItemUnitIp);
    // One turn changes the unit's own number, so key 1 then puts up the restart notice.
    Input(0, 1);
    const int32_t y = AdminItemY(kItemUnitIp);
    // The two-second bound stops the run while the notice's 5 s are still running.
    board().SetRunEnd(board().Now() + 2 * kTicksPerSecond);
    EXPECT_NE(Input(1), StopReason::None) << "the notice is up";
    board().SetRunEnd(0);
    int mark = 0, notice = 0;
    RunApp([&] {
        const int page = static_cast<int>(G_FlipCtl.nDrawPageY);
        for (int yy = y; yy < y + 12; ++yy)
            for (int x = 190; x < 200; ++x) mark += GUI_GetPixelIndex(x, yy + page) != 0;
        // The notice's text is counted in rows 57..69 between x 210 and 399. More than 100 lit
        // pixels is taken as the text being there.
        for (int yy = 57; yy < 70; ++yy)
            for (int x = 210; x < 400; ++x) notice += GUI_GetPixelIndex(x, yy + page) != 0;
    });
    EXPECT_EQ(mark, 0);
    EXPECT_GT(notice, 100) << "Reset Required Please Stand By...";
}

// ---- serial ports and navigation sources --------------------------------------------------

TEST_F(AdminTest, SerialFunctionStepsAndTheirBaudRates) {
    struct Case { uint32_t from; int32_t delta; uint32_t to; uint32_t baud; };
    const Case cases[] = {
        {22, 1, 0, 5},      // past the last to " DISABLED "
        {0, -1, 22, 5},     // below 0, whatever the step, to " AVTN/AVTN "
        {0, -19, 22, 5},
        {3, -9, 22, 5},
        {6, 1, 8, 5},       // over " TEST "
        {8, -1, 6, 5},
        {5, 2, 7, 5},       // an even step rests on it
        {20, 1, 22, 5},     // over " REMOTE NAV "
        {10, 1, 13, 3},     // never " ARINC DWNLD " or " NRV CAL "
        {13, -1, 10, 5},
        {1, 1, 2, 6},       // " NMEA@4800 "
        {4, 1, 5, 3},       // " ARINC "
        {19, 1, 20, 1},     // " TRAFFIC "
        {0xFFFFFFFFu, 1, 0, 5},    // a stored code is a signed word: -1 + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.delta));
        // Each case starts from a zeroed port, so the baud index checked afterwards can only come
        // from StepSerialFunction's choice for the new function.
        SerialPort p{};
        p.nFunction = c.from;
        StepSerialFunction(&p, c.delta);
        EXPECT_EQ(p.nFunction, c.to);
        EXPECT_EQ(p.nBaudIdx, c.baud);
    }
}

TEST_F(AdminTest, NavigationPortsStepOverPortZero) {
    struct Case { uint8_t from; int32_t delta; uint8_t to; };
    const Case cases[] = {
        {8, 1, 1}, {1, -1, 8}, {5, 1, 6}, {5, -9, 4}, {3, 2, 3}, {3, -18, 3}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.delta));
        // Ports run 1..8 and wrap both ways, skipping 0: 8 + 1 gives 1, and 1 - 1 gives 8. A port
        // of 0 with no step stays 0.
        EXPECT_EQ(StepNavPort(c.from, c.delta), c.to);
    }
    // Stored port 8 is shown as " Remote NAV " on item 11, and a lat/lon port of 5 is shown as "
    // NONE ". One step up from 8 wraps to port 1.
    G_NavSrc.hdr.nPort[1] = 8;
    G_NavSrc.hdr.MAP_LATLON_PORT = 5;
    Open();
    EXPECT_STREQ(AdminItemValue(11), " Remote NAV ");
    EXPECT_STREQ(AdminItemValue(kItemLatLon), " NONE ");
    To(11);
    Input(0, 1);
    EXPECT_EQ(G_NavSrc.hdr.nPort[1], 1);
    EXPECT_STREQ(AdminItemValue(11), " Serial Port #1 ");
}

TEST_F(AdminTest, SavedPortFunctionRunsAtItsRateAfterTheRestart) {
    G_Serial[3].nFunction = 0;
    Open();
    To(7);
    // Item 7 is the function of G_Serial[3]. Two steps take it from 0 to 2.
    Input(0, 2);   // " DISABLED " + 2: " NMEA@4800 "
    EXPECT_STREQ(AdminItemValue(7), " NMEA@4800 ");
    Input(5);
    ASSERT_EQ(left_, 1);
    // The next start: the settings file read again, the ports set up from it.
    G_Serial[3] = {};
    RunApp([] {
        FixConfig();
        InitSerialPorts();
    });
    EXPECT_EQ(G_Serial[3].nFunction, 2u);
    // Ten bits per character at 4800 baud: 3686400 * 10 / 4800 = 7680 ticks.
    EXPECT_EQ(board().uart(3).TicksPerChar(), 3686400u * 10 / 4800);
}

// ---- modules and network numbers ----------------------------------------------------------

TEST_F(AdminTest, ModuleStatesFromStoredRecords) {
    struct Case { uint32_t inst, src; int32_t state; uint32_t srcAfter; };
    // Each case maps the stored INST and NET words to a shown state. Opening the screen also
    // rewrites NET where the pair fits no state: {2, 7} shows 5 and {1, 9} shows 3, each with NET
    // left at 0.
    const Case cases[] = {
        {0, 1, 0, 1}, {1, 0, 3, 0}, {2, 7, 5, 0}, {1, 1, 2, 1}, {2, 1, 4, 1}, {2, 2, 1, 2}, {1, 2, 1, 2}, {1, 9, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inst) + "/" + std::to_string(c.src));
        G_NetStreamCfg[kStreamEngine].INST = c.inst;
        G_NetStreamCfg[kStreamEngine].NET = c.src;
        Open();
        EXPECT_EQ(AdminModuleState(kItemEngineModule), c.state);
        EXPECT_STREQ(AdminItemValue(kItemEngineModule), ModuleStateNames[c.state]);
        EXPECT_EQ(G_NetStreamCfg[kStreamEngine].NET, c.srcAfter);
    }
    EXPECT_STREQ(ModuleStateNames[3], " HW:INT, NET:OFF ");
    EXPECT_STREQ(ModuleStateNames[5], " HW:EXT, NET:OFF ");
}

TEST_F(AdminTest, ModuleKnobWritesTheRecordAndTheNetworkSwitch) {
    struct Case { int32_t item; int32_t stream; int32_t states; };
    const Case cases[] = {{kItemEngineModule, kStreamEngine, 6}, {kItemAirModule, kStreamAir, 4},
                          {kItemAhrsModule, kStreamAhrs, 6}, {kItemWxModule, kStreamWx, 3}};
    // The INST and NET words written for each state 0..5 of the engine, air and AHRS items.
    const uint32_t words[6][2] = {{0, 0}, {2, 2}, {1, 1}, {1, 0}, {2, 1}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        G_NetStreamCfg[c.stream].INST = 0;
        G_NetStreamCfg[c.stream].NET = 0;
        Open();
        To(c.item);
        // States go round modulo the item's count, so the last step wraps back to 0. The air item
        // has 4 states, and the weather item has 3.
        for (int32_t state = 1; state <= c.states; ++state) {
            // G_NetEnable is cleared before every step, so a 1 afterwards shows that this step
            // switched the network on. It does so for states 1, 2 and 4.
            G_NetEnable = 0;
            Input(0, 1);
            const int32_t s = state % c.states;
            EXPECT_EQ(AdminModuleState(c.item), s);
            const NetStreamCfg& r = G_NetStreamCfg[c.stream];
            // The weather item writes the state itself into both words and never switches the
            // network on.
            if (c.item == kItemWxModule) {
                EXPECT_EQ(r.INST, static_cast<uint32_t>(s));
                EXPECT_EQ(r.NET, static_cast<uint32_t>(s));
                EXPECT_EQ(G_NetEnable, 0u);
            } else {
                EXPECT_EQ(r.INST, words[s][0]);
                EXPECT_EQ(r.NET, words[s][1]);
                EXPECT_EQ(G_NetEnable, (s == 1 || s == 2 || s == 4) ? 1u : 0u) << s;
            }
        }
    }
    // The air module shows the external states when stored and leaves them at the next step.
    G_NetStreamCfg[kStreamAir].INST = 2;
    G_NetStreamCfg[kStreamAir].NET = 0;
    Open();
    To(kItemAirModule);
    EXPECT_EQ(AdminModuleState(kItemAirModule), 5);
    Input(0, 1);
    EXPECT_EQ(AdminModuleState(kItemAirModule), 2);
}

TEST_F(AdminTest, ExternalEngineGivesTheFadecPortAFadecFunction) {
    struct Case { uint32_t fadecPort; uint32_t before; uint32_t after; };
    // Going from state 2 to state 4 gives the port numbered G_FadecPort function 9 only when that
    // port had 0. Functions 9 and 10 stay. With G_FadecPort 5, G_Serial[2] keeps its 0.
    const Case cases[] = {{2, 0, 9}, {2, 10, 10}, {2, 9, 9}, {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fadecPort) + ":" + std::to_string(c.before));
        G_FadecPort = c.fadecPort;
        for (SerialPort& p : G_Serial) p.nFunction = c.before;
        G_NetStreamCfg[kStreamEngine].INST = 1;
        G_NetStreamCfg[kStreamEngine].NET = 1;   // state 2
        Open();
        To(kItemEngineModule);
        Input(0, 2);   // state 4: HW:EXT, NET:TXD
        EXPECT_EQ(G_Serial[2].nFunction, c.after);
        EXPECT_EQ(G_Serial[1].nFunction, c.before) << "no other port";
    }
}

TEST_F(AdminTest, NetworkNumbersStayWithin175To179) {
    struct Case { uint32_t from; int32_t delta; uint32_t to; };
    // Only the top wraps: 179 + 1 gives 175, while 175 - 1 stays 175. Opening pulls a number
    // outside the range to 175, so 250 + 1 gives 176.
    const Case cases[] = {{179, 1, 175}, {175, -1, 175}, {176, 2, 178}, {0, 0, 175}, {250, 1, 176}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.delta));
        G_PartnerIpByte = c.from;
        Open();
        To(kItemPartnerIp);
        if (c.delta != 0) Input(0, c.delta);
        EXPECT_EQ(G_PartnerIpByte, c.to);
        EXPECT_EQ(G_NetIpOther & 0xFF, c.delta != 0 ? c.to : G_NetIpOther & 0xFF);
    }
}

TEST_F(AdminTest, RemoteFilesWithTheNetworkOffOnlySayDone) {
    // With the network off, the item only shows " DONE ". No tftp line reaches the system log,
    // even with the engine's NET word at 2.
    G_NetEnable = 0;
    G_NetStreamCfg[kStreamEngine].NET = 2;
    Open();
    To(kItemRemoteFiles);
    Input(4);
    EXPECT_EQ(Trail(), " DONE |");
    EXPECT_EQ(SysLog().find("tftp"), std::string::npos);
}

// An ARP request for the monitor's address, from a host on the wire.
std::string MonitorWhoHas() {
    const uint8_t frame[42] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0x99, 0x08, 0x06,
                               0, 1, 0x08, 0, 6, 4, 0, 1,                     // Ethernet, IPv4, request
                               0x02, 0, 0, 0, 0, 0x99, 192, 168, 0, 99,      // sender
                               0, 0, 0, 0, 0, 0, 192, 168, 0, 176};          // target
    // The raw 42 bytes are handed back as a string, so that the test can pass them to Arrive.
    return std::string(reinterpret_cast<const char*>(frame), sizeof frame);
}

// With the cursor resting on REMOTE FILES the monitor answers on the wire
// from a second after the drawing on, through one and two timer wraps.
TEST_F(AdminTest, RemoteFilesAnswerOnAcrossTheTimerWraps) {
    // The monitor's hardware and network addresses come from these board variables. The wire is
    // attached, so frames can arrive and be counted when sent.
    board().SetEnv("ETHERADD", "02:11:22:33:44:55");
    board().SetEnv("IPADD", "192.168.0.176");
    board().cs8900().AttachWire(true);
    G_NetEnable = 0;   // the wire is the monitor's alone
    Open();
    To(kItemRemoteFiles);
    std::vector<double> silent;   // tenths of a second after the drawing without an answer
    const std::string ask = MonitorWhoHas();
    RunApp([&] {
        // 24000 tenths make 2400 simulated seconds. Each tenth, one request arrives, and then ten
        // polls run with a hundredth of a second between them.
        for (int tenth = 0; tenth < 24000; ++tenth) {
            const uint32_t before = board().cs8900().SentTotal();
            board().cs8900().Arrive(reinterpret_cast<const uint8_t*>(ask.data()), static_cast<int>(ask.size()));
            for (int step = 0; step < 10; ++step) {
                AdminSettingsPoll();
                DelayTicks(kTicksPerSecond / 100);
            }
            // The uptime counters are advanced once per ten tenths, since only these loops run on
            // the board here.
            if (tenth % 10 == 9) G_UptimeSec += 1, G_BoardSeconds += 1;   // as the 1 Hz interrupt counts them
            // A tenth counts as silent when the sent total did not grow while that request was
            // handled.
            if (board().cs8900().SentTotal() == before) silent.push_back(tenth / 10.0);
        }
    });
    std::printf("seconds after the drawing without an answer:");
    for (double s : silent) std::printf(" %.1f", s);
    std::printf("\n");
    ASSERT_FALSE(silent.empty());
    // Some silence is expected at the start. The last silent tenth must fall before 1.1 s, so
    // after that the monitor answers every request for the rest of the run.
    EXPECT_LT(silent.back(), 1.1) << "only before the service starts";
}

}  // namespace
