// The setup-screen kit: the loop pass and drawing shared by every
// calibration-mode screen.
#include "setup/setupkit.h"

#include <cstdarg>
#include <cstdio>

#include "core/adc.h"
#include "core/battery.h"
#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/util.h"
#include "efis/airdata.h"
#include "engine/engine.h"
#include "gui/gui.h"
#include "storage/sdcard.h"
#include "ui/buttons.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "ui/style.h"

// Holds the one screen state that every calibration-mode screen shares, plus the helpers that read
// and draw it. A screen calls BeginSettingsScreen or sets the state itself, then draws its rows
// with the label, value and cursor helpers. It then hands an input handler to RunSettingsScreen,
// whose loop feeds that handler one key event and one knob delta per pass until it returns
// nonzero. Row drawing goes through PageY so that each y lands in the page being drawn.
SettingsScreen G_SettingsScreen;

static constexpr int32_t kLabelX = 210, kValueX = 500, kCursorX = 200, kFont = 6;

// Keys 17..22 fold onto 1..6, so 19 gives 3; any other code passes through unchanged.
int32_t SettingsKey(int32_t key) { return (key >= 17 && key <= 22) ? key - 16 : key; }

int32_t EngineSettingsEditable() {
    const NetStreamCfg& s = G_NetStreamCfg[kStreamEngine];
    return (s.INST != 0 && s.NET != 2) ? 1 : 0;
}

int32_t StepOffOn(int32_t value, int32_t delta) {
    // The C++ remainder keeps the dividend's sign, so a negative sum gives -1, which the sign flip
    // maps to 1. Example: value 0 with delta -1 gives -1 % 2 = -1, returned as 1; value 1 with
    // delta 3 gives 4 % 2 = 0.
    const int32_t r = (value + delta) % 2;
    return r < 0 ? -r : r;
}

int32_t SetupPageY(int32_t y) { return y + static_cast<int32_t>(G_FlipCtl.nDrawPageY); }
static int32_t PageY(int32_t y) { return SetupPageY(y); }

// Labels run left from their column, values end at theirs.
void DrawSetupLabelAt(int32_t x, int32_t y, int32_t editable, const char* text) {
    DrawTextF(editable ? 31 : 21, kFont, 3, x, y, "%s", text);
}

void DrawSetupCursorAt(int32_t x, int32_t y, int32_t shown) { DrawTextF(shown ? 14 : 0, kFont, 2, x, y, "*"); }

void DrawSettingsLabel(int32_t y, const char* text) {
    // Clearing starts one pixel right of the cursor column, so the cursor mark drawn at x 200
    // survives a label redraw.
    GUI_ClearRect(kCursorX + 1, PageY(y), 639, PageY(y + 12));
    DrawSetupLabelAt(kLabelX, y, G_SettingsScreen.bEditable, text);
}

void DrawSettingsValue(int32_t y, int32_t selected, const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    // Formatted text longer than 63 characters is cut to fit the buffer and its terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GUI_ClearRect(kValueX, PageY(y), 639, PageY(y + 12));
    DrawTextF(14, kFont, selected ? 14 : 2, kValueX, y, "%s", text);
}

void DrawSettingsCursor(int32_t y, int32_t shown) { DrawSetupCursorAt(kCursorX, y, shown); }

void ClearSettingsLine(int32_t y) { GUI_ClearRect(kCursorX, PageY(y), 639, PageY(y + 12)); }

void ClearSettingsArea() { GUI_ClearRect(200, PageY(25), 500, PageY(459)); }
void ClearSettingsRows() { GUI_ClearRect(200, PageY(kSettingsRowsTop), 500, PageY(459)); }

uint32_t SetupSampleSteps() {
    SampleAdcStep();
    AirdataSampleStep();
    return UpdateInstReadingsStep();
}

void RunSettingsScreen(int32_t (*input)(int32_t key, int32_t delta), void (*poll)()) {
    // Key and knob input left from before the screen opened is dropped. The battery stamp starts
    // now, so the first check comes one 50 ms period after entry.
    G_KeyEvent = 0;
    G_Knob0.nDelta = 0;
    G_SettingsScreen.nBattStamp = ReadOsTimer();
    for (;;) {
        if (G_RedrawReq) DrawStatusBar();
        KickWatchdog(10);
        PollSDCard();
        if (poll != nullptr) poll();
        if (TicksElapsed(ReadOsTimer(), G_SettingsScreen.nBattStamp, kSetupTicks50ms)) {
            G_SettingsScreen.nBattStamp = ReadOsTimer();
            CheckBattery();
        }
        // Each event and delta is read and then zeroed, so one key press reaches the handler once.
        // The handler runs only when a key or a nonzero delta came, and a nonzero return ends the
        // loop.
        const int32_t key = G_KeyEvent;
        G_KeyEvent = 0;
        const int32_t delta = G_SettingsScreen.bEditable ? G_Knob0.nDelta : 0;
        G_Knob0.nDelta = 0;
        if ((key != 0 || delta != 0) && input(key, delta) != 0) break;
        IdleHook();
    }
    ClearSettingsArea();
    G_CurPage = kPageCalibration;
    UpdateSoftKeys();
    DrawStatusBar();
}

void MoveSettingsCursor(int32_t to, int32_t rows, void (*drawRow)(int32_t row)) {
    if (to < 1 || to > rows) return;
    // nRow is set before both redraws, so a drawRow that styles by G_SettingsScreen.nRow draws the
    // old row plain and the new one selected.
    const int32_t from = G_SettingsScreen.nRow;
    G_SettingsScreen.nRow = to;
    drawRow(from);
    drawRow(to);
}

void BeginSettingsScreen(int32_t inst) {
    // Zeroing the whole state also resets nColumn, nLiveAd and nBattStamp left by any screen
    // opened before.
    G_SettingsScreen = {};
    G_SettingsScreen.nInst = inst;
    G_SettingsScreen.bEditable = EngineSettingsEditable();
    G_SettingsScreen.nRow = G_SettingsScreen.bEditable ? 1 : 0;
    G_CurPage = G_SettingsScreen.bEditable ? kPageSettingsEdit : kPageSettingsView;
}

SettingsKeyStep SharedSettingsKey(int32_t key, int32_t rows, void (*drawRow)(int32_t row)) {
    if (key == 1) return SettingsKeyStep::kLeave;
    // On a view-only screen every key but 1 is consumed here.
    if (!G_SettingsScreen.bEditable) return SettingsKeyStep::kDone;
    if (key == 2) MoveSettingsCursor(G_SettingsScreen.nRow + 1, rows, drawRow);
    if (key == 3) MoveSettingsCursor(G_SettingsScreen.nRow - 1, rows, drawRow);
    // After 2 or 3 have moved the cursor, the caller still gets kOwnKeys, so it must not act on
    // those keys again.
    return SettingsKeyStep::kOwnKeys;
}

int32_t DrawFitted(uint32_t colour, int32_t font, int32_t style, int32_t x, int32_t y, int32_t width, const char* text) {
    // A width of zero or less prints nothing, because a precision of 0 in %.*s writes no
    // characters.
    const int32_t n = width > 0 ? CharsInWidth(font, width, text) : 0;
    return DrawTextF(colour, font, style, x, y, "%.*s", static_cast<int>(n), text);
}
