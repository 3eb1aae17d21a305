// The main loop's schedule over 80 board seconds, across an OS-timer wrap.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/adc.h"
#include "core/boot.h"
#include "core/irq.h"
#include "core/mainloop.h"
#include "core/ostimer.h"
#include "wx/traffic.h"
#include "wx/wx.h"
#include "core/serial.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "core/spi.h"
#include "core/discrete.h"
#include "core/timefmt.h"
#include "efis/ahrs.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "net/net.h"
#include "platform/hw.h"
#include "setup/auxpages.h"
#include "ui/buttons.h"
#include "ui/keys.h"
#include "ui/pages.h"
#include "storage/datastore.h"
#include "storage/flash.h"
#include "storage/nvram.h"
#include "efis/airdata.h"
#include "efis/efisview.h"
#include "peers/nmea_peer.h"
#include "support/board_fixture.h"

using platform::StopReason;

namespace {

class MainLoopTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        InstallHandlers();
        IrqStateInit();
        ClearGlobals();
        GUI_Init();   // the frame block draws the status bar
        InitSsp();
        InitAdcTable();
        // The wrap of the 32-bit count falls 20 s into the run.
        board().SetOscr(0u - 20u * kTicksPerSecond);
        HwWrite32(OSMR0, ReadOsTimer() + 18432);
        HwWrite32(OIER, HwRead32(OIER) | 1);
        IntEnable(kIntOsTimer0);
        EnableRtcTick();
    }
    // The attitude page alone, drawn while the air data and attitude stay fresh.
    void ShowAttitudePage() {
        InitPalette();
        for (int s : {kStreamAir, kStreamAhrs}) G_NetStreamCfg[s].INST = 1;
        G_Ahrs.nFresh = 40;
        G_AirData.nFresh = 40;
        G_CurPage = 2;
        InitScreenConfig();
    }
    // Runs the loop for `seconds` of board time; returns the time it ran.
    double Run(double seconds) {
        const uint64_t start = board().Now();
        board().SetRunEnd(start + static_cast<uint64_t>(seconds * kTicksPerSecond));
        EXPECT_EQ(RunApp([] { MainLoop(); }), StopReason::RunEnd);
        board().SetRunEnd(0);
        return static_cast<double>(board().Now() - start) / kTicksPerSecond;
    }
};

TEST_F(MainLoopTest, EachSlotRunsAtItsPeriod) {
    // What each slot needs before it does anything.
    G_NetSerialShare = 1;
    board().cs8900().AttachWire(true);   // the records are counted by their send sequences
    G_NetEnable = 1;
    NET_InitPacketTable();
    for (int s = kStreamNav1; s <= kStreamNav1 + 2; ++s) G_NetStreamCfg[s].DSRC = 1;   // serial sources
    G_NetStreamCfg[kStreamTraffic].NET = 1;
    G_Serial[2].nFunction = 6;
    G_EngFramePort = 2;
    for (uint8_t& port : G_NavSrc.hdr.nPort) port = 2;
    G_NavSrc.hdr.MAP_LATLON_PORT = 5;
    G_Serial[4].nFunction = 5;
    G_DemoFlags = kDemoTraffic;
    PrimeVoltChannels();   // on line power: the battery monitor never switches off
    G_Ahrs.nFresh = 1000000;   // each AHRS status step counts it down by one

    const uint32_t startOscr = ReadOsTimer();
    const double t = Run(80.5);
    const uint32_t seconds = G_UptimeSec;
    ASSERT_GE(seconds, 80u);

    struct Sent { const char* name; int32_t type; double period; };
    const Sent records[] = {
        {"record 14, one phase of three at 67 ms", 14, 0.067 * 3},
        {"record 19 with 14", 19, 0.067 * 3},
        {"record 15", 15, 0.067 * 3},
        {"record 16", 16, 0.067 * 3},
    };
    EXPECT_EQ(G_UdpPktDesc[kUdpDiscrete].nSendSeq, 1u) << "the discrete inputs go out once";
    for (const Sent& r : records) {
        SCOPED_TRACE(r.name);
        const double expected = t / r.period;
        EXPECT_LE(G_UdpPktDesc[r.type].nSendSeq, std::ceil(expected) + 1) << "faster than its period";
        EXPECT_GE(G_UdpPktDesc[r.type].nSendSeq, 0.97 * expected - 1) << "slower than its period";
    }
    EXPECT_LE(TrafficDemoSteps(), std::ceil(t) + 1) << "traffic demo faster than 1 s";
    EXPECT_GE(TrafficDemoSteps(), 0.97 * t - 1) << "traffic demo slower than 1 s";
    const double ahrsSteps = 1000000 - G_Ahrs.nFresh;
    EXPECT_LE(ahrsSteps, std::ceil(t / 0.040) + 1) << "AHRS status faster than 40 ms";
    EXPECT_GE(ahrsSteps, 0.97 * t / 0.040 - 1) << "AHRS status slower than 40 ms";
    const double frameBlocks = t / 0.050;
    EXPECT_LE(G_Wx.nLinkPasses, std::ceil(frameBlocks) + 1) << "frame block faster than 50 ms";
    EXPECT_GE(G_Wx.nLinkPasses, 0.97 * frameBlocks - 1) << "frame block slower than 50 ms";
    // Air data every 25 ms: the airspeed is read on every second step, 50
    // conversions a read, after the 40 reads of the priming passes.
    const double airspeedReads = board().airAdc().Conversions(5) / 50.0 - 40;
    EXPECT_LE(airspeedReads, std::ceil(t / 0.050) + 1) << "air data faster than 25 ms";
    EXPECT_GE(airspeedReads, 0.97 * t / 0.050 - 1) << "air data slower than 25 ms";
    const double navExpected = t / 0.100;   // the navigation round robin, one source each 100 ms
    EXPECT_LE(G_NavMergePasses, std::ceil(navExpected) + 1) << "navigation round robin faster than 100 ms";
    EXPECT_GE(G_NavMergePasses, 0.97 * navExpected - 1) << "navigation round robin slower than 100 ms";
    // The image differs from the erased flash at the start and stays the same
    // afterwards: one copy, at the 37th second, into the other sector.
    EXPECT_EQ(NvGetU32(kNvWriteCount), 1u) << "an unchanged image is not written again";
    EXPECT_EQ(G_NVRamSector, static_cast<uint32_t>(kNvSectorB));
    const double written = static_cast<double>(NvGetU32(kNvWriteStamp) - startOscr) / kTicksPerSecond;
    EXPECT_GE(written, 36.0);
    EXPECT_LE(written, 38.0);

    // Each frame asks for a flip, and no frame is drawn while one is pending.
    const uint32_t frames = G_Wx.nLinkPasses;
    EXPECT_LE(board().display().Flips(), frames);
    EXPECT_GE(board().display().Flips() + 1, frames);
}

// The data log while flying, parked and flying again: a probe four times a
// second follows the records, parks the aircraft (ground speed 0) after its
// third record and moves it 1,170 s after that record.
struct DataLogProbe {
    int phase;             // 0 flying, 1 parked, 2 flying again
    uint32_t records;
    double lastRecordAt, resumedAt, firstAfterResume;
};
DataLogProbe g_dataLogProbe;
constexpr double kParkedSeconds = 1170;

void ProbeDataLog(platform::Board& b, const platform::HostEvent&) {
    DataLogProbe& p = g_dataLogProbe;
    const double now = static_cast<double>(b.Now()) / kTicksPerSecond;
    const uint32_t records = G_DataStore.sector * kDataStoreRecsPerSec + G_DataStore.curRec;
    const bool recorded = records != p.records;
    p.records = records;
    if (recorded) p.lastRecordAt = now;
    if (p.phase == 0 && records == 3) {
        G_NavSrc.rec[0].nGroundSpeed = 0;
        p.phase = 1;
    } else if (p.phase == 1 && now - p.lastRecordAt >= kParkedSeconds) {
        G_NavSrc.rec[0].nGroundSpeed = 100;
        p.resumedAt = now;
        p.phase = 2;
    } else if (p.phase == 2 && recorded && p.firstAfterResume < 0) {
        p.firstAfterResume = now - p.resumedAt;
    }
}

TEST_F(MainLoopTest, TheFirstDataRecordAfterALongParkedSpellComesAtOnce) {
    DataStoreInit();
    G_DataStoreInterval = 10;
    G_NavSrc.hdr.nMapSrcSlot = 0;
    G_NavSrc.rec[0].nGroundSpeed = 100;   // 10 kt: in use
    g_dataLogProbe = {0, 0, 0, 0, -1};
    board().hostEvents().SetHandler(ProbeDataLog);
    const double seconds = 40 + kParkedSeconds + 15;
    for (double t = 0.25; t < seconds; t += 0.25)
        ASSERT_TRUE(board().hostEvents().Add(
            platform::HostEvent{board().Now() + static_cast<uint64_t>(t * kTicksPerSecond), 0, {}}));
    Run(seconds);
    const DataLogProbe& p = g_dataLogProbe;
    ASSERT_EQ(p.phase, 2);
    std::printf("moving again %.0f s after the last record: the next one %.2f s later\n", kParkedSeconds,
                p.firstAfterResume);
    EXPECT_GE(p.firstAfterResume, 0.0);
    EXPECT_LE(p.firstAfterResume, 1.25);
}

TEST_F(MainLoopTest, SupplyVoltagesAreSampledEveryEighthAdcStep) {
    InitSsp();
    board().airAdc().SetInput(6, 1000);   // main volts
    // A straight-line curve: counts read as tenths of a volt (without one
    // the reading is not valid).
    G_InstCal[kInstMainVolts].nNumPts = 2;
    G_InstCal[kInstMainVolts].point[0] = {0, 0};
    G_InstCal[kInstMainVolts].point[1] = {4000, 4000};
    CalcInstCalSlopes(kInstMainVolts);
    const double t = Run(2.0);
    // One reading of 15 conversions per 200 ms; the filter has nearly settled.
    const double readings = board().airAdc().Conversions(6) / 15.0;
    EXPECT_GE(readings, t / 0.2 - 1);
    EXPECT_LE(readings, t / 0.2 + 1);
    // Copied out: the packed record's fields may be unaligned.
    const int32_t volts = G_InstReading[kInstMainVolts].nValue;
    const uint8_t valid = G_InstReading[kInstMainVolts].bValid;
    EXPECT_GT(volts, 900);
    EXPECT_LE(volts, 1000);
    EXPECT_EQ(valid, 1);
}

TEST_F(MainLoopTest, NoSerialNavigationRecordsWithoutSharing) {
    for (int s = kStreamNav1; s <= kStreamNav1 + 2; ++s) G_NetStreamCfg[s].NET = 1;
    G_NetStreamCfg[kStreamTraffic].NET = 1;
    G_NetSerialShare = 0;
    board().cs8900().AttachWire(true);
    NET_InitPacketTable();
    Run(2);
    for (int32_t type : {14, 15, 16, 19}) EXPECT_EQ(G_UdpPktDesc[type].nSendSeq, 0u);
}

TEST_F(MainLoopTest, NoFrameWhileAFlipIsPending) {
    // The flip hold keeps the tick from flipping: the request stays set.
    Run(0.2);
    const uint32_t frames = G_Wx.nLinkPasses;
    ASSERT_GT(frames, 0u);
    G_FlipCtl.nFlipReq = 1;
    G_FlipCtl.nFlipHold = 1;
    Run(1);
    EXPECT_EQ(G_Wx.nLinkPasses, frames);
    EXPECT_GT(G_Wx.nDecodePasses, 0u) << "frameless passes run the map queue, whose empty ring goes to the weather";
}

TEST_F(MainLoopTest, NetworkNavigationSourcesTimeOutAndSerialDataTakesOver) {
    G_NavSrc.hdr.nPort[0] = 5;                 // no serial port: the network side only
    G_NavSrc.hdr.nPort[1] = 3;
    G_Serial[3].nFunction = 2;
    G_Serial[3].nRxCount = 1;                  // NMEA data arrived on port 3
    NavSrcRec& rec = G_NavSrc.rec[0];
    rec.nGpsFlagsA = kNavGpsValid;
    rec.nGroundSpeed = 0x55;
    rec.nRouteCount = 1;
    rec.route[0].szIdent[0] = 'K';
    rec.nRadioFlagsA = kNavRadioValid;
    rec.nObs = 0x55;
    const uint32_t now = ReadOsTimer();
    rec.nGpsStamp = now;
    rec.nRouteStamp = now;
    rec.nRadioStamp = now;

    Run(12);
    EXPECT_EQ(rec.nGpsFlagsA, 0) << "GPS part cleared after 10 s";
    EXPECT_EQ(int{rec.nGroundSpeed}, 0);
    EXPECT_EQ(rec.nRadioFlagsA, 0) << "radio part cleared after 10 s";
    EXPECT_EQ(int{rec.nObs}, 0);
    EXPECT_EQ(rec.nRouteCount, 1) << "the route lasts 20 s";
    EXPECT_EQ(G_NetStreamCfg[kStreamNav1 + 1].DSRC, 1u) << "port 3's data switched stream 5 to serial";
    EXPECT_EQ(G_Serial[3].nRxCount, 0u);
    Run(10);
    EXPECT_EQ(rec.nRouteCount, 0);
    EXPECT_EQ(rec.route[0].szIdent[0], 0);
    EXPECT_EQ(G_NetStreamCfg[kStreamNav1].DSRC, 2u);
}

// A key whose work holds the loop up for 2 s (the log copy finding no card):
// the seconds that passed meanwhile still count on the pilot's timer and on
// an input's seconds counter.
TEST_F(MainLoopTest, SecondsPassedWhileHeldUpAreCounted) {
    G_CurPage = 11;
    G_AuxPageIdx = kAuxMaint;
    G_MenuState = kMenuDataLog;
    TimerSet(60);
    G_TimerDir = -1;
    TimerStart();
    G_DiscreteIn.input[0].nMode = 2;
    G_DiscreteIn.input[0].nInvert = 1;   // active at the open pin's level
    G_DiscreteIn.nState = 1;
    G_KeyEvent = 4;   // START
    const uint32_t uptime = G_UptimeSec;
    Run(6.5);
    const uint32_t passed = G_UptimeSec - uptime;
    ASSERT_GE(passed, 6u);
    EXPECT_EQ(G_TimerSec, 60 - static_cast<int32_t>(passed));
    EXPECT_EQ(G_DiscreteIn.input[0].nCount, passed);
    EXPECT_EQ(G_MenuState, kMenuMaintLogs) << "the copy ran";
}

// The EFIS pages leave the frame block room to flip every 50 ms: over a
// minute of board time the display flips 20 times a second on each.
TEST_F(MainLoopTest, EfisPagesFlipTwentyTimesASecond) {
    InitPalette();
    for (int s : {kStreamAir, kStreamAhrs}) G_NetStreamCfg[s].INST = 1;
    G_Ahrs.nFresh = 40;   // not run down here: the attitude stays drawn
    G_AirData.nFresh = 40;
    G_Ahrs.nRoll = 200;
    for (int32_t page : {2, 3}) {
        SCOPED_TRACE(page);
        G_CurPage = page;
        InitScreenConfig();
        const uint32_t flips = board().display().Flips();
        const double t = Run(60);
        EXPECT_GE(board().display().Flips() - flips, 0.97 * 20 * t);
        const uint8_t* m = board().display().Memory();
        EXPECT_EQ(m[(G_FlipCtl.nDrawPageY + 30) * 640 + 320], kEfSky) << "the attitude's sky was drawn";
    }
}

// ---- the settings image beside a GPS that never pauses ----------------------------

struct GpsWatch {
    uint64_t lastCall = 0, longestCallGap = 0;
    uint64_t lastFlip = 0, longestFlipGap = 0;
    uint32_t flips = 0;
    uint64_t fed[kSerialPorts] = {}, received[kSerialPorts] = {};
};
GpsWatch g_gps;

// The framer of the watched ports, called by the loop on each pass that finds
// input: it times the passes and the flips, takes the characters, keeps the
// line fed, and moves the last position as a flight does (the image then
// changes every second, so each 37th second writes it).
void GpsWatchFrame(uint32_t port) {
    platform::Board& b = *platform::Board::Current();
    const uint64_t now = b.Now();
    if (g_gps.lastCall) g_gps.longestCallGap = std::max(g_gps.longestCallGap, now - g_gps.lastCall);
    g_gps.lastCall = now;
    if (b.display().Flips() != g_gps.flips) {   // a frame was shown since the last call
        if (g_gps.lastFlip) g_gps.longestFlipGap = std::max(g_gps.longestFlipGap, now - g_gps.lastFlip);
        g_gps.flips = b.display().Flips();
        g_gps.lastFlip = now;
    }
    SerialRing& r = G_SerialBuf[port].rx;
    g_gps.received[port] += static_cast<uint32_t>(r.nWr - r.nRd + kSerialRingSize) % kSerialRingSize;
    r.nRd = r.nWr;
    static const std::string kSecond = nmea_peer::NoFixSecond(0);
    if (b.SerialInput(static_cast<int>(port), kSecond.data(), static_cast<int>(kSecond.size())))
        g_gps.fed[port] += kSecond.size();
    NvSetF32(kNvLastLatitude, 45.0f + static_cast<float>(G_UptimeSec) * 1e-3f);
}

// Two sector changes made by the loop's own writes at the 37th and 74th
// second, into sectors that were full, while the attitude page is drawn, a
// GPS talks at 4,800 bps and port 3 takes 115,200 bps without a pause (its
// framer calls time the passes to a few milliseconds): no frame and no pass
// waits for an erase, and neither port loses a character.
TEST_F(MainLoopTest, SectorChangesStopNoFrameAndLoseNoGpsCharacter) {
    ShowAttitudePage();
    ReadNVRam();   // a new flash: both sectors at slot 1
    for (int i = 0; i < 60; ++i) ASSERT_EQ(WriteNVRam(1), 0);   // both full; 62 is the next one written
    const uint32_t erases = NvGetU32(kNvEraseCount), writes = NvGetU32(kNvWriteCount);
    for (uint32_t port : {0u, 3u}) {
        G_Serial[port].nFunction = 2;
        G_Serial[port].fpFrame = GpsWatchFrame;
        SetSerialBaud(port, port == 0 ? 6 : 0);
        GpsWatchFrame(port);   // the first sentences
    }
    g_gps = GpsWatch{};

    Run(80);
    const double callGap = static_cast<double>(g_gps.longestCallGap) / kTicksPerSecond;
    const double flipGap = static_cast<double>(g_gps.longestFlipGap) / kTicksPerSecond;
    RecordProperty("longest_pass_gap_ms", std::to_string(callGap * 1000));
    RecordProperty("longest_flip_gap_ms", std::to_string(flipGap * 1000));
    EXPECT_EQ(NvGetU32(kNvWriteCount), writes + 2);
    EXPECT_EQ(NvGetU32(kNvEraseCount), erases + 2);
    EXPECT_LT(callGap, 0.1) << "a pass waited";
    EXPECT_LT(flipGap, 0.2) << "a frame waited";
    EXPECT_GT(g_gps.flips, 0.97 * 20 * 80) << "the page flipped 20 times a second";
    EXPECT_GT(g_gps.received[0], 35000u);
    EXPECT_GT(g_gps.received[3], 850000u);
    EXPECT_EQ(board().uart(0).Overruns(), 0u) << "GPS characters lost";
    EXPECT_EQ(board().uart(3).Overruns(), 0u) << "characters lost at 115,200 bps";
}

// ---- the data-log ring's and the system log's sector changes ------------------------

// The GPS watch, and once a second a line in the system log and the second
// in the baro setting that the data log records: what came during an erase is
// told by its number.
void LoggingGpsWatchFrame(uint32_t port) {
    GpsWatchFrame(port);
    static uint32_t logged = 0;
    if (port != 0 || G_UptimeSec == logged) return;
    logged = G_UptimeSec;
    DebugPrintf("second %04u of the flight\n", static_cast<unsigned>(logged));
    G_AirData.nBaroSetting = static_cast<int32_t>(1000 + logged);
    G_NavSrc.rec[0].nGroundSpeed = 100;   // 10 kt: in use, the ring records
}

// A ring that has wrapped: every sector full of records (baro 7) but the
// last `free` slots of ring sector `at`. The system log: 60 full but its last
// `logFree` records, 61 full of older lines.
void LayWrappedLogs(platform::Board& b, uint32_t at, uint32_t free, uint32_t logFree) {
    uint8_t* flash = b.flash().Data();
    DataStoreRec rec{};
    rec.nDateTime[0] = 2026;
    rec.nChan[62 - 2] = 7;
    for (uint32_t s = 0; s < kDataStoreSectors; ++s)
        for (uint32_t r = 0; r < kDataStoreRecsPerSec; ++r)
            if (s != at || r < kDataStoreRecsPerSec - free)
                std::memcpy(flash + kDataStoreBase + s * 0x20000 + r * kDataStoreRecBytes, &rec, sizeof rec);
    LayOldSysLog(b, kSysLogRecords - logFree);
}

// A record a second into a ring that has wrapped, with `ringFree` slots left
// in its sector 5, and a full log with `logFree` records left in 60; the GPS
// and a 115,200-bps port framed by `frame`.
void StartLoggingFlight(uint32_t ringFree, uint32_t logFree, void (*frame)(uint32_t)) {
    LayWrappedLogs(*platform::Board::Current(), 5, ringFree, logFree);
    SysLogOpen();
    DataStoreInit();
    G_DataStoreInterval = 1;
    G_DateTime.nYear = 2026;
    G_NavSrc.hdr.nMapSrcSlot = 0;
    for (uint32_t port : {0u, 3u}) {
        G_Serial[port].nFunction = 2;
        G_Serial[port].fpFrame = frame;
        SetSerialBaud(port, port == 0 ? 6 : 0);
        GpsWatchFrame(port);
    }
    g_gps = GpsWatch{};
}

// The log's text, the older sector first.
std::string SysLogText(platform::Board& b) {
    std::string out;
    const uint32_t other = G_SysLog.nSector == kSysLogSectorA ? kSysLogSectorB : kSysLogSectorA;
    for (uint32_t i = 0; i < kSysLogRecords + G_SysLog.nRecord; ++i) {
        const uint32_t sector = i < kSysLogRecords ? other : G_SysLog.nSector;
        const char* p = reinterpret_cast<const char*>(
            b.flash().Data() + sector * 0x20000 + (i % kSysLogRecords) * kSysLogRecordBytes);
        if (static_cast<uint8_t>(p[0]) != 0xFF) out += std::string(p, strnlen(p, kSysLogRecordBytes));
    }
    return out;
}

// On a unit whose data-log ring has wrapped (a record every second) and whose
// system log is full, both move into a sector of old records while the
// attitude page is drawn and the GPS and a 115,200-bps port talk: the erases
// go on beside the loop, so no frame or pass waits and no character is lost;
// the records and lines that come meanwhile are in flash afterwards, in order
// and once each, and the sector after the ring's keeps its records.
TEST_F(MainLoopTest, RingAndLogSectorChangesStopNoFrameAndLoseNoGpsCharacter) {
    ShowAttitudePage();
    ReadNVRam();
    StartLoggingFlight(10, 12, LoggingGpsWatchFrame);
    ASSERT_EQ(G_DataStore.sector, 5u);
    ASSERT_EQ(G_DataStore.curRec, kDataStoreRecsPerSec - 10);

    Run(40);
    const double callGap = static_cast<double>(g_gps.longestCallGap) / kTicksPerSecond;
    const double flipGap = static_cast<double>(g_gps.longestFlipGap) / kTicksPerSecond;
    std::printf("longest pass gap %.1f ms, flip gap %.1f ms; overruns %u (GPS) %u (115,200)\n", callGap * 1000,
                flipGap * 1000, static_cast<unsigned>(board().uart(0).Overruns()),
                static_cast<unsigned>(board().uart(3).Overruns()));
    EXPECT_LT(callGap, 0.1) << "a pass waited";
    EXPECT_LT(flipGap, 0.2) << "a frame waited";
    EXPECT_GT(g_gps.received[0], 17000u);
    EXPECT_EQ(board().uart(0).Overruns(), 0u) << "GPS characters lost";
    EXPECT_EQ(board().uart(3).Overruns(), 0u) << "characters lost at 115,200 bps";

    // The ring: ten records end sector 5, the rest go on from slot 0 of 6,
    // each second once and in order; 7 keeps its old records.
    ASSERT_EQ(G_DataStore.sector, 6u);
    std::vector<int> seconds;
    DataStorePos c{5, kDataStoreRecsPerSec - 11, 0};
    c.address = kDataStoreBase + 5 * 0x20000 + c.curRec * kDataStoreRecBytes;
    while (GetNextRec(&c, 0)) seconds.push_back(DataStoreAt(&c)->nChan[62 - 2] - 1000);
    ASSERT_GE(seconds.size(), 35u);
    for (size_t i = 1; i < seconds.size(); ++i) ASSERT_EQ(seconds[i], seconds[i - 1] + 1) << i;
    EXPECT_EQ(G_DataStore.curRec, seconds.size() - 10);
    const DataStorePos next{7, 0, kDataStoreBase + 7 * 0x20000};
    EXPECT_EQ(DataStoreAt(&next)->nChan[62 - 2], 7);

    // The log: every second's line once and in order, after 61's old lines
    // and the rest of 60's, which it overwrote.
    const std::string log = SysLogText(board());
    EXPECT_EQ(G_SysLog.nSector, kSysLogSectorB);
    EXPECT_EQ(log.find("old 61/"), std::string::npos) << "61 was erased";
    size_t at = 0;
    uint32_t lines = 0;
    for (uint32_t second = 1; second < 40; ++second) {
        char line[48];
        std::snprintf(line, sizeof line, "second %04u of the flight\n", static_cast<unsigned>(second));
        const size_t found = log.find(line);
        if (found == std::string::npos) continue;
        EXPECT_GE(found, at) << line;
        EXPECT_EQ(log.find(line, found + 1), std::string::npos) << line;
        at = found;
        ++lines;
    }
    EXPECT_GE(lines, 35u);
}

// The settings' erase, the ring's and the log's asked for in that order (at
// the 1st, 2nd and 4th second), and a burst of 45 lines a second from the 4th
// through the three.
struct BurstWatch {
    uint32_t second = 0;
    bool threeQueued = false;
};
BurstWatch g_burst;
constexpr uint32_t kBurstFirst = 4, kBurstLast = 12, kBurstLines = 45;

void BurstingGpsWatchFrame(uint32_t port) {
    LoggingGpsWatchFrame(port);
    const uint32_t second = G_UptimeSec;
    if (port != 0 || second == g_burst.second) return;
    g_burst.second = second;
    if (second == 1) WriteNVRam(1);   // 63's last slot: 62 is reset ahead
    if (second < kBurstFirst || second > kBurstLast) return;
    // The rest of 60 filled: 61's erase is asked for behind the other two.
    for (int i = 0; second == kBurstFirst && i < 300 && !FlashErasePending(kSysLogSectorB); ++i)
        DebugPrintf("filler %03d\n", i);
    for (uint32_t i = 0; i < kBurstLines; ++i)
        DebugPrintf("burst %04u/%02u\n", static_cast<unsigned>(second), static_cast<unsigned>(i));
    g_burst.threeQueued |= FlashErasePending(kNvSectorA) && FlashErasePending(kDataStoreSector0 + 6) &&
                           FlashErasePending(kSysLogSectorB);
}

// A burst of lines while the log's erase waits behind the settings' and the
// ring's: no pass waits for those erases, no data-log record is missed, and
// every line is in flash once and in order.
TEST_F(MainLoopTest, ALogBurstThroughThreeQueuedErasesStopsNoFrameAndCostsNoRecord) {
    ShowAttitudePage();
    ReadNVRam();
    for (int i = 0; i < 59; ++i) ASSERT_EQ(WriteNVRam(1), 0);   // 62 full; 63 has one slot left
    StartLoggingFlight(2, 300, BurstingGpsWatchFrame);
    g_burst = BurstWatch{};

    Run(16);
    const double callGap = static_cast<double>(g_gps.longestCallGap) / kTicksPerSecond;
    const double flipGap = static_cast<double>(g_gps.longestFlipGap) / kTicksPerSecond;
    std::printf("longest pass gap %.1f ms, flip gap %.1f ms\n", callGap * 1000, flipGap * 1000);
    EXPECT_TRUE(g_burst.threeQueued) << "the three erases were never queued together";
    EXPECT_FALSE(FlashErasePending(kSysLogSectorB));
    EXPECT_LT(callGap, 0.1) << "a pass waited";
    EXPECT_LT(flipGap, 0.2) << "a frame waited";
    EXPECT_EQ(board().uart(0).Overruns() + board().uart(3).Overruns(), 0u) << "characters lost";

    // A record every second, none missed.
    std::vector<int> seconds;
    DataStorePos c{5, kDataStoreRecsPerSec - 3, 0};
    c.address = kDataStoreBase + 5 * 0x20000 + c.curRec * kDataStoreRecBytes;
    while (GetNextRec(&c, 0)) seconds.push_back(DataStoreAt(&c)->nChan[62 - 2] - 1000);
    std::printf("%zu data-log records in 16 s\n", seconds.size());
    ASSERT_GE(seconds.size(), 15u);
    for (size_t i = 1; i < seconds.size(); ++i) ASSERT_EQ(seconds[i], seconds[i - 1] + 1) << i;

    const std::string log = SysLogText(board());
    size_t at = 0;
    for (uint32_t second = kBurstFirst; second <= kBurstLast; ++second) {
        for (uint32_t i = 0; i < kBurstLines; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "burst %04u/%02u\n", static_cast<unsigned>(second), static_cast<unsigned>(i));
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            ASSERT_EQ(log.find(line, found + 1), std::string::npos) << line;
            at = found;
        }
    }
    EXPECT_EQ(log.find("RAM log only"), std::string::npos);
}

// Leaving for calibration, a weather master announces status 0 five times:
// the five user events 32 reach the wire before the loop returns.
TEST_F(MainLoopTest, AMasterLeavingForCalibrationSendsStatusZeroFiveTimes) {
    board().cs8900().AttachWire(true);
    G_NetIpLocal = 175;
    NET_Init();
    G_NetEnable = 1;
    G_NetStreamCfg[kStreamWx].INST = kWxMaster;
    G_Wx.nProducts = 1;
    G_CalRestart = 1;
    EXPECT_EQ(RunApp([] { MainLoop(); }), StopReason::None);
    // Code 32, status 0 and the master's address, as the event's words.
    const uint8_t words[] = {32, 0, 0, 0, 0, 0, 0, 0, 192, 168, 0, 175};
    int announced = 0;
    uint8_t buf[2000];
    for (int n = board().cs8900().TakeSent(buf, sizeof buf); n > 0; n = board().cs8900().TakeSent(buf, sizeof buf)) {
        const bool toEvents = n > 42 && buf[23] == 17 && (buf[36] << 8 | buf[37]) == 50009;
        if (toEvents && std::search(buf + 42, buf + n, words, words + sizeof words) != buf + n) ++announced;
    }
    EXPECT_EQ(announced, 5);
    EXPECT_EQ(G_NetRing.nTxRd, G_NetRing.nTxWr);
}

}  // namespace
