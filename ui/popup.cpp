/*
 * Turns the current knob function and menu state into the knob label in soft-key slot 6. It also
 * draws or erases a knob's function menu as a column of boxes above the status bar, and keeps the
 * single timed pop-up in G_Popup. ShowPopupMsg formats and places the box, stamps its start time
 * and draws it. DrawStatusBar then redraws the box on each pass until PopupTimeUp is true, and
 * after that dismisses or clears it. Menus and the pop-up touch both page offsets, 0 and 480.
 */
#include "ui/popup.h"

#include <cstdarg>
#include <cstdio>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/util.h"
#include "gui/gui.h"
#include "map/map.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "ui/keys.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/statusbar.h"
#include "ui/style.h"

PopupMsg G_Popup = {};

// Indexed by knob function number; entry 0 is blank because DrawKnobMenu only walks functions from
// kKnobFunctions down to 1.
const char KnobMenuNames[30][12] = {
    "",          " DIM ",     " BARO ",     " CRS ",    " HDG ",     " ALT ",     " MINALT ",  " SPD ",
    " VSPD ",    " ZOOM ",    " FUEL ",     " TIMER ",  " CLOCK ",   " DATE ",    " PADJ ",    " HADJ ",
    " RADJ ",    " NRST ",    " DIRECT ",   " INFO ",   " MIN ",     " MAX ",     " ROLL/ALT ", " LOC/GS ",
    " IMAX ",    " FDGAIN ",  " PAN VER ",  " PAN LAT ", " PAGELST ", " KNOBLST "};

static const char kDistUnitNames[3][8] = {"KTS/NM", "MPH/SM", "KPH/KM"};

static bool Installed(int stream) { return G_NetStreamCfg[stream].INST != 0; }

// ---- knob label ---------------------------------------------------------------------------

static void SetLabel(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void SetLabel(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(G_SoftKeyLabel[6], sizeof G_SoftKeyLabel[6], format, ap);
    va_end(ap);
}

// The value is in tenths and its sign is written separately, so -5 gives "-0.5" and 37 with plus
// '+' gives "+3.7".
static void SignedTenths(const char* name, char plus, int32_t v) {
    const char sign = v < 0 ? '-' : plus;
    const int32_t a = v < 0 ? -v : v;
    SetLabel("%s%c%d.%d", name, sign, static_cast<int>(a / 10), static_cast<int>(a % 10));
}

// The gain is in thousandths. For g=1234 the whole part is 1, and 123.4 rounds to 123, which
// modulo 100 gives "1.23".
static void GainLabel(const char* name, uint16_t g) {
    const int whole = static_cast<int>(static_cast<float>(g) * 0.001f);
    const int hundredths = RoundHalfAway(static_cast<float>(g) * 0.1f) % 100;
    SetLabel("%s:%d.%02d", name, whole, hundredths);
}

// Gains in the image: lateral block words 1 (roll) and 3 (localizer),
// vertical word 1 (altitude), glideslope word 3, flight director word 3.
static uint16_t Gain(uint32_t block, uint32_t word) { return NvGetU16(kNvApGains + block * 8 + word * 2); }

static void FunctionZeroLabel() {
    switch (G_MenuState) {
    case 64: SetLabel("%s", (G_MapViewMode & 2u) ? "NORTH UP" : "TRACK UP"); break;
    case 642:
        // An out-of-range unit would index past the three-entry table. It is reset to the first
        // unit, and clock register 11 is rewritten keeping only its low six bits.
        if (G_DistUnits > 2) {
            G_DistUnits = 0;
            StoreClockReg(11, static_cast<uint8_t>(G_ClockMem[11] & 0x3F));
        }
        SetLabel("%s", kDistUnitNames[G_DistUnits]);
        break;
    case 3: SetLabel("(PAGE LIST)"); break;
    case 42: SetLabel("%s", Installed(kStreamAhrs) ? "PITCH ADJ." : ""); break;
    default: SetLabel("%s", ""); break;
    }
}

void UpdateKnobLabel() {
    static const char* const kArrows[] = {"<-BARO->", "<-CRS->", "<-HDG->", "<-ALT->", "<-MIN ALT->", "<-SPD->"};
    const int32_t f = G_Knob0.nFunction;
    switch (f) {
    case kKnobNone: FunctionZeroLabel(); break;
    case kKnobDim: SetLabel("DIM: %d", static_cast<int>(NvGetU32(kNvDimPercent))); break;
    case kKnobBaro: case kKnobCrs: case kKnobHdg: case kKnobAlt: case kKnobMinAlt: case kKnobSpd:
        // Relies on the six functions from kKnobBaro to kKnobSpd being consecutive in kArrows
        // order.
        SetLabel("%s", kArrows[f - kKnobBaro]);
        break;
    case kKnobVspd: SetLabel("VS:%d", static_cast<int>(NvGetU16(kNvVspdLimit))); break;
    case kKnobZoom: SetLabel("<-ZOOM->"); break;
    case kKnobFuel: SignedTenths("", ' ', static_cast<int32_t>(NvGetU32(kNvFuelAdjust))); break;
    case kKnobTimer: SetLabel("<-ADJ->"); break;
    case kKnobClock: case kKnobDirect: SetLabel("<-(NEXT)->"); break;
    case kKnobPadj: SignedTenths("ANG: ", '+', static_cast<int32_t>(NvGetU32(kNvPitchAdj))); break;
    case kKnobHadj: SignedTenths("HDG: ", '+', static_cast<int32_t>(NvGetU32(kNvHeadingAdj))); break;
    case kKnobRadj: SignedTenths("ROLL: ", '+', static_cast<int32_t>(NvGetU32(kNvRollAdj))); break;
    case kKnobNrst: SetLabel("<-NEXT->"); break;
    case kKnobInfo: SetLabel("<-PAGE->"); break;
    case kKnobMin: SetLabel("MIN:%d", static_cast<int>(G_NVRam[kNvApMinSpd])); break;
    case kKnobMax: SetLabel("MAX:%d", static_cast<int>(G_NVRam[kNvApMaxSpd])); break;
    case kKnobRollAlt:
        // Gains show only in menu states 4522 and 4523; elsewhere the label is blank. Gain(block,
        // word) reads kNvApGains + block*8 + word*2, so the glideslope gain is at offset 30.
        if (G_MenuState == 4522) GainLabel("ROLL", Gain(0, 1));
        else if (G_MenuState == 4523) GainLabel("ALT", Gain(1, 1));
        else SetLabel("%s", "");
        break;
    case kKnobLocGs:
        if (G_MenuState == 4522) GainLabel("LOC", Gain(0, 3));
        else if (G_MenuState == 4523) GainLabel("GS", Gain(3, 3));
        else SetLabel("%s", "");
        break;
    case kKnobFdGain:
        if (G_MenuState == 4523) GainLabel("FD", Gain(4, 3));
        else SetLabel("%s", "");
        break;
    case kKnobPanVer: SetLabel("<-UP/DN->"); break;
    case kKnobPanLat: SetLabel("<-LFT/RHT->"); break;
    case kKnobPageLst: case kKnobKnobLst: SetLabel("<-OFF/ON->"); break;
    default: SetLabel("%s", ""); break;
    }
}

// ---- knob menu ----------------------------------------------------------------------------

void DrawKnobMenu(int32_t knob) {
    KnobRecord& k = KnobOf(knob);
    // Knob 0's menu uses x 538..618; any other knob uses x 0..80.
    const int32_t x0 = knob == 0 ? 538 : 0, x1 = knob == 0 ? 618 : 80;
    const int32_t xc = (x0 + x1) / 2;
    const int py = static_cast<int>(G_FlipCtl.nDrawPageY);
    // Draws while visible, and also when the menu was not visible last pass. Only a menu that was
    // visible and is now hidden reaches the erase.
    if (k.bMenuVisible || k.bMenuWasVisible != 1) {
        // Bits 10 and up are forced on in the knob-list word, so the user's knob list can only
        // remove functions 1..9. Zoom is added while the map pane shows, and dim on pages 10..16.
        uint32_t offered = k.nAllowMask & (KnobListWord(knob) | 0xFFFFFC00u);
        if (MapPaneShown()) offered |= 1u << kKnobZoom;
        if (G_CurPage >= 10 && G_CurPage <= 16) offered |= 1u << kKnobDim;
        // Boxes are 15 rows tall and stack upward from 458, with the highest function lowest.
        // Three offered functions fill 443..458, 428..443 and 413..428, which leaves nMenuTop at
        // 413.
        int32_t y = 458;
        for (int32_t f = kKnobFunctions; f >= 1; --f) {
            if (!(offered & (1u << f))) continue;
            if (f == k.nFunction) {
                SetDrawColor(20);
                GUI_FillRect(x0, y - 15 + py, x1, y + py);
                DrawTextF(20, 7, 40, xc, y, "%s", KnobMenuNames[f]);   // black on a grey box
            } else {
                GUI_SetBkColorIndex(0);
                GUI_ClearRect(x0, y - 15 + py, x1, y + py);
                DrawTextF(20, 7, 28, xc, y, "%s", KnobMenuNames[f]);
            }
            SetDrawColor(31);
            GUI_DrawRect(x0, y - 15 + py, x1, y + py);
            y -= 15;
        }
        // Kept so the erase clears only the rows the menu used.
        k.nMenuTop = y;
        return;
    }
    GUI_SetBkColorIndex(0);
    const int32_t top = k.nMenuTop < 0 ? 0 : k.nMenuTop;
    // Erases on both pages without the draw offset, so neither page keeps a stale menu after a
    // flip.
    GUI_ClearRect(x0, top, x1, 458);
    GUI_ClearRect(x0, top + 480, x1, 458 + 480);
}

// ---- pop-up -----------------------------------------------------------------------------

void ShowPopupMsg(uint32_t colour, int32_t x, int32_t y, uint32_t duration, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(G_Popup.szText, sizeof G_Popup.szText, format, ap);
    va_end(ap);
    // Centres the box on x: a width of 75 gives half 38 (37.5 rounded away from zero), so the box
    // runs from x-38 to x+38 and from y to y+16.
    const int32_t w = TextWidth(8, G_Popup.szText);
    const int32_t half = RoundHalfAway(static_cast<float>(w) / 2.0f);
    G_Popup.x0 = static_cast<int16_t>(x - half);
    G_Popup.x1 = static_cast<int16_t>(x + half);
    G_Popup.y0 = static_cast<int16_t>(y);
    G_Popup.y1 = static_cast<int16_t>(y + 16);
    G_Popup.nColour = colour;
    G_Popup.bActive = 1;
    G_Popup.nShown = ReadOsTimer();
    G_Popup.nDuration = duration;
    DrawBoxText();
}

void DrawBoxText() {
    // The fill gets the page added explicitly, while DrawTextF adds nDrawPageY itself. That is why
    // nDrawPageY is set per page and restored afterwards.
    const uint32_t saved = G_FlipCtl.nDrawPageY;
    const int32_t xc = G_Popup.x0 + (G_Popup.x1 - G_Popup.x0) / 2;
    for (uint32_t page : {0u, 480u}) {
        G_FlipCtl.nDrawPageY = page;
        SetDrawColor(G_Popup.nColour);
        GUI_FillRect(G_Popup.x0, G_Popup.y0 + static_cast<int>(page), G_Popup.x1, G_Popup.y1 + static_cast<int>(page));
        DrawTextF(0, 8, 16, xc, G_Popup.y0, " %s ", G_Popup.szText);
    }
    G_FlipCtl.nDrawPageY = saved;
}

bool PopupTimeUp() { return TicksElapsed(ReadOsTimer(), G_Popup.nShown, G_Popup.nDuration); }

void DismissPopup() { G_Popup.bActive = 0; }

// Unlike DismissPopup, this erases the box's pixels on both pages before marking it inactive.
void ClearPopup() {
    GUI_SetBkColorIndex(0);
    GUI_ClearRect(G_Popup.x0, G_Popup.y0, G_Popup.x1, G_Popup.y1);
    GUI_ClearRect(G_Popup.x0, G_Popup.y0 + 480, G_Popup.x1, G_Popup.y1 + 480);
    G_Popup.bActive = 0;
}
