// Calibration mode on the emulated board: the readout lines, the raw read in
// analog read mode, the instrument list through the buttons, and the gauge,
// engine-type and inputs screens with their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "core/adc.h"
#include "core/boot.h"
#include "core/discrete.h"
#include "core/rtc.h"
#include "core/spi.h"
#include "core/util.h"
#include "efis/airdata.h"
#include "engine/calscreens.h"
#include "engine/engine.h"
#include "engine/enginecfg.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "setup/setup.h"
#include "setup/setupkit.h"
#include "storage/nvram.h"
#include "storage/upgrade.h"
#include "ui/pages.h"
#include "ui/popup.h"
#include "ui/ui_fixture.h"

namespace {

// Fixture for calibration mode. SetUp initialises SSP, the ADC table, the palette and NVRAM inside
// the app, marks the engine, air and AOA streams installed, then restarts the board so each test
// starts from that state.
class CalTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RunApp([] {
            InitSsp();
            InitAdcTable();
            InitPalette();
            ReadNVRam();
        });
        G_NetStreamCfg[kStreamEngine].INST = 1;
        G_NetStreamCfg[kStreamAir].INST = 1;
        G_NetStreamCfg[kStreamAoa].INST = 1;
        Restart();
    }
    // Runs a screen handler over key codes, one event each, outside its loop.
    static void Keys(int32_t (*input)(int32_t, int32_t), std::initializer_list<int32_t> keys) {
        // The knob delta passed with each key is always 0.
        for (int32_t k : keys) input(k, 0);
    }
    // Bounds are inclusive; returns at the first pixel whose index is non-zero.
    static bool Lit(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (GUI_GetPixelIndex(x, y) != 0) return true;
        return false;
    }
    // The same count is set for all eight codes of the input, so the reading does not depend on
    // which code the scan has selected.
    void SetEngineAdc(int input, uint16_t counts) {
        for (int code = 0; code < 8; ++code) board().engineAdc().SetInput(input, code, counts);
    }
};

// ---- readouts ------------------------------------------------------------------------------

TEST_F(CalTest, ReadoutLinePerInstrumentFamily) {
    struct Case { int32_t inst, value; const char* line; };
    const Case cases[] = {
        {kInstOilTemp, 644, "     18.0 degC /  64.4 degF"},     // both parts from the rounded tenths, not 17.0
        {kInstOilTemp, 311, "     -0.5 degC /  31.1 degF"},     // the sign of a value between -1 and 0
        {kInstCoolTemp, -405, "    -40.3 degC / -40.5 degF"},
        {kInstOat, 0, "    -17.8 degC /   0.0 degF"},
        {kInstMainVolts, 138, "     13.8 Volts"},
        {kInstAmpsShunt, -5, "     -0.5 AMPS"},                  // discharging through the shunt
        {kInstAmpsHall, 123, "     12.3 AMPS"},
        {16, 854, "     85.4 PSI"},
        {kInstManifold, 299, "     1013 MBAR /  29.9 INHG"},
        {kInstFuelFlow, 100, "      37.9 LPH /  10.0 GPH"},
        {kInstTank1, 123, "    46.6 LITERS / 12.3 GALLONS"},
        {kInstRpm, 24000, "    2400 RPM"},
        {kInstElevTrim, 455, "    Pos:  45 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Values are in tenths of the first unit shown. Oil 644 is 64.4 degF, and (64.4 - 32) /
        // 1.8 = 18.0 degC. Manifold 299 is 29.9 inHg, about 1012.5 mbar, shown as 1013. 10.0 GPH
        // is 37.85 LPH, shown as 37.9. RPM is kept at ten times its value. Trim 455 shows 45 %.
        G_InstReading[c.inst].nValue = c.value;
        char text[64];
        EXPECT_TRUE(FormatCalReadout(c.inst, text, sizeof text));
        EXPECT_STREQ(text, c.line);
    }
    // 1000 ft is 304.8 m, shown as 305. 1000 tenths of a knot is 100 KTS, about 115 MPH, or 185
    // KPH when units is 2.
    G_AirData.nBaroAlt = 1000;
    G_AirData.nIas = 1000;
    char text[64];
    FormatCalReadout(kInstAltitude, text, sizeof text);
    EXPECT_STREQ(text, "        PALT: 305 M / 1000 FT");
    FormatCalReadout(kInstAirspeed, text, sizeof text);
    EXPECT_STREQ(text, "   IAS: 115 MPH / 100 KTS");
    G_InstCfg[kInstAirspeed].nUnits = 2;
    FormatCalReadout(kInstAirspeed, text, sizeof text);
    EXPECT_STREQ(text, "   IAS: 185 KPH / 100 KTS");
    // Rows with no readout line, and indices outside the table, return false and leave the text
    // empty.
    for (int32_t inst : {2, 8, 27, 33, 40, 46, 48, -1}) {
        SCOPED_TRACE(inst);
        EXPECT_FALSE(FormatCalReadout(inst, text, sizeof text));
        EXPECT_STREQ(text, "");
    }
}

TEST_F(CalTest, AnalogReadModeSettlesOnceAndTheCycleGoesOnAfterIt) {
    // 1000 counts on input 0 feed the Hall amps reading. Read mode is set on, with the scan left
    // on step 44.
    SetEngineAdc(0, 1000);
    G_AnalogReadMode = 1;
    G_EngScanStep = 44;
    uint64_t first = 0, second = 0;
    RunApp([&] {
        uint64_t t0 = board().Now();
        ReadInstrumentRaw(kInstAmpsHall);
        first = board().Now() - t0;
        t0 = board().Now();
        ReadInstrumentRaw(kInstAmpsHall);
        second = board().Now() - t0;
    });
    EXPECT_GE(first, 92160u) << "25 ms for the new group to settle";
    EXPECT_LT(second, 92160u / 4) << "the same group is not applied again";
    // The 92160-tick limit is the same 25 ms settle time checked by the first measurement.
    EXPECT_EQ(G_EngScanStep, 15u) << "the group applied is kept in the scan word";
    // Out-of-range instruments read 0.
    for (int32_t inst : {-1, 48}) EXPECT_EQ(ReadInstrumentRaw(inst), 0);

    // Left on a group the readings cycle has as a step, and on one it does not.
    for (uint32_t left : {15u, 16u}) {
        SCOPED_TRACE(left);
        G_EngScanStep = left;
        G_AnalogReadMode = 0;
        // The eight steps of the readings cycle, in their order.
        const uint32_t cycle[] = {44, 19, 20, 15, 47, 21, 22, 14};
        RunApp([] { for (int i = 0; i < 3; ++i) ReadInstrumentRaw(kInstAmpsHall); });
        EXPECT_NE(std::find(std::begin(cycle), std::end(cycle), G_EngScanStep), std::end(cycle));
        uint32_t seen = 0;
        RunApp([&] {
            for (int i = 0; i < 16; ++i) {
                ReadInstrumentRaw(kInstAmpsHall);
                // Bit k records that step cycle[k] was seen. 16 reads cover two full passes, so
                // 0xFF means every step came round again.
                for (int k = 0; k < 8; ++k) seen |= (G_EngScanStep == cycle[k]) << k;
            }
        });
        EXPECT_EQ(seen, 0xFFu) << "every step of the cycle runs again";
    }
}

// ---- the list ------------------------------------------------------------------------------

TEST_F(CalTest, ListWrapsAcrossItsPages) {
    // The list has 34 rows in two pages, 16 pixels apart: rows 1..25 run from y 60 to 444, and
    // rows 26..34 start again at 60, so row 34 is at 188. Cases are cumulative: each starts from
    // where the previous one left the cursor.
    RunApp([] { CalListOpen(); });
    struct Case { const char* what; std::initializer_list<int32_t> keys; int32_t row, y; };
    const Case cases[] = {
        {"previous from 1", {3}, 34, 188},
        {"next from 34", {2}, 1, 60},
        {"down page 1", {2, 2, 2}, 4, 108},
        {"next from 25", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 26, 60},
        {"previous from 26", {19}, 25, 444},
        {"held next", {18}, 26, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunApp([&] { Keys(CalListInput, c.keys); });
        EXPECT_EQ(CalListRow(), c.row);
        EXPECT_EQ(CalListMarkerY(), c.y);
        // Palette index 5 at x 12 marks the cursor row.
        EXPECT_EQ(GUI_GetPixelIndex(12, c.y), 5u) << "the green marker";
    }
    // Row 25's marker line, left before the held next, must be cleared.
    EXPECT_EQ(GUI_GetPixelIndex(12, 444), 0u) << "the old marker is erased";
}

// The map's one-second "LOADING..." of the calibration boot is not drawn
// again over the list: the list reads the same as without it.
TEST_F(CalTest, ListOpensWithoutTheBootsPopup) {
    std::vector<uint32_t> plain, after;
    // Copies an 81 by 37 pixel block around the point where the popup is centred.
    auto grab = [](std::vector<uint32_t>& out) {
        out.clear();
        for (int y = 230; y <= 266; ++y)
            for (int x = 280; x <= 360; ++x) out.push_back(GUI_GetPixelIndex(x, y));
    };
    RunApp([&] {
        CalListOpen();
        grab(plain);
        // A one-second popup is raised between two openings; the second opening must cancel it and
        // draw the same pixels as the first.
        ShowPopupMsg(0xFFFFFF, 320, 240, kTicksPerSecond, "LOADING...");
        CalListOpen();
        grab(after);
    });
    EXPECT_EQ(G_Popup.bActive, 0u);
    EXPECT_EQ(after, plain);
}

// The engine screens opened from the list keep the heading the list drew.
TEST_F(CalTest, EngineScreensKeepTheListsHeading) {
    struct Case { const char* what; void (*open)(); };
    const Case cases[] = {
        {"rpm", [] { RpmScreenOpen(); }},          {"fuel flow", [] { FuelFlowScreenOpen(); }},
        {"fuel computer", [] { FuelCompScreenOpen(); }}, {"EGT", [] { EgtChtScreenOpen(kInstEgt1); }},
        {"tank", [] { TankScreenOpen(kInstTank1); }},     {"flap", [] { FlapScreenOpen(); }},
        {"trim", [] { TrimScreenOpen(kInstElevTrim); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool kept = false;
        RunApp([&] {
            GUI_Clear();
            // The heading is drawn before each opening; each screen must leave that box lit on the
            // draw page it draws into.
            DrawTextF(31, 6, 3, 210, 25, "Configure Heading");
            c.open();
            kept = Lit(210, 25 + static_cast<int>(G_FlipCtl.nDrawPageY), 330, 37 + static_cast<int>(G_FlipCtl.nDrawPageY));
        });
        EXPECT_TRUE(kept);
    }
}

TEST_F(CalTest, RowsGreyByModulesAndEngineType) {
    struct Case { const char* what; void (*set)(); std::initializer_list<int32_t> grey; };
    const Case cases[] = {
        {"all installed", [] {}, {32}},
        {"air data from the other display", [] { G_NetStreamCfg[kStreamAir].NET = 2; }, {2, 3, 4, 32}},
        {"no AOA", [] { G_NetStreamCfg[kStreamAoa].INST = 0; }, {4, 32}},
        {"no own OAT sensor", [] { G_NetStreamCfg[kStreamAir].DSRC = 1; G_NetStreamCfg[kStreamEngine].DSRC = 3; }, {8, 32}},
        {"engine from the other display", [] { G_NetStreamCfg[kStreamEngine].NET = 2; },
         {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
        {"SUBARU_6CYL", [] { G_EngInfo.nEngineType = kEngSubaru6; }, {19, 20, 21, 32}},
        {"M14_9CYL", [] { G_EngInfo.nEngineType = kEngM14; }, {21, 32}},
    };
    // Each case starts with every stream installed and locally sourced and a standard
    // four-cylinder engine, then changes one thing. Row 32 is grey in every configuration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G_NetStreamCfg[kStreamAir] = {1, 0, 0, 0, 0, 0};
        G_NetStreamCfg[kStreamAoa] = {1, 0, 0, 0, 0, 0};
        G_NetStreamCfg[kStreamEngine] = {1, 0, 0, 0, 0, 0};
        G_EngInfo.nEngineType = kEngStd4;
        c.set();
        std::string grey, expected;
        // Grey rows are collected as a space-separated string so a mismatch shows the whole set.
        for (int32_t row = 1; row <= kCalRows; ++row) grey += CalRowGrey(row) ? std::to_string(row) + " " : "";
        for (int32_t row : c.grey) expected += std::to_string(row) + " ";
        EXPECT_EQ(grey, expected);
    }
    // Row 23 is renamed by engine type.
    G_EngInfo.nEngineType = kEngSubaru4;
    EXPECT_STREQ(CalRowText(23), "23. Gear Box Temp");
    G_EngInfo.nEngineType = kEngRotax912;
    EXPECT_STREQ(CalRowText(23), "23. Carb Temp");
}

TEST_F(CalTest, RowsThirtyTwoAndTitOnTheRadialOpenNothing) {
    struct Case { int32_t row, type; bool opens; };
    // Row 32 never opens, and row 21 does not open on the M14. Rows 0 and 35 lie outside 1..34.
    const Case cases[] = {{32, kEngStd4, false}, {21, kEngM14, false}, {21, kEngStd6, true}, {19, kEngM14, true},
                          {5, kEngStd4, true}, {33, kEngStd4, true}, {0, kEngStd4, false}, {35, kEngStd4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " type " << c.type);
        G_EngInfo.nEngineType = c.type;
        EXPECT_EQ(CalRowOpens(c.row), c.opens);
    }
    // SELECT on row 32 redraws the second page and keeps the marker.
    RunApp([] {
        CalListOpen();
        // Three previous presses from row 1 wrap to 34 and stop on 32, at y 60 + 6 * 16 = 156 on
        // the second page.
        Keys(CalListInput, {3, 3, 3});
        // The list area is cleared so that only a redraw by SELECT can relight it.
        GUI_ClearRect(0, 45, 210, 459);
        CalListInput(4, 0);
    });
    EXPECT_EQ(CalListRow(), 32);
    EXPECT_EQ(CalListMarkerY(), 156);
    EXPECT_TRUE(Lit(10, 45, 200, 60)) << "the list is drawn again";
    EXPECT_EQ(G_CurPage, kPageCalibration);
}

// The loop itself, through the button lines: one key 1 stays, the second
// leaves with a warm restart; minutes of board time keep the watchdog fed.
TEST_F(CalTest, ModeLeavesOnTheSecondKeyOneWithAWarmRestart) {
    // Input 6 is the main supply and input 3 the backup, as in the backlight cases.
    board().airAdc().SetInput(6, 12000);   // on the main supply: the battery check stays quiet
    board().airAdc().SetInput(3, 900);
    // Key 2 at 0.5 s moves to row 2, key 1 at 1 s is swallowed, key 2 at 1.5 s moves to row 3, and
    // key 1 held until three minutes leaves.
    Press(2, 500, 100);
    Press(1, 1000, 100);
    Press(2, 1500, 100);
    Press(1, 180000, 100);
    uint32_t rowAfterFirstKey1 = 0;
    // The run is capped at 200 s of board time; the expected stop reason of None means the mode
    // returned before that cap.
    board().SetRunEnd(At(200000));
    // The pilot's dimming as a unit keeps it: the battery check restores it
    // on line power between the list's own backlight settings.
    const auto stop = RunApp([&] {
        NvSetU32(kNvDimPercent, 100);
        CalibrationMode();
        rowAfterFirstKey1 = CalListRow();
    });
    board().SetRunEnd(0);
    EXPECT_EQ(stop, platform::StopReason::None) << "returned, with no watchdog reset in three minutes";
    EXPECT_EQ(rowAfterFirstKey1, 3u) << "the first key 1 was swallowed";
    EXPECT_GE(board().Now(), At(180000));
    EXPECT_EQ(std::string(mon_getenv("REBOOT")), "1");
    EXPECT_EQ(G_RebootCount, 1u);
    EXPECT_EQ(G_CalRestart, 0u);
    const std::string log = SysLog();
    EXPECT_NE(log.find("\nENTERING CALIBRATION\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LEAVING CALIBRATION\nWARMBOOT:1\n"), std::string::npos) << log;
    uint32_t duty = 0;
    RunApp([&] { duty = HwRead32(PWM_PWDUTY0); });
    // 369 is the duty the backlight case also expects on the backup supply.
    EXPECT_EQ(duty, 369u) << "100 % with the main supply";
}

TEST_F(CalTest, BacklightFollowsTheSupplies) {
    struct Case { uint16_t main, backup; uint32_t duty; };
    // With both supplies at 900, the duty is 129. With the backup at 12000 and the main at 1400,
    // it is 369.
    const Case cases[] = {{900, 900, 129}, {1400, 12000, 369}};   // 50 %, then 100 % on the backup supply
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duty);
        board().airAdc().SetInput(6, c.main);
        board().airAdc().SetInput(3, c.backup);
        Restart();
        // Two key-1 presses make the mode return well inside the 5 s cap.
        Press(1, 300, 100);
        Press(1, 600, 100);
        board().SetRunEnd(At(5000));
        EXPECT_EQ(RunApp([] { CalibrationMode(); }), platform::StopReason::None);
        board().SetRunEnd(0);
        uint32_t duty = 0;
        RunApp([&] { duty = HwRead32(PWM_PWDUTY0); });
        EXPECT_EQ(duty, c.duty);
    }
}

// ---- gauge screen --------------------------------------------------------------------------

TEST_F(CalTest, GaugeScreenIsReadOnlyWithTheOtherDisplaysEngineData) {
    // NET 2 takes engine data from the other display, which makes instrument 16 view-only while
    // the main volts stay editable.
    G_NetStreamCfg[kStreamEngine].NET = 2;
    G_InstCfg[16].nMax = 1000;
    RunApp([] {
        GaugeCalOpen(16);
        EXPECT_EQ(G_CurPage, kPageSettingsView);
        EXPECT_EQ(GaugeCalInput(2, 0), 0);
        EXPECT_EQ(G_SettingsScreen.nRow, 0) << "no cursor";
        EXPECT_EQ(GaugeCalInput(5, 3), 0) << "SAVE and the knob are ignored";
        EXPECT_EQ(G_InstCfg[16].nMax, 1000);
        EXPECT_EQ(GaugeCalInput(1, 0), 1);
        GaugeCalOpen(kInstMainVolts);
        EXPECT_EQ(G_CurPage, kPageSettingsEdit) << "the unit's own voltages stay editable";
        EXPECT_EQ(G_SettingsScreen.nRow, 1);
    });
}

TEST_F(CalTest, GaugeKnobEditsLimitsInTheDisplayUnit) {
    // nMax is kept in one unit and the knob steps in the display unit. A Celsius tenth adds 2
    // stored Fahrenheit tenths: 250.2 F is 121.2 C. A millibar detent adds one tenth of an inch:
    // 30.1 inHg is about 1019 mbar. A turn of 19 adds 6 tenths: 30.6 inHg is 1036.
    struct Case { const char* what; int32_t inst, units, max, delta, after; const char* shown; };
    const Case cases[] = {
        {"psi tenths", 16, 0, 1000, 1, 1001, "100.1"},
        {"Celsius tenth is 1.8 F tenths", kInstOilTemp, 1, 2500, 1, 2502, "121.2"},
        {"Fahrenheit", kInstOilTemp, 0, 2500, -2, 2498, "249.8"},
        {"a detent in millibars moves one tenth of an inch", kInstManifold, 1, 300, 1, 301, "1019"},
        {"and down", kInstManifold, 1, 300, -1, 299, "1013"},
        {"a faster turn by its own size", kInstManifold, 1, 300, 19, 306, "1036"},
        {"inHg tenths", kInstManifold, 0, 300, 1, 301, "30.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G_InstCfg[c.inst].nUnits = c.units;
        G_InstCfg[c.inst].nMax = c.max;
        RunApp([&] {
            GaugeCalOpen(c.inst);
            GaugeCalInput(0, c.delta);
        });
        EXPECT_EQ(G_InstCfg[c.inst].nMax, c.after);
        EXPECT_STREQ(GaugeCalValue(1), c.shown);
    }
}

TEST_F(CalTest, GaugePointCountWrapsAndAStoredLargerCountShows) {
    // The admin setting is set, and row 11 (the point count) is reached with ten next presses.
    NvSetU32(kNvAdminUser, 1);
    struct Case { int32_t before, delta, after; };
    // 2..19: eighteen counts.
    const Case cases[] = {{2, -1, 19}, {19, 1, 2}, {5, 18, 5}, {5, 19, 6}, {24, 0, 24}, {24, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        RunApp([&] {
            GaugeCalOpen(16);
            // Set after the opening's sampling, which makes a curve of two points of less.
            G_InstCal[16].nNumPts = c.before;
            Keys(GaugeCalInput, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
            EXPECT_EQ(G_SettingsScreen.nRow, 11);
            if (c.delta != 0) GaugeCalInput(0, c.delta);
        });
        EXPECT_EQ(G_InstCal[16].nNumPts, c.after);
        EXPECT_EQ(std::string(GaugeCalValue(11)), std::to_string(c.after));
    }
}

// Through the screen's own loop, whose readings rebuild the curve every
// pass: two detents down from 2 give 19, then 18, which SAVE writes.
TEST_F(CalTest, GaugePointCountStepsDownThroughTheLoopAndIsSaved) {
    NvSetU32(kNvAdminUser, 1);
    G_InstCal[16].nNumPts = 2;
    Restart();
    // Ten next presses, 200 ms apart, move the cursor to row 11.
    for (int i = 0; i < 10; ++i) Press(2, 300 + 200 * i, 50);   // to row 11
    Turn(-3, 3000, 500);   // the first detent after the rest is dropped
    Press(5, 5500, 50);   // SAVE
    // The screen runs its own loop until SAVE returns it, well inside the 9 s cap.
    board().SetRunEnd(At(9000));
    EXPECT_EQ(RunApp([] { GaugeCalScreen(16); }), platform::StopReason::None);
    board().SetRunEnd(0);
    EXPECT_EQ(G_InstCal[16].nNumPts, 18);
    EXPECT_NE(Contents("ENGINE.KVC").find("OIL_PSI.NUM_CAL_PTS, 18"), std::string::npos) << Contents("ENGINE.KVC");
}

// Airspeed points are kept in tenths of a knot and shown and set in the
// pilot's unit: 100.0 kt is 115.1 MPH (x 1.15078) and 185.2 KPH (x 1.852).
TEST_F(CalTest, AirspeedPointsInThePilotsUnit) {
    // Each case gives the display unit and the first point's stored tenths of a knot. It expects
    // the unit header, the shown value, and the value after a knob turn, both stored and shown.
    struct Case {
        int32_t units, point;
        const char* header;
        const char* shown;
        int32_t delta, stored;
        const char* after;
    };
    const Case cases[] = {
        {0, 1000, "KTS", "100.0", 5, 1005, "100.5"},
        {1, 1000, "MPH", "115.1", 10, 1009, "116.1"},   // 116.1 MPH = 100.89 kt
        {2, 1000, "KPH", "185.2", -19, 990, "183.3"},   // 183.3 KPH = 98.97 kt
        // 0.4 MPH rounds back to 0.3 kt: one step still moves the point, to 0.4 kt.
        {1, 3, "MPH", "0.3", 1, 4, "0.5"},
        {1, 4, "MPH", "0.5", -1, 3, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.shown);
        G_InstCfg[kInstAirspeed].nUnits = c.units;
        RunApp([&] {
            GaugeCalOpen(kInstAirspeed);
            G_InstCal[kInstAirspeed].nNumPts = 2;
            G_InstCal[kInstAirspeed].point[0] = {c.point, 500};
            G_InstCal[kInstAirspeed].point[1] = {2000, 1500};
            // Eleven next presses reach row 12, the first point's value.
            Keys(GaugeCalInput, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});   // the first point's value
            ASSERT_EQ(G_SettingsScreen.nRow, 12);
            EXPECT_STREQ(GaugeCalValue(12), c.shown);
            EXPECT_STREQ(GaugeCalValue(9), c.header) << "the unit row";
            GaugeCalInput(0, c.delta);
        });
        EXPECT_EQ(G_InstCal[kInstAirspeed].point[0].nDisplay, c.stored);
        EXPECT_STREQ(GaugeCalValue(12), c.after);
    }
}

// Nineteen points use rows 12..30, one row per point. Forty next presses stop on the last point;
// forty previous presses stop on row 1.
TEST_F(CalTest, GaugePointTableNeverReachesTheStatusBar) {
    NvSetU32(kNvAdminUser, 1);
    G_InstCal[16].nNumPts = 19;
    for (int i = 0; i < 19; ++i) G_InstCal[16].point[i] = {i * 50, 100 + i * 200};
    RunApp([] {
        GaugeCalOpen(16);
        for (int i = 0; i < 40; ++i) GaugeCalInput(2, 0);
    });
    EXPECT_EQ(G_SettingsScreen.nRow, 30) << "the last point";
    // The scrolled table keeps the cursor's row between y 229 and 446, above the status bar line
    // at 459.
    EXPECT_LE(GaugeCalRowY(30), 446);
    EXPECT_GE(GaugeCalRowY(30), 229);
    EXPECT_TRUE(Lit(403, GaugeCalRowY(30), 470, GaugeCalRowY(30) + 11)) << "the cursor's row is shown";
    EXPECT_FALSE(Lit(200, 459, 560, 459)) << "nothing on the status bar's line";
    RunApp([] { for (int i = 0; i < 40; ++i) GaugeCalInput(3, 0); });
    EXPECT_EQ(G_SettingsScreen.nRow, 1);
    EXPECT_EQ(GaugeCalRowY(12), 229) << "scrolled back to the first point";
}

TEST_F(CalTest, GaugeSelectStoresTheLiveHallValueAndTheReadingFollows) {
    SetEngineAdc(0, 1000);
    G_AnalogReadMode = 1;
    G_InstCal[kInstAmpsHall].nNumPts = 2;
    G_InstCal[kInstAmpsHall].point[0] = {0, 2000};
    G_InstCal[kInstAmpsHall].point[1] = {500, 4000};
    RunApp([] {
        GaugeCalOpen(kInstAmpsHall);
        for (int i = 0; i < 300; ++i) GaugeCalPoll();
    });
    // The live value is the temperature-corrected A/D value inverted in 12 bits. 1000 counts give
    // about 4095 - 1000 = 3095.
    const int32_t live = 4095 - (G_InstAd[kInstAmpsHall].nAdValue - G_InstAd[kInstAmpsHall].nTempCorr);
    EXPECT_NEAR(live, 3095, 2);
    EXPECT_EQ(G_SettingsScreen.nLiveAd, live);
    RunApp([] {
        Keys(GaugeCalInput, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});   // the first point
        EXPECT_EQ(G_SettingsScreen.nRow, 12);
        // Key 22 moves to the A/D column and key 4 stores the live value in the point, which maps
        // the current input to the point's display value of 0.
        Keys(GaugeCalInput, {22, 4});                             // the AD column, SELECT
    });
    EXPECT_EQ(G_InstCal[kInstAmpsHall].point[0].nAd, live);
    int32_t value = -1;
    EXPECT_TRUE(ConvertInstAd(kInstAmpsHall, live, false, &value));
    EXPECT_EQ(value, 0) << "the live input now reads the first point's value";
    // The second point's A/D value moves with the first one's knob edits.
    RunApp([] { GaugeCalInput(0, 7); });
    // A knob turn of 7 moves this point's A/D value and the next point's by the same amount: 4000
    // becomes 4007.
    EXPECT_EQ(G_InstCal[kInstAmpsHall].point[0].nAd, live + 7);
    EXPECT_EQ(G_InstCal[kInstAmpsHall].point[1].nAd, 4007);
}

TEST_F(CalTest, GaugeSaveWritesTheEngineFilesAndReturnWritesNothing) {
    G_InstCfg[16].nMax = 1000;
    // The engine files are written first, giving a baseline to compare against.
    RunApp([] { SaveEngineSettings(); SaveEngineCal(); });
    const std::string kvd = Contents("ENGINE.KVD"), kvc = Contents("ENGINE.KVC");
    ASSERT_NE(kvd, "<missing>");
    RunApp([] {
        GaugeCalOpen(16);
        GaugeCalInput(0, 3);
        // RETURN keeps the edit in memory (1003) but writes nothing.
        EXPECT_EQ(GaugeCalInput(1, 0), 1);
    });
    EXPECT_EQ(G_InstCfg[16].nMax, 1003) << "kept in memory";
    EXPECT_EQ(Contents("ENGINE.KVD"), kvd) << "RETURN writes nothing";
    EXPECT_EQ(Contents("ENGINE.KVC"), kvc);
    RunApp([] {
        GaugeCalOpen(16);
        GaugeCalInput(0, 2);
        // SAVE writes the files, and the value read back is 1005: the earlier 1003 plus 2.
        EXPECT_EQ(GaugeCalInput(5, 0), 1);
    });
    EXPECT_NE(Contents("ENGINE.KVD").find("OIL_PSI.MAX, 1005\n"), std::string::npos) << Contents("ENGINE.KVD");
    EXPECT_NE(Contents("ENGINE.KVC"), "<missing>");
    EXPECT_EQ(G_InstCfg[16].nMax, 1005) << "read back";
}

// ---- engine type ---------------------------------------------------------------------------

TEST_F(CalTest, EngineTypeWrapsToTheFarEndAndSetsTheProbes) {
    // The mask packs the enables from EGT 1 upwards. 0x0F0F is EGT 1..4 and CHT 1..4 with no TIT,
    // 0x3FFF is all fourteen, and the Subaru types enable none. Past either end of the list, the
    // type goes to the other end.
    struct Case { int32_t from, delta, to; uint32_t probes; };   // bits: EGT 1..6, TIT 1..2, CHT 1..6
    const Case cases[] = {
        {kEngStd4, -1, kEngM14, 0x3FFF},   {kEngM14, 1, kEngStd4, 0x0F0F},   {kEngRotax912, 19, kEngStd4, 0x0F0F},
        {kEngStd4, 1, kEngStd6, 0x3F3F},   {kEngStd6, 1, kEngRotax912, 0x0303}, {kEngRotax912, 1, kEngRotax914, 0x0303},
        {kEngRotax914, 1, kEngJabiru4, 0x0F0F}, {kEngJabiru4, 1, kEngJabiru6, 0x3F3F},
        {kEngJabiru6, 1, kEngSubaru4, 0},  {kEngSubaru4, 1, kEngSubaru6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " + " << c.delta);
        G_EngInfo.nEngineType = c.from;
        RunApp([&] {
            EngineTypeOpen();
            EngineTypeInput(0, c.delta);
        });
        EXPECT_EQ(G_EngInfo.nEngineType, c.to);
        uint32_t probes = 0;
        // Bit (inst - kInstEgt1) holds that probe's enable flag.
        for (int32_t inst = kInstEgt1; inst <= kInstCht6; ++inst) probes |= static_cast<uint32_t>(G_InstCfg[inst].nEnable) << (inst - kInstEgt1);
        EXPECT_EQ(probes, c.probes);
    }
}

TEST_F(CalTest, EngineTypeSavesAndTheListFollows) {
    G_EngInfo.nEngineType = kEngStd4;
    RunApp([] {
        EngineTypeOpen();
        // Seven steps from the standard four-cylinder reach SUBARU_6CYL.
        EngineTypeInput(0, 7);
        EXPECT_EQ(G_EngInfo.nEngineType, kEngSubaru6);
        // Key 21 saves and returns 1. Reloading then yields the saved type, and the list greys
        // rows 19..21 and renames row 23.
        EXPECT_EQ(EngineTypeInput(21, 0), 1);
    });
    EXPECT_NE(Contents("ENGINE.KVD").find("ENGINE_TYPE, SUBARU_6CYL\n"), std::string::npos);
    G_EngInfo.nEngineType = kEngStd4;
    RunApp([] { LoadEngineSettings(); });
    EXPECT_EQ(G_EngInfo.nEngineType, kEngSubaru6) << "read back from the file";
    EXPECT_TRUE(CalRowGrey(19) && CalRowGrey(20) && CalRowGrey(21));
    EXPECT_STREQ(CalRowText(23), "23. Gear Box Temp");

    // With engine data from the other display the screen opens view-only, so SAVE changes nothing.
    G_NetStreamCfg[kStreamEngine].NET = 2;
    RunApp([] {
        EngineTypeOpen();
        EXPECT_EQ(G_CurPage, kPageSettingsView);
        EngineTypeInput(5, 0);
        EXPECT_EQ(G_EngInfo.nEngineType, kEngSubaru6) << "read-only: SAVE and the knob do nothing";
    });
}

// ---- discrete inputs -----------------------------------------------------------------------

TEST_F(CalTest, InputUsageSetsTheDefaultLabel) {
    struct Case { int32_t input, usage; const char* label; };
    const Case cases[] = {
        {0, 1, "INPUT-1   "}, {1, 1, "INPUT-2   "}, {2, 1, "INPUT-3   "},
        {0, 2, "TANK3 XFR "}, {1, 2, "TANK4 XFR "}, {2, 2, "FUEL XFR  "},
        {0, 3, "CANOPY    "}, {1, 4, "FLAPS     "}, {2, 5, "GEAR      "},
        {0, 6, "          "}, {1, 7, "          "}, {2, 0, "          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The mode starts one usage below the target, modulo 8, so one detent lands on it; usage 0
        // comes from a wrap from 7.
        G_DiscreteIn.input[c.input].nMode = static_cast<uint32_t>((c.usage + 7) % 8);
        RunApp([&] {
            InputsConfigOpen();
            // Each input takes five rows; c.input * 5 + 1 next presses land on that input's usage
            // row.
            for (int32_t i = 0; i < c.input * 5 + 1; ++i) InputsConfigInput(2, 0);   // the usage row
            InputsConfigInput(0, 1);
        });
        EXPECT_EQ(static_cast<int32_t>(G_DiscreteIn.input[c.input].nMode), c.usage);
        EXPECT_STREQ(G_DiscreteIn.input[c.input].szLabel, c.label);
    }
}

TEST_F(CalTest, LabelEditStaysWithItsInputAcrossACursorMove) {
    SetDiscreteLabel(0, "ABC");
    SetDiscreteLabel(1, "XYZ");
    RunApp([] {
        InputsConfigOpen();
        // The label cursor position survives the move to the next input. Key 6 advances it one
        // place, and padding blanks are trimmed when the screen is left.
        Keys(InputsConfigInput, {22, 6});   // edit position 2 of input 1's label
        InputsConfigInput(0, 1);       // 'C' -> 'D'
        Keys(InputsConfigInput, {2, 2, 2, 2, 2});   // to input 2's label
        InputsConfigInput(0, -1);      // 'Z' -> 'Y' at the same position
        InputsConfigInput(6, 0);
        InputsConfigInput(0, 2);       // position 3: ' ' -> 'B'
        EXPECT_EQ(InputsConfigInput(1, 0), 1);
    });
    EXPECT_STREQ(G_DiscreteIn.input[0].szLabel, "ABD");
    EXPECT_STREQ(G_DiscreteIn.input[1].szLabel, "XYYB") << "trimmed on leaving";
    // '+' and ' ' are the two ends of the character set and wrap into each other; a character
    // outside the set steps to ' '.
    EXPECT_EQ(NextLabelChar('+', 1), ' ');
    EXPECT_EQ(NextLabelChar(' ', -1), '+');
    EXPECT_EQ(NextLabelChar('*', 1), ' ') << "outside the set";
}

TEST_F(CalTest, InputTimeoutStopsAtZeroAndShowsMinutes) {
    G_DiscreteIn.input[0].nLimit = 3;
    RunApp([] {
        InputsConfigOpen();
        // Three next presses reach input 1's timeout. A turn of -9 from 3 stops at 0, and 125
        // shows as "2:05", which is 125 / 60 and 125 % 60.
        Keys(InputsConfigInput, {2, 2, 2});
        InputsConfigInput(0, -9);
        EXPECT_STREQ(InputsConfigValue(4), "0:00");
        InputsConfigInput(0, 125);
        EXPECT_STREQ(InputsConfigValue(4), "2:05");
    });
    EXPECT_EQ(G_DiscreteIn.input[0].nLimit, 125u);
}

TEST_F(CalTest, InputBoxesShowThePinsWithTheirLogic) {
    // Pins 74..76 carry inputs 1..3, and bit i of the live state is input i+1. A low pin is active
    // unless the input is inverted.
    board().gpio().SetInput(74, true);
    board().gpio().SetInput(75, false);   // input 2 active (low)
    board().gpio().SetInput(76, true);
    RunApp([] { InputsConfigOpen(); });
    uint32_t bits = 0;
    RunApp([&] { bits = InputsLiveState(); });
    EXPECT_EQ(bits, 2u);
    G_DiscreteIn.input[1].nInvert = 1;
    G_DiscreteIn.input[2].nInvert = 1;
    RunApp([&] { bits = InputsLiveState(); });
    // Boxes are 60 pixels apart from x 260. Box 3 is green because inverted input 3 sees a high
    // pin; box 2 is dark because inverted input 2 sees a low one.
    EXPECT_EQ(bits, 4u) << "normally closed: active while the pin is high";
    EXPECT_EQ(GUI_GetPixelIndex(260 + 120 + 15, 280), 5u) << "box 3 green";
    EXPECT_EQ(GUI_GetPixelIndex(260 + 60 + 15, 280), 0u);
}

TEST_F(CalTest, InputSaveWritesSystemKvdAndNvramReturnWritesNothing) {
    RunApp([] { WriteSystemKvd(); });
    const std::string before = Contents("SYSTEM.KVD");
    // Copies flash blocks 62 and 63 (0x20000 bytes each), which the final check expects SAVE to
    // rewrite.
    const std::vector<uint8_t> nvBefore(board().flash().Data() + 62 * 0x20000, board().flash().Data() + 64 * 0x20000);
    RunApp([] {
        InputsConfigOpen();
        Keys(InputsConfigInput, {2});
        // Two detents move input 1 to usage 2, which also sets its default label.
        InputsConfigInput(0, 2);   // input 1: TANK TRANSFER
        EXPECT_EQ(InputsConfigInput(1, 0), 1);
    });
    EXPECT_EQ(G_DiscreteIn.input[0].nMode, 2u) << "live at once";
    EXPECT_EQ(Contents("SYSTEM.KVD"), before);
    EXPECT_TRUE(std::equal(nvBefore.begin(), nvBefore.end(), board().flash().Data() + 62 * 0x20000));
    RunApp([] {
        InputsConfigOpen();
        // SAVE writes SYSTEM.KVD with input 1's usage and trimmed label, and changes the copied
        // flash blocks.
        EXPECT_EQ(InputsConfigInput(5, 0), 1);
    });
    const std::string kvd = Contents("SYSTEM.KVD");
    EXPECT_NE(kvd.find("INPUT_USAGE_1, 2\n"), std::string::npos) << kvd;
    EXPECT_NE(kvd.find("INPUT_LABEL_1, TANK3 XFR\n"), std::string::npos) << kvd;
    EXPECT_FALSE(std::equal(nvBefore.begin(), nvBefore.end(), board().flash().Data() + 62 * 0x20000))
        << "the NVRAM image is written";
}

}  // namespace
