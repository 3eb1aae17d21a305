// The settings screens of fuel flow, fuel computer, tanks and flap: rows,
// cursor, knob edits and their bounds, save and reload, leaving.
#include <cmath>

#include "core/boot.h"
#include "engine/calscreens.h"
#include "engine/enginecfg.h"
#include "engine/layout.h"
#include "engine/pulse.h"
#include "engine/tanks.h"
#include "engine_fixture.h"
#include "ui/ui_fixture.h"
#include "ui/buttons.h"
#include "ui/knob.h"
#include "ui/pages.h"

namespace {

// Fixture for the settings screens: it resets the fuel-flow record to known values and sets the
// engine stream to INST 1, NET 0, which opens the screens for editing; the view-only test shows
// NET 2 opening them for viewing only.
class ScreenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GUI_Init();
        G_NetStreamCfg[kStreamEngine].INST = 1;
        G_NetStreamCfg[kStreamEngine].NET = 0;
        InstCfg& ff = G_InstCfg[kInstFuelFlow];
        // Clearing the whole record first keeps values from the base setup out of the tests. The
        // values then set are the ones the tests read back: nMax 300 is the unchanged value in the
        // view-only test, and nShiftAdj 680 shows as "68.0" on row 11.
        ff = {};
        ff.nMax = 300;
        ff.nShiftAdj = 680;
        ff.nScaleFctr = 1000;
        ff.nEnable = 1;
    }
    // Keys as the tick delivers them, one pass each.
    template <typename F>
    static void Keys(F input, std::initializer_list<int32_t> keys) {
        // Each key goes in with a knob delta of 0. A return of 0 means the screen stays open; the
        // leave key returns 1.
        for (int32_t k : keys) EXPECT_EQ(input(k, 0), 0) << "key " << k;
    }
};

// ---- fuel flow -----------------------------------------------------------------------------

TEST_F(ScreenTest, FuelFlowRowsDependOnTheSensorType) {
    FuelFlowScreenOpen();
    EXPECT_EQ(G_CurPage, kPageSettingsEdit);
    EXPECT_EQ(G_SettingsScreen.nRow, 1);
    // The flow sensor (type 0) has 11 rows, so row 12 renders empty.
    EXPECT_EQ(FuelFlowScreenRows(), 11);
    EXPECT_STREQ(FuelFlowScreenValue(11), "68.0");
    EXPECT_STREQ(FuelFlowScreenValue(12), "");

    // Down to the sensor type row and turn: injector timing adds row 12.
    Keys(FuelFlowScreenInput, {2, 2, 2, 2, 2, 2, 2, 2, 2});
    // Nine presses of key 2 move the cursor from row 1 to row 10, one row per press.
    EXPECT_EQ(G_SettingsScreen.nRow, 10);
    // A turn on the sensor-type row switches to injector timing, which brings in row 12 for the
    // delay.
    FuelFlowScreenInput(0, 1);
    EXPECT_STREQ(FuelFlowScreenValue(10), "INJECTOR TIME");
    EXPECT_EQ(FuelFlowScreenRows(), 12);
    Keys(FuelFlowScreenInput, {18, 18, 18});
    // Key 18 also moves down, and it stops at row 12 rather than running past the rows shown.
    EXPECT_EQ(G_SettingsScreen.nRow, 12) << "the cursor stops at the last row shown";
    EXPECT_STREQ(FuelFlowScreenValue(12), "100");

    // Back to the flow sensor: the cursor follows the row that went away.
    Keys(FuelFlowScreenInput, {3, 3});
    // Two presses of key 3 bring the cursor back up to row 10, and a turn of -1 there returns to
    // the flow sensor.
    FuelFlowScreenInput(0, -1);
    EXPECT_EQ(FuelFlowScreenRows(), 11);
    Keys(FuelFlowScreenInput, {2, 2, 2});
    // From row 10, three presses of key 2 end on row 11, so the cursor cannot reach the row that
    // went away.
    EXPECT_EQ(G_SettingsScreen.nRow, 11);
    Keys(FuelFlowScreenInput, {19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19});
    // Twelve presses of key 19 move up and stop at row 1.
    EXPECT_EQ(G_SettingsScreen.nRow, 1);

    G_InstCfg[kInstFuelFlow].nGaugeType = 7;
    EXPECT_STREQ(FuelFlowScreenValue(10), "FLOW SENSOR");
    // Rendering the type row also writes the stored type back, so an out-of-range 7 becomes 0.
    EXPECT_EQ(G_InstCfg[kInstFuelFlow].nGaugeType, 0) << "an unknown type is stored as the flow sensor";
}

TEST_F(ScreenTest, FuelFlowKnobEdits) {
    // Each case gives a row and a gauge type, the field's value before the turn, the knob delta,
    // and the value expected after, with a pointer to the member that row edits.
    struct Case {
        const char* what;
        int32_t row, type, before, delta, after;
        int32_t InstCfg::*field;
    };
    // The expected values are not plain sums; they pin how each row scales, wraps or bounds a
    // turn. For example, k factor 5 turned by -19 stops at 1 and never reaches 0, and delay 1995
    // turned by +1 lands on the top value 2000.
    const Case cases[] = {
        {"max", 1, 0, 300, 5, 305, &InstCfg::nMax},
        {"red low", 5, 0, 20, -25, -5, &InstCfg::nRedLow},
        {"audio wraps down", 7, 0, 0, -1, 2, &InstCfg::nAudio},
        {"audio wraps up", 7, 0, 2, 3, 0, &InstCfg::nAudio},
        {"audio even delta", 7, 0, 1, 2, 1, &InstCfg::nAudio},
        {"enable", 8, 0, 1, 1, 0, &InstCfg::nEnable},
        {"enable negative", 8, 0, 0, -3, 1, &InstCfg::nEnable},
        {"units", 9, 0, 0, -4, 1, &InstCfg::nUnits},
        {"k factor", 11, 0, 680, -9, 671, &InstCfg::nShiftAdj},
        {"k factor never 0", 11, 0, 5, -19, 1, &InstCfg::nShiftAdj},
        {"k factor injector", 11, 1, 300, 19, 319, &InstCfg::nShiftAdj},
        {"k factor injector never 0", 11, 1, 3, -9, 1, &InstCfg::nShiftAdj},
        {"delay", 12, 1, 1000, 9, 1010, &InstCfg::nScaleFctr},
        {"delay down", 12, 1, 1000, -19, 990, &InstCfg::nScaleFctr},
        {"delay top", 12, 1, 1995, 1, 2000, &InstCfg::nScaleFctr},
        {"delay bottom", 12, 1, 15, -1, 11, &InstCfg::nScaleFctr},
    };
    // The last case leaves the delay at 11, which the check after the loop reads as nDelay = 11 ×
    // 3.6864 = 40.55, truncated to 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstCfg& cfg = G_InstCfg[kInstFuelFlow];
        cfg.nGaugeType = c.type;
        cfg.nUnits = 0;
        cfg.*c.field = c.before;
        FuelFlowScreenOpen();
        // The cursor is placed by writing nRow directly rather than with keys.
        G_SettingsScreen.nRow = c.row;
        EXPECT_EQ(FuelFlowScreenInput(0, c.delta), 0);
        EXPECT_EQ(cfg.*c.field, c.after);
    }
    // The injector delay takes effect before it is saved.
    EXPECT_EQ(G_FuelFlowPulse.nDelay, static_cast<uint32_t>(11 * 3.6864f));
}

// A turn of +7 from 300 gives 307. Key 5 then writes ENGINE.KVD and ENGINE.KVC and reloads them,
// and the screen stays open.
TEST_F(ScreenTest, FuelFlowSavesAndReloadsItsFiles) {
    FuelFlowScreenOpen();
    FuelFlowScreenInput(0, 7);   // MAX 307
    EXPECT_EQ(FuelFlowScreenInput(5, 0), 0) << "saving does not leave";
    EXPECT_NE(Contents("ENGINE.KVD").find("FUEL_FLOW.MAX, 307\n"), std::string::npos);
    EXPECT_NE(Contents("ENGINE.KVC"), "<missing>");
    EXPECT_EQ(G_InstCfg[kInstFuelFlow].nMax, 307) << "reloaded from the file";
    // Spoiling the value in memory and loading again shows that 307 comes from the file.
    G_InstCfg[kInstFuelFlow].nMax = 1;
    LoadEngineSettings();
    EXPECT_EQ(G_InstCfg[kInstFuelFlow].nMax, 307);
}

// With NET 2 the screen opens for viewing, with no row selected. Keys and turns change nothing and
// no file is written, and only key 17 leaves.
TEST_F(ScreenTest, ViewOnlyScreensTakeOnlyTheLeaveKey) {
    G_NetStreamCfg[kStreamEngine].NET = 2;
    FuelFlowScreenOpen();
    EXPECT_EQ(G_CurPage, kPageSettingsView);
    EXPECT_EQ(G_SettingsScreen.nRow, 0);
    Keys(FuelFlowScreenInput, {2, 5});
    EXPECT_EQ(FuelFlowScreenInput(0, 5), 0);
    EXPECT_EQ(G_InstCfg[kInstFuelFlow].nMax, 300);
    EXPECT_EQ(Contents("ENGINE.KVD"), "<missing>");
    EXPECT_EQ(FuelFlowScreenInput(17, 0), 1);

    // An all-zero stream record also makes the flap screen view-only, so a turn leaves point 0's
    // A/D value alone.
    G_NetStreamCfg[kStreamEngine] = {};
    FlapScreenOpen();
    EXPECT_EQ(G_CurPage, kPageSettingsView);
    EXPECT_EQ(FlapScreenInput(0, 3), 0);
    EXPECT_EQ(G_InstCal[kInstFlapAng].point[0].nAd, 0);
}

// ---- fuel computer -------------------------------------------------------------------------

TEST_F(ScreenTest, FuelComputerRowsAndUnits) {
    InstCfg& comp = G_InstCfg[kInstFuelComp];
    comp = {};
    comp.nYellowLow = 100;
    comp.nRedLow = 50;
    comp.nShiftAdj = 30;
    FuelCompScreenOpen();
    // The first row holds nYellowLow, which a turn of -10 takes from 100 to 90; the save writes it
    // under FUEL_COMP.GREEN_LOW.
    FuelCompScreenInput(0, -10);
    EXPECT_EQ(comp.nYellowLow, 90);
    Keys(FuelCompScreenInput, {2, 2});
    FuelCompScreenInput(0, 5);
    // Two presses of key 2 reach row 3, where +5 takes 30 to 35.
    EXPECT_EQ(comp.nShiftAdj, 35) << "cross-check limit";
    Keys(FuelCompScreenInput, {2, 2, 2, 2, 2});
    EXPECT_EQ(G_SettingsScreen.nRow, 6);
    FuelCompScreenInput(0, -1);
    // The units row on row 6 sets the units of both the fuel computer and fuel flow.
    EXPECT_EQ(G_InstCfg[kInstFuelFlow].nUnits, 1) << "the units row toggles the flow units";
    EXPECT_EQ(comp.nUnits, 1);
    EXPECT_STREQ(FuelCompScreenValue(6), " LITERS");
    Keys(FuelCompScreenInput, {3, 3});
    // Two presses of key 3 go up to row 4. A turn of +3 there sets audio to 1, shown as " ON".
    FuelCompScreenInput(0, 3);
    EXPECT_EQ(comp.nAudio, 1);
    EXPECT_STREQ(FuelCompScreenValue(4), " ON");

    // Key 21 saves and stays open, and key 1 then leaves.
    EXPECT_EQ(FuelCompScreenInput(21, 0), 0);
    const std::string kvd = Contents("ENGINE.KVD");
    EXPECT_NE(kvd.find("FUEL_COMP.GREEN_LOW, 90\n"), std::string::npos);
    EXPECT_NE(kvd.find("FUEL_COMP.CROSSCHECK_LIMIT, 35\n"), std::string::npos);
    EXPECT_EQ(FuelCompScreenInput(1, 0), 1);
}

// ---- tanks ---------------------------------------------------------------------------------

class TankScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A three-point table mapping A/D 400, 1200 and 2000 to 0, 100 and 200 for both the ground
        // and flight columns.
        Put("TANKS.KVC",
            "TANK_1.NUM_CAL_PTS, 3\n"
            "TANK_1.DISPLAY_VALUE_0, 0\nTANK_1.AD_VALUE_GND_0, 400\nTANK_1.AD_VALUE_FLT_0, 400\n"
            "TANK_1.DISPLAY_VALUE_1, 100\nTANK_1.AD_VALUE_GND_1, 1200\nTANK_1.AD_VALUE_FLT_1, 1200\n"
            "TANK_1.DISPLAY_VALUE_2, 200\nTANK_1.AD_VALUE_GND_2, 2000\nTANK_1.AD_VALUE_FLT_2, 2000\n");
        LoadTanksCal();
        G_InstCfg[kInstTank1].nMax = 200;
    }
    // TankLevelFromAd picks the segment for `ad` and sets the active slope and intercept, and the
    // level is rounded from them. After point 1's ground value becomes 1000, the segment 400..1000
    // maps to 0..110, so 1000 gives 110.
    int32_t Level(int32_t ad) {
        TankLevelFromAd(kInstTank1, ad);
        const GaugeLayout& g = G_GaugeLayout[kInstTank1];
        return static_cast<int32_t>(std::lround(static_cast<float>(ad) * g.fActiveSlope + g.fActiveIntercept));
    }
    static void ToRow(int32_t row) {
        // Presses key 2 once per row still short of `row`; since the cursor stops at the last row,
        // a target past it ends there.
        for (int32_t i = G_SettingsScreen.nRow; i < row; ++i) TankScreenInput(2, 0);
    }
};

TEST_F(TankScreenTest, RowsFollowThePointCountWithinTheRecord) {
    TankScreenOpen(kInstTank1);
    // There are seven fixed rows plus one per point, so 3 points give 10 rows.
    EXPECT_EQ(TankScreenRows(), 10);
    ToRow(20);
    EXPECT_EQ(G_SettingsScreen.nRow, 10) << "the cursor stops at the last point";
    Keys(TankScreenInput, {3, 3, 3});
    EXPECT_EQ(G_SettingsScreen.nRow, 7);
    struct TurnStep { int32_t delta, count; };
    // Row 7 holds the point count, bounded to 1..15. Traced: 3+5=8, then 8+19=27 becomes 15, then
    // 15-3=12, then 12-19=-7 becomes 1, then 1+1=2.
    for (const TurnStep s : {TurnStep{5, 8}, TurnStep{19, 15}, TurnStep{-3, 12}, TurnStep{-19, 1}, TurnStep{1, 2}}) {
        TankScreenInput(0, s.delta);
        EXPECT_EQ(G_TankTable[0].nCount, s.count) << s.delta;
        EXPECT_EQ(TankScreenRows(), 7 + s.count);
    }
    // A count beyond the record from elsewhere is bounded before it is used.
    G_TankTable[1].nCount = 40;
    // Opening the screen bounds tank 2's count of 40 to 15, giving 7 + 15 = 22 rows.
    TankScreenOpen(kInstTank1 + 1);
    EXPECT_EQ(G_TankTable[1].nCount, 15);
    EXPECT_EQ(TankScreenRows(), 22);
    ToRow(30);
    EXPECT_EQ(G_SettingsScreen.nRow, 22);
}

TEST_F(TankScreenTest, ColumnsAreEditedAndTheLiveValueCaptured) {
    TankScreenOpen(kInstTank1);
    // Rows 8 to 10 show points 0 to 2, and column 0 is the display value.
    ToRow(9);   // point 1
    EXPECT_STREQ(TankScreenValue(9), "100");
    TankScreenInput(0, 10);
    EXPECT_EQ(G_TankTable[0].point[1].nDisplay, 110);
    // Key 6 steps through the columns. From column 1, two more presses return to column 0, so
    // there are three columns.
    TankScreenInput(6, 0);
    EXPECT_EQ(G_SettingsScreen.nColumn, 1);
    EXPECT_STREQ(TankScreenValue(9), "1200");
    // 1200 - 19 gives 1181.
    TankScreenInput(0, -19);
    EXPECT_EQ(G_TankTable[0].point[1].nAdGround, 1181);
    G_SettingsScreen.nLiveAd = 1000;
    // Key 4 copies the live A/D reading into the selected column only.
    TankScreenInput(4, 0);
    EXPECT_EQ(G_TankTable[0].point[1].nAdGround, 1000);
    EXPECT_EQ(G_TankTable[0].point[1].nAdFlight, 1200) << "only the selected column";
    EXPECT_EQ(Level(1000), 110) << "the segments are rebuilt at once";
    Keys(TankScreenInput, {6, 6});
    EXPECT_EQ(G_SettingsScreen.nColumn, 0);
    TankScreenInput(4, 0);
    EXPECT_EQ(G_TankTable[0].point[1].nDisplay, 110) << "the display column takes no A/D value";

    // Key 5 writes both files and reloads them.
    EXPECT_EQ(TankScreenInput(5, 0), 0);
    // Key 5 writes the calibration to TANKS.KVC and the settings to ENGINE.KVD. The reload
    // afterwards restores 1000 over the spoiled 5.
    EXPECT_NE(Contents("TANKS.KVC").find("TANK_1.AD_VALUE_GND_1, 1000\n"), std::string::npos);
    EXPECT_NE(Contents("ENGINE.KVD").find("TANK_1.MAX, 200\n"), std::string::npos);
    G_TankTable[0].point[1].nAdGround = 5;
    LoadTanksCal();
    EXPECT_EQ(G_TankTable[0].point[1].nAdGround, 1000);
    EXPECT_EQ(TankScreenInput(1, 0), 1);
}

TEST_F(TankScreenTest, SettingsRows) {
    TankScreenOpen(kInstTank1);
    // A turn of -20 on row 1 takes nMax from 200 to 180.
    TankScreenInput(0, -20);
    EXPECT_EQ(G_InstCfg[kInstTank1].nMax, 180);
    ToRow(5);
    G_InstCfg[kInstTank1].nEnable = 0;
    // On the enable row, a turn of -1 from 0 gives 1.
    TankScreenInput(0, -1);
    EXPECT_EQ(G_InstCfg[kInstTank1].nEnable, 1);
    ToRow(6);
    TankScreenInput(0, 1);
    // A turn on the units row sets the same units for fuel flow, the fuel computer and both tanks
    // checked.
    for (int32_t i : {kInstFuelFlow, kInstFuelComp, kInstTank1, kInstTank4}) EXPECT_EQ(G_InstCfg[i].nUnits, 1) << i;
}

// ---- flap ----------------------------------------------------------------------------------

TEST_F(ScreenTest, FlapCalibration) {
    G_InstCfg[kInstFlapAng].nEnable = 7;
    // Point 0's A/D value is on row 0 and point 1's on row 1; the enable setting is on row 3, the
    // last row, where the cursor stops.
    G_InstCal[kInstFlapAng].nNumPts = 0;   // never calibrated: the captured points must still be written
    G_InstCal[kInstFlapAng].point[0].nAd = 300;
    G_InstCal[kInstFlapAng].point[1].nAd = 3000;
    FlapScreenOpen();
    EXPECT_STREQ(FlapScreenValue(3), " ALWAYS ON");
    // Opening the screen shows an out-of-range enable of 7 as " ALWAYS ON" and stores it back as
    // 2.
    EXPECT_EQ(G_InstCfg[kInstFlapAng].nEnable, 2);
    FlapScreenInput(0, 9);
    EXPECT_EQ(G_InstCal[kInstFlapAng].point[0].nAd, 309);
    FlapScreenInput(0, -400);
    // 309 - 400 is bounded at 0.
    EXPECT_EQ(G_InstCal[kInstFlapAng].point[0].nAd, 0) << "no negative A/D value";
    Keys(FlapScreenInput, {2});
    G_SettingsScreen.nLiveAd = 3210;
    FlapScreenInput(4, 0);
    EXPECT_EQ(G_InstCal[kInstFlapAng].point[1].nAd, 3210);
    Keys(FlapScreenInput, {2, 2, 2});
    EXPECT_EQ(G_SettingsScreen.nRow, 3);
    FlapScreenInput(4, 0);
    // One step per turn, whichever way.
    for (int32_t expected : {0, 1, 2, 0}) {
        FlapScreenInput(0, -1);
        EXPECT_EQ(G_InstCfg[kInstFlapAng].nEnable, expected);
    }
    EXPECT_STREQ(FlapScreenValue(3), " OFF");
    EXPECT_EQ(Contents("ENGINE.KVC"), "<missing>") << "nothing written before key 5";
    // Key 21 saves and leaves. point[1] is written under AD_VALUE_2, so the file numbers points
    // from 1.
    EXPECT_EQ(FlapScreenInput(20 + 1, 0), 1) << "saving leaves";
    const std::string kvc = Contents("ENGINE.KVC");
    EXPECT_NE(kvc.find("FLAP_ANG.AD_VALUE_2, 3210\n"), std::string::npos) << kvc.substr(0, 400);
    EXPECT_NE(Contents("ENGINE.KVD"), "<missing>");
    EXPECT_EQ(G_InstCal[kInstFlapAng].point[1].nAd, 3210) << "reloaded";
}

TEST_F(ScreenTest, FlapCalibratedOnItsScreenReadsTravelInPercent) {
    // A unit whose ENGINE.KVC never had flap display values.
    G_InstCal[kInstFlapAng] = {};
    FlapScreenOpen();
    G_SettingsScreen.nLiveAd = 500;
    // Key 4 captures the live A/D reading into the selected point. Key 5 then saves and leaves.
    FlapScreenInput(4, 0);               // flaps up captured
    Keys(FlapScreenInput, {2});
    G_SettingsScreen.nLiveAd = 3500;
    FlapScreenInput(4, 0);               // flaps down captured
    EXPECT_EQ(FlapScreenInput(5, 0), 1);
    // By hand: A/D 2000 is half of 500..3500, so 50.0 %; the ends 0 and 100.0 %.
    const int32_t cases[][2] = {{2000, 500}, {500, 0}, {3500, 1000}, {1250, 250}};
    for (const auto& c : cases) {
        int32_t value = -1;
        ASSERT_TRUE(ConvertInstAd(kInstFlapAng, c[0], false, &value));
        EXPECT_EQ(value, c[1]) << "A/D " << c[0];
    }
}

// ---- the loops ----------------------------------------------------------------------------

class MenuLoopTest : public UiTest {};

// Each menu runs its own loop under scripted knob and key input. A return of None shows it ended
// before the run cap at 2000.
TEST_F(MenuLoopTest, EachMenuRunsUntilTheLeaveKey) {
    RunApp([] {
        InitSsp();
        InitAdcTable();
        G_NetStreamCfg[kStreamEngine].INST = 1;
    });
    struct Case { const char* what; void (*menu)(); };
    const Case cases[] = {
        {"fuel flow", FuelFlowCalMenu},
        {"fuel computer", FuelCompMenu},
        {"tank", [] { TanksCalMenu(kInstTank1 + 2); }},
        {"flap", FlapCalMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from a fresh run, so one menu's input and state do not reach the
        // next.
        Restart();
        // A turn edits the first row; key 2 then moves the cursor; key 1 leaves.
        Turn(1, 20, 40);
        Press(2, 150, 80);
        Press(1, 400, 80);
        G_CurPage = 1;
        board().SetRunEnd(At(2000));   // a loop that never leaves stops here
        EXPECT_EQ(RunApp([&] { c.menu(); }), platform::StopReason::None);
        // Leaving returns to the calibration page, and the single press of key 2 left the cursor
        // on row 2.
        EXPECT_EQ(G_CurPage, kPageCalibration);
        EXPECT_EQ(G_SettingsScreen.nRow, 2);
        // The time checks show the menu ended after the key-1 press scheduled at 400 and before
        // 600, not at the run cap.
        EXPECT_GT(board().Now(), At(400));
        EXPECT_LT(board().Now(), At(600));
    }
}

}  // namespace
