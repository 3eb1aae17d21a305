// The engine readings cycle: step order, freshness and the clear, the demo
// engine, and the engine timers.
#include <map>
#include <set>
#include <vector>

#include "core/boot.h"
#include "core/rtc.h"
#include "engine/engine.h"
#include "engine/lean.h"
#include "engine/pulse.h"
#include "engine_fixture.h"
#include "storage/nvram.h"

namespace {

// Adds Step, which runs one call of the engine scan and returns the set of instruments that call
// converted, optionally passing back the call's result.
class CycleTest : public EngineTest {
protected:
    // Instruments converted by one step: their A/D stamp moved, or (RPM,
    // fuel flow) their reading became valid.
    std::set<int> Step(uint32_t* result = nullptr) {
        // Every A/D stamp and valid flag is zeroed first, so anything found set afterwards came
        // from this one step; without it, instruments converted by earlier steps would be counted
        // again.
        for (int i = 0; i < kInstruments; ++i) {
            G_InstAd[i].nStamp = 0;
            G_InstReading[i].bValid = 0;
        }
        DelayTicks(100);
        const uint32_t r = UpdateInstReadingsStep();
        if (result) *result = r;
        std::set<int> done;
        for (int i = 0; i < kInstruments; ++i)
            if (G_InstAd[i].nStamp != 0 || ((i == kInstRpm || i == kInstFuelFlow) && G_InstReading[i].bValid)) done.insert(i);
        return done;
    }
};

TEST_F(CycleTest, StepsConvertTheirGroupsInOrderAndEveryInstrumentOncePerCycle) {
    G_NetStreamCfg[kStreamAir].INST = 1;
    InitRpm();
    G_EngScanStep = 0;
    // With G_EngScanStep at 0 the call converts nothing and only chooses step 44, where the cycle
    // begins.
    EXPECT_TRUE(Step().empty()) << "the first call only selects the first step";
    EXPECT_EQ(G_EngScanStep, 44u);
    // Each row holds the step expected after a call and the group that call converts; the calls
    // run at steps 44, 19, 20, 15, 47, 21, 22 and 14, and the last row leads back to 44, so eight
    // calls make one full cycle.
    const std::vector<std::pair<uint32_t, std::set<int>>> table = {
        {19, {18, 11, 10, 44, 26, 34}}, {20, {17, 19, 27, 35}}, {15, {16, 20, 28, 36}}, {47, {11, 10, 15, 29, 37}},
        {21, {12, 47, 30, 38}},         {22, {21, 31, 39}},     {14, {11, 10, 22, 32}}, {44, {13, 14, 33}},
    };
    std::map<int, int> count;
    for (const auto& [next, group] : table) {
        uint32_t fresh = 0;
        const uint32_t step = G_EngScanStep;
        std::set<int> done = Step(&fresh);
        SCOPED_TRACE(step);
        std::set<int> expected = group;
        // Instruments 23, 24 and 25 are converted by every step, so each reaches 8 over the cycle.
        expected.insert({23, 24, 25});
        EXPECT_EQ(done, expected);
        EXPECT_EQ(G_EngScanStep, next);
        // Only the calls at steps 20 and 22 return 1; the other six return 0.
        EXPECT_EQ(fresh, (step == 20 || step == 22) ? 1u : 0u);
        for (int i : done) count[i] += 1;
    }
    EXPECT_EQ(count[23], 8);
    // Instruments 10 and 11 are in the groups of steps 44, 15 and 22, hence 3 each; 47 is
    // converted only at step 47.
    EXPECT_EQ(count[10], 3);
    EXPECT_EQ(count[11], 3);
    EXPECT_EQ(count[47], 1);
}

// Starting at step 20, which returns 1 in the cycle above: a local source with no FADEC reloads
// G_EngFresh to 40, while a NET value of 2 or a FADEC present value of 9 leaves it at 0.
TEST_F(CycleTest, FreshnessIsReloadedOnlyByALocalSourceWithoutFadec) {
    struct Case { uint32_t net; uint32_t fadec; int32_t fresh; };
    for (const Case& c : {Case{0, 0, 40}, Case{2, 0, 0}, Case{0, 9, 0}}) {
        G_NetStreamCfg[kStreamEngine].NET = c.net;
        G_Fadec.nPresent = c.fadec;
        G_EngFresh = 0;
        G_EngScanStep = 20;
        Step();
        EXPECT_EQ(G_EngFresh, c.fresh) << c.net << " " << c.fadec;
    }
}

TEST_F(CycleTest, ClearZeroesAllEngineRecordsOrOnlyTheFadecOnes) {
    for (uint32_t fadec : {0u, 1u}) {
        for (auto& r : G_InstReading) r.nValue = 7, r.bValid = 1, r.nColour = 0xFF;
        G_Fadec.nPresent = fadec;
        ClearEngineReadings();
        for (int i = 0; i < kInstruments; ++i) {
            // With a FADEC only records 10 to 12, 16 to 18 and 26 to 39 are zeroed; without one,
            // every record from 9 to 40 is. All others keep 7, valid and 0xFF.
            const bool fadecOwned = i == 10 || i == 11 || i == 12 || (i >= 16 && i <= 18) || (i >= 26 && i <= 39);
            const bool cleared = fadec ? fadecOwned : (i >= 9 && i <= 40);
            SCOPED_TRACE(i);
            EXPECT_EQ(int32_t{G_InstReading[i].nValue}, cleared ? 0 : 7);
            EXPECT_EQ(G_InstReading[i].bValid, cleared ? 0 : 1);
            const uint32_t colour = G_InstReading[i].nColour;
            EXPECT_EQ(colour, cleared ? 0u : 0xFFu);
        }
    }
}

TEST_F(CycleTest, DemoSwingsBetweenLimits) {
    ResetDemoEngine();
    int32_t lowRpm = 1 << 30, highRpm = 0, lowMap = 1 << 30;
    // 92160 ticks is one 25 ms tick at 3686400 ticks a second, so 3600 steps cover 90 s.
    for (int i = 0; i < 90 * 40; ++i) {   // 90 s of 25 ms ticks
        DelayTicks(92160);
        DemoEngineStep();
        if (i < 40) continue;   // the clocks' first turns
        const int32_t rpm = G_InstReading[kInstRpm].nValue, map = G_InstReading[kInstManifold].nValue;
        lowRpm = std::min(lowRpm, rpm), highRpm = std::max(highRpm, rpm), lowMap = std::min(lowMap, map);
    }
    // Readings are in tenths, so RPM swings between 2498.0 and 2502.0.
    EXPECT_EQ(lowRpm, 24980);
    EXPECT_EQ(highRpm, 25020);
    EXPECT_EQ(lowMap, 240);
    EXPECT_EQ(G_EngFresh, 40);
    // 88 + 93 + 50 + 50 is 281.
    EXPECT_EQ(int32_t{G_InstReading[kInstFuelComp].nValue2}, 88 + 93 + 50 + 50) << "what the enabled tanks hold remains";
}

// Ten minutes of the demo: the fuel used starts at a flight's worth, 12.4
// gal, never goes back, and grows by what the flow shown (10.2 to 12.2 GPH)
// burns in that time, 1.70 to 2.03 gal; the tanks' total stays the remaining.
TEST_F(CycleTest, DemoFuelUsedCountsUpWithTheFlow) {
    ResetDemoEngine();
    int32_t first = -1, last = -1, lowFlow = 1 << 30, highFlow = 0;
    for (int i = 0; i < 600 * 40; ++i) {   // 25 ms ticks
        DelayTicks(92160);
        DemoEngineStep();
        if (i < 40) continue;   // the totals come with the first second
        const int32_t used = G_InstReading[kInstFuelComp].nValue, flow = G_InstReading[kInstFuelFlow].nValue;
        if (first < 0) first = used;
        // The check stops at the first decrease; last starts at -1, so the first reading always
        // passes.
        ASSERT_GE(used, last) << "at tick " << i;
        last = used;
        lowFlow = std::min(lowFlow, flow), highFlow = std::max(highFlow, flow);
    }
    EXPECT_EQ(lowFlow, 102);
    EXPECT_EQ(highFlow, 122);
    // 124 tenths is the 12.4 gal start; 17 to 20 tenths is the 1.70 to 2.03 gal burned in ten
    // minutes.
    EXPECT_EQ(first, 124);
    EXPECT_GE(last - 124, 17) << last;
    EXPECT_LE(last - 124, 20);
    EXPECT_EQ(int32_t{G_InstReading[kInstFuelComp].nValue2}, 88 + 93 + 50 + 50);
}

// ---- engine timers ----------------------------------------------------------------

class TimerTest : public CycleTest {
protected:
    // Today's stored date matches G_DateTime's day, so a run on day 12 adds to the stored 0.5 h;
    // LoadEngineTimers must follow the NV writes to pick up these totals.
    void SetUp() override {
        CycleTest::SetUp();
        G_DateTime.nDay = 12;
        NvSetU32(kNvTodayDate, 12);
        NvSetF32(kNvHobbsTime, 1500.0f);
        NvSetF32(kNvTachTime, 1400.0f);
        NvSetF32(kNvTodayTime, 0.5f);
        LoadEngineTimers();
    }
    // Each simulated second moves the clock by tickLen (3686400 ticks is one second) and sets the
    // RPM before the timers update and the start/stop logger runs.
    void Seconds(int n, int32_t rpm, uint32_t tickLen = 3686400) {
        for (int i = 0; i < n; ++i) {
            DelayTicks(tickLen);
            G_InstReading[kInstRpm].nValue = rpm;
            UpdateEngineTimers();
            LogEngineStartStop();
        }
    }
};

TEST_F(TimerTest, AnHourOfRunningAddsAnHourEvenAtLargeTotals) {
    Seconds(1, 24000);
    EXPECT_FLOAT_EQ(NvGetF32(kNvHobbsTime), 1500.0f) << "the first running second adds nothing";
    Seconds(3600, 24000);
    EXPECT_NEAR(NvGetF32(kNvHobbsTime), 1501.0f, 0.001f);
    EXPECT_NEAR(NvGetF32(kNvTachTime), 1401.0f, 0.001f);
    EXPECT_NEAR(NvGetF32(kNvTodayTime), 1.5f, 0.001f);
    EXPECT_NEAR(NvGetF32(kNvLastFlight), 1.0f, 0.001f);
    // Instrument 41 holds 1501.00 h in hundredths, and 46 the flight's 1.00 h.
    EXPECT_EQ(int32_t{G_InstReading[41].nValue}, 150100);
    EXPECT_EQ(int32_t{G_InstReading[46].nValue}, 100);
    // The run count rises by two per running call, 7202 after 3601 seconds, and one second at
    // 400.0 RPM drops it to 0.
    EXPECT_EQ(G_EngineRunCount, 2 * 3601);
    Seconds(1, 4000);
    EXPECT_EQ(G_EngineRunCount, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Engine Started @"), std::string::npos);
    EXPECT_NE(log.find("Tach: 1400.00, Hobbs: 1500.00"), std::string::npos);
    EXPECT_NE(log.find("Engine Shutdown @"), std::string::npos);
    EXPECT_NE(log.find("Tach: 1401.00, Hobbs: 1501.00"), std::string::npos);
}

TEST_F(TimerTest, LateSecondsCountTheirRealLengthAndTachNeedsAbove1500Rpm) {
    Seconds(1, 15000);
    // 1800 seconds that each take two seconds of ticks add 3600 s, one hour of Hobbs; at exactly
    // 1500.0 RPM tach does not move.
    Seconds(1800, 15000, 2 * 3686400);   // seconds that come twice as late
    EXPECT_NEAR(NvGetF32(kNvHobbsTime), 1501.0f, 0.001f);
    EXPECT_FLOAT_EQ(NvGetF32(kNvTachTime), 1400.0f);
}

TEST_F(TimerTest, AStartOnANewDayClearsTodayAndEveryStartClearsTheFlight) {
    Seconds(100, 24000);
    Seconds(1, 0);
    EXPECT_GT(NvGetF32(kNvLastFlight), 0.0f);
    G_DateTime.nDay = 13;
    Seconds(1, 24000);
    EXPECT_EQ(NvGetF32(kNvTodayTime), 0.0f);
    EXPECT_EQ(NvGetF32(kNvLastFlight), 0.0f);
    EXPECT_EQ(NvGetU32(kNvTodayDate), 13u);
}

// A run shorter than a minute: its shutdown line waits in the RAM log until
// the engine has kept still for a minute, then reaches the flash log with
// the time it happened. Toggles in between stay in the RAM log.
TEST_F(TimerTest, AChangeWithinAMinuteOfTheLastReachesFlashOnceTheEngineKeepsStill) {
    // An empty RAM log and hour 10 give the stamps 10:00:ss checked below.
    InitRamLog(0);
    G_DateTime.nHours = 10;
    Seconds(1, 24000);
    Seconds(20, 24000);
    G_DateTime.nSeconds = 21;
    Seconds(1, 0);
    G_DateTime.nSeconds = 22;
    Seconds(1, 24000);
    G_DateTime.nSeconds = 23;
    Seconds(1, 0);
    EXPECT_EQ(CountOf(Log(), "Engine Started @"), 1u);
    EXPECT_EQ(CountOf(Log(), "Engine Shutdown @"), 0u) << "held: within a minute of the start";
    EXPECT_EQ(CountOf(RamLogText(), "Engine Shutdown @10:00:21"), 1u);
    EXPECT_EQ(CountOf(RamLogText(), "Engine Started @10:00:22"), 1u);
    // 59 still seconds after the 10:00:23 shutdown are too few; two more pass the minute and the
    // line reaches flash.
    Seconds(59, 0);
    EXPECT_EQ(CountOf(Log(), "Engine Shutdown @"), 0u);
    Seconds(2, 0);
    EXPECT_EQ(CountOf(Log(), "Engine Shutdown @10:00:23 Tach:"), 1u) << Log();
    EXPECT_EQ(CountOf(Log(), "Engine Started @"), 1u);
}

TEST_F(TimerTest, DemoSourceLeavesTheTimers) {
    // With DSRC at 3, ten timer calls at 2400.0 RPM leave Hobbs at its loaded 1500 h.
    G_NetStreamCfg[kStreamEngine].DSRC = 3;
    G_InstReading[kInstRpm].nValue = 24000;
    for (int i = 0; i < 10; ++i) UpdateEngineTimers();
    EXPECT_FLOAT_EQ(NvGetF32(kNvHobbsTime), 1500.0f);
}

}  // namespace
