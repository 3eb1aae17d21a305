/*
 * Picks the screen (page) to show and lays out its panes. Which screens are available follows from
 * the installed data streams. CheckScreenAvail substitutes a screen the hardware can show, and
 * GetNextScreen steps through the enabled ones. InitScreenConfig calls LayPanes to point each pane
 * record at a PaneLayouts rectangle, then fills in the geometry, clears the area on every band and
 * starts each pane's module. OpenPageList switches to a page that keeps the main pane on top and
 * draws the PAGE or KNOB configuration list in the lower strip.
 */
#include "ui/pages.h"

#include <cstring>

#include "core/boot.h"
#include "core/irq.h"
#include "core/syslog.h"
#include "efis/efis.h"
#include "engine/bargauge.h"
#include "engine/engine.h"
#include "engine/layout.h"
#include "gui/gui.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "setup/auxpages.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "ui/keys.h"
#include "ui/knob.h"
#include "ui/popup.h"
#include "ui/style.h"
#include "core/util.h"
#include "core/rtc.h"

// The screen shown now (0..9, or a layout or list page above 9) and the one before it.
int32_t G_CurPage = 3;
int32_t G_LastPage = 1;
PaneRecord G_EfisLayout = {};
PaneRecord G_MapPane = {};
PaneRecord G_AuxPane = {};
PaneRecord G_EnginePane = {};
// Bit n is set when screen n can be shown with the installed streams.
uint32_t   G_ScreenAvail = 0;

// Corners are inclusive, since FillDerived adds one to get width and height. Layout 1 is a top
// pane over the strip, layout 2 splits the top into left and right, and layout 3 splits the full
// height. The top and the strip share row 339.
const PaneRect PaneLayouts[kPaneLayouts][3] = {
    {{0, 0, 639, 459}, {}, {}},
    {{0, 0, 639, 339}, {0, 339, 639, 459}, {}},
    {{0, 0, 383, 339}, {0, 339, 639, 459}, {383, 0, 639, 339}},
    {{0, 0, 383, 459}, {}, {383, 0, 639, 459}},
};

// Indexed by screen number; the page list shows rows 1..7 from it.
const char ScreenNames[8][24] = {"None", "EMS Only", "EFIS Only", "EFIS and EMS",
                                 "AIR and EMS", "EFIS and MAP", "EFIS, MAP, and EMS", "MAP and EMS"};

static const PaneRect* const kFull = &PaneLayouts[0][0];
static const PaneRect* const kTop = &PaneLayouts[1][0];
static const PaneRect* const kStrip = &PaneLayouts[1][1];
static const PaneRect* const kLeft = &PaneLayouts[2][0];
static const PaneRect* const kRight = &PaneLayouts[2][2];
static const PaneRect* const kLeft2 = &PaneLayouts[3][0];
static const PaneRect* const kRight2 = &PaneLayouts[3][2];

static bool Installed(int stream) { return G_NetStreamCfg[stream].INST != 0; }
static bool HasEngine() { return Installed(kStreamEngine); }
static bool HasAhrs() { return Installed(kStreamAhrs); }
static bool HasAir() { return Installed(kStreamAir); }
static bool HasMap() { return Installed(kStreamMap); }

bool MapPaneShown() { return G_MapPane.pRect != nullptr; }

// ---- available screens ------------------------------------------------------------------

void CalcAvailScreens() {
    // Screens 3 and 9 need engine and AHRS. Screens 7 and 8 need only the map, and 5 and 6 add
    // AHRS and then the engine to it.
    uint32_t m = 0;
    if (HasEngine()) m |= 1u << 1;
    if (HasAhrs()) m |= 1u << 2;
    if (HasEngine() && HasAhrs()) m |= 1u << 3 | 1u << 9;
    if (HasAir()) m |= 1u << 4;
    if (HasMap()) {
        m |= 1u << 7 | 1u << 8;
        if (HasAhrs()) m |= 1u << 5;
        if (HasAhrs() && HasEngine()) m |= 1u << 6;
    }
    G_ScreenAvail = m;
}

void ResetScreenEnableMask() {
    CalcAvailScreens();
    NvSetU32(kNvScreenEnable, G_ScreenAvail);
    WriteNVRam(1);
    // The clock register takes the low eight bits of the mask.
    StoreClockReg(37, static_cast<uint8_t>(G_ScreenAvail));
}

// Returns the screen of the first row whose condition holds, in list order, else the fallback.
static int32_t FirstOf(int32_t fallback, std::initializer_list<std::pair<bool, int32_t>> rows) {
    for (const auto& [cond, screen] : rows)
        if (cond) return screen;
    return fallback;
}

int32_t CheckScreenAvail(int32_t s) {
    // An available screen is kept. Otherwise a substitute is chosen from the installed streams,
    // best match first, or 11 when nothing fits. For example, screen 3 with only the map installed
    // gives 8.
    if (s >= 0 && s <= 9 && (G_ScreenAvail & (1u << s))) return s;
    const bool e = HasEngine(), a = HasAhrs(), d = HasAir(), m = HasMap();
    switch (s) {
    // Screen 0 enables every available screen again and returns the first enabled one. It tries
    // 1..9 and then 0, through n % 10.
    case 0: {
        ResetScreenEnableMask();
        const uint32_t mask = NvGetU32(kNvScreenEnable);
        // Bounded: with nothing installed no screen qualifies.
        for (int32_t n = 1; n <= 10; ++n)
            if (mask & (1u << (n % 10))) return n % 10;
        return 11;
    }
    case 1: return FirstOf(11, {{e, 1}, {a, 2}, {m, 8}});
    case 2: return FirstOf(11, {{a, 2}, {e, 1}, {m, 8}});
    case 3: case 9: return FirstOf(11, {{a && e, s}, {a, 2}, {e, 1}, {m, 8}});
    case 4: return FirstOf(11, {{d, 4}, {a, 2}, {e, 1}, {m, 8}});
    case 5: return FirstOf(11, {{m && a, 5}, {m, 8}, {a, 2}, {e, 1}, {d, 4}});
    case 6:
        return FirstOf(11, {{m && e && a, 6}, {m && e, 8}, {m && a, 5}, {m, 8}, {e && a, 3}, {e && d, 4},
                            {e, 11}, {a, 2}, {d, 4}});
    case 7: return FirstOf(11, {{m && e && G_MapShowEngine, 7}, {m, 8}, {e, 1}, {a, 2}, {d, 4}});
    case 8: return FirstOf(11, {{m, 8}, {e, 1}, {d, 4}});
    default: return 11;
    }
}

void GetNextScreen() {
    const uint32_t mask = NvGetU32(kNvScreenEnable);
    // A mask of 0, or at or above kScreenMaskBad, is replaced by kScreenMaskReset, and the page
    // stays as it is.
    if (mask == 0 || mask >= kScreenMaskBad) {
        DebugPrintf("GetNextScreen: Bad Screen Enable Mask:0x%02X\n", static_cast<unsigned>(mask));
        NvSetU32(kNvScreenEnable, kScreenMaskReset);
        return;
    }
    G_LastPage = G_CurPage;
    // Steps through 0..9 to the next screen that is both enabled and available. From 3 with 2 and
    // 5 enabled, 4 is skipped and 5 is chosen. A list page such as 30 continues at 1. If none
    // qualifies, ten steps bring the page back to its start. The >= 0 test skips the negative
    // results that % gives for a negative page.
    for (int i = 0; i < 10; ++i) {
        G_CurPage = (G_CurPage + 1) % 10;
        if (G_CurPage >= 0 && (mask & G_ScreenAvail & (1u << G_CurPage))) break;
    }
    G_CurPage = CheckScreenAvail(G_CurPage);
    NvSetU32(kNvScreenConfig, static_cast<uint32_t>(G_CurPage));
}

// ---- pane layout ----------------------------------------------------------------------

static void SetPane(PaneRecord& p, const PaneRect* r, uint32_t a = 1, uint32_t b = 1, uint32_t c = 1) {
    p.pRect = r;
    p.nFlagA = a;
    p.nFlagB = b;
    p.nFlagC = c;
}

// Resets a pane record for a new layout but keeps its nReady and nState.
static void ClearPane(PaneRecord& p) {
    const uint32_t ready = p.nReady, state = p.nState;
    p = {};
    p.nReady = ready;
    p.nState = state;
}

static void ClearAll() {
    ClearPane(G_EfisLayout);
    ClearPane(G_MapPane);
    ClearPane(G_AuxPane);
    ClearPane(G_EnginePane);
}

// Places the map pane and sets both blit flags of the map frame.
static void MapFramed(const PaneRect* r, uint32_t a = 1) {
    SetPane(G_MapPane, r, a);
    G_MapFrame.nBlit[0] = G_MapFrame.nBlit[1] = 1;
}

// Sets the pane records by page; false for pages without a row (panes kept).
static bool LayPanes(int32_t page) {
    switch (page) {
    case 1: ClearAll(); SetPane(G_EnginePane, kFull, 0); return true;
    case 2: ClearAll(); SetPane(G_EfisLayout, kFull, 0); return true;
    case 3: case 9: ClearAll(); SetPane(G_EfisLayout, kTop, 0); SetPane(G_EnginePane, kStrip); return true;
    case 4:
        ClearAll();
        if (HasEngine()) {
            SetPane(G_EfisLayout, kTop, 0);
            SetPane(G_EnginePane, kStrip);
        } else {
            SetPane(G_EfisLayout, kFull, 0);
        }
        return true;
    case 5: ClearAll(); SetPane(G_EfisLayout, kLeft2); MapFramed(kRight2); return true;
    case 6: ClearAll(); SetPane(G_EfisLayout, kLeft); MapFramed(kRight); SetPane(G_EnginePane, kStrip); return true;
    case 7:
        // Screen 7 without an engine stream, or with G_MapShowEngine off, becomes the full map,
        // screen 8, and G_CurPage follows.
        if (!HasEngine() || !G_MapShowEngine) {
            G_CurPage = 8;
            return LayPanes(8);
        }
        ClearAll();
        SetPane(G_MapPane, kTop, 0);
        SetPane(G_EnginePane, kStrip);
        return true;
    case 8:
        ClearAll();
        MapFramed(kFull, 0);
        // The full map sets menu state 6 when the state is 0.
        if (G_MenuState == 0) G_MenuState = 6;
        return true;
    case 10:
        ClearAll(); SetPane(G_EfisLayout, kLeft); SetPane(G_AuxPane, kRight); SetPane(G_EnginePane, kStrip);
        return true;
    case 11: ClearAll(); SetPane(G_AuxPane, kFull, 0); return true;
    case 12: case 20: ClearAll(); SetPane(G_AuxPane, kTop, 0); SetPane(G_EnginePane, kStrip); return true;
    case 13: ClearAll(); SetPane(G_EfisLayout, kLeft2); SetPane(G_AuxPane, kRight2); return true;
    case 14:
        ClearAll();
        if (HasEngine()) {
            SetPane(G_EfisLayout, kLeft);
            SetPane(G_AuxPane, kRight);
            SetPane(G_EnginePane, kStrip);
        } else {
            SetPane(G_EfisLayout, kLeft2);
            SetPane(G_AuxPane, kRight2);
        }
        return true;
    case 15: ClearAll(); MapFramed(kLeft2); SetPane(G_AuxPane, kRight2); return true;
    case 16: ClearAll(); MapFramed(kLeft); SetPane(G_AuxPane, kRight); SetPane(G_EnginePane, kStrip); return true;
    // List pages 30..33, used by OpenPageList, keep the main pane on top and leave the strip for
    // the list.
    case 17: case 30: case 32: case 34: case 36:
        ClearAll(); SetPane(G_EfisLayout, kTop, 0); SetPane(G_EnginePane, kStrip, 1, 0); return true;
    case 31: case 35: ClearAll(); SetPane(G_EnginePane, kTop); return true;
    case 33: case 37: ClearAll(); MapFramed(kTop, 0); return true;
    // Other pages return false, so InitScreenConfig leaves the pane records as they were.
    default: return false;
    }
}

static void FillDerived(PaneRecord& p) {
    p.x0 = p.pRect->x0;
    p.y0 = p.pRect->y0;
    p.x1 = p.pRect->x1;
    p.y1 = p.pRect->y1;
    // Centres are truncated midpoints and sizes count both edges. The top pane, 0..639 by 0..339,
    // gives 640 x 340 centred at 319, 169.
    p.nCenterX = p.x0 + (p.x1 - p.x0) / 2;
    p.nCenterY = p.y0 + (p.y1 - p.y0) / 2;
    p.nWidth = p.x1 - p.x0 + 1;
    p.nHeight = p.y1 - p.y0 + 1;
}

// Both flip pages: the one shown now comes back as the page drawn next, and
// parts of the new page that nothing draws would keep the old page's gauges.
static void ClearPaneArea(const PaneRecord& p) {
    GUI_SelectScreen();
    GUI_SetBkColorIndex(0);
    // Clears the same rectangle in each of the three 480-row bands.
    for (int y : {0, 480, 960}) GUI_ClearRect(p.x0, p.y0 + y, p.x1, p.y1 + y);
}

void InitScreenConfig(bool announced) {
    // A flip request of 1 is cancelled before the layout changes.
    if (G_FlipCtl.nFlipReq == 1) G_FlipCtl.nFlipReq = 0;
    if (announced) {
        ShowPopupMsg(0xFFFFFF, 320, 240, 3686400, "LOADING...");
        DebugPrintf("InitScreenConfig(%d)...\n", static_cast<int>(G_CurPage));
    }
    // With no layout for the page nothing more is done, though the popup has already been shown.
    if (!LayPanes(G_CurPage)) return;
    PaneRecord* panes[] = {&G_EfisLayout, &G_MapPane, &G_AuxPane, &G_EnginePane};
    // Every laid-out pane gets its geometry and a cleared area before any pane's module starts.
    for (PaneRecord* p : panes) {
        if (!p->pRect) continue;
        FillDerived(*p);
        ClearPaneArea(*p);
    }
    if (G_EfisLayout.pRect) EfisScreenInit();
    if (G_EnginePane.pRect) SelectEngineLayout();
    if (G_AuxPane.pRect) AuxPaneInit();
    // The flap and trim indicators inside the EFIS pane, also where no
    // engine pane lays them out.
    if (G_EfisLayout.pRect && Installed(kStreamEngine)) {
        InitFlapGauge();
        InitTrimGauge();
    }
    if (G_CurPage == 9) DrawEfisStatic();
    if (G_MapPane.pRect) G_MapPane.nRedraw = 1;
}

// ---- page and knob lists ---------------------------------------------------------------------

void OpenPageList() {
    // Each main screen maps to the list page that keeps its main pane on top. Engine screen 1 goes
    // to 31, EFIS screens to 30, screen 4 to 32, and map screens 7 and 8 to 33. Other pages open
    // no list.
    const int32_t page = G_CurPage;
    int32_t list;
    switch (page) {
    case 1: list = 31; break;
    case 2: case 3: case 5: case 6: case 9: list = 30; break;
    case 4: list = 32; break;
    case 7: case 8: list = 33; break;
    default: return;
    }
    // The screen shown before the list is kept in G_LastPage, and knob 0 toggles the list entries.
    G_MenuState = 4225;
    SetKnobFunc(&G_Knob0, kKnobPageLst);
    G_LastPage = page;
    G_CurPage = list;
    InitScreenConfig();
}

void ClearMenuStrip() {
    const PaneRect& r = *kStrip;
    const int y = static_cast<int>(G_FlipCtl.nDrawPageY);
    GUI_SetBkColorIndex(0);
    GUI_ClearRect(r.x0, r.y0 + y, r.x1, r.y1 + y);
}

struct ListSpec {
    const char* title;
    const char* logLine;
    int32_t rows;
    int32_t rowStep;
    int32_t font;
    const char* const* help;
};

static const char* const kPageHelp[] = {"To add a screen to the", "PAGE button rotation,", "set the screen to ENABLED.",
                                        "Grey selections are not", "available in the current setup."};
static const char* const kKnobHelp[] = {"To add a knob function to the", "knob press rotation,",
                                        "set the function to ENABLED.", "Grey selections are not",
                                        "available in the current setup."};
static const char* KnobListName(int32_t f) {
    static const char* const names[10] = {"None", "DIM", "BARO SET", "CRS ADJ", "HDG BUG",
                                          "ALT BUG", "MINALT BUG", "SPD BUG", "VSPD LIM", "ZOOM"};
    return (f >= 0 && f < 10) ? names[f] : "";
}

// One flag per list, so each list logs its geometry only the first time it is drawn.
static uint32_t s_listLogged[2] = {};

// One configuration list in the strip: name, state and help columns.
static void DrawList(const ListSpec& spec, int which, bool (*avail)(int32_t), bool (*enabled)(int32_t),
                     const char* (*name)(int32_t, char*)) {
    const PaneRect& r = *kStrip;
    // Three columns: item names at 100, state at 250 and help at 400 pixels from the strip's left
    // edge.
    const int32_t x0 = r.x0, c1 = x0 + 100, c2 = x0 + 250, c3 = x0 + 400;
    const int y = static_cast<int>(G_FlipCtl.nDrawPageY);
    GUI_SetBkColorIndex(0);
    GUI_ClearRect(r.x0, r.y0 + y, r.x1, r.y1 + y);
    // Pages 31 and 35 also clear the 50 rows above the strip.
    if (G_CurPage == 31 || G_CurPage == 35) GUI_ClearRect(r.x0, r.y0 - 50 + y, r.x1, r.y0 - 1 + y);
    DrawTextF(5, 8, 4, x0 + 50, r.y0 + 2, "%s", spec.title);
    for (int32_t i = 0; i < spec.rows; ++i) {
        const int32_t ry = r.y0 + 4 + i * spec.rowStep;
        // Row i shows item i + 1, so item 0 is never listed. An unavailable item draws in colour
        // 21 and always reads DISABLED.
        const bool ok = avail(i + 1);
        char buf[32];
        DrawTextF(ok ? 31 : 21, spec.font, 3, c1, ry, "%d:  %s  ", static_cast<int>(i + 1), name(i + 1, buf));
        SetDrawColor(0);
        GUI_DrawHLine(ry + spec.rowStep - 1 + y, c2, c3);
        const char* state = (ok && enabled(i + 1)) ? " ENABLED " : " DISABLED ";
        // The cursor highlight only lands on an available row.
        if (static_cast<uint32_t>(i) == G_ListCursor && ok) DrawTextF(14, spec.font, 12, c2, ry, " %s ", state);
        else DrawTextF(ok ? 31 : 21, spec.font, 30, c2, ry, " %s ", state);
    }
    for (int i = 0; i < 5; ++i) DrawTextF(31, 8, 3, c3, r.y0 + 4 + i * 16, "%s", spec.help[i]);
    if (!s_listLogged[which]) {
        s_listLogged[which] = 1;
        DebugPrintf(spec.logLine, r.x0, r.y0, r.x1, r.y1, static_cast<int>(c1), static_cast<int>(c2),
                    static_cast<int>(c3));
    }
}

static bool ScreenAvailable(int32_t s) { return (G_ScreenAvail >> s) & 1u; }
static bool ScreenEnabled(int32_t s) { return (NvGetU32(kNvScreenEnable) >> s) & 1u; }
static const char* ScreenName(int32_t s, char*) { return (s >= 0 && s < 8) ? ScreenNames[s] : ""; }

static KnobRecord& ListKnob() { return G_KnobListSide == 1 ? G_Knob1 : G_Knob0; }
// The list offers the functions its knob allows, plus ZOOM while a map pane is laid out.
static bool KnobAvailable(int32_t f) {
    const KnobRecord& k = ListKnob();
    uint32_t offered = k.nAllowMask;
    if (MapPaneShown()) offered |= 1u << kKnobZoom;
    return (offered >> f) & 1u;
}
static bool KnobEnabled(int32_t f) {
    return (NvGetU32(G_KnobListSide == 1 ? kNvKnobListRight : kNvKnobListLeft) >> f) & 1u;
}
static const char* KnobName(int32_t f, char*) { return KnobListName(f); }

void PageListMenu() {
    // Seven rows 16 pixels apart list screens 1..7.
    static const ListSpec spec = {"PAGE CONFIG", "PageList tmpRect{%d,%d,%d,%d}, col123{%d,%d,%d}\n", 7, 16, 9,
                                  kPageHelp};
    DrawList(spec, 0, ScreenAvailable, ScreenEnabled, ScreenName);
}

void KnobListMenu() {
    // Nine rows 13 pixels apart list functions 1..9.
    static const ListSpec spec = {"KNOB CONFIG", "KnobList tmpRect{%d,%d,%d,%d}, col123{%d,%d,%d}\n", 9, 13, 3,
                                  kKnobHelp};
    DrawList(spec, 1, KnobAvailable, KnobEnabled, KnobName);
}
