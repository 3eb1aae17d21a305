// The main key handler: key codes and knob deltas become page, menu, bug
// and setting changes on the normal pages.
#include <cstring>

#include "core/alarm.h"
#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "efis/efis.h"
#include "engine/fuelcomp.h"
#include "engine/instrument.h"
#include "engine/engine.h"
#include "engine/lean.h"
#include "gui/gui.h"
#include "core/irq.h"
#include "map/charts.h"
#include "map/goto.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "map/mapfile.h"
#include "map/waypoints.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "platform/hw.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "ui/buttons.h"
#include "ui/keys.h"
#include "ui/knob.h"
#include "ui/knobadjust.h"
#include "ui/pages.h"
#include "ui/popup.h"
#include "setup/setup.h"
#include "ui/statusbar.h"

constexpr uint32_t GPSR2 = 0x40E00020;
constexpr uint32_t GPCR2 = 0x40E0002C;
constexpr uint32_t kGpio66 = 1u << 2;
// kSaveTicks serves as both the popup's lifetime and the delay in SavingPause, so the "Saving..."
// message stays up for the whole wait.
constexpr uint32_t kSaveTicks = 3686400;

// A stream counts as installed when its INST value is non-zero; in-flight AoA calibration (state
// 4253) also checks INST against 2.
static bool Installed(int stream) { return G_NetStreamCfg[stream].INST != 0; }
// The left knob, G_Knob0: every soft-key path that changes a knob function goes through it.
static KnobRecord* Left() { return &G_Knob0; }

// Only the menu state changes here; each caller resets the knob allowance or the knob function
// itself where it needs to.
static void ToMenu(uint32_t state) { G_MenuState = state; }

// Restores the page saved in G_LastPage (by ToAuxPages, the FADEC page, the page list or
// magnetometer alignment) and drops to the top menu. The page is set before InitScreenConfig so
// that the layout is built for the restored page.
static void ReturnToLastPage() {
    G_CurPage = G_LastPage;
    G_MenuState = 0;
    ResetKnobAllow();
    InitScreenConfig();
}

// Flips an NVRAM word between 0 and 1 (Toggle01 turns any value above 1 into 0) and mirrors it in
// clock memory. A negative bit writes the whole register with the value, so
// ToggleNv(kNvTargetType, 15, -1) sets register 15 to 0 or 1; otherwise only that bit changes.
static void ToggleNv(uint32_t offset, int32_t reg, int32_t bit) {
    const uint32_t v = Toggle01(NvGetU32(offset));
    NvSetU32(offset, v);
    if (bit < 0) StoreClockReg(reg, static_cast<uint8_t>(v));
    else StoreClockBit(reg, bit, v);
}

// The RAM-word form of ToggleNv: it is always mirrored as one bit of a clock register, and it
// returns the new value.
static uint32_t ToggleWord(uint32_t& word, int32_t reg, int32_t bit) {
    word = Toggle01(word);
    StoreClockBit(reg, bit, word);
    return word;
}

// Blocks the key handler for kSaveTicks while the message shows.
static void SavingPause() {
    ShowPopupMsg(0xFFFFFF, 320, 240, kSaveTicks, "Saving...");
    DelayTicks(kSaveTicks);
}

// The uint8_t cast keeps only the low byte of the screen-enable mask for clock register 37, so
// screens above bit 7 are kept in NVRAM alone.
static void SaveScreenList() {
    WriteNVRam(1);
    WriteNVRam(1);
    StoreClockReg(37, static_cast<uint8_t>(NvGetU32(kNvScreenEnable)));
}

// ---- soft key 1 ---------------------------------------------------------------------------

// Back from the waypoint menus (NRST, FIND, INFO, a chart) to the map's menu.
static void LeaveWaypointMenus() {
    // Clears the nearest-list mode and the 0x13 bits of the waypoint page flags, then forces a map
    // redraw so that the map replaces the waypoint or chart view.
    ToMenu(6);
    ResetKnobAllow();
    G_Nearest.nMode = 0;
    G_WptDb.nPageFlags &= ~0x13u;
    InitScreenConfig();
    G_MapPane.nRedraw = 1;
}

// Menu states read as the digits of the soft keys pressed from the top, so states 4 then 42 then
// 425 come from keys 4, 2 and 5. Going back therefore mostly drops the last digit. The exceptions
// are the waypoint states, which all go straight to the map menu 6, and the list and FADEC states,
// which leave the menus entirely.
static void KeyOneBackStep() {
    switch (G_MenuState) {
    // At the top menu, key one steps to the next screen instead of going back.
    case 0:
        ResetKnobAllow();
        GetNextScreen();
        InitScreenConfig();
        break;
    case 2: case 3: case 4: case 6: case 24: ToMenu(0); ResetKnobAllow(); break;
    // From the fuel (32) or lean (33) menu back to the engine menu; the knob function is cleared
    // to 0.
    case 32: case 33: ToMenu(3); SetKnobFunc(Left(), 0); break;
    // State 34 is the FADEC page (page 20) that was opened from the engine menu.
    case 34: ReturnToLastPage(); break;
    case 42: case 43: case 45: ToMenu(4); ResetKnobAllow(); break;
    case 62: case 63: case 622: case 632: case 633: LeaveWaypointMenus(); break;
    case 64: ToMenu(6); ResetKnobAllow(); break;
    // Setting G_ClockEdit to 10 marks the clock as not being edited, so leaving 243 discards the
    // edited hour and minute without calling SetRtcTime.
    case 243: ToMenu(24); G_ClockEdit = 10; break;
    case 422: ToMenu(42); break;
    case 423: ToMenu(42); SetKnobFunc(Left(), 0); break;
    // Leaving 4253 also ends the in-flight AoA calibration that state 4253 started; leaving 425
    // goes up to 42.
    case 425: case 4253:
        if (G_MenuState == 4253) G_Aoa.nInflightCal = 0;
        ToMenu(G_MenuState == 425 ? 42 : 425);
        G_ClockEdit = 10;
        SetKnobFunc(Left(), 0);
        break;
    case 435: ToMenu(43); ResetKnobAllow(); break;
    case 452: ToMenu(45); ResetKnobAllow(); break;
    case 642: ToMenu(64); break;
    case 4222: ToMenu(422); SetKnobFunc(Left(), 0); break;
    // Leaving either the page list or the knob list saves the screen list before the page is
    // restored.
    case 4225: case 42254: SaveScreenList(); ReturnToLastPage(); break;
    case 4522: case 4523: ToMenu(452); ResetKnobAllow(); SetKnobFunc(Left(), 0); break;
    // Leaving magnetometer alignment writes the same kGpio66 mask to GPCR2 that the alignment
    // steps write to GPSR2; the default case does the same.
    case 42224: ReturnToLastPage(); HwWrite32(GPCR2, kGpio66); break;
    case 42225: ToMenu(4222); SetKnobFunc(Left(), 0); break;
    default: ReturnToLastPage(); HwWrite32(GPCR2, kGpio66); break;
    }
    // After every back step, the page is recorded in NVRAM and, except for the splash page, in
    // clock register 17.
    NvSetU32(kNvScreenConfig, static_cast<uint32_t>(G_CurPage));
    if (G_CurPage != kPageSplash) StoreClockReg(17, static_cast<uint8_t>(G_CurPage));
}

// Key one acknowledges an active alarm (index 0 to 51) before it does anything else. While
// G_AlarmAckHold is set, the key is ignored entirely. An acknowledgement is sent to the other
// display as event 1 and is timestamped; only when no alarm is active does the key step back.
static void SoftKeyOne() {
    G_KeyEvent = 0;
    if (G_AlarmAckHold) return;
    if (G_AlarmCur >= 0 && G_AlarmCur < 52) {
        SendRemoteUserEvent(1, static_cast<uint32_t>(G_AlarmCur), 0);
        AlarmAck(2);
        G_AlarmAckHold = 1;
        G_AlarmAckTime = ReadOsTimer();
        return;
    }
    KeyOneBackStep();
}

// ---- soft keys 2..5 ------------------------------------------------------------------------

static void ToAuxPages() {
    SetKnobFunc(Left(), kKnobDim);
    G_LastPage = G_CurPage;
    switch (G_CurPage) {
    case 1: G_CurPage = 12; break;
    case 2: case 5: G_CurPage = 13; break;
    case 3: case 6: case 9: G_CurPage = 10; break;
    case 4: G_CurPage = 14; break;
    case 7: G_CurPage = 16; break;
    case 8: G_CurPage = 15; break;
    default: G_CurPage = 11; break;
    }
    AuxPageKeys(kAuxPageOpen);   // lays the configuration out first
}

// Here key is 2 to 5, while code is the raw key code, so code 18 is the form of key 2 above 16.
// That form resets the timer, whereas plain key 2 opens the timer menu, or the map menu 6 when a
// map pane is shown.
static void TopLevel(int32_t key, int32_t code) {
    const int32_t p = G_CurPage;
    switch (key) {
    case 2:
        if (code == 18) {
            TimerReset();
        } else if (!MapPaneShown()) {
            ToMenu(2);
            G_ClockEdit = 20;
            if (G_TimerDir < 0) SetKnobFunc(Left(), kKnobTimer);
        } else {
            ToMenu(6);
        }
        break;
    case 3:
        // The engine menu needs the engine stream and is not offered on pages 2 and 5. On the map
        // pages 7 and 8, it is offered only while the map shows the engine.
        if (Installed(kStreamEngine) && p != 2 && p != 5 && (!(p == 7 || p == 8) || G_MapShowEngine)) {
            ToMenu(3);
            SetKnobFunc(Left(), 0);
        }
        break;
    case 4:
        // The EFIS menu needs the AHRS or air-data stream, is not offered on page 1, and on pages
        // 7 and 8 needs the map's air display on.
        if ((Installed(kStreamAhrs) || Installed(kStreamAir)) && p != 1 && (!(p == 7 || p == 8) || G_MapAirOn)) {
            ToMenu(4);
            ResetKnobAllow();
        }
        break;
    case 5: ToAuxPages(); break;
    default: break;
    }
}

// Pages 30 to 33 are the page-list pages, and 4 higher gives the matching knob-list page, entered
// on the left side; for example, page 31 goes to 35. From any other page, the page list opens at
// 30.
static void KnobListKey() {
    if (G_CurPage >= 30 && G_CurPage <= 33) {
        ToMenu(42254);
        ResetKnobAllow();
        SetKnobFunc(Left(), kKnobKnobLst);
        G_KnobListSide = 0;
        G_CurPage += 4;
    } else {
        ToMenu(4225);
        SetKnobFunc(Left(), kKnobPageLst);
        G_CurPage = 30;
    }
}

// From the left side, with a right knob present, the first step moves to the right side. A second
// step, or a first one when there is no right knob, returns to the page list, mapping pages 34 to
// 37 back to 30 to 33.
static void BackToPageList() {
    if (G_KnobListSide == 1 || !G_Knob1.bPresent) {
        ToMenu(4225);
        ResetKnobAllow();
        SetKnobFunc(Left(), kKnobPageLst);
        G_CurPage = (G_CurPage >= 34 && G_CurPage <= 37) ? G_CurPage - 4 : 30;
    } else {
        G_KnobListSide = 1;
    }
}

// Bits 10 to 31 of both knob lists are forced on, as KnobListWord also does, so only the low 10
// bits hold the user's choice.
static void SaveKnobLists() {
    SavingPause();
    NvSetU32(kNvKnobListLeft, NvGetU32(kNvKnobListLeft) | 0xFFFFFC00u);
    NvSetU32(kNvKnobListRight, NvGetU32(kNvKnobListRight) | 0xFFFFFC00u);
    WriteNVRam(1);
    WriteNVRam(1);
}

// Enabled screens are masked by those available. If none are left, the list is not mirrored to
// clock memory and CheckScreenAvail(0) runs instead.
static void SavePageList() {
    SavingPause();
    const uint32_t mask = NvGetU32(kNvScreenEnable) & G_ScreenAvail;
    NvSetU32(kNvScreenEnable, mask);
    if (mask != 0) SaveScreenList();
    else CheckScreenAvail(0);
}

// Heading, altitude, minimum-altitude and speed bugs all move to the current values. The
// minimum-altitude bug copies the altitude bug, so both are rounded to 50. This differs from a
// long push on ALT, which rounds to 100. Each bug goes to a two-byte clock register and to the
// other display with its own event code.
static void SyncBugs() {
    NavSrcHeader& h = G_NavSrc.hdr;
    h.nHdgBug = static_cast<int16_t>(SyncHeadingBug());
    StoreClockRegI16(31, h.nHdgBug);
    SendRemoteUserEvent(9, static_cast<uint32_t>(h.nHdgBug), 0);
    h.nAltBug = static_cast<int16_t>(SyncAltitude50(G_AirData.nBaroAlt));
    StoreClockRegI16(33, h.nAltBug);
    SendRemoteUserEvent(10, static_cast<uint32_t>(h.nAltBug), 0);
    h.nMinAltBug = h.nAltBug;
    StoreClockRegI16(49, h.nMinAltBug);
    SendRemoteUserEvent(23, static_cast<uint32_t>(h.nMinAltBug), 0);
    h.nSpeedBug = static_cast<int16_t>(SyncSpeedBug());
    StoreClockRegI16(38, h.nSpeedBug);
    SendRemoteUserEvent(12, static_cast<uint32_t>(h.nSpeedBug), 0);
}

// Bits 4, 5 and 6 of nFlags0 are the bits that AllowedFunctions tests for HDG, ALT and SPD, so
// toggling one adds or removes that knob function at the next ResetKnobAllow. Bit 5 also drives
// the 0x10 bit of nFlags1 and clock bit 7, which gate MINALT.
static void ToggleBugShown(int32_t bit) {
    G_NavSrc.hdr.nFlags0 ^= static_cast<uint8_t>(1u << bit);
    StoreClockBit(12, bit, (G_NavSrc.hdr.nFlags0 >> bit) & 1u);
    if (bit == 5) {
        const uint32_t on = (G_NavSrc.hdr.nFlags0 >> 5) & 1u;
        G_NavSrc.hdr.nFlags1 = static_cast<uint8_t>(on ? (G_NavSrc.hdr.nFlags1 | 0x10) : (G_NavSrc.hdr.nFlags1 & ~0x10));
        StoreClockBit(12, 7, on);
    }
}

static void MapOptionToggled() {
    G_MapPane.nRedraw = 1;
    G_RedrawReq = 1;
}

// ---- navigation and autopilot keys ---------------------------------------------------------

// From `slot` upward, the first source that is selectable and valid; slot 4 (none)
// when there is none up to it.
static uint8_t FirstUsableSlot(uint32_t slot) {
    for (uint32_t s = slot; s < static_cast<uint32_t>(kNavNoneSlot); ++s) {
        const NavSrcRec& r = G_NavSrc.rec[s];
        if (r.nKind != kNavKindNone && r.bInUse) return static_cast<uint8_t>(s);
    }
    return kNavNoneSlot;
}

// The search never wraps. With nothing usable above the next slot, the none slot is chosen, and
// the next press starts again from the slot after it, modulo kNavSlots.
static void StepCourseSource() {
    NavSrcHeader& h = G_NavSrc.hdr;
    h.nCrsSlot = FirstUsableSlot((h.nCrsSlot + 1u) % kNavSlots);
    SelectCrsSource();
    SendRemoteUserEvent(17, h.nCrsSlot, h.nBrgSlot);
}

// A bearing slot past kNavNoneSlot restarts the search at slot 0.
static void StepBearingSource() {
    NavSrcHeader& h = G_NavSrc.hdr;
    const uint32_t next = h.nBrgSlot + 1u;
    h.nBrgSlot = FirstUsableSlot(next > static_cast<uint32_t>(kNavNoneSlot) ? 0 : next);
    SelectBrgSource();
    SendRemoteUserEvent(17, h.nCrsSlot, h.nBrgSlot);
}

// The CDI mode of a GPS-course source steps AUTO, GPS, NAV; the other display
// hears of it three times, as it may miss one event.
static void StepCdiMode() {
    // The two-bit phase field steps by (x + 1) % 3, so 0, 1 and 2 cycle, and a stored 3 becomes 1.
    // It is mirrored in bits 2 and 3 of clock register 12. NVRAM is written for any source kind,
    // but not when the course slot is out of range.
    NavSrcHeader& h = G_NavSrc.hdr;
    if (h.nCrsSlot >= kNavSlots) return;
    switch (G_NavSrc.rec[h.nCrsSlot].nKind) {
    case 1: case 4: case 7: case 9: {
        const uint32_t mode = (((h.nFlags0 >> kNavHdrPhaseShift) & 3u) + 1) % 3;
        h.nFlags0 = static_cast<uint8_t>((h.nFlags0 & ~(3u << kNavHdrPhaseShift)) | mode << kNavHdrPhaseShift);
        StoreClockReg(12, static_cast<uint8_t>((G_ClockMem[12] & ~0x0Cu) | mode << 2));
        h.nCdiChangeTime = ReadOsTimer();
        for (int i = 0; i < 3; ++i) SendRemoteUserEvent(19, mode, h.nCrsSlot);
        break;
    }
    default: break;   // the approach mode of the other sources lives with their receivers
    }
    WriteNVRam(1);
}

// The map's position and course sources; slot 3 is the map's own.
static void StepMapSource() {
    NavSrcHeader& h = G_NavSrc.hdr;
    int32_t src = h.nMapSrcSlot, crs = h.nMapCrsSlot;
    if (src != kNavMapSlot) {
        src = NextGpsSlot(src, 1);
        crs = src == kNavMapSlot ? NextGpsSlot(kNavMapSlot, 0) : src;
    } else if (G_NavSrc.rec[0].reserved0 < 2) {
        crs = NextGpsSlot(crs, 0);
        src = crs;
    } else if (NextGpsSlot(crs, 1) == kNavMapSlot) {
        crs = NextGpsSlot(kNavMapSlot, 0);
        src = crs;
    } else {
        crs = NextGpsSlot(crs, 0);
    }
    h.nMapSrcSlot = static_cast<uint8_t>(src);
    h.nMapCrsSlot = static_cast<uint8_t>(crs);
    G_NavSrc.rec[kNavMapSlot].nPort = G_NavSrc.rec[crs].nPort;
    h.MAP_LATLON_PORT = G_NavSrc.rec[crs].nPort;
    StoreClockReg(47, static_cast<uint8_t>(src));
    StoreClockReg(48, static_cast<uint8_t>(crs));
    DebugPrintf("NAV: mapSrc:%d, mapCrs:%d\n", static_cast<int>(crs), static_cast<int>(src));
    SendRemoteUserEvent(18, static_cast<uint32_t>(crs), static_cast<uint32_t>(src));
}

// ---- the map's waypoint menus ---------------------------------------------------------------

// STOPNAV: the GOTO ends here and on the other display.
static void StopNav() {
    // The menu returns to the map menu and the nearest list closes before the GOTO is cancelled.
    ToMenu(6);
    ResetKnobAllow();
    G_Nearest.nMode = 0;
    CancelGoto();
    SendRemoteUserEvent(16, 0, 0);
}

// GOTO: a direct leg to the waypoint selected in the list or the FIND box.
static void GoToSelection() {
    // Clearing the GOTO and chart-view page flags brings the map back. NavUpdate computes the new
    // leg before the immediate redraw, kMapFrameNow, draws it.
    if (!G_MapEnabled || !MapLoaded()) return;
    G_Nearest.nMode = 0;
    G_WptDb.nPageFlags &= ~(kWptGoto | kWptChartView);
    StartGoto();
    NavUpdate();
    G_MapPane.nRedraw = kMapFrameNow;
    ToMenu(6);
    ResetKnobAllow();
    InitScreenConfig();
}

// "NRST": the nearest airports, stepped with the knob.
static void OpenNearestList() {
    // The list is refreshed before the knob is switched to stepping it; the map frame is skipped
    // while the list is up.
    if (!MapLoaded() || !G_MapEnabled) return;
    NearestAirportsUpdate();
    ToMenu(62);
    SetKnobFunc(Left(), kKnobNrst);
    G_MapPane.nRedraw = kMapFrameSkip;
}

// ---- chart pages ------------------------------------------------------------------------------

// The selected waypoint's identifier, trailing blanks dropped: the chart's name.
static void SelectedWaypointId(char (&id)[kWptIdBytes + 1]) {
    // Airports take the identifier at offset 16 of their record, while navaids and fixes take it
    // at offset 12. Trailing blanks and NULs are cleared from the end, so "AB1  " becomes "AB1".
    const uint8_t* src = G_WptDb.abAirport + 16;          // airport identifier
    if (G_WptDb.nSelKind == kWptNavaid) src = G_WptDb.abNavaid + 12;
    else if (G_WptDb.nSelKind == kWptFix) src = G_WptDb.abFix + 12;
    std::memcpy(id, src, kWptIdBytes);
    id[kWptIdBytes] = 0;
    for (int i = kWptIdBytes - 1; i >= 0 && (id[i] == ' ' || id[i] == 0); --i) id[i] = 0;
}

// The chart view needs a loaded chart and the view flag together.
static bool ChartShown() { return G_Chart.bLoaded && (G_WptDb.nPageFlags & kWptChartView); }

// Directions now pan the chart through DirectionKey.
static void ChartViewOn() {
    G_WptDb.nPageFlags |= kWptChartView;
    SetKnobFunc(Left(), kKnobPanVer);
}

// "CHART" in the waypoint menus: the selected waypoint's chart at its current page.
static void OpenChart() {
    // The menu state is saved and 633 entered only when both the chart file and its current page
    // load; otherwise the menus are left unchanged.
    char id[kWptIdBytes + 1];
    SelectedWaypointId(id);
    ChartFileLoad(id);
    if (!G_Chart.bLoaded || !ChartLoad(G_Chart.nPage)) return;
    G_SavedMenuState = G_MenuState;
    ToMenu(633);
    ChartViewOn();
}

// A page that does not load ends the chart view: the map comes back rather
// than the page before staying up, and with it the map's own soft keys, not
// the chart's PREV and NEXT over a map they cannot page.
static void ChartViewFailed() {
    G_WptDb.nPageFlags &= ~kWptChartView;
    if (G_MenuState == 633) LeaveWaypointMenus();
}

// "PREV" loads the page before (not below the first) even without the view;
// "NEXT" only while a chart is shown.
static void ChartPrevKey() {
    // On the first page, PREV reloads page 0.
    if (ChartLoad(G_Chart.nPage > 0 ? G_Chart.nPage - 1 : 0)) ChartViewOn();
    else ChartViewFailed();
}

static void ChartNextKey() {
    // NEXT sets no upper bound of its own: the page after the last fails to load and ends the
    // view.
    if (ChartShown() && !ChartLoad(G_Chart.nPage + 1)) ChartViewFailed();
}

// Right and left with the knob on a chart function: the neighbouring page;
// a page that does not load takes the chart view away.
static void ChartPageKey(int32_t step) {
    // The view flag is cleared before the load, so a failed load leaves it off. Without a chart
    // shown, the knob still goes to vertical pan but no page loads.
    SetKnobFunc(Left(), kKnobPanVer);
    const bool shown = ChartShown();
    G_WptDb.nPageFlags &= ~kWptChartView;
    if (!shown) return;
    const uint32_t page = step > 0 ? G_Chart.nPage + 1 : G_Chart.nPage > 0 ? G_Chart.nPage - 1 : 0;
    if (ChartLoad(page)) ChartViewOn();
    else ChartViewFailed();
}

// Up and down with the knob on a chart function: one knob step of the pan.
static void ChartPanKey(int32_t delta) {
    // The left knob's delta is borrowed for one KnobAdjust step of plus or minus 1, then cleared,
    // so MainKeyHandler does not apply the step a second time.
    SetKnobFunc(Left(), kKnobPanVer);
    G_Knob0.nDelta = delta;
    KnobAdjust(0);
    G_Knob0.nDelta = 0;
}

// Autopilot modes in NVRAM: lateral off, HDG, ARM, NAV; vertical off, ALT, ARM.
static void StepApMode(uint32_t offset, const uint8_t (&next)[8]) {
    // The table is indexed by the low three bits of the stored mode. Lateral modes cycle 0, 1, 3,
    // 2, 0; vertical modes cycle 0, 4, 6, 0. Any other stored value goes to 0.
    G_NVRam[offset] = next[G_NVRam[offset] & 7u];
    WriteNVRam(1);
}

static void SoftKeys2to5(int32_t code) {
    // Codes above 16 act as their key 2 to 5, and the switch value is the menu state times 10 plus
    // that key; for example, state 42 with key 5 gives 425. Top-level keys also receive the raw
    // code.
    const int32_t key = code > 16 ? code - 16 : code;
    // AHRS settings are offered only with the AHRS stream and away from page 4.
    const bool ahrs = Installed(kStreamAhrs) && G_CurPage != 4;
    switch (G_MenuState * 10 + static_cast<uint32_t>(key)) {
    case 2: case 3: case 4: case 5: TopLevel(key, code); break;
    // Key 2 in the timer menu starts or stops the timer, and key 3 resets it.
    case 22: if (G_TimerRun) TimerStop(); else TimerStart(); break;
    case 23: TimerReset(); break;
    case 24: ToMenu(24); G_ClockEdit = 10; SetKnobFunc(Left(), 0); break;
    case 25:
        TimerToggleDir();
        if (G_TimerDir < 0) SetKnobFunc(Left(), kKnobTimer);
        else ResetKnobAllow();
        break;
    case 242:
        // The clock format cycles through three values.
        G_ClockFormat = (G_ClockFormat + 1) % 3;
        NvSetU32(kNvClockFormat, static_cast<uint32_t>(G_ClockFormat));
        StoreClockReg(16, static_cast<uint8_t>(G_ClockFormat));
        break;
    case 243:
        // The first press starts editing with the current time copied to the edit fields and the
        // knob on CLOCK. The second press writes the edited time to the RTC and ends editing.
        if (G_ClockEdit == 10) {
            G_ClockEdit = 0;
            SetKnobFunc(Left(), kKnobClock);
            G_EditHour = G_DateTime.nHours;
            G_EditMinute = G_DateTime.nMinutes;
        } else {
            G_DateTime.nHours = G_EditHour;
            G_DateTime.nMinutes = G_EditMinute;
            SetRtcTime();
            G_ClockEdit = 10;
            SetKnobFunc(Left(), 0);
        }
        break;
    case 244: G_ClockSyncReq = 1; break;
    // Opening the fuel menu clears the pending fuel adjustment.
    case 32: ToMenu(32); SetKnobFunc(Left(), kKnobFuel); NvSetU32(kNvFuelAdjust, 0); break;
    case 33: if (LeanAssistAvailable()) { ToMenu(33); ResetKnobAllow(); } break;
    case 34:
        if (G_Fadec.nPresent != 0) {
            ToMenu(34);
            G_LastPage = G_CurPage;
            G_CurPage = 20;
            InitScreenConfig();
        }
        break;
    case 35: ToggleNv(kNvOatUnits, 10, 1); break;
    // The fuel computer mode cycles through seven values; the totals are recalculated at once.
    case 322: NvSetU32(kNvFuelCompMode, (NvGetU32(kNvFuelCompMode) + 1) % 7);
              StoreClockReg(18, static_cast<uint8_t>(NvGetU32(kNvFuelCompMode)));
              CalcFuelComputer(); break;
    case 323: FuelCompFill(2); break;
    case 324: FuelCompFill(4); break;
    case 325: FuelCompAdjust(); break;
    case 332:
        // Without lean assist, the gauge type is forced to 0 in NVRAM only, without a clock
        // mirror.
        if (!LeanAssistAvailable()) {
            NvSetU32(kNvCylGaugeType, 0);
        } else {
            ToggleNv(kNvCylGaugeType, 11, 5);
            InitScreenConfig();
        }
        break;
    case 333: LeanAssistKey(); InitScreenConfig(); break;
    case 334: PeakResetKey(); break;
    case 42: ToMenu(42); SetKnobFunc(Left(), 0); break;
    case 43: if (ahrs) ToMenu(43); break;
    case 44: ToMenu(2); G_ClockEdit = 20; if (G_TimerDir < 0) SetKnobFunc(Left(), kKnobTimer); break;
    case 45: ToMenu(45); break;
    case 422: ToMenu(422); SetKnobFunc(Left(), 0); break;
    case 423: if (ahrs) ToMenu(423); break;
    case 424: ToggleNv(kNvOatUnits, 10, 1); break;
    case 425:
        if (Installed(kStreamAoa) && NvGetU32(kNvAoaGaugeOn)) {
            ToMenu(425);
            SetKnobFunc(Left(), 0);
        }
        break;
    case 4222: if (ahrs) { ToMenu(4222); SetKnobFunc(Left(), 0); } break;
    case 4223: ToggleNv(kNvTargetType, 15, -1); break;
    case 4224: if (ahrs) ToggleNv(kNvWindsGaugeOn, 11, 0); break;
    case 4225: OpenPageList(); break;
    case 4232:
        NvSetU32(kNvGMeterMax, static_cast<uint32_t>(G_Ahrs.nLoadFactor));
        NvSetU32(kNvGMeterMin, static_cast<uint32_t>(G_Ahrs.nLoadFactor));
        WriteNVRam(1);
        WriteNVRam(1);
        SendRemoteUserEvent(14, NvGetU32(kNvGMeterMin), NvGetU32(kNvGMeterMax));
        break;
    case 4233: ToggleNv(kNvGMeterOn, 10, 5); break;
    case 4253:
        if (G_NetStreamCfg[kStreamAir].INST != 2) {
            ToMenu(4253);
            SetKnobFunc(Left(), 0);
            G_Aoa.nInflightCal = 1;
        }
        break;
    case 42532: AoaInflightCal(2); break;
    case 42533: AoaInflightCal(3); break;
    case 4252: {
        // v packs the gauge and declutter flags as 0 to 3. Each press steps off (v 0) to gauge on
        // (v 2), then to gauge with declutter (v 3), then back to off. A stray v of 1 goes to
        // gauge with declutter.
        const uint32_t v = 2 * NvGetU32(kNvAoaGaugeOn) + NvGetU32(kNvAoaDeclutterOn);
        const uint32_t a = (v <= 2) ? 1 : 0, b = (v == 1 || v == 2) ? 1 : 0;
        NvSetU32(kNvAoaGaugeOn, a);
        NvSetU32(kNvAoaDeclutterOn, b);
        StoreClockBit(10, 7, a);
        StoreClockBit(10, 6, b);
        break;
    }
    case 42222: SetKnobFunc(Left(), kKnobHadj); break;
    case 42223: SetKnobFunc(Left(), kKnobRadj); break;
    case 42224:
        G_LastPage = G_CurPage;
        G_CurPage = kPageMagAlign;
        ToMenu(42224);
        G_MagAlignStep = 0;
        InitScreenConfig();
        break;
    case 42225: if (NvGetU32(kNvAdminUser)) ToMenu(42225); break;
    case 422252: if (NvGetU32(kNvAdminUser)) ToggleNv(kNvAhrsDebug, 10, 2); break;
    case 422255: if (NvGetU32(kNvAdminUser)) G_AhrsState.nAiding = Toggle01(G_AhrsState.nAiding); break;
    case 422243: {
        // The key moves the step only from 0, 1, 3, 9 and 12. From 12 it goes back to 1, and
        // reaching 2, 4 or 10 also writes kGpio66 to GPSR2. From any other step, the key has no
        // effect.
        const uint32_t n = G_MagAlignStep + 1;
        if (n == 2 || n == 4 || n == 10) {
            HwWrite32(GPSR2, kGpio66);
            G_MagAlignStep = n;
        } else if (n <= 1) {
            G_MagAlignStep = n;
        } else if (n == 13) {
            G_MagAlignStep = 1;
        }
        break;
    }
    case 432: StepCourseSource(); break;
    case 433: StepBearingSource(); break;
    case 434: StepCdiMode(); break;
    case 435: ToMenu(435); break;
    case 4352: ToggleBugShown(4); break;
    case 4353: ToggleBugShown(5); break;
    case 4354: ToggleBugShown(6); break;
    case 4355: SyncBugs(); break;
    case 452: ToMenu(452); SetKnobFunc(Left(), 0); break;
    case 453: {
        static const uint8_t kLateral[8] = {1, 3, 0, 2, 0, 0, 0, 0};
        StepApMode(kNvNavMode, kLateral);
        break;
    }
    case 454: {
        static const uint8_t kVertical[8] = {4, 0, 0, 0, 6, 0, 0, 0};
        StepApMode(kNvApVertMode, kVertical);
        break;
    }
    case 455:
        G_Autopilot.bFlightDirector = static_cast<uint8_t>(Toggle01(G_Autopilot.bFlightDirector));
        StoreClockBit(10, 0, G_Autopilot.bFlightDirector);
        DrawEfisStatic();
        break;
    case 4522: ToMenu(4522); SetKnobFunc(Left(), 0); break;
    case 4523: ToMenu(4523); SetKnobFunc(Left(), 0); break;
    case 4524: SetKnobFunc(Left(), kKnobMin); break;
    case 4525: SetKnobFunc(Left(), kKnobMax); break;
    case 45222: case 45232: SetKnobFunc(Left(), kKnobRollAlt); break;
    case 45223: case 45233: SetKnobFunc(Left(), kKnobLocGs); break;
    case 45234: SetKnobFunc(Left(), kKnobFdGain); break;
    // The page list has seven rows and the knob list has nine; the cursor wraps in each.
    case 42252: G_ListCursor = (G_ListCursor + 1) % 7; break;
    case 42254: KnobListKey(); break;
    case 42255: SavePageList(); break;
    case 422542: G_ListCursor = (G_ListCursor + 1) % 9; break;
    case 422543: ToggleWord(G_KnobPushSel, 11, 3); break;
    case 422544: BackToPageList(); break;
    case 422545: SaveKnobLists(); break;
    case 62: OpenNearestList(); break;
    case 63: DirectTo(); break;
    // The menu state is saved before the waypoint page opens.
    case 622: case 632: G_SavedMenuState = G_MenuState; WptPageOpen(); break;
    // The METAR selection works only for an airport that has a METAR page.
    case 6222: case 6322: if (G_WptDb.nSelKind == kWptAirport && G_WptDb.bMetarPage) WptPageSelect(); break;
    case 624: case 634: StopNav(); break;
    case 625: case 635: case 6225: case 6325: case 6335: GoToSelection(); break;
    case 64: ToMenu(64); SetKnobFunc(Left(), 0); break;
    case 65: ToAuxPages(); break;
    case 642: ToMenu(642); SetKnobFunc(Left(), 0); break;
    case 643: G_MapTerrOn = Toggle01(G_MapTerrOn); break;   // the value only: no redraw of the map
    case 644: ToggleWord(G_NexradOn, 13, 6); MapOptionToggled(); break;
    case 645: StepMapSource(); break;
    case 623: case 633: case 6223: case 6323: OpenChart(); break;
    case 6333: ChartPrevKey(); break;
    case 6334: ChartNextKey(); break;
    case 6422: ToggleWord(G_MapPvtOn, 11, 2); MapOptionToggled(); break;
    case 6423: ToggleWord(G_MapIntsOn, 11, 4); MapOptionToggled(); break;
    // The air display changes the pane layout, so the screen is configured again.
    case 6424: ToggleWord(G_MapAirOn, 13, 7); InitScreenConfig(); MapOptionToggled(); break;
    case 6425:
        ToggleWord(G_MapShowEngine, 14, 0);
        // Page 7 is the map page with the engine and page 8 the one without. Hiding the engine
        // moves 7 to 8; showing it moves 8 back to 7 only when the engine stream is installed.
        if (G_CurPage == 7 && !G_MapShowEngine) { G_CurPage = 8; InitScreenConfig(); }
        else if (G_CurPage == 8 && G_MapShowEngine && Installed(kStreamEngine)) { G_CurPage = 7; InitScreenConfig(); }
        MapOptionToggled();
        break;
    default: break;
    }
}

// ---- page groups ------------------------------------------------------------------------

// One step (3 x zoom + 10 pixels) from the own-ship point, in the key's
// direction, becomes the map's centre for the pan hold.
static void MapMoveKey(int32_t code) {
    // Codes 8 to 11 move up, down, right and left on the screen. For example, at zoom 2 the step
    // is 16 pixels, so code 10 gives own.x + 16. The own-ship point depends on the low two bits of
    // the view mode, and the result is converted against the map frame's reference point.
    const int32_t step = 3 * static_cast<int32_t>(G_MapZoom) + 10;
    static const int32_t kDx[4] = {0, 0, 1, -1}, kDy[4] = {-1, 1, 0, 0};
    const MapScreenPoint own = G_MapOwnPos[G_MapViewMode & 3];
    MapPoint centre;
    MapScreenToLatLon(own.x + kDx[code - 8] * step, own.y + kDy[code - 8] * step,
                      MapPoint{G_MapFrame.nRefLat, G_MapFrame.nRefLon}, &centre);
    MapPanTo(centre.nLat, centre.nLon);
}

static void DirectionKey(int32_t code) {
    // With a chart pan function, keys 8 and 9 pan and keys 10 and 11 change page. With ZOOM they
    // move the map, and with DIRECT keys 10 and 11 move the identifier cursor. Any other function
    // from 1 to 9 is replaced by the quick function for that direction; function 0 and functions
    // above 9 ignore directions.
    static const int32_t kQuick[4] = {kKnobHdg, kKnobBaro, kKnobAlt, kKnobMinAlt};
    const int32_t f = G_Knob0.nFunction;
    if (f == kKnobPanVer || f == kKnobPanLat) {
        if (code == 8 || code == 9) ChartPanKey(code == 8 ? -1 : 1);
        else ChartPageKey(code == 10 ? 1 : -1);
        return;
    }
    if (f == kKnobZoom) {
        if (MapPaneShown() && G_MapEnabled) MapMoveKey(code);
        return;
    }
    if (f == kKnobDirect) {
        if (code == 10 || code == 11) WptIdCursorMove(code == 10 ? 1 : -1);
        return;
    }
    if (f >= 1 && f <= 9 && f != kKnobZoom) SetKnobFunc(Left(), kQuick[code - 8]);
}

static void MainGroup(int32_t code) {
    // Codes 8 to 11 are directions, 6 and 7 are knob pushes, 22 and 23 are long pushes (knob 0 or
    // 1), 1 and 17 are key one, and 2 to 5 and 18 to 21 are the other soft keys.
    if (code >= 8 && code <= 11) DirectionKey(code);
    else if (code == 6 || code == 7) KnobPress(code - 6);
    else if (code == 22 || code == 23) KnobPushSync(code - 22);
    else if (code == 1 || code == 17) SoftKeyOne();
    else if ((code >= 2 && code <= 5) || (code >= 18 && code <= 21)) SoftKeys2to5(code);
}

static void LiabilityPage(int32_t code) {
    // Only key 3 leaves the splash page. It tells the other display, clears the whole screen area,
    // and enables autopilot output only when AHRS is installed.
    if (code != 3) return;
    SendRemoteUserEvent(13, 0, 0);
    G_CurPage = G_LastPage;
    GUI_SelectScreen();
    GUI_SetBkColorIndex(0);
    GUI_ClearRect(0, 0, 639, 959);
    InitBaro();
    InitScreenConfig();
    G_Autopilot.bOutput = Installed(kStreamAhrs) ? 1 : 0;
    if (G_DemoFlags & kDemoNav) G_DemoIdleReq = 1;
}

static void AuxKeyOne() {
    // On auxiliary pages, an alarm is acknowledged without the remote event or the hold that
    // SoftKeyOne sets. Maintenance submenus step back one level, and anything else returns to the
    // last page.
    if (G_AlarmCur >= 0 && G_AlarmCur < 52) {
        AlarmAck(2);
        return;
    }
    switch (G_MenuState) {
    case kMenuMaintLogs: G_MenuState = kMenuMaint; break;
    case kMenuDataLog: case kMenuSysLog: case kMenuUpdate: G_MenuState = kMenuMaintLogs; break;
    default: ReturnToLastPage(); break;
    }
}

// The auxiliary pages take their keys and the left knob as one step either
// way; true when the screen is to be redrawn for a knob step.
static bool AuxGroup(int32_t code) {
    // The knob delta is reduced to one step of its sign, so -5 becomes -1; the step is taken after
    // the key and cleared here.
    if (code == 1 || code == 17) AuxKeyOne();
    else if ((code >= 2 && code <= 7) || (code >= 18 && code <= 23)) AuxPageKeys(code);
    if (G_Knob0.nDelta == 0) return false;
    AuxPageKeys(G_Knob0.nDelta < 1 ? -1 : 1);
    G_Knob0.nDelta = 0;
    return true;
}

void MainKeyHandler() {
    const int32_t code = G_KeyEvent;
    // With no key and neither knob turned, nothing runs, and the last-key time is not touched.
    if (code == 0 && G_Knob0.nDelta == 0 && G_Knob1.nDelta == 0) return;
    G_LastKeySec = G_UptimeSec;
    bool redraw = false;
    if (code != 0) {
        DebugPrintf("B%d S%d M%d K%d @%s\n", static_cast<int>(code), static_cast<int>(G_CurPage),
                    static_cast<int>(G_MenuState), static_cast<int>(G_Knob0.nFunction), FormatTime(4));
        redraw = true;
    }
    const int32_t p = G_CurPage;
    // Main pages are 1 to 9, 17, 20 and the list pages 30 to 37. They take keys first and then
    // both knobs' steps through KnobAdjust.
    if ((p >= 1 && p <= 9) || p == 17 || p == 20 || (p >= 30 && p <= 37)) {
        MainGroup(code);
        if (G_Knob0.nDelta != 0) {
            KnobAdjust(0);
            redraw = true;
        }
        if (G_Knob1.nDelta != 0) {
            KnobAdjust(1);
            redraw = true;
        }
    } else if (p >= 10 && p <= 16) {
        if (AuxGroup(code)) redraw = true;
    } else if (p == kPageSplash) {
        LiabilityPage(code);
    }
    // The key event and the left knob's delta are cleared whatever group ran, so steps on pages
    // outside these groups are discarded.
    G_KeyEvent = 0;
    G_Knob0.nDelta = 0;
    // Any key, any knob step or a pending G_RedrawReq redraws the screen once.
    if (redraw || G_RedrawReq) RedrawScreen();
}
