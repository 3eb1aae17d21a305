// Tank settings and calibration screen: size, limits, alarm, enable, units,
// the number of calibration points and the points themselves in three
// columns (display value, ground A/D, flight A/D); key 4 captures the live
// A/D value into the selected A/D column.
#include <cstdio>

#include "core/util.h"
#include "engine/calscreens.h"
#include "engine/enginecfg.h"
#include "engine/instrument.h"
#include "engine/tanks.h"
#include "setup/setup.h"
#include "ui/knob.h"
#include "ui/pages.h"

// Rows 1 to 7 are the settings, from y 60 in 13-pixel steps; point rows start at row 8 at y 177,
// so row 3 is at 86 and row 22, the 15th point, at 359.
static constexpr int32_t kRowTop = 60, kRowStep = 13, kPointTop = 177, kCountRow = 7, kFirstPointRow = 8;
// X of the display, ground A/D and flight A/D columns of a point row.
static constexpr int32_t kColumnX[3] = {210, 355, 500};
// TankScreenOpen reads the raw A/D this many times and keeps only the last value.
static constexpr int32_t kRawReadsBeforeDraw = 41;
// Shared text buffer: TankScreenValue returns it, so each call, and each FormatPointField,
// overwrites the text of the one before.
static char s_value[48];

// Tank() indexes the table by this less kInstTank1, so it must be a tank instrument;
// TankScreenOpen passes TANK_1 for any other.
static int32_t Inst() { return G_SettingsScreen.nInst; }
static InstCfg& Cfg() { return G_InstCfg[Inst()]; }
static TankRecord& Tank() { return G_TankTable[Inst() - kInstTank1]; }
static int32_t ClampCount(int32_t n) { return n < 1 ? 1 : (n > kTankPoints ? kTankPoints : n); }
static int32_t PointCount() { return ClampCount(Tank().nCount); }

// Seven setting rows plus one per point: 15 points give 22 rows, the bound passed to
// SharedSettingsKey for cursor movement.
int32_t TankScreenRows() { return kCountRow + PointCount(); }

static int32_t RowY(int32_t row) {
    return row < kFirstPointRow ? kRowTop + kRowStep * (row - 1) : kPointTop + kRowStep * (row - kFirstPointRow);
}

// Row must be 1..7; DrawRow only asks for those rows.
static const char* RowLabel(int32_t row) {
    static const char* const kLabels[kCountRow] = {"1. TankSize", "2. Yellow Low At", "3. Red Low At",
                                                   "4. Audio On/Off", "5. Instrument On/Off", "6. Units",
                                                   "7. Num Cal Points"};
    return kLabels[row - 1];
}

// Rows 1 to 3 are the size and low limits kept in the instrument's config; any other row gives
// null, which sends callers to their other branches.
static int32_t* LimitOf(int32_t row) {
    InstCfg& c = Cfg();
    if (row == 1) return &c.nMax;
    if (row == 2) return &c.nYellowLow;
    if (row == 3) return &c.nRedLow;
    return nullptr;
}

// Row 8 is point 0; column 0 is the display value, 1 the ground A/D and any other the flight A/D.
// A reference, so edits write straight into the record.
static int32_t& PointField(int32_t row, int32_t column) {
    TankPoint& p = Tank().point[row - kFirstPointRow];
    return column == 0 ? p.nDisplay : (column == 1 ? p.nAdGround : p.nAdFlight);
}

// The display value is shown through ShownFuelLimit like the limits, the A/D values as raw counts.
static void FormatPointField(int32_t row, int32_t column) {
    const int32_t v = PointField(row, column);
    if (column == 0)
        std::snprintf(s_value, sizeof s_value, "%d", static_cast<int>(ShownFuelLimit(Inst(), v)));
    else
        std::snprintf(s_value, sizeof s_value, "%d", static_cast<int>(v));
}

// The text of a row's value; a point row gives its selected column.
const char* TankScreenValue(int32_t row) {
    const InstCfg& c = Cfg();
    // Cleared first so a row no branch matches, such as a point row past the count, gives empty
    // text.
    s_value[0] = 0;
    if (const int32_t* v = LimitOf(row))
        std::snprintf(s_value, sizeof s_value, "%d", static_cast<int>(ShownFuelLimit(Inst(), *v)));
    else if (row == 4)
        std::snprintf(s_value, sizeof s_value, "%s", c.nAudio == 1 ? " ON" : " OFF");
    else if (row == 5)
        std::snprintf(s_value, sizeof s_value, "%s", c.nEnable == 1 ? " ON" : " OFF");
    else if (row == 6)
        std::snprintf(s_value, sizeof s_value, "%s", G_InstCfg[kInstFuelFlow].nUnits == 1 ? " LITERS" : " GALLONS");
    else if (row == kCountRow)
        std::snprintf(s_value, sizeof s_value, "%d", static_cast<int>(PointCount()));
    else if (row >= kFirstPointRow && row < kFirstPointRow + PointCount())
        FormatPointField(row, G_SettingsScreen.nColumn);
    return s_value;
}

// Draws all three columns of a point row; only the cursor row's selected column gets the highlight
// colours.
static void DrawPointRow(int32_t row) {
    const int32_t y = RowY(row);
    const int32_t cursor = row == G_SettingsScreen.nRow;
    ClearSettingsLine(y);
    for (int32_t col = 0; col < 3; ++col) {
        FormatPointField(row, col);
        const int32_t highlighted = cursor && col == G_SettingsScreen.nColumn;
        DrawTextF(highlighted ? 14 : 31, 6, highlighted ? 14 : 2, kColumnX[col], y, "%s", s_value);
    }
    DrawSettingsCursor(y, cursor);
}

static void DrawRow(int32_t row) {
    if (row >= kFirstPointRow) {
        DrawPointRow(row);
        return;
    }
    // The count row is left undrawn when the screen is not editable.
    if (row == kCountRow && !G_SettingsScreen.bEditable) return;
    const int32_t y = RowY(row);
    DrawSettingsLabel(y, RowLabel(row));
    DrawSettingsValue(y, row == G_SettingsScreen.nRow, "%s", TankScreenValue(row));
    DrawSettingsCursor(y, row == G_SettingsScreen.nRow);
}

static void DrawRows() {
    for (int32_t row = 1; row < kFirstPointRow; ++row) DrawRow(row);
    DrawTextF(31, 6, 2, 385, 164, "AD VAL GROUND");
    DrawTextF(31, 6, 2, 500, 164, "AD VAL FLIGHT");
    // All 15 point slots are visited so that rows beyond a lowered count are cleared rather than
    // left showing old values.
    for (int32_t row = kFirstPointRow; row < kFirstPointRow + kTankPoints; ++row) {
        if (row < kFirstPointRow + PointCount())
            DrawPointRow(row);
        else
            ClearSettingsLine(RowY(row));
    }
}

void TankScreenOpen(int32_t inst) {
    BeginSettingsScreen((inst >= kInstTank1 && inst <= kInstTank4) ? inst : kInstTank1);
    // The count is used as a bound below: keep it within the record.
    Tank().nCount = PointCount();
    // The last read becomes the live value shown and captured until the first poll replaces it.
    for (int32_t i = 0; i < kRawReadsBeforeDraw; ++i) G_SettingsScreen.nLiveAd = ReadInstrumentRaw(Inst());
    ClearSettingsRows();
    DrawRows();
}

static void EditRow(int32_t row, int32_t delta) {
    InstCfg& c = Cfg();
    if (int32_t* v = LimitOf(row)) {
        *v = EditFuelLimit(Inst(), *v, delta);
    } else if (row == 4) {
        c.nAudio = StepOffOn(c.nAudio, delta);
    } else if (row == 5) {
        c.nEnable = StepOffOn(c.nEnable, delta);
    } else if (row == 6) {
        InstCfg& flow = G_InstCfg[kInstFuelFlow];
        // Units are shared: fuel flow's setting is copied to FUEL_COMP and all four tanks, and
        // every row is redrawn.
        flow.nUnits = static_cast<int32_t>(Toggle01(static_cast<uint32_t>(flow.nUnits)));
        G_InstCfg[kInstFuelComp].nUnits = flow.nUnits;
        for (int32_t i = kInstTank1; i <= kInstTank4; ++i) G_InstCfg[i].nUnits = flow.nUnits;
        DrawRows();
        return;
    } else if (row == kCountRow) {
        // At most the points the record holds, at least one.
        const int64_t n = static_cast<int64_t>(Tank().nCount) + delta;
        Tank().nCount = static_cast<int32_t>(n < 1 ? 1 : (n > kTankPoints ? kTankPoints : n));
        // The sum is formed in 64 bits so a large delta cannot overflow before the clamp; segments
        // are rebuilt and all rows redrawn because the number of point rows has changed.
        CalcTankSlopes(Inst());
        DrawRows();
        return;
    } else if (row >= kFirstPointRow) {
        const int32_t col = G_SettingsScreen.nColumn;
        int32_t& field = PointField(row, col);
        // The display value steps through EditFuelLimit like the limits; an A/D value moves by the
        // raw delta. Slopes are rebuilt after each edit so readings follow the table at once.
        field = col == 0 ? EditFuelLimit(Inst(), field, delta) : field + delta;
        CalcTankSlopes(Inst());
    }
    DrawRow(row);
}

static void CaptureLiveAd() {
    const int32_t row = G_SettingsScreen.nRow;
    // Only a point row with an A/D column selected takes the live value; column 0 is the display
    // value.
    if (row < kFirstPointRow || G_SettingsScreen.nColumn == 0) return;
    // nLiveAd is the value PollTank last read and showed.
    PointField(row, G_SettingsScreen.nColumn) = G_SettingsScreen.nLiveAd;
    CalcTankSlopes(Inst());
    DrawRow(row);
}

int32_t TankScreenInput(int32_t key, int32_t delta) {
    const int32_t k = SettingsKey(key);
    // Keys common to settings screens are handled first: kLeave returns 1 to close the screen, and
    // kDone means the key was used up.
    const SettingsKeyStep step = SharedSettingsKey(k, TankScreenRows(), DrawRow);
    if (step == SettingsKeyStep::kLeave) return 1;
    if (step == SettingsKeyStep::kDone) return 0;
    if (k == 4) CaptureLiveAd();
    if (k == 6) {
        // Key 6 moves the selected column 0 → 1 → 2 → 0 and redraws the cursor row if it is a
        // point row.
        G_SettingsScreen.nColumn = (G_SettingsScreen.nColumn + 1) % 3;
        if (G_SettingsScreen.nRow >= kFirstPointRow) DrawRow(G_SettingsScreen.nRow);
    }
    if (k == 5) {
        // Key 5 saves the engine settings and the tank calibration, then reloads both so the
        // screen shows what was stored; the count is clamped again and the cursor pulled back
        // inside the row list, which may now be shorter.
        ClearSettingsArea();
        SaveEngineSettings();
        SaveTanksCal();
        LoadEngineSettings();
        LoadTanksCal();
        Tank().nCount = PointCount();
        if (G_SettingsScreen.nRow > TankScreenRows()) G_SettingsScreen.nRow = TankScreenRows();
        DrawRows();
    }
    // A knob delta edits the cursor row after any key action in the same call.
    if (delta != 0) EditRow(G_SettingsScreen.nRow, delta);
    return 0;
}

static void PollTank() {
    // Each poll refreshes the live A/D value that key 4 captures and shows it above the point
    // columns.
    G_SettingsScreen.nLiveAd = ReadInstrumentRaw(Inst());
    DrawTextF(14, 6, 2, 210, 151, " AD_VALUE: %4d", static_cast<int>(G_SettingsScreen.nLiveAd));
}

void TanksCalMenu(int32_t inst) {
    // The screen is drawn before the loop starts taking input and polls.
    TankScreenOpen(inst);
    RunSettingsScreen(TankScreenInput, PollTank);
}
