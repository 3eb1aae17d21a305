// The auxiliary pages driven through the front panel: opening by the RPM,
// turning checklist pages, key 1 with an alarm, the soft-key labels, the
// checklist and maintenance files, the dates and the calibration request.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/boot.h"
#include "core/rtc.h"
#include "efis/airdata.h"
#include "engine/instrument.h"
#include "map/mapfile.h"
#include "nav/arinc.h"
#include "setup/auxpages.h"
#include "storage/config.h"
#include "storage/datastore.h"
#include "storage/nvram.h"
#include "support/shell.h"
#include "ui/keys.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "ui/ui_fixture.h"
#include "wx/wx.h"

namespace {

// Fixture for the auxiliary pages. It adds helpers that run the app's key loop for a span of board
// time, press one button per step, compare the soft-key labels, and load the checklist and
// maintenance files through their real readers.
class AuxTest : public MainPagesTest {
protected:
    // Runs until the board clock reaches At(ms). MainKeyHandler is called only while a key event
    // or a knob delta is pending; every pass also calls HwIdle so board time moves on.
    void Drive(double ms) {
        const uint64_t end = At(ms);
        board().Reschedule();
        RunApp([&] {
            while (board().Now() < end) {
                if (G_KeyEvent != 0 || G_Knob0.nDelta != 0 || G_Knob1.nDelta != 0) MainKeyHandler();
                HwIdle();
            }
        });
    }
    // Each press starts from a restarted board, goes down at 10 ms and is held for ms. The loop
    // then runs 200 ms past the release, so the key is handled before the caller checks state.
    // With the default 80 ms, it drives to 280 ms.
    void Push(int button, double ms = 80) {
        Restart();
        Press(button, 10, ms);
        Drive(ms + 200);
    }
    // Compares keys 2 to 5 and slot 6, which holds the knob's label.
    void Labels(const char* k2, const char* k3, const char* k4, const char* k5, const char* knob) {
        EXPECT_STREQ(G_SoftKeyLabel[2], k2);
        EXPECT_STREQ(G_SoftKeyLabel[3], k3);
        EXPECT_STREQ(G_SoftKeyLabel[4], k4);
        EXPECT_STREQ(G_SoftKeyLabel[5], k5);
        EXPECT_STREQ(G_SoftKeyLabel[6], knob);
    }
    // The text replaces CHKLST.KVD and the reader runs inside the app, so G_Checklists reflects
    // only this text.
    void Checklists(const std::string& text) {
        Put("CHKLST.KVD", text);
        RunApp([] { ReadChecklistFile(); });
    }
    // Same pattern as Checklists, for MAINT.KVD and G_MaintItems.
    void Maint(const std::string& text) {
        Put("MAINT.KVD", text);
        RunApp([] { ReadMaintFile(); });
    }
};

// Key 5 opens page 10 on a checklist chosen from the RPM reading: 0 gives checklist 0, 12000 gives
// 2 and 24000 gives 5. Key 1 then goes back to page 3.
TEST_F(AuxTest, OpeningShowsTheChecklistOfTheEngineState) {
    struct Case { int32_t rpm; uint32_t idx; };
    for (const Case& c : {Case{0, 0}, Case{12000, 2}, Case{24000, 5}}) {
        SCOPED_TRACE(c.rpm);
        G_InstReading[kInstRpm].nValue = c.rpm;
        Push(5);
        EXPECT_EQ(G_CurPage, 10);
        EXPECT_EQ(G_AuxPageIdx, c.idx);
        Push(1);
        EXPECT_EQ(G_CurPage, 3);
    }
}

// With only checklists 0 and 5 titled, key 5 steps from 5 and wraps to 0, and key 4 steps back
// from 0 and wraps to 5; untitled checklists in between are never landed on.
TEST_F(AuxTest, PageKeysSkipUntitledChecklists) {
    Checklists("CHKLST0.TITLE, Preflight\nCHKLST5.TITLE, Cruise\n");
    G_InstReading[kInstRpm].nValue = 24000;
    Push(5);
    ASSERT_EQ(G_AuxPageIdx, 5u);
    Push(5);
    EXPECT_EQ(G_AuxPageIdx, 0u);
    Push(4);
    EXPECT_EQ(G_AuxPageIdx, 5u);
    Push(4);
    EXPECT_EQ(G_AuxPageIdx, 0u);
    // With no titled checklist, neither key may move the index out of the checklist range (below
    // 20), where the maintenance and balance pages live.
    Checklists("");   // none titled: the index stays a checklist
    Push(5);
    EXPECT_LT(G_AuxPageIdx, 20u);
    Push(4);
    EXPECT_LT(G_AuxPageIdx, 20u);
}

// Key 1 leaves the page only when no alarm is current.
TEST_F(AuxTest, KeyOneAcknowledgesAnAlarmFirstThenLeaves) {
    Push(5);
    ASSERT_EQ(G_CurPage, 10);
    RunApp([] { G_AlarmCur = 5; });
    Push(1);
    EXPECT_EQ(G_CurPage, 10) << "the alarm is acknowledged only";
    // The alarm is cleared and 700 ms of loop run before the second press.
    RunApp([] { G_AlarmCur = -1; });
    Drive(700);
    Push(1);
    EXPECT_EQ(G_CurPage, 3);
}

// Index 24 is beyond every auxiliary page. Keys 2 and 5 change neither the page nor the menu
// state, and drawing leaves the right-hand pane (x 383..638, y 0..338) at background index 0.
TEST_F(AuxTest, PageIndexOutsideThePagesDrawsNothingAndTakesNoKey) {
    Push(5);
    RunApp([] {
        G_AuxPageIdx = 24;
        const uint32_t state = G_MenuState;
        AuxPageKeys(2);
        AuxPageKeys(5);
        EXPECT_EQ(G_CurPage, 10);
        EXPECT_EQ(G_MenuState, state);
        GUI_SetBkColorIndex(0);
        GUI_ClearRect(383, 0, 639, 339);
        DrawAuxPage();
    });
    // Scans the cleared pane and stops at the first non-zero pixel.
    bool lit = false;
    for (int y = 0; y < 339 && !lit; ++y)
        for (int x = 383; x < 639 && !lit; ++x) lit = GUI_GetPixelIndex(x, y) != 0;
    EXPECT_FALSE(lit);
}

// Each case sets page index, menu state, airspeed and demo flags, then expects keys 2..5 and the
// knob label. At IAS 900, DATA LOGS and CALIBRATION are blanked unless the kDemoAir flag is set.
TEST_F(AuxTest, SoftKeyLabelsByPageStateAndFlight) {
    struct Case { uint32_t idx, state; int32_t ias; uint32_t demo; const char* k[5]; };
    const Case cases[] = {
        {3, 0, 0, 0, {"MAINT.", "BALANCE", "PREV PG", "NEXT PG", "DIM: 0"}},   // the knob label of its function
        {20, kMenuMaint, 0, 0, {"", "ADMIN", "PREV", "NEXT", "(ABOUT)"}},
        {20, kMenuMaintLogs, 0, 0, {"DATA LOGS", "SYS LOGS", "CALIBRATION", "UPDATE", ""}},
        {20, kMenuMaintLogs, 900, 0, {"", "SYS LOGS", "", "UPDATE", ""}},
        {20, kMenuMaintLogs, 900, kDemoAir, {"DATA LOGS", "SYS LOGS", "CALIBRATION", "UPDATE", ""}},
        {20, kMenuDataLog, 0, 0, {"", "", "START", "CANCEL", "12:45"}},
        {20, kMenuSysLog, 0, 0, {"", "", "START", "CANCEL", ""}},
        {20, kMenuUpdate, 0, 0, {"", "YES", "CANCEL", "", ""}},
        {21, kMenuBalance, 0, 0, {"PREV", "NEXT", "STATIONS", "SAVE", "<-(NEXT)->"}},
        {22, kMenuBalance, 0, 0, {"PREV", "NEXT", "BALANCE", "SAVE", "<-(NEXT)->"}},
        {23, kMenuMaint, 0, 0, {"", "", "", "", ""}},
    };
    Push(5);
    for (const Case& c : cases) {
        // Page index and menu state are folded into one number so a failing case can be
        // identified.
        SCOPED_TRACE(c.idx * 100000 + c.state);
        RunApp([&c] {
            G_AuxPageIdx = c.idx;
            G_MenuState = c.state;
            G_AirData.nIas = c.ias;
            G_DemoFlags = c.demo;
            // 765 minutes is the "12:45" knob label of the data-log menu: 765 / 60 = 12 rem 45.
            G_LogMinutes = 765;
            UpdateSoftKeys();
        });
        Labels(c.k[0], c.k[1], c.k[2], c.k[3], c.k[4]);
        // Key 1 reads RETURN in every case.
        EXPECT_STREQ(G_SoftKeyLabel[1], "RETURN");
    }
}

// The value keeps the blank after the comma, and a second comma ends it (" Mixture"). Both CRLF
// and LF endings are read. The repeated LINE1 and the lower-case key are not stored, and the
// warning reports two unused lines. CHKLST19.LINE12 is still inside the table.
TEST_F(AuxTest, ChecklistFileRules) {
    Checklists("# comment line\n"
               "CHKLST3.TITLE, Engine Start\r\n"
               "CHKLST3.LINE1, Master ON\n"
               "CHKLST3.LINE2, Mixture, RICH\r\n"
               "CHKLST3.LINE1, Second copy\n"
               "chklst3.line3, lower case\n"
               "CHKLST19.LINE12, Last\n");
    EXPECT_STREQ(G_Checklists[3][0], " Engine Start");
    EXPECT_STREQ(G_Checklists[3][1], " Master ON");
    EXPECT_STREQ(G_Checklists[3][2], " Mixture");
    EXPECT_STREQ(G_Checklists[3][3], "");
    EXPECT_STREQ(G_Checklists[19][12], " Last");
    EXPECT_STREQ(G_Checklists[0][0], "");
    EXPECT_NE(SysLog().find("WARNING: CHKLST.KVD: 2 lines not used"), std::string::npos);
    // Reading with no file on disk empties the table rather than keeping the previous contents.
    RunApp([] { mon_tfsunlink("CHKLST.KVD"); ReadChecklistFile(); });
    EXPECT_STREQ(G_Checklists[3][0], "") << "no file: every checklist empty";
}

// Feet are rounded to the nearest 10 (5434 to 5430, -26 to -30). Unit codes 1 and 3 both give
// metres, 1658 for 5437 ft.
TEST_F(AuxTest, DensityAltitudeShown) {
    struct Case { int32_t ft, units, value; const char* unit; };
    const Case cases[] = {{5434, 0, 5430, "FT"}, {-26, 0, -30, "FT"}, {5437, 1, 1658, "M"}, {5437, 3, 1658, "M"}};
    for (const Case& c : cases) {
        const DensityAltText t = DensityAltShown(c.ft, c.units);
        EXPECT_EQ(t.nValue, c.value) << c.ft;
        EXPECT_STREQ(t.pszUnit, c.unit);
    }
    char text[16];
    // In "%04d" the width of 4 includes the minus sign, so -30 prints as "-030".
    std::snprintf(text, sizeof text, "%04d", DensityAltShown(-26, 0).nValue);
    EXPECT_STREQ(text, "-030");
}

// Thirteen records are offered and only twelve are kept.
TEST_F(AuxTest, MaintReaderBoundsItsInput) {
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += "DESC, Item " + std::to_string(i) + "\nNEXTLINE, 0\n";
    Maint(thirteen);
    EXPECT_EQ(G_MaintItems.nCount, 12u);
    // Keys match without regard to case here ("desc", "Units"), unlike the checklist file. A
    // second DESC before NEXTLINE overwrites the first, surrounding blanks are trimmed, the date
    // is normalised, and HOURS is shown as "tach hours".
    Maint("DESC, First\r\ndesc,   Second  \r\nLASTDATE, 3-5-2024\r\nUnits, HOURS\r\nLASTTACH, 412.5\r\nINTERVAL, 50\r\n");
    ASSERT_EQ(G_MaintItems.nCount, 1u) << "two DESC lines in one record are one item";
    const MaintItem& it = G_MaintItems.item[0];
    EXPECT_STREQ(it.DESC, "Second");
    EXPECT_STREQ(it.LASTDATE, "03/05/2024");
    EXPECT_STREQ(it.UNITS, "tach hours");
    EXPECT_FLOAT_EQ(it.LASTTACH, 412.5f);
    EXPECT_EQ(it.INTERVAL, 50);
    // Oversized fields are cut to their buffers: 200 x's give a 94-character DESC, 60 u's a
    // 30-character UNITS, and the trailing text after the date keeps LASTDATE within 15.
    Maint("DESC, " + std::string(200, 'x') + "\nLASTDATE, 01/02/2024 and more\nUNITS, " + std::string(60, 'u') + "\n");
    EXPECT_EQ(std::strlen(G_MaintItems.item[0].DESC), 94u) << "95 read with the blank, then trimmed";
    EXPECT_LE(std::strlen(G_MaintItems.item[0].LASTDATE), 15u);
    EXPECT_EQ(std::strlen(G_MaintItems.item[0].UNITS), 30u);
    EXPECT_EQ(G_MaintItems.item[0].INTERVAL, 0) << "records cleared before the read";
}

// '-', '.' and '/' all separate, and repeats of them are accepted. Month and day are zero-padded,
// and a two-digit year is right-aligned in four places ("  24"). Text that is too long, has no
// digits, or has only two parts is left unchanged.
TEST_F(AuxTest, ParseMaintDateCases) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {{"3-5-2024", "03/05/2024"}, {"3/5/24", "03/05/  24"}, {"12.31.1999", "12/31/1999"},
                          {"1//2--2020", "01/02/2020"}, {"99999999/1/1", "99999999/1/1"}, {"Jan 5", "Jan 5"},
                          {"3/5", "3/5"}};
    for (const Case& c : cases) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.in);
        ParseMaintDate(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// Due dates against Python's calendar, with a zone that has summer time.
TEST_F(AuxTest, DueDatesMatchPythonAcrossMonthEndsAndLeapYears) {
    // The cases cross month and year ends, leap days, and the nights the zone changes its clocks.
    // Negative and multi-decade offsets are included.
    struct Case { const char* date; int32_t days; };
    const Case cases[] = {{"01/31/2024", 30}, {"02/28/2023", 1}, {"02/28/2024", 1}, {"12/31/2024", 1},
                          {"03/30/2024", 1}, {"10/26/2024", 2}, {"03/01/2024", -1}, {"01/01/2000", 36524},
                          {"02/29/2024", 365}, {"11/03/2024", -400}};
    // TZ is set in this process too, so AddDaysToDate and the Python run see the same zone.
    setenv("TZ", "Europe/Berlin", 1);
    // The script prints one m/d/Y line per case, using datetime's date plus timedelta, for a
    // line-by-line comparison with ours.
    std::string script = "import datetime as t\n";
    for (const Case& c : cases) {
        int m = 0, d = 0, y = 0;
        std::sscanf(c.date, "%d/%d/%d", &m, &d, &y);
        script += "print((t.date(" + std::to_string(y) + "," + std::to_string(m) + "," + std::to_string(d) +
                  ")+t.timedelta(days=" + std::to_string(c.days) + ")).strftime('%m/%d/%Y'))\n";
    }
    // A non-zero status (for example, no python3) stops the test before any comparison.
    const CommandResult r = RunCommand("TZ=Europe/Berlin /usr/bin/python3 -c \"" + script + "\"");
    ASSERT_EQ(r.status, 0);
    std::string ours;
    for (const Case& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.date);
        EXPECT_EQ(AddDaysToDate(text, c.days), 0) << c.date;
        ours += std::string(text) + "\n";
    }
    EXPECT_EQ(ours, r.out);
    // A date that is not zero-padded is refused with -1 and its text left untouched.
    char bad[32] = "3/5/2024";
    EXPECT_EQ(AddDaysToDate(bad, 1), -1);
    EXPECT_STREQ(bad, "3/5/2024");
}

// The annual item is due 30 days after 01/31/2024, which is 03/01/2024 in a leap year. The oil
// item is due at 100.0 + 50 = 150.0 tach hours. A row turns red only after its due day or due
// hours.
TEST_F(AuxTest, DueByDaysAndByTachTurnRed) {
    Maint("DESC, Annual\nLASTDATE, 01/31/2024\nINTERVAL, 30\nUNITS, Days\nNEXTLINE, 0\n"
          "DESC, Oil\nLASTTACH, 100.0\nINTERVAL, 50\nUNITS, HOURS\nNEXTLINE, 0\n");
    Push(5);
    // Counts pixels of palette index 2 along one line inside row 'row'. Rows start at y 105 with a
    // 20-pixel pitch, plus the current draw page offset.
    auto rowColour = [&](int row) {
        int red = 0;
        RunApp([&] {
            G_CurPage = 11;
            InitScreenConfig();
            G_AuxPageIdx = kAuxMaint;
            G_MenuState = kMenuMaint;
            G_MaintSel = 5;   // past the items: held within them
            DrawMaintPage(0);
            const int y = 105 + 20 * row + static_cast<int>(G_FlipCtl.nDrawPageY) + 6;
            for (int x = 3; x < 60; ++x) red += GUI_GetPixelIndex(x, y) == 2;
        });
        return red > 0;
    };
    // The whole date is set, then only nDay is changed to move the clock across the due day.
    G_DateTime = {2024, 3, 5, 1, 12, 0, 0};
    G_DateTime.nDay = 1;
    NvSetF32(kNvTachTime, 150.0f);
    EXPECT_FALSE(rowColour(0)) << "due 03/01/2024: white on the day";
    EXPECT_FALSE(rowColour(1)) << "due 150.00: white at 150.00";
    G_DateTime.nDay = 2;
    NvSetF32(kNvTachTime, 150.01f);
    EXPECT_TRUE(rowColour(0));
    EXPECT_TRUE(rowColour(1));
    // The selection of 5 was pulled back to the last item, index 1.
    EXPECT_EQ(G_MaintSel, 1u);
}

// A description of 60 wide letters, selected (reverse) or not, ends before
// the Date column, which reads as it does with a short one.
TEST_F(AuxTest, LongMaintDescriptionStopsBeforeTheDateColumn) {
    // The 'W' text is compared with a short description in both draw modes. The five pixels before
    // the Date column must stay blank, and the column itself must match pixel for pixel.
    const std::string wide(60, 'W');
    Push(5);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        auto dateColumn = [&](const std::string& desc) {
            Maint("DESC, " + desc + "\nLASTDATE, 01/31/2024\nINTERVAL, 30\nUNITS, Days\nNEXTLINE, 0\n");
            std::vector<uint8_t> px;
            int beforeDate = 0;
            RunApp([&] {
                G_CurPage = 11;
                InitScreenConfig();
                G_AuxPageIdx = kAuxMaint;
                G_MenuState = kMenuMaint;
                // 0 selects the first row (drawn reversed); 5 is past the only item.
                G_MaintSel = selected ? 0 : 5;
                DrawMaintPage(0);
                const int page = static_cast<int>(G_FlipCtl.nDrawPageY);
                for (int y = 105; y < 120; ++y) {
                    for (int x = G_AuxPane.x0 + 195; x < G_AuxPane.x0 + 200; ++x) beforeDate += GUI_GetPixelIndex(x, y + page) != 0;
                    for (int x = G_AuxPane.x0 + 200; x < G_AuxPane.x1; ++x) px.push_back(static_cast<uint8_t>(GUI_GetPixelIndex(x, y + page)));
                }
            });
            EXPECT_EQ(beforeDate, 0) << desc.size();
            return px;
        };
        EXPECT_EQ(dateColumn(wide), dateColumn("Oil"));
    }
}

// With a store interval of 5, the limit is 765 minutes. A detent up from 760 reaches 765 and
// another stays there. A detent down from 5 stops at 0.
TEST_F(AuxTest, MinutesKnobHeldWithinTheLimit) {
    Push(5);
    RunApp([] {
        G_DataStoreInterval = 5;
        G_CurPage = 12;
        InitScreenConfig();
        G_AuxPageIdx = kAuxMaint;
        G_MenuState = kMenuDataLog;
        G_LogMinutes = 760;
        G_Knob0.nDelta = 1;
        AuxPageKeys(1);
        EXPECT_EQ(G_LogMinutes, 765u);
        G_Knob0.nDelta = 1;
        AuxPageKeys(1);
        EXPECT_EQ(G_LogMinutes, 765u);
        G_LogMinutes = 5;
        G_Knob0.nDelta = -1;
        AuxPageKeys(-1);
        EXPECT_EQ(G_LogMinutes, 0u);
        EXPECT_EQ(MaxLogMinutes(), 765);
    });
}

// Key 5 opens the page, key 2 the maintenance menu, key 3 the logs menu and key 5 UPDATE; key 3
// (YES) writes. The item's date and tach become the current date and tach time (06/07/2024, 0.29).
TEST_F(AuxTest, UpdateWritesTheFileAndNoItemsWritesNothing) {
    Maint("DESC, Oil change\nLASTDATE, 03/15/2024\nLASTTACH, 412.5\nINTERVAL, 50\nUNITS, tach hours\nNEXTLINE, 0\n");
    G_DateTime = {2024, 6, 1, 1, 12, 0, 0};
    G_DateTime.nDay = 7;
    NvSetF32(kNvTachTime, 0.29f);
    Push(5);
    Push(2);
    ASSERT_EQ(G_MenuState, kMenuMaint);
    Push(3);
    Push(5);
    ASSERT_EQ(G_MenuState, kMenuUpdate);
    Push(3);
    EXPECT_EQ(G_MenuState, kMenuMaint);
    EXPECT_EQ(Contents("MAINT.KVD"),
              "DESC, Oil change\nLASTDATE, 06/07/2024\nLASTTACH, 0.29\nINTERVAL, 50\nUNITS, tach hours\nNEXTLINE, 0\n");
    // With no items loaded, YES logs the error; the expected message reports a count of 0 lines.
    Maint("");
    RunApp([] {
        G_MenuState = kMenuUpdate;
        AuxPageKeys(3);
    });
    EXPECT_NE(SysLog().find("ERROR: writedatabyline too many lines:0"), std::string::npos);
}

// From the maintenance menu, a 1200 ms hold of key 4 reaches the logs menu either way. It sets
// G_CalRestart and logs "Going to Calibration" only at zero airspeed.
TEST_F(AuxTest, CalibrationRequestOnTheGroundOnly) {
    Push(5);
    Push(2);
    ASSERT_EQ(G_MenuState, kMenuMaint);
    RunApp([] { G_AirData.nIas = 900; });
    Push(4, 1200);
    EXPECT_EQ(G_CalRestart, 0u);
    EXPECT_EQ(G_MenuState, kMenuMaintLogs);
    RunApp([] {
        G_AirData.nIas = 0;
        G_FlipCtl.nDrawPageY = 480;   // the clear of 1638 lines stays in frame memory
    });
    Push(4, 1200);
    EXPECT_EQ(G_CalRestart, 1u);
    EXPECT_NE(SysLog().find("Going to Calibration"), std::string::npos);
}

// The unit information lines after the AHRS model: none without the map
// stream; with it, the files that are loaded and the weather receiver.
TEST_F(AuxTest, AboutLinesFollowTheMapFilesAndTheReceiver) {
    // Each case sets the map stream, three map file states and the weather step, and lists the
    // lines expected after the eleventh.
    struct Case {
        const char* name;
        uint32_t stream, map, vector, terrain;
        uint8_t wxStep;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"no map stream", 0, kMapOk, kMapOk, kMapOk, 100, {}},
        {"map, no terrain, link idle", 1, kMapOk, kMapOk, kMapNoMap, 0,
         {"Map File Version: 15 (KV TEST REGION WHOSE DESCRIPTION FILLS ALL OF ITS SIXTY BYTE), Loaded",
          "    Map Data Effective: 2015-10-15", "    Map Data Expires: 2015-11-12", "Map Vector File Version: 3, Loaded",
          "WX Reciever: UNAVAILABLE"}},
        {"no card, link up", 1, kMapNoCard, kMapNoCard, kMapNoCard, 100,
         {"WX Reciever: CONNECTED", "WX Reciever ID: 123456789"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutLine lines[kAboutLinesMax];
        int32_t n = 0;
        RunApp([&] {
            // The header fields are filled even when a case expects no map lines, so their absence
            // comes from the stream or file states.
            G_NetStreamCfg[kStreamMap].INST = c.stream;
            G_MapFile[kMapFileMap].nStatus = c.map;
            G_MapFile[kMapFileVector].nStatus = c.vector;
            G_MapFile[kMapFileTerrain].nStatus = c.terrain;
            G_MapHeader.nVersion = 15;
            // Card texts with no terminator are read within their fields.
            std::memcpy(G_MapHeader.szDescription, "KV TEST REGION WHOSE DESCRIPTION FILLS ALL OF ITS SIXTY BYTE",
                        sizeof G_MapHeader.szDescription);
            std::strcpy(G_MapHeader.szEffective, "2015-10-15");
            std::strcpy(G_MapHeader.szExpires, "2015-11-12");
            G_VecHeader.nVersion = 3;
            G_Wx.nStep = c.wxStep;
            std::memcpy(G_Wx.szRecvId, "123456789", sizeof G_Wx.szRecvId);
            n = AboutLines(lines, kAboutLinesMax);
        });
        // Eleven fixed lines come first, with the AHRS model always at index 10.
        ASSERT_EQ(n, 11 + static_cast<int32_t>(c.tail.size()));
        EXPECT_EQ(std::string(lines[10]).rfind("AHRS Model Number: ", 0), 0u) << lines[10];
        for (size_t i = 0; i < c.tail.size(); ++i) EXPECT_EQ(lines[11 + i], c.tail[i]);
    }
}

TEST_F(AuxTest, AboutShowsTheFirstAdapterVersionAndStopsAtTheLineLimit) {
    AboutLine lines[kAboutLinesMax];
    RunApp([&] { AboutLines(lines, kAboutLinesMax); });
    EXPECT_STREQ(lines[2], "ARINC Software Version: NOT AVAILABLE");
    RunApp([&] {
        G_ArincAdapter[2].bVersionRx = 1;
        std::memcpy(G_ArincAdapter[2].szVersion, "V1.23", 6);
        G_ArincAdapter[3].bVersionRx = 1;
        std::memcpy(G_ArincAdapter[3].szVersion, "V9.99", 6);
    });
    int32_t n = 0;
    RunApp([&] { n = AboutLines(lines, 3); });
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(lines[2], "ARINC Software Version: V1.23");
}

}  // namespace
