/*
 * Runs the application's foreground loop until a calibration restart, when it shuts the network
 * links down and returns. Each pass serves the autopilot, the card, keys, received network frames
 * and serial ports. It then runs the periodic slots, each gated by its own stamp in s_loop through
 * Due. A new picture is drawn only when the previous one has been flipped: FrameBlock sets
 * G_FlipCtl.nFlipReq and the tick's PageFlip clears it. The RTC interrupt's G_SecondTick selects
 * the once-a-second work, and data logging runs only on passes without it.
 */
#include "core/mainloop.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/adc.h"
#include "core/alarm.h"
#include "core/battery.h"
#include "core/boot.h"
#include "core/discrete.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "core/util.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/efis.h"
#include "engine/engine.h"
#include "engine/fuelcomp.h"
#include "engine/instrument.h"
#include "engine/pulse.h"
#include "map/map.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "net/net.h"
#include "platform/hw.h"
#include "setup/setup.h"
#include "storage/datastore.h"
#include "storage/enginelog.h"
#include "storage/flash.h"
#include "storage/nvram.h"
#include "storage/screendump.h"
#include "storage/sdcard.h"
#include "ui/keys.h"
#include "ui/pages.h"
#include "ui/splash.h"
#include "ui/statusbar.h"
#include "ui/buttons.h"
#include "ui/knob.h"
#include "wx/wx.h"

// Period stamps and the loop's own state; all restart at each entry.
struct LoopState {
    // Stamps of the 32-bit OS timer, one per slot, restamped by Due. MainLoop zeroes them all
    // except nAlarm, so each other slot's first test measures from stamp 0.
    uint32_t nAdc, nAir, nAhrs, nEngine, nTraffic, nNavSlot, nNavRec, nFrame, nSlowRec, nAlarm;
    uint32_t nLastSecond;
    uint64_t nDataLogFlash, nDataLogSd;   // board ticks: they wait while the aircraft is parked
    int32_t  nNavStream;        // the navigation stream served last (4..6)
    uint32_t nNavPhase;         // 0..2 of the 67 ms records
    uint32_t bEngExpired;
    uint32_t bFrameBuilt;       // an engine data frame was built since entry
    uint32_t nNvSeconds;
    uint32_t nSecondsDone;      // G_UptimeSec when the once-a-second work last ran
};
// Zeroed by the memset at each MainLoop entry, so no period or phase survives a return and
// re-entry.
static LoopState s_loop;

// Passes without a frame; kept across entries like the target's initialised storage.
static uint32_t s_framelessPasses = 1;

static uint32_t Now() { return ReadOsTimer(); }

// True (and restamped) once more than `period` ticks passed since the stamp.
static bool Due(uint32_t& stamp, uint32_t period) {
    // The stamp becomes the current time rather than stamp + period. A pass that comes late
    // therefore pushes the next due time later instead of causing a burst of catch-up calls.
    const uint32_t now = Now();
    if (!TicksElapsed(now, stamp, period)) return false;
    stamp = now;
    return true;
}

// The same for a stamp that may wait unseen for longer than the count's wrap.
static bool Due64(uint64_t& stamp, uint64_t period) {
    const uint64_t now = ReadTicks64();
    if (!TicksElapsed64(now, stamp, period)) return false;
    stamp = now;
    return true;
}

// Navigation headers may name ports 5 to 8, which are not serial ports. This test keeps them from
// indexing G_Serial.
static bool IsRealPort(uint32_t port) { return port < static_cast<uint32_t>(kSerialPorts); }

static bool PortHasFunction(uint32_t port, uint32_t function) {
    return IsRealPort(port) && G_Serial[port].nFunction == function;
}

// G_OwnIp[0] becomes the lowest byte. Example: {192, 168, 1, 2} packs to 0x0201A8C0.
static uint32_t OwnIp() {
    return uint32_t{G_OwnIp[0]} | uint32_t{G_OwnIp[1]} << 8 | uint32_t{G_OwnIp[2]} << 16 | uint32_t{G_OwnIp[3]} << 24;
}

// Every call overwrites the single shared G_RemoteUserDat before sending record type 9, so events
// go out one at a time in call order.
static void SendUserEvent(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2 = 0, uint32_t a3 = 0) {
    G_RemoteUserDat.nCode = code;
    G_RemoteUserDat.nArg[0] = a0;
    G_RemoteUserDat.nArg[1] = a1;
    G_RemoteUserDat.nArg[2] = a2;
    G_RemoteUserDat.nArg[3] = a3;
    NET_SendUdpType(9);
}

static bool PageIn(int32_t page, std::initializer_list<int32_t> pages) {
    for (int32_t p : pages)
        if (p == page) return true;
    return false;
}

static bool Installed(int stream) { return G_NetStreamCfg[stream].INST != 0; }

// ---- every pass --------------------------------------------------------------

static void KeysPending(bool withKnob1) {
    // Runs twice per pass. The second call leaves out knob 1, so a knob 1 delta that arrives
    // mid-pass waits for the next pass.
    if (G_KeyEvent != 0 || G_Knob0.nDelta != 0 || (withKnob1 && G_Knob1.nDelta != 0)) MainKeyHandler();
}

// Only the frames present at the start of the pass: a flood cannot starve the loop.
static void NetworkReceive() {
    if (G_NetEnable == 0) return;
    // The count is taken once, so frames the interrupt side adds during the loop are left for the
    // next pass.
    const uint32_t n = StepsBetween(G_NetRing.nRxRd, G_NetRing.nRxWr, kNetRxSlots);
    if (n > 50) RamLogPrintf("Net: RX pop %d pkts @%s\n", static_cast<int>(n), FormatTime(4));
    for (uint32_t i = 0; i < n && G_NetRing.nRxRd != G_NetRing.nRxWr; ++i) {
        // An index found out of range restarts the ring at slot 0 rather than reading past abRx.
        if (G_NetRing.nRxRd >= kNetRxSlots) G_NetRing.nRxRd = 0;
        NET_ProcessRx(G_NetRing.abRx[G_NetRing.nRxRd]);
        G_NetRing.nRxRd = (G_NetRing.nRxRd + 1) % kNetRxSlots;
    }
    // Link and TCP housekeeping run on every pass while the network is enabled, even when no frame
    // arrived.
    TCP_Tick();
    NET_LinkTick();
    NET_LogErrorEpisodes();
}

static void SerialPortsService() {
    for (uint32_t p = 0; p < static_cast<uint32_t>(kSerialPorts); ++p) {
        SerialPort& port = G_Serial[p];
        if (port.nFunction == 0) continue;
        if (port.bRxPending == 1) {
            // The flag is cleared before the frame handler runs, so a flag set again during the
            // call survives for the next pass.
            port.bRxPending = 0;
            if (port.fpFrame) port.fpFrame(p);
        }
        if (port.bTxReady == 1) {
            port.bTxReady = 0;
            SerialTxService(p);
        }
        // Each port set to function 5 keeps its own stamp and sends a frame once per kArincPeriod.
        if (port.nFunction == 5 && Due(port.nLastArincTx, kArincPeriod)) SendArincFrame(p);
    }
}

// ---- the periodic slots --------------------------------------------------------

static void AirdataSlot() {
    // The air-data freshness count drops by one per air slot, stopping at zero.
    if (G_AirData.nFresh > 0) G_AirData.nFresh = static_cast<uint8_t>(G_AirData.nFresh - 1);
    const uint32_t src = G_NetStreamCfg[kStreamAir].DSRC;
    // DSRC 0 samples the local sensors and 3 steps the demo when its flag is set. Any other source
    // leaves the air data to its feeder.
    if (src == 0) AirdataSampleStep();
    else if (src == 3 && (G_DemoFlags & kDemoAir)) DemoAirdataStep();
}

static void AhrsSlot() {
    if (G_NetStreamCfg[kStreamAhrs].DSRC == 3) {
        if (G_DemoFlags & kDemoAhrs) DemoAhrsStep();
    } else {
        CheckAhrsStatus();
    }
}

static void EngineSlot() {
    // Sources 0 and 1 read the instruments; 2 only recomputes fuel. Source 3 runs the demo only
    // with its flag set.
    switch (G_NetStreamCfg[kStreamEngine].DSRC) {
    case 0:
    case 1:
        UpdateInstReadingsStep();
        CalcFuelComputer();
        break;
    case 2:
        CalcFuelComputer();
        break;
    case 3:
        if (G_DemoFlags & kDemoEngine) {
            DemoEngineStep();
            CalcFuelComputer();
        }
        break;
    default:
        break;
    }
    // bEngExpired stays set while the freshness count runs down. The readings are then cleared
    // once, on the first slot that finds the count at zero. If the count is already zero at entry,
    // nothing is cleared.
    if (G_EngFresh > 0) {
        G_EngFresh -= 1;
        s_loop.bEngExpired = 1;
    } else if (s_loop.bEngExpired) {
        s_loop.bEngExpired = 0;
        ClearEngineReadings();
    }
}

// The serial port functions that can feed a navigation source.
static bool NavFunction(uint32_t function) {
    switch (function) {
    case 2: case 4: case 5: case 6: case 8: case 14: case 19: case 22: return true;
    default: return false;
    }
}

// The link restamps a slot's parts with each record; these stamps are
// compared on every pass while the slot is fed by the network (a stream
// never goes back to the network once it has left it), and each part is
// cleared on the pass that finds it old: the count's difference is sound.
static void NavNetworkTimeouts(int32_t stream, int32_t slot) {
    NavSrcRec& rec = G_NavSrc.rec[slot];
    const uint32_t now = Now();
    if ((rec.nGpsFlagsA & kNavGpsValid) && TicksElapsed(now, rec.nGpsStamp, kNavGpsTimeout)) {
        RamLogPrintf("GPS[%d]: Timeout, Memset @%s\n", static_cast<int>(stream), FormatTime(4));
        ClearNavPart(slot, kNavGpsPartAt, kNavGpsPartBytes);
        rec.nGpsStamp = now;
        rec.nCdiFullScale = static_cast<uint8_t>(GetCdiScale(rec.nGpsFlagsA));
        G_RedrawReq = 1;
        G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
    }
    if ((rec.nRadioFlagsA & kNavRadioValid) && TicksElapsed(now, rec.nRadioStamp, kNavGpsTimeout)) {
        RamLogPrintf("VOR[%d]: Timeout, Memset @%s\n", static_cast<int>(stream), FormatTime(4));
        ClearNavPart(slot, kNavRadioPartAt, kNavRadioPartBytes);
        rec.nRadioStamp = now;
        G_RedrawReq = 1;
        G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
    }
    if (rec.nRouteCount != 0 && TicksElapsed(now, rec.nRouteStamp, kNavRouteTimeout)) {
        RamLogPrintf("Route[%d]: Timeout, MemSet @%s\n", static_cast<int>(stream), FormatTime(4));
        ClearNavPart(slot, kNavRoutePartAt, kNavRoutePartBytes);
        rec.nRouteStamp = now;
    }
}

// One of the navigation streams 4, 5, 6 in turn. Ports above 4 (5 = none)
// are no serial port: only the network side of such a slot runs.
static void NavSlot() {
    // Rotates 4, 5, 6, 4. Any value out of that range restarts at stream 4.
    s_loop.nNavStream = (s_loop.nNavStream >= kStreamNav1 + 2 || s_loop.nNavStream < kStreamNav1) ? kStreamNav1
                                                                                                 : s_loop.nNavStream + 1;
    const int32_t s = s_loop.nNavStream;
    const uint32_t p = G_NavSrc.hdr.nPort[s - kStreamNav1];
    // A port number above 8 skips the slot entirely, including timeouts and change handling.
    if (p > 8) return;
    NetStreamCfg& cfg = G_NetStreamCfg[s];
    const int32_t slot = s - kStreamNav1;
    NavSrcRec& rec = G_NavSrc.rec[slot];
    const bool serial = IsRealPort(p);
    // Source 1 is serial and marks the stream for sending to the network. Sources 3 (demo) and 2
    // (network) switch to serial once their serial port reports a received record.
    switch (cfg.DSRC) {
    case 1:
        if (serial && NavFunction(G_Serial[p].nFunction)) {
            UpdateNavSrc(static_cast<int32_t>(p));
            if (cfg.NET != 1) cfg.NET = 1;
        }
        break;
    case 3:
        if (G_DemoFlags & kDemoNav) DemoNavCtrl(p);
        if (serial && G_Serial[p].nFunction != 0 && G_Serial[p].nRxCount == 1) cfg.DSRC = 1;
        break;
    case 2:
        if (serial && G_Serial[p].nRxCount == 1 && NavFunction(G_Serial[p].nFunction)) {
            cfg.DSRC = 1;
            DebugPrintf("DEBUG: Serial Data Recvd on Port:%d switch to SERIAL\n", static_cast<int>(p));
        }
        NavNetworkTimeouts(s, slot);
        break;
    default:
        break;
    }
    // The port's receive mark is consumed here, whichever source the slot had.
    if (serial && G_Serial[p].nRxCount == 1) G_Serial[p].nRxCount = 0;
    const bool changed = (G_NavSrc.hdr.nFlags1 & kNavHdrChanged) != 0;
    if (!changed) return;   // nothing new from the sources: nothing to follow
    G_NavSrc.hdr.nFlags1 &= static_cast<uint8_t>(~kNavHdrChanged);
    ApUpdateNav();
    // Only the slot whose port is the map's position port drives wind, the fuel snapshot,
    // navigation and the track.
    if (p == G_NavSrc.hdr.MAP_LATLON_PORT) {
        CalcWind();
        SnapshotFuelState();
        NavUpdate();
        if (Installed(kStreamMap)) TrackAddPoint(rec.fLat, rec.fLon);
    }
}

static void NavRecordsSlot() {
    // Each navigation record goes out once per three kNavRecPeriod steps; traffic rides with phase
    // 0.
    switch (s_loop.nNavPhase) {
    case 0:
        if (G_NetStreamCfg[kStreamNav1].NET == 1) NET_SendUdpType(14);
        if (G_NetStreamCfg[kStreamTraffic].NET == 1) NET_SendUdpType(19);
        break;
    case 1:
        if (G_NetStreamCfg[kStreamNav1 + 1].NET == 1) NET_SendUdpType(15);
        break;
    default:
        if (G_NetStreamCfg[kStreamNav1 + 2].NET == 1) NET_SendUdpType(16);
        break;
    }
    s_loop.nNavPhase = (s_loop.nNavPhase + 1) % 3;
}

// A new frame every second send, and one before the very first send.
static void EngineFrameSlot() {
    const uint32_t port = G_EngFramePort;
    if (!PortHasFunction(port, 6) || !Due(G_EngineDataFrame.nStamp, kEngFramePeriod)) return;
    if (G_EngineDataFrame.nRebuild == 1 || !s_loop.bFrameBuilt) {
        G_EngineDataFrame.nRebuild = 0;
        // nRebuild alternates: a send that finds it 1 rebuilds, and one that finds it 0 sets it
        // and resends the old frame.
        BuildEngineDataMsg();
        s_loop.bFrameBuilt = 1;
    } else {
        G_EngineDataFrame.nRebuild = 1;
    }
    SerialWrite(port, G_EngineDataFrame.abFrame, static_cast<int32_t>(kEngFrameBytes));
}

static void EngineCsvSlot() {
    const uint32_t port = G_EngCsvPort;
    if (!PortHasFunction(port, 13)) return;
    const SerialRing& tx = G_SerialBuf[port].tx;
    // CSV data is queued only when the port's transmit ring is empty and kCsvPeriod has passed
    // since its last transmission.
    if (tx.nWr == tx.nRd && TicksElapsed(Now(), tx.nLastTxTime, kCsvPeriod)) SendEngineCsvData();
}

static void ClockSync() {
    if (G_ClockSyncReq != 1) return;
    G_ClockSyncReq = 0;
    NET_SendUdpType(10);
    // The signed UTC offset passes through int32_t so that a negative offset keeps its bit pattern
    // in the unsigned argument.
    SendUserEvent(11, static_cast<uint32_t>(static_cast<int32_t>(G_UtcOffset)), 0);
}

// ---- the frame block -------------------------------------------------------------

static void LinkRecords() {
    // Computed once per frame, so the AHRS and engine extras share the same slow decision.
    const bool slow = Due(s_loop.nSlowRec, kSlowRecPeriod);
    for (int n = 0; n < kNetStreams; ++n) {
        if (G_NetStreamCfg[n].NET != 1) continue;
        switch (n) {
        case kStreamAir:
            NET_SendUdpType(1);
            break;
        case kStreamAhrs:
            NET_SendUdpType(2);
            if (slow) NET_SendUdpType(7);
            break;
        case kStreamAoa:
            NET_SendUdpType(8);
            break;
        case kStreamEngine: {
            NET_SendUdpType(3);
            const InstReading& r = G_InstReading[kInstEngineMsg];
            SendUserEvent(33, kInstEngineMsg, static_cast<uint32_t>(r.nValue), static_cast<uint32_t>(r.nValue2),
                          r.bValid);
            if (slow) NET_SendUdpType(4);
            break;
        }
        default:
            break;
        }
    }
    // Record 22 is sent with every frame until G_LinkRec22Done becomes nonzero.
    if (G_LinkRec22Done == 0) NET_SendUdpType(22);
}

static void DrawPanes() {
    const int32_t page = G_CurPage;
    // Pane choice goes by page number. A page such as 6 shows the map, EFIS and engine panes
    // together.
    if (Installed(kStreamMap) && PageIn(page, {5, 6, 7, 8, 15, 16, 33, 37})) MapPageRun(0);
    if (Installed(kStreamAir) && PageIn(page, {4, 14, 32, 36})) DrawAirDataPane();
    if (Installed(kStreamAhrs) && PageIn(page, {2, 3, 5, 6, 9, 10, 13, 17, 19, 30, 34})) DrawEfisPage();
    if (Installed(kStreamEngine) && PageIn(page, {1, 3, 4, 6, 7, 9, 10, 12, 14, 16, 19, 20, 31, 35}))
        DrawEngineGauges();
    // At most one of the auxiliary, magnetic alignment or menu screens is drawn per frame.
    if (page >= 10 && page <= 16) DrawAuxPage();
    else if (page == 17) MagAlignProcedure();
    else if (page >= 30 && page <= 33) PageListMenu();
    else if (page >= 34 && page <= 37) KnobListMenu();
    if (Installed(kStreamMap) && page >= 5 && page <= 8) MapBlitInfoBoxes();
    if (G_DiscreteIn.nState != 0 && PageIn(page, {1, 2, 3, 4, 5, 6, 9, 19})) DrawDiscreteInputs();
}

static void FrameBlock() {
    if (G_NetEnable) LinkRecords();
    WxRecvTask();
    if (G_CurPage == kPageSplash) SplashScreen();
    if (G_WptDb.nPageFlags & kWptChartView) ChartPageDraw();
    else DrawPanes();
    CheckBattery();
    if (G_RedrawReq == 1) UpdateSoftKeys();
    DrawStatusBar();
    // While this request stands, the tick only tries to flip pages and skips its network polling.
    // MainLoop draws no new frame until PageFlip clears it.
    G_FlipCtl.nFlipReq = 1;
    G_FlipCtl.nFlipHold = 0;
}

static void FramelessPass() {
    // Starting from 1, the map queue runs on the 10th frameless pass. After that, because the
    // counter restarts at 1 and is then incremented to 2, it runs on every 9th.
    if (s_framelessPasses % 10 == 0) {
        s_framelessPasses = 1;
        MapQueueProcess();
    }
    s_framelessPasses += 1;
}

// ---- once a second ----------------------------------------------------------------

static void FiveMinuteLine() {
    // Logs only at second 0 of minutes divisible by 5, for example 10:05:00.
    if (G_DateTime.nSeconds != 0 || G_DateTime.nMinutes % 5 != 0) return;
    const int bv = G_InstReading[kInstBattVolts].nValue;
    const int t1 = G_InstAd[kInstSensorTemp].nAdValue;
    const int t2 = G_InstAd[kInstThermoTemp].nAdValue;
    static const char kLine[] = "TIME:%s, BV:%d.%0dV, T1:%d, T2:%d\n";
    // The battery reading is in tenths of a volt: 125 prints as 12.5V.
    RamLogPrintf(kLine, FormatTime(6), bv / 10, bv % 10, t1, t2);
    DebugPrintf(kLine, FormatTime(6), bv / 10, bv % 10, t1, t2);
}

static void LeaveSplashBySkip() {
    // With the skip flag set, the splash page is left after 5 s of uptime by injecting key 3,
    // provided no key is waiting.
    if (G_SkipLiability && G_UptimeSec > 5 && G_CurPage == kPageSplash && G_KeyEvent == 0) {
        G_SkipLiability = 0;
        G_KeyEvent = 3;
        MainKeyHandler();
    }
}

static void DemoIdle() {
    if (!(G_DemoFlags & kDemoAll)) return;
    // Runs on an explicit request or when more than 120 s have passed since the last key.
    if (!G_DemoIdleReq && G_UptimeSec - G_LastKeySec <= 120) return;
    G_LastKeySec = G_UptimeSec;
    G_DemoIdleReq = 0;
    if (G_CurPage == kPageSplash) G_KeyEvent = 3;
    if (NvGetU32(kNvDimPercent) < 100) {
        DebugPrintf("Resetting Dim Level to 100\n");
        NvSetU32(kNvDimPercent, 100);
        uint8_t dim = 100;
        WriteClockMem(&dim, 28, 1);
        UpdateSoftKeys();
        G_RedrawReq = 1;
    }
    // The nav demo restarts unless a direct-to is flown by the autopilot in navigation mode 2.
    const bool apDirectTo = (G_WptDb.nPageFlags & kWptGoto) && G_NVRam[kNvNavMode] == 2 && G_Autopilot.bOutput;
    if ((G_DemoFlags & kDemoNav) && !apDirectTo) RestartDemoNav();
}

static void DiscreteCounters() {
    for (int i = 0; i < 2; ++i) {
        DiscreteInput& in = G_DiscreteIn.input[i];
        if (in.nMode != 2) continue;
        // For inputs in mode 2, the count holds the seconds an input has been active in a row; it
        // restarts at 0 when the input drops.
        in.nCount = (G_DiscreteIn.nState & (1u << i)) ? in.nCount + 1 : 0;
    }
}

static void SerialOutputs() {
    for (uint32_t p = 1; p < static_cast<uint32_t>(kSerialPorts); ++p) {
        // Port 0 is never served here, and port 1 is skipped while serial debug output is on.
        if (p == 1 && NvGetU32(kNvSerialDebugOn) != 0) continue;
        const uint32_t f = G_Serial[p].nFunction;
        if (f > 22) continue;
        // Functions 3 and 15 to 18 send altitude only from locally sampled air data. Functions 14
        // and 22 send aviation data, and 8 sends fuel data when engine monitoring is installed.
        if (f == 3 || (f >= 15 && f <= 18)) {
            if (G_NetStreamCfg[kStreamAir].DSRC == 0) SendAltitudeOutput(p);
        } else if (f == 14 || f == 22) {
            SendAviationOutput(p);
        } else if (f == 8 && Installed(kStreamEngine)) {
            SerialWrite(p, FuelDataMsg, kFuelDataMsgBytes);
        }
    }
}

static void EngineSecond() {
    if (!Installed(kStreamEngine)) return;
    // A network-fed engine only logs start and stop; its timers and trim countdowns are left
    // alone.
    if (G_NetStreamCfg[kStreamEngine].NET == 2) {
        LogEngineStartStop();
        return;
    }
    UpdateEngineTimers();
    LogEngineStartStop();
    const int shown[] = {kInstElevTrim, kInstAilTrim, kInstFlapAng};
    int32_t sum = 0;
    bool option2 = false;
    for (int i : shown) {
        if (G_InstReading[i].nValue2 > 0) G_InstReading[i].nValue2 -= 1;
        sum += G_InstReading[i].nValue2;
        option2 = option2 || G_InstCfg[i].nGaugeType == 2;
    }
    // Any of the three gauges of type 2 forces state 1; otherwise the state is the sum of their
    // countdowns.
    G_EnginePane.nState = option2 ? 1u : static_cast<uint32_t>(sum);
}

// Example: 47.1234 degrees becomes 471234.
static int32_t Scaled10k(float degrees) { return RoundNearest(degrees * 10000.0); }

static const NavSrcRec* MapGpsSource() {
    const uint32_t slot = G_NavSrc.hdr.nMapSrcSlot;
    return slot < static_cast<uint32_t>(kNavSlots) ? &G_NavSrc.rec[slot] : nullptr;
}

// Both positions in degrees x 10000, so the two scales compare.
static void LastPosition() {
    const NavSrcRec* src = MapGpsSource();
    if (!src || !src->bInUse || !NavHasPosition(*src) || (G_DemoFlags & kDemoNav)) return;
    // A slot from the other display may claim a position off the globe: never stored.
    if (!(std::fabs(src->fLat) <= 90.0f && std::fabs(src->fLon) <= 180.0f)) return;
    const int32_t lat = Scaled10k(src->fLat), lon = Scaled10k(src->fLon);
    const int32_t dLat = lat - Scaled10k(NvGetF32(kNvLastLatitude));
    const int32_t dLon = lon - Scaled10k(NvGetF32(kNvLastLongitude));
    // Stored only when either coordinate moved by more than 2 units (0.0002 degrees). Small jitter
    // therefore does not rewrite the stored values.
    if (dLat > 2 || dLat < -2 || dLon > 2 || dLon < -2) {
        NvSetF32(kNvLastLatitude, src->fLat);
        NvSetF32(kNvLastLongitude, src->fLon);
    }
}

// Tested before counting: the image goes out every 37th second.
static void NvramCadence() {
    if (s_loop.nNvSeconds > 35) {
        s_loop.nNvSeconds = 0;
        G_RpmPulse.nWriteInProgress = 1;
        WriteNVRam(0);
        G_RpmPulse.nWriteInProgress = 0;
    } else {
        s_loop.nNvSeconds += 1;
    }
}

// The word before G_UptimeSec in the target's layout; nothing reads it.
static uint32_t s_perSecondWord = 0;

// Seconds that passed while the loop was held up (a card copy, a long file
// write) count as well, so that the counters of seconds keep time; a hold of
// more than ten minutes is not made up in full.
static uint32_t SecondsToCount() {
    constexpr uint32_t kMostCaughtUp = 600;
    // Unsigned subtraction stays right across wrap. Example: done at 100 and uptime at 103 counts
    // 3. A second already counted still yields 1.
    const uint32_t passed = G_UptimeSec - s_loop.nSecondsDone;
    s_loop.nSecondsDone = G_UptimeSec;
    if (passed == 0) return 1;
    return passed < kMostCaughtUp ? passed : kMostCaughtUp;
}

static void OnceASecond() {
    // Cleared first, so a second that ticks during this work raises the flag again for the next
    // pass.
    G_SecondTick = 0;
    s_loop.nLastSecond = Now();
    s_perSecondWord = 0;
    const uint32_t seconds = SecondsToCount();
    UpdateDateTime();
    FiveMinuteLine();
    // Only TimerTick and DiscreteCounters repeat for every counted second; the rest runs once.
    for (uint32_t i = 0; i < seconds; ++i) TimerTick();
    LeaveSplashBySkip();
    // The weather master announces its products and address each second. Shutdown sends the same
    // event with zero products.
    if (G_NetStreamCfg[kStreamWx].INST == kWxMaster) SendUserEvent(32, G_Wx.nProducts, OwnIp());
    DemoIdle();
    KickWatchdog(10);
    for (uint32_t i = 0; i < seconds; ++i) DiscreteCounters();
    SerialOutputs();
    // Aiding goes out only when the AHRS is not network-fed, a port has function 1, and the aiding
    // state is not 1.
    if (G_NetStreamCfg[kStreamAhrs].NET != 2 && PortHasFunction(G_AhrsAidPort, 1) && G_AhrsState.nAiding != 1)
        SendAhrsAiding();
    EngineSecond();
    LastPosition();
    NvramCadence();
}

// ---- data logs ------------------------------------------------------------------------

static bool AircraftInUse() {
    // 4000 tenths are 400 RPM; any one of the three tests counts as in use.
    if (G_InstReading[kInstRpm].nValue > 4000) return true;   // tenths of RPM
    if (G_AirData.nIas > 250) return true;
    const NavSrcRec* src = MapGpsSource();
    return src && src->nGroundSpeed > 50;
}

// The interval is clamped so that its period in ticks fits the 32-bit count.
// The stamps are looked at only while the aircraft is in use: parked for an
// hour, the first record after it is due at once.
static void DataLogs() {
    // Logging waits until kAlarmPeriod has passed since the last second's work began.
    if (G_DataStoreInterval == 0 || !TicksElapsed(Now(), s_loop.nLastSecond, kAlarmPeriod) || !AircraftInUse()) return;
    const uint32_t seconds = G_DataStoreInterval < kDataLogMaxSeconds ? G_DataStoreInterval : kDataLogMaxSeconds;
    const uint32_t period = seconds * kTicksPerSecond;
    // A flash record takes the pass. A card record needs its own period plus at least 184300 ticks
    // since the last flash record.
    if (Due64(s_loop.nDataLogFlash, period)) {
        DataStoreRecord();
    } else if (TicksElapsed64(ReadTicks64(), s_loop.nDataLogSd, period) &&
               TicksElapsed64(ReadTicks64(), s_loop.nDataLogFlash, 184300)) {
        // The card stamp advances even when card logging is off, so no card record is queued up.
        s_loop.nDataLogSd = ReadTicks64();
        if (G_SDCard.nLogging == 1) WriteEngineLogRec(0);
    }
}

// ---- shutdown ------------------------------------------------------------------------

static void Shutdown() {
    const uint32_t role = G_NetStreamCfg[kStreamWx].INST;
    if (role == kWxMaster) {
        for (int i = 0; i < 5; ++i) SendUserEvent(32, 0, OwnIp());
        DebugPrintf("WX Master Shutdown\n");
    } else if (role == kWxSlave && G_WxConn != 0) {
        TCP_Abort(G_WxConn);
        DebugPrintf("WX Slave Shutdown\n");
    }
    // The tick stops sending once G_CalRestart is set, so the ring is sent from
    // here: otherwise the wait only times out and the slave never hears status 0.
    const uint32_t start = Now();
    // The wait is bounded by kShutdownWait even if the link never comes up.
    while (G_NetRing.nTxWr != G_NetRing.nTxRd && !TicksElapsed(Now(), start, kShutdownWait)) {
        if (CS_LinkUp()) NET_TxFlush();
        IdleHook();
    }
    // Mode -1 clears the hardware mask and its shadow, so no application interrupt comes back
    // after the return.
    AppIntsOffRestore(-1);
}

// ---- the loop ------------------------------------------------------------------------

static void OnePassSlots() {
    // Each slot has its own stamp, so several can fall due in one pass; their order here is their
    // order of service.
    if (Due(s_loop.nAdc, kAdcPeriod)) SampleAdcStep();
    if (Due(s_loop.nAir, kAirdataPeriod)) AirdataSlot();
    if (Due(s_loop.nAhrs, kAhrsPeriod)) AhrsSlot();
    if (Due(s_loop.nEngine, kEnginePeriod)) EngineSlot();
    if (Due(s_loop.nTraffic, kTrafficPeriod) && (G_DemoFlags & kDemoTraffic)) TrafficDemoTargets();
    if (Due(s_loop.nNavSlot, kNavSlotPeriod)) NavSlot();
    // Navigation records are sent only while the network-serial share flag is 1.
    if (G_NetSerialShare == 1 && Due(s_loop.nNavRec, kNavRecPeriod)) NavRecordsSlot();
    EngineFrameSlot();
    EngineCsvSlot();
    ClockSync();
}

void MainLoop() {
    // nAlarm is stamped now so the first alarm check waits a full period. Stream 6 is set so the
    // rotation starts at stream 4.
    std::memset(&s_loop, 0, sizeof s_loop);
    s_loop.nAlarm = Now();
    s_loop.nNavStream = kStreamNav1 + 2;    // the first slot served is stream 4
    s_loop.nSecondsDone = G_UptimeSec;
    for (;;) {
        // The only way out of the loop: shutdown runs once, then MainLoop returns.
        if (G_CalRestart == 1) {
            Shutdown();
            return;
        }
        // The autopilot steps on every pass while its output is on, ahead of any other work.
        if (G_Autopilot.bOutput) {
            ApVerticalTick();
            ApLateralTick();
        }
        PollSDCard();
        KeysPending(true);
        NetworkReceive();
        SerialPortsService();
        OnePassSlots();
        ServeScreenDump();    // before the next frame replaces the picture
        // A frame needs both the previous flip done and kFramePeriod passed; otherwise the pass
        // counts as frameless.
        if (G_FlipCtl.nFlipReq == 0 && Due(s_loop.nFrame, kFramePeriod)) FrameBlock();
        else FramelessPass();
        if (Due(s_loop.nAlarm, kAlarmPeriod)) AlarmTask();
        KeysPending(false);
        // Data logging never runs in the same pass as the once-a-second work.
        if (G_SecondTick) OnceASecond();
        else DataLogs();
        // Flash erase work is served at the end of every pass.
        ServeFlashErase();
    }
}
