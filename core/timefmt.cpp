/*
 * Turns the real-time clock's seconds counter into clock texts, draws the clock line, and keeps
 * the pilot's up/down timer. The clock line is either one formatted time or, while G_ClockEdit
 * names a field (0..5), the editor's fields with the edited one drawn inverted. TimerAdjust and
 * TimerSet clamp G_TimerSec and save it as a two-byte preset in clock memory, which TimerReset
 * reloads when counting down. TimerTick counts while running, and FormatTimerDisplay draws the
 * value with a direction arrow, blinking once it has run out.
 */
#include "core/timefmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/audio.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/util.h"
#include "gui/gui.h"
#include "gui/text.h"
#include "platform/hw.h"
#include "storage/clockmem.h"
#include "ui/keys.h"
#include "ui/style.h"

// Clamped by TimerAdjust and TimerSet only; counting down, TimerTick keeps going below 0, which
// the display shows with a '-'.
int32_t  G_TimerSec = 0;
uint32_t G_TimerRun = 0;
// +1 counts up, -1 down.
int32_t  G_TimerDir = 1;

// Kinds 4..7 write the second buffer and the rest the first, so one text of each group stays valid
// across a call for the other; each call overwrites its own buffer.
static char s_timeText[2][32];
static uint32_t s_blink = 0;

constexpr uint32_t kWhite = 31, kGreen = 5;
constexpr int32_t kClockFont = 11, kClockStyle = 18;

uint32_t RtcSeconds() { return HwRead32(RCNR); }
uint32_t RtcMinutes() { return (RtcSeconds() / 60) % 60; }
// Hours wrap at 24, so a counter holding more than a day still gives a time of day.
uint32_t RtcHours() { return RtcSeconds() / 3600 % 24; }

// Milliseconds since the last second, from the OS timer. The 1 Hz
// interrupt restamps the second: the stamp is read before the clock, so that
// one taken at the clock read cannot be newer than the count.
static int SecondMs() {
    const uint32_t second = G_SecondStamp;
    const uint32_t ticks = ReadOsTimer() - second;
    // Rounded to the nearest millisecond; a count just short of the next second rounds to 1000 and
    // the % 1000 turns it into 0.
    return static_cast<int>((ticks + kTicksPerMs / 2) / kTicksPerMs % 1000);
}

const char* FormatTime(int32_t kind) {
    char* out = s_timeText[(kind >= 4 && kind <= 7) ? 1 : 0];
    size_t size = sizeof s_timeText[0];
    int h = static_cast<int>(RtcHours()), m = static_cast<int>(RtcMinutes()), s = static_cast<int>(RtcSeconds() % 60);
    switch (kind) {
    case 1: std::snprintf(out, size, "%02d:%02d:%02d %s", h, m, s, "L "); break;
    // UTC hours are local minus the offset, with 24 added before the modulus: h = 2 and offset +5
    // give (2 - 5 + 24) % 24 = 21.
    case 2: std::snprintf(out, size, "%02d:%02d:%02d %s", (h - G_UtcOffset + 24) % 24, m, s, "Z "); break;
    case 4: std::snprintf(out, size, "%02d:%02d:%02d.%03d", h, m, s, SecondMs()); break;
    case 5:
        std::snprintf(out, size, "%02d/%02d/%02d @ %02d:%02d:%02d", static_cast<int>(G_DateTime.nMonth),
                      static_cast<int>(G_DateTime.nDay), static_cast<int>(G_DateTime.nYear), h, m, s);
        break;
    case 6: std::snprintf(out, size, "%02d:%02d:%02d", h, m, s); break;
    case 7: std::snprintf(out, size, "%d.%03d", static_cast<int>(G_UptimeSec), SecondMs()); break;
    default: {
        // h = 0 gives "12 AM", h = 13 gives " 1 PM".
        int h12 = h % 12 == 0 ? 12 : h % 12;
        std::snprintf(out, size, "%2d:%02d:%02d %s", h12, m, s, h < 12 ? "AM" : "PM");
        break;
    }
    }
    return out;
}

// One segment of the clock-setting line in inverted text: the glyphs in the
// background colour on a cell of the line's colour. Returns the cursor's x.
static int32_t InvertedSegment(int32_t x, int32_t y, const char* text) {
    // Every setting changed below is read first and put back afterwards, so the caller's context
    // is unchanged.
    const uint16_t mode = GUI_GetTextMode(), align = GUI_GetTextAlign();
    const uint32_t fg = GUI_GetColorIndex(), bg = GUI_GetBkColorIndex();
    const GUI_Font* font = GUI_GetFont();
    SelectFont(kClockFont);
    SetDrawColor(kWhite);
    GUI_SetBkColorIndex(0);
    GUI_SetTextMode(GUI_DM_REV);
    GUI_SetTextAlign(GUI_TA_LEFT);
    GUI_DrawTextAt(text, x, y + static_cast<int32_t>(G_FlipCtl.nDrawPageY));
    // The cursor is read before the font and modes are restored.
    const int32_t end = GUI_GetTextPosX();
    GUI_SetTextMode(mode);
    GUI_SetTextAlign(align);
    GUI_SetColorIndex(fg);
    GUI_SetBkColorIndex(bg);
    GUI_SetFont(font);
    return end;
}

void FormatClockLine(int32_t x, int32_t y) {
    // A value above 5 means no field is being edited.
    if (G_ClockEdit > 5) {
        DrawTextF(kWhite, kClockFont, kClockStyle, x, y, "%s", FormatTime(G_ClockFormat));
        return;
    }
    // The editor's hours and minutes (the running clock goes on underneath),
    // then the date and offset; the edited field is the inverted segment.
    char field[6][8];
    std::snprintf(field[0], sizeof field[0], "%02d", static_cast<int>(G_EditHour % 100));
    std::snprintf(field[1], sizeof field[1], "%02d", static_cast<int>(G_EditMinute % 100));
    std::snprintf(field[2], sizeof field[2], "%d", static_cast<int>(G_DateTime.nMonth % 100));
    std::snprintf(field[3], sizeof field[3], "%d", static_cast<int>(G_DateTime.nDay % 100));
    std::snprintf(field[4], sizeof field[4], "%d", static_cast<int>(G_DateTime.nYear % 10000));
    std::snprintf(field[5], sizeof field[5], "%+d", static_cast<int>(G_UtcOffset));
    // Each field's separator; seconds are always shown as ":00".
    static const char* const kAfter[6] = {":", ":00  ", "/", "/", "  ", ""};
    char before[48] = "", after[48] = "";
    const uint32_t edited = G_ClockEdit;
    // With edited = 2 (the month), before becomes "HH:MM:00  " and after "/DD/YYYY  +O"; the
    // edited field is skipped, but its separator goes to after.
    for (uint32_t i = 0; i < 6; ++i) {
        char* out = i < edited ? before : after;
        if (i != edited) std::strncat(out, field[i], sizeof before - std::strlen(out) - 1);
        if (i != 5) std::strncat(i < edited ? before : after, kAfter[i], sizeof before - std::strlen(out) - 1);
    }
    // Transparent: the pane under the line shows through, whatever background
    // colour the context was left with.
    int32_t cx = x;
    if (before[0]) cx = DrawTextF(kWhite, kClockFont, kClockStyle, cx, y, "%s", before);
    cx = InvertedSegment(cx, y, field[edited]);
    if (after[0]) DrawTextF(kWhite, kClockFont, kClockStyle, cx, y, "%s", after);
}

// ---- the pilot's timer -------------------------------------------------------------

static int32_t Clamp(int32_t v) { return v < 0 ? 0 : v > kTimerMax ? kTimerMax : v; }

// Low byte, then high byte, in two consecutive registers; TimerReset rebuilds the value the same
// way.
static void StorePreset() {
    G_ClockMem[kRegTimerPreset] = static_cast<uint8_t>(G_TimerSec);
    G_ClockMem[kRegTimerPreset + 1] = static_cast<uint8_t>(G_TimerSec >> 8);
    WriteClockMem(&G_ClockMem[kRegTimerPreset], kRegTimerPreset, 2);
}

void TimerInit() {
    G_TimerSec = 0;
    G_TimerRun = 0;
    G_TimerDir = 1;
}

void TimerStart() { G_TimerRun = 1; }
void TimerStop() { G_TimerRun = 0; }

void TimerAdjust(int32_t delta) {
    G_TimerSec = Clamp(G_TimerSec + delta);
    StorePreset();
}

void TimerSet(int32_t value) {
    G_TimerSec = Clamp(value);
    StorePreset();
}

void TimerToggleDir() { G_TimerDir = -G_TimerDir; }

void TimerReset() {
    // Counting up restarts at 0; counting down reloads the stored preset.
    if (G_TimerDir > 0) G_TimerSec = 0;
    else G_TimerSec = G_ClockMem[kRegTimerPreset] | G_ClockMem[kRegTimerPreset + 1] << 8;
}

void TimerTick() {
    if (!G_TimerRun) return;
    G_TimerSec += G_TimerDir;
    // The sound and log line come only at exactly 0; later ticks go negative silently.
    if (G_TimerDir < 0 && G_TimerSec == 0) {
        PlaySound(kTimerSound);
        DebugPrintf("Timer\n");
    }
}

// The counting direction beside the timer: up or down, filled in colour 31.
static void DrawTimerArrow(int32_t x, int32_t y) {
    static const GUI_Point kUp[9] = {{-4, 0}, {-8, 4}, {-8, 5}, {-5, 5}, {-5, 9}, {-3, 9}, {-3, 5}, {0, 5}, {0, 4}};
    static const GUI_Point kDown[9] = {{-4, 12}, {-8, 8}, {-8, 7}, {-5, 7}, {-5, 3}, {-3, 3}, {-3, 7}, {0, 7}, {0, 8}};
    const uint32_t fg = GUI_GetColorIndex();
    SetDrawColor(kWhite);
    GUI_FillPolygon(G_TimerDir < 0 ? kDown : kUp, 9, x, y + static_cast<int32_t>(G_FlipCtl.nDrawPageY));
    GUI_SetColorIndex(fg);
}

void FormatTimerDisplay(int32_t x, int32_t y) {
    int v = G_TimerSec;
    char sign = v < 0 ? '-' : ' ';
    // For v = -75: v / 60 = -1 and v % 60 = -15, giving "-01:15".
    int mm = std::abs(v / 60) % 100, ss = std::abs(v % 60);
    // Positive, or zero while counting up, is normal; anything else counts as run out.
    if (v > 0 || (v == 0 && G_TimerDir > 0)) {
        DrawTextF(kWhite, kClockFont, kClockStyle, x, y, "%c%02d:%02d T ", sign, mm, ss);
    } else {
        // Expired: blinks green and white, with a blank frame every 20.
        ++s_blink;
        // s_blink 1..9 draws green, 10..19 white, and at 20 nothing is drawn and the count
        // restarts.
        if (s_blink < 10) DrawTextF(kGreen, kClockFont, kClockStyle, x, y, "%c%02d:%02d T ", sign, mm, ss);
        else if (s_blink < 20) DrawTextF(kWhite, kClockFont, kClockStyle, x, y, "%c%02d:%02d T ", sign, mm, ss);
        else s_blink = 0;
    }
    DrawTimerArrow(x + 90, y);
}
