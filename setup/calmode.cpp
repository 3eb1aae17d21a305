// Calibration mode: the service side that runs instead of the main loop.
// A list of 34 instruments and setup screens on two pages; SELECT opens the
// row's screen, and the second key 1 leaves through a warm restart.
#include <cstdint>

#include "core/audio.h"
#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/util.h"
#include "engine/calscreens.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "gui/text.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "setup/setup.h"
#include "setup/setupkit.h"
#include "ui/buttons.h"
#include "ui/pages.h"
#include "ui/popup.h"
#include "ui/statusbar.h"

namespace {

constexpr int32_t  kListFont = 6;
// Palette indexes passed to GUI_SetColorIndex and DrawTextF, not RGB values.
constexpr uint32_t kWhite = 31, kGrey = 21, kGreen = 5, kBlack = 0;
// Row k of a page is drawn at y 45 + 16 * (k - 1). The marker is a two-pixel underline from x 5 to
// 20. Its y of 60 on a page's first row is kFirstRowY + 15, the same offset DrawRows adds to its
// last row.
constexpr int32_t  kRowX = 10, kFirstRowY = 45, kRowPitch = 16, kMarkerX0 = 5, kMarkerX1 = 20;
constexpr int32_t  kHeadingX = 210, kHeadingY = 25;
constexpr int32_t  kBacklightVolts = 1499;   // A/D counts: above it a supply is present

// Picks which rule CalRowGrey applies to a row.
enum class Grey { kNever, kAir, kAoa, kOat, kEngine, kProbes, kTit, kAlways };

// One list entry. When CalRowOpens allows it, Select draws heading at kHeadingX, kHeadingY and
// then calls open with arg. Row 32 has a null open and heading, so it never opens.
struct CalRow {
    const char* text;
    const char* heading;
    Grey        grey;
    void (*open)(int32_t arg);
    int32_t     arg;
};

// These adapters give every table entry the same void(int32_t) signature, with arg passed on as
// the instrument or first probe.
void OpenGauge(int32_t inst) { GaugeCalScreen(inst); }
void OpenTank(int32_t inst) { TanksCalMenu(inst); }
void OpenProbes(int32_t first) { EgtChtCalMenu(first); }
void OpenTrim(int32_t inst) { TrimCalMenu(inst); }
// Select sets this from DrawTextF's return just before calling open, so OpenSound sees the end of
// the heading it drew.
int32_t s_headingEndX = kHeadingX;   // where the opened row's heading ends

// The page is switched to the sound test before UpdateSoftKeys and DrawStatusBar so both match it.
// When SoundMenu returns, the calibration page and its soft keys come back.
void OpenSound(int32_t) {
    G_CurPage = kPageSoundTest;
    UpdateSoftKeys();
    DrawStatusBar();
    // From the end of "Now Playing...": the settings area, clear of the list.
    SoundMenu(s_headingEndX, kHeadingY);
    G_CurPage = kPageCalibration;
    UpdateSoftKeys();
}
// Wraps a screen that takes no argument as an open entry; arg is ignored.
template <void (*F)()>
void Call(int32_t) { F(); }

// Row 23 reads "23. Gear Box Temp" on the boxer engines.
const CalRow kRows[kCalRows] = {
    {"1. Admin Settings", "Configure Admin Settings", Grey::kNever, Call<AdminSettingsScreen>, 0},
    {"2. Altitude", "Configure Altitude", Grey::kAir, Call<AltitudeCalScreen>, 0},
    {"3. Airspeed", "Configure Airspeed", Grey::kAir, Call<AirspeedCalScreen>, 0},
    {"4. AOA", "Configure AOA", Grey::kAoa, Call<AoaCalScreen>, 0},
    {"5. Battery Voltage", "Configure Battery Voltage", Grey::kNever, OpenGauge, kInstBattVolts},
    {"6. Primary Voltage", "Configure Main Voltage", Grey::kNever, OpenGauge, kInstMainVolts},
    {"7. Backup Voltage", "Configure Backup Voltage", Grey::kNever, OpenGauge, kInstAuxVolts},
    {"8. OAT", "Configure OAT", Grey::kOat, Call<OatCalScreen>, 0},
    {"9. Engine Type", "Configure Engine Type", Grey::kEngine, Call<EngineTypeScreen>, 0},
    {"10. RPM", "Configure RPM", Grey::kEngine, Call<RpmCalMenu>, 0},
    {"11. Manifold", "Configure Manifold Pressure", Grey::kEngine, OpenGauge, kInstManifold},
    {"12. Fuel Flow", "Configure Fuel Flow", Grey::kEngine, Call<FuelFlowCalMenu>, 0},
    {"13. Fuel Computer", "Configure Fuel Computer", Grey::kEngine, Call<FuelCompMenu>, 0},
    {"14. Fuel Pressure", "Configure Fuel Pressure", Grey::kEngine, OpenGauge, 12},
    {"15. Amperage (Shunt)", "Configure Shunt Amperage", Grey::kEngine, OpenGauge, kInstAmpsShunt},
    {"16. Amperage (Hall-Effect)", "Configure Hall-Effect Amperage", Grey::kEngine, OpenGauge, kInstAmpsHall},
    {"17. Oil Pressure", "Configure Oil Pressure", Grey::kEngine, OpenGauge, 16},
    {"18. Oil Temperature", "Configure Oil Temperature", Grey::kEngine, OpenGauge, kInstOilTemp},
    {"19. Exhaust Gas Temp (EGT)", "Configure EGT", Grey::kProbes, OpenProbes, kInstEgt1},
    {"20. Cylinder Head Temp (CHT)", "Configure CHT", Grey::kProbes, OpenProbes, kInstCht1},
    {"21. Turbo Inlet Temp (TIT)", "Configure TIT", Grey::kTit, OpenProbes, kInstTit1},
    {"22. Horsepower", "Configure Horsepower", Grey::kEngine, Call<HorsepowerMenu>, 0},
    {"23. Carb Temp", "Configure Carb/Aux Temp", Grey::kEngine, OpenGauge, kInstCarbTemp},
    {"24. Tank 1", "Configure Fuel Tank #1", Grey::kEngine, OpenTank, kInstTank1},
    {"25. Tank 2", "Configure Fuel Tank #2", Grey::kEngine, OpenTank, kInstTank1 + 1},
    {"26. Tank 3", "Configure Fuel Tank #3", Grey::kEngine, OpenTank, kInstTank1 + 2},
    {"27. Tank 4", "Configure Fuel Tank #4", Grey::kEngine, OpenTank, kInstTank4},
    {"28. Elevator Trim", "Configure Elevator Trim", Grey::kEngine, OpenTrim, kInstElevTrim},
    {"29. Aileron Trim", "Configure Aileron Trim", Grey::kEngine, OpenTrim, kInstAilTrim},
    {"30. Flap Position", "Configure Flap Position", Grey::kEngine, Call<FlapCalMenu>, 0},
    {"31. Coolant Temp", "Configure Coolent Temp", Grey::kEngine, OpenGauge, kInstCoolTemp},
    {"32. Internal Temp", nullptr, Grey::kAlways, nullptr, 0},
    {"33. Test Audio", "Now Playing...  ", Grey::kNever, OpenSound, 0},
    {"34. Inputs", "Configure Inputs", Grey::kNever, Call<InputsConfigScreen>, 0},
};
// One-based row numbers; kRows is indexed with row - 1.
constexpr int32_t kGearBoxRow = 23, kTitRow = 21;

// The list cursor and page split, zeroed and refilled by CalListOpen.
struct CalList {
    int32_t  nRow;          // 1..34
    // The page y of the green underline under the current row.
    int32_t  nMarkerY;
    int32_t  nRowsPage1;    // from the y the page-1 drawing returns
    // The last row number: nine rows past the end of page 1.
    int32_t  nRows;
    int32_t  nLeaveCount;   // the first key 1 after entry only arms leaving
};
CalList s_list;

// True only for the two Subaru engine types. It only changes row 23's text.
bool Boxer() { return G_EngInfo.nEngineType == kEngSubaru4 || G_EngInfo.nEngineType == kEngSubaru6; }

// A stream counts as off when its INST is 0 or its NET is 2.
bool StreamOff(int stream) {
    const NetStreamCfg& s = G_NetStreamCfg[stream];
    return s.INST == 0 || s.NET == 2;
}

// Adds the current draw page's offset, so layout y values land on the page being drawn.
int32_t PageY(int32_t y) { return y + static_cast<int32_t>(G_FlipCtl.nDrawPageY); }

// No range check here: row must be 1..kCalRows, which CalRowText and the table walks guarantee.
const char* RowText(int32_t row) { return (row == kGearBoxRow && Boxer()) ? "23. Gear Box Temp" : kRows[row - 1].text; }

// Clears the left column from x 0 to 210 down to y 459, which also wipes the old marker. It then
// draws rows first..last 16 px apart, grey where CalRowGrey says so. For N rows it returns 45 + 16
// * (N - 1) + 15 = 44 + 16N, the underline y of the last row drawn.
int32_t DrawRows(int32_t first, int32_t last) {
    GUI_ClearRect(0, PageY(kFirstRowY), 210, PageY(459));
    int32_t y = kFirstRowY;
    for (int32_t row = first; row <= last; ++row, y += kRowPitch)
        DrawTextF(CalRowGrey(row) ? kGrey : kWhite, kListFont, 3, kRowX, y, "%s", RowText(row));
    GUI_SetColorIndex(kWhite);
    return y - kRowPitch + 15;
}

// Two one-pixel lines make the underline. Black erases it. White is restored afterwards because
// later text draws assume it.
void DrawMarker(uint32_t colour) {
    GUI_SetColorIndex(colour);
    GUI_DrawHLine(PageY(s_list.nMarkerY), kMarkerX0, kMarkerX1);
    GUI_DrawHLine(PageY(s_list.nMarkerY + 1), kMarkerX0, kMarkerX1);
    GUI_SetColorIndex(kWhite);
}

// The current row alone decides which page is on screen.
void RedrawListPage() {
    if (s_list.nRow <= s_list.nRowsPage1) DrawCalListPage1();
    else DrawCalListPage2();
}

// At the last row the cursor wraps to row 1 on page 1. At page 1's last row it moves to page 2's
// first row. Both land on y 60, the underline of a page's first row.
void Next() {
    if (s_list.nRow == s_list.nRows) {
        DrawCalListPage1();
        s_list.nRow = 1, s_list.nMarkerY = 60;
    } else if (s_list.nRow == s_list.nRowsPage1) {
        DrawCalListPage2();
        s_list.nRow = s_list.nRowsPage1 + 1, s_list.nMarkerY = 60;
    } else {
        ++s_list.nRow, s_list.nMarkerY += kRowPitch;
    }
}

// Moving back onto a page's last row takes the marker y from that page draw's return value. For a
// page of 9 rows that is 44 + 144 = 188, row 9's underline.
void Previous() {
    if (s_list.nRow == 1) {
        s_list.nMarkerY = DrawCalListPage2();
        s_list.nRow = s_list.nRows;
    } else if (s_list.nRow == s_list.nRowsPage1 + 1) {
        s_list.nMarkerY = DrawCalListPage1();
        s_list.nRow = s_list.nRowsPage1;
    } else {
        --s_list.nRow, s_list.nMarkerY -= kRowPitch;
    }
}

// Greying does not stop a row from opening; only CalRowOpens decides. Whether or not a screen ran,
// the whole display is rebuilt for the current page, and CalListInput then draws the marker again.
void Select() {
    const CalRow& r = kRows[s_list.nRow - 1];
    if (CalRowOpens(s_list.nRow)) {
        s_headingEndX = DrawTextF(kWhite, kListFont, 3, kHeadingX, kHeadingY, "%s", r.heading);
        r.open(r.arg);
    }
    GUI_Clear();
    DrawStatusBar();
    DrawCalTitle();
    RedrawListPage();
}

// The per-pass hook given to RunSettingsScreen: one sampling step, then the backlight level.
void CalListPoll() {
    SetupSampleSteps();
    // The display dims while neither the main nor the backup supply is there.
    const bool supplied = G_InstAd[kInstMainVolts].nAdValue > kBacklightVolts ||
                          G_InstAd[kInstAuxVolts].nAdValue > kBacklightVolts;
    SetBacklight(supplied ? 100 : 50);
}

}  // namespace

// Rows outside 1..kCalRows count as grey. The OAT row greys only when both the air and the engine
// stream have a nonzero DSRC.
bool CalRowGrey(int32_t row) {
    if (row < 1 || row > kCalRows) return true;
    const int32_t type = G_EngInfo.nEngineType;
    switch (kRows[row - 1].grey) {
    case Grey::kNever: return false;
    case Grey::kAir: return StreamOff(kStreamAir);
    case Grey::kAoa: return StreamOff(kStreamAir) || G_NetStreamCfg[kStreamAoa].INST == 0;
    case Grey::kOat: return G_NetStreamCfg[kStreamAir].DSRC != 0 && G_NetStreamCfg[kStreamEngine].DSRC != 0;
    case Grey::kEngine: return StreamOff(kStreamEngine);
    case Grey::kProbes: return StreamOff(kStreamEngine) || type == kEngSubaru4 || type == kEngSubaru6;
    case Grey::kTit:
        return StreamOff(kStreamEngine) || type == kEngSubaru4 || type == kEngSubaru6 || type == kEngM14;
    case Grey::kAlways: return true;
    }
    // Reached only for a value outside the enum; the row is then shown grey.
    return true;
}

// Row 32, whose open is null, never opens. The TIT row also stays shut on the M14, the same engine
// for which its grey rule holds.
bool CalRowOpens(int32_t row) {
    if (row < 1 || row > kCalRows || kRows[row - 1].open == nullptr) return false;
    return !(row == kTitRow && G_EngInfo.nEngineType == kEngM14);
}

// Out-of-range rows give an empty string rather than reading past kRows.
const char* CalRowText(int32_t row) { return (row >= 1 && row <= kCalRows) ? RowText(row) : ""; }

int32_t CalListRow() { return s_list.nRow; }
int32_t CalListMarkerY() { return s_list.nMarkerY; }

// Title and the "Config:" label; the row heading drawn by Select sits on the same line at x 210.
void DrawCalTitle() {
    DrawTextF(kGreen, kListFont, 1, 320, 4, "Instrument Calibration");
    DrawTextF(kWhite, kListFont, 3, 10, 25, "Config:");
}

// Both pages return DrawRows's last underline y, which CalListOpen and Previous rely on.
int32_t DrawCalListPage1() { return DrawRows(1, kCalRowsPage1); }
int32_t DrawCalListPage2() { return DrawRows(kCalRowsPage1 + 1, kCalRows); }

// The order matters. The page is set before UpdateSoftKeys, and the popup is cleared before
// DrawStatusBar.
void CalListOpen() {
    s_list = {};
    G_SettingsScreen = {};   // the list takes no knob
    G_KeyEvent = 0;
    G_CurPage = kPageCalibration;
    UpdateSoftKeys();
    // A pop-up of the boot (the map's "LOADING...") belongs to no screen
    // here, and the status bar would draw it again over the list.
    ClearPopup();
    GUI_Clear();
    DrawStatusBar();
    DrawCalTitle();
    // Page 1's draw returns 44 + 16N for N rows, so (44 + 16N - 44) / 16 gives N back. For N = 25
    // the return is 444, and 400 / 16 = 25.
    s_list.nRowsPage1 = (DrawCalListPage1() - 44) / kRowPitch;
    s_list.nRows = s_list.nRowsPage1 + 9;
    s_list.nRow = 1;
    s_list.nMarkerY = 60;
    DrawMarker(kGreen);
}

// Keys are mapped through SettingsKey. It returns 1 only for the second key 1 and 0 otherwise.
// nLeaveCount is never cleared, so any key 1 after the first leaves, even with moves in between.
int32_t CalListInput(int32_t key, int32_t) {
    switch (SettingsKey(key)) {
    case 1:
        if (s_list.nLeaveCount == 0) {
            s_list.nLeaveCount = 1;
            return 0;
        }
        return 1;
    // The old underline is erased in black before the row changes, because DrawMarker draws at the
    // current nMarkerY.
    case 2: DrawMarker(kBlack), Next(); break;
    case 3: DrawMarker(kBlack), Previous(); break;
    case 4: Select(); break;
    // Other keys return before the marker is redrawn, so the screen is left unchanged.
    default: return 0;
    }
    DrawMarker(kGreen);
    return 0;
}

// Runs after the list ends. G_CalRestart is cleared and the reboot count bumped, then REBOOT is
// set to 1 in the monitor environment between AppIntsOffRestore(0) and AppIntsOffRestore(1).
static void LeaveCalibration() {
    GUI_Clear();
    DebugPrintf("LEAVING CALIBRATION\n");
    G_CalRestart = 0;
    RestoreSplash(kFrameMemory);
    DrawBootBanner();
    ++G_RebootCount;
    DebugPrintf("WARMBOOT:%d\n", static_cast<int>(G_RebootCount));
    AppIntsOffRestore(0);
    mon_setenv("REBOOT", "1");
    AppIntsOffRestore(1);
}

// The tick is started before the list opens; the list loop runs until CalListInput gives 1, then
// LeaveCalibration follows.
void CalibrationMode() {
    StartTick();
    CalListOpen();
    DebugPrintf("\nENTERING CALIBRATION\n");
    RunSettingsScreen(CalListInput, CalListPoll);
    LeaveCalibration();
}
