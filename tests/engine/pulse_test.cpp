// RPM and fuel flow from pulse trains on GPIO72 and GPIO71.
#include <algorithm>

#include "core/boot.h"
#include "core/irq.h"
#include "core/mainloop.h"
#include "core/ostimer.h"
#include "engine/engine.h"
#include "engine/lean.h"
#include "engine/pulse.h"
#include "engine_fixture.h"
#include "platform/hw.h"
#include "storage/flash.h"
#include "storage/nvram.h"

namespace {

constexpr double kHz = 3686400.0;

class PulseTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InstallHandlers();
        IrqStateInit();
        IntEnable(kIntGpio);
        G_InstCfg[kInstRpm].nMax = 30000;
        G_InstCfg[kInstRpm].nShiftAdj = 2;
        G_InstCfg[kInstFuelFlow].nMax = 300;
        G_InstCfg[kInstFuelFlow].nShiftAdj = 680;
    }
    void Rpm(double periodUs) {
        const uint64_t period = periodUs > 0 ? static_cast<uint64_t>(periodUs * kHz / 1e6 + 0.5) : 0;
        board().gpio().SetPulseTrain(72, board().Now() + 100, period, period / 4);
    }
    // Runs the scan's RPM conversions (three per 200 ms) for `seconds`.
    void RunRpm(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 15); ++i) {
            DelayTicks(static_cast<uint32_t>(kHz / 15));
            CalcRpm();
        }
    }
    int32_t RpmValue() const { return G_InstReading[kInstRpm].nValue; }
    // The second's engine work, as the main loop does it with local engine data.
    static void EngineSecond() {
        UpdateEngineTimers();
        LogEngineStartStop();
    }
    // RunRpm with the second's engine work after every 15th conversion,
    // the first after conversion `firstSecond`; the lowest and highest
    // readings seen.
    std::pair<int32_t, int32_t> Watch(double seconds, int firstSecond = 15) {
        int32_t low = INT32_MAX, high = INT32_MIN;
        for (int i = 1; i <= static_cast<int>(seconds * 15); ++i) {
            RunRpm(1.0 / 15);
            low = std::min(low, RpmValue()), high = std::max(high, RpmValue());
            if (i % 15 == firstSecond % 15) EngineSecond();
        }
        return {low, high};
    }
    static constexpr uint64_t kPeriod2400 = 92160;   // 25 ms: 2400 RPM at two pulses per two revolutions
};

TEST_F(PulseTest, CodeGivesPulsesPerTwoRevolutions) {
    EXPECT_EQ(RpmP2(0), 2.0f);
    EXPECT_EQ(RpmP2(-3), 2.0f);
    EXPECT_EQ(RpmP2(9), 4.5f);
    EXPECT_EQ(RpmN(9), 5);
    EXPECT_EQ(RpmP2(8), 8.0f);
    G_InstCfg[kInstRpm].nShiftAdj = -4;
    InitRpm();
    EXPECT_EQ(G_InstCfg[kInstRpm].nShiftAdj, 2) << "a negative code is repaired like 0";
    EXPECT_EQ(G_RpmPulse.nMinPeriod, 60000u);
    EXPECT_EQ(G_RpmPulse.nMaxPeriod, 500000u);
    EXPECT_EQ(G_RpmPulse.avg.nLen, 8);
    EXPECT_NE(Log().find("RPM Init: PPRev:2.0, MinPulse:60000us, MaxPulse:500000us"), std::string::npos);
}

TEST_F(PulseTest, PulseTrainSettlesOnItsSpeedWithANarrowWindow) {
    InitRpm();
    Rpm(25000);
    RunRpm(6);
    EXPECT_EQ(RpmValue(), 24000);
    EXPECT_NEAR(static_cast<double>(G_RpmPulse.nMaxPeriod - G_RpmPulse.nMinPeriod) / 2, 260, 1);
    // A lower speed is approached from above and still settles on itself.
    Rpm(1.2e8 / (180 * 2.0));
    RunRpm(30);
    EXPECT_EQ(RpmValue(), 1800);
}

TEST_F(PulseTest, BelowTheCutOffShowsZero) {
    InitRpm();
    Rpm(1.2e8 / (179 * 2.0));
    RunRpm(20);
    EXPECT_EQ(RpmValue(), 0);
}

TEST_F(PulseTest, SpeedIsHeldAtTheGaugeTop) {
    G_InstCfg[kInstRpm].nMax = 20000;
    InitRpm();
    Rpm(25000);
    RunRpm(6);
    EXPECT_EQ(RpmValue(), 20000);
}

TEST_F(PulseTest, StoppedPulsesGiveZeroAndARestartRisesFromBelow) {
    InitRpm();
    Rpm(25000);
    RunRpm(6);
    Rpm(0);
    RunRpm(0.45);
    EXPECT_EQ(G_RpmPulse.nRefillReq, 0u) << "not timed out within the 120-RPM period";
    RunRpm(0.15);
    EXPECT_EQ(G_RpmPulse.nRefillReq, 1u) << "timed out after it";
    RunRpm(4);
    EXPECT_EQ(RpmValue(), 0) << "the smoothing has run down";
    Rpm(25000);
    int32_t last = 0;
    bool rising = true;
    for (int i = 0; i < 90; ++i) {
        RunRpm(1.0 / 15);
        rising = rising && RpmValue() >= last;
        last = RpmValue();
    }
    EXPECT_TRUE(rising);
    EXPECT_EQ(last, 24000);
}

// The conversion's first register access reads the clock. Started one tick
// before an edge, that read is the access that reaches the edge, and the
// edge's handler runs straight after it: its stamp is newer than the count
// the conversion holds. A running engine must not read as stopped then; the
// second's check here comes 0.6 s after that conversion, where a dip would
// be deepest.
TEST_F(PulseTest, AnEdgeTakenAtTheClockReadIsNoStop) {
    InitRamLog(0);
    InitRpm();
    const uint64_t start = board().Now() + 100;
    board().gpio().SetPulseTrain(72, start, kPeriod2400, kPeriod2400 / 4);
    Watch(4);
    ASSERT_EQ(RpmValue(), 24000);
    const float flight = NvGetF32(kNvLastFlight);
    RunRpm(5.0 / 15);
    const uint64_t edge = start + ((board().Now() - start) / kPeriod2400 + 1) * kPeriod2400;
    IdleTo(edge - 1);
    const uint32_t edges = G_RpmPulse.nEdges;
    CalcRpm();
    ASSERT_EQ(G_RpmPulse.nEdges, edges + 1) << "the edge came inside the conversion";
    const int32_t atEdge = RpmValue();
    const int32_t low = Watch(4, 9).first;
    EXPECT_EQ(std::min(atEdge, low), 24000) << "the tach dipped";
    EXPECT_EQ(CountOf(RamLogText(), "Engine Shutdown"), 0u);
    EXPECT_EQ(CountOf(RamLogText(), "Engine Started"), 1u);
    EXPECT_NEAR(NvGetF32(kNvLastFlight) * 3600, flight * 3600 + 4, 0.1) << "the flight went on";
}

// A stopped engine's last edge stamp looks fresh again each time the count
// wraps (1,165 s): the time-out must hold until an edge comes, or the old
// mean shows a running engine, starts a new flight and clears the last one.
TEST_F(PulseTest, AStoppedEngineStaysStoppedAcrossTheWrap) {
    InitRamLog(0);
    InitRpm();
    Rpm(25000);
    Watch(60);
    Rpm(0);
    Watch(5);
    const float flight = NvGetF32(kNvLastFlight);
    ASSERT_NEAR(flight, 58.0f / 3600, 2.0f / 3600);
    const int32_t high = Watch(2 * 1165.08 + 3).second;   // past two wraps
    EXPECT_EQ(high, 0) << "a reading came back from the old mean";
    EXPECT_EQ(CountOf(RamLogText(), "Engine Started"), 1u);
    EXPECT_EQ(NvGetF32(kNvLastFlight), flight);
    Rpm(25000);
    Watch(6);
    EXPECT_EQ(RpmValue(), 24000) << "a restart is measured again";
}

// No conversion runs while a screen with no poll is held open; when the
// engine stopped whole wraps of the count before the next one, its last
// stamp looks as fresh as when it stopped. The board's seconds, kept beside
// the stamp, show the stop at that first conversion.
TEST_F(PulseTest, AStopOfWholeWrapsIsSeenAtTheFirstConversion) {
    EnableRtcTick();
    for (int wraps : {1, 2}) {
        SCOPED_TRACE(wraps);
        InitRpm();
        const uint64_t start = board().Now() + 100;
        board().gpio().SetPulseTrain(72, start, kPeriod2400, kPeriod2400 / 4);
        RunRpm(6);
        ASSERT_EQ(RpmValue(), 24000);
        Rpm(0);
        const uint64_t lastEdge = start + ((board().Now() - start) / kPeriod2400) * kPeriod2400;
        IdleTo(lastEdge + static_cast<uint64_t>(wraps) * (uint64_t{1} << 32) + kTicksPerSecond / 10);
        CalcRpm();
        EXPECT_EQ(G_RpmPulse.nRefillReq, 1u) << "taken as running";
        EXPECT_LT(RpmValue(), 24000) << "the old speed still shown";
    }
}

TEST_F(PulseTest, ASingleSpikeIsRejectedAndARealStepTaken) {
    InitRpm();
    for (int i = 0; i < 200; ++i) {
        RpmPulseIsr(static_cast<uint32_t>(i * 92160));   // 25000 us
        if (i % 3 == 0) CalcRpm();
    }
    const int32_t mean = G_RpmPulse.avg.nMean;
    RpmPulseIsr(200 * 92160 - 40000);   // noise just before an edge
    RpmPulseIsr(200 * 92160);
    EXPECT_EQ(G_RpmPulse.avg.nMean, mean);
    // A real step to 20000 us: taken after N + 2 rejected periods.
    uint32_t t = 200 * 92160;
    for (int i = 0; i < 4; ++i) RpmPulseIsr(t += 73728);
    EXPECT_LT(G_RpmPulse.avg.nMean, mean);
}

TEST_F(PulseTest, EdgesDuringAHoldOnlyArmTheSkip) {
    InitRpm();
    G_RpmPulse.nWriteInProgress = 1;
    const int32_t mean = G_RpmPulse.avg.nMean;
    RpmPulseIsr(1000);
    EXPECT_EQ(G_RpmPulse.nSkip, 1u);
    EXPECT_EQ(G_FuelFlowPulse.nSkip, 1u);
    G_RpmPulse.nWriteInProgress = 0;
    RpmPulseIsr(1000 + 92160);
    EXPECT_EQ(G_RpmPulse.nSkip, 0u);
    EXPECT_EQ(G_RpmPulse.avg.nMean, mean);
}

// A hold of the interrupts delays only an edge that comes inside it; that
// edge closes a period too long and opens one too short (at 600 RPM the
// window takes both). An edge outside any hold is measured as ever. An edge
// whose interrupt is taken by the hold's own first register access (the mask
// read) is left latched for nobody: it must not vanish, or the next edge
// measures two periods, which the window takes too.
TEST_F(PulseTest, OnlyAnEdgeAHoldDelayedIsLeftUnmeasured) {
    constexpr uint64_t kPeriod600 = 368640;   // 100 ms
    constexpr uint64_t kMs = kTicksPerMs;
    struct Case { const char* name; int64_t holdFromEdge; int32_t samples; uint32_t takenByTheHold; };
    const Case cases[] = {
        {"a hold the edge came in", -20 * static_cast<int64_t>(kMs), 0, 0},
        {"a hold between two edges", -60 * static_cast<int64_t>(kMs), 2, 0},
        {"an edge taken as the hold starts", -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRpm();
        const uint64_t start = board().Now() + 100;
        board().gpio().SetPulseTrain(72, start, kPeriod600, kPeriod600 / 4);
        RunRpm(8);
        ASSERT_EQ(RpmValue(), 6000);
        const uint64_t edge = start + ((board().Now() - start) / kPeriod600 + 2) * kPeriod600;
        const uint64_t holdAt = static_cast<uint64_t>(static_cast<int64_t>(edge) + c.holdFromEdge);
        IdleTo(holdAt);
        const int32_t head = G_RpmPulse.avg.nHead;
        const uint32_t edges = G_RpmPulse.nEdges;
        AppIntsOffRestore(0);
        EXPECT_EQ(G_RpmPulse.nEdges - edges, c.takenByTheHold);
        IdleTo(holdAt + 40 * kMs);
        AppIntsOffRestore(1);
        IdleTo(edge + 2 * kPeriod600 - 10 * kMs);   // two edges after the one held, or after the hold
        EXPECT_EQ((G_RpmPulse.avg.nHead - head + kAvgSlots) % kAvgSlots, c.samples);
        EXPECT_EQ(G_RpmPulse.avg.nMean, 100000);
        const int32_t low = Watch(1.5).first;
        RecordProperty(std::string(c.name) + " lowest", low);
        EXPECT_EQ(low, 6000) << "the tach dipped";
        Rpm(0);
    }
}

// The tach beside a sector erase in slices, as the NVRAM's erase ahead runs
// them (0.5 ms with the interrupts held, one every 2 ms, some 3.5 s in all):
// loop passes of about 1 ms, the engine slot every 25 ms. A speed change
// made inside the erase is shown about as soon as outside it, and stays shown.
class PulseBesideTheEraseTest : public PulseTest {
protected:
    static constexpr int32_t kSector = 62;   // the NVRAM's: nothing else here uses it
    static constexpr uint32_t kSliceTicks = 1843;
    static constexpr uint64_t kSliceGap = 7373;
    struct Follow {
        double seconds = -1;   // from the change until the reading first shows the new speed
        int32_t low = INT32_MAX, high = INT32_MIN;   // the readings after that, to the end of the erase
        bool erased = false;
    };
    Follow ChangeSpeed(double periodUs, int32_t reading, bool erasing) {
        Rpm(periodUs);
        Follow f;
        f.erased = !erasing;
        const uint64_t from = board().Now();
        const uint64_t end = from + 6 * kTicksPerSecond;
        uint64_t sliceAt = from;
        uint32_t slot = ReadOsTimer();
        while (board().Now() < end) {
            if (!f.erased && board().Now() - sliceAt > kSliceGap) {
                f.erased = FlashEraseSlice(kSector, kSliceTicks) != 0;
                sliceAt = board().Now();
            }
            const uint32_t now = ReadOsTimer();
            if (TicksElapsed(now, slot, kEnginePeriod)) {
                slot = now;
                CalcRpm();
                if (f.seconds < 0 && RpmValue() == reading)
                    f.seconds = static_cast<double>(board().Now() - from) / kTicksPerSecond;
                if (f.seconds >= 0 && !f.erased) f.low = std::min(f.low, RpmValue()), f.high = std::max(f.high, RpmValue());
            }
            DelayTicks(kTicksPerMs);
        }
        return f;
    }
};

TEST_F(PulseBesideTheEraseTest, TheTachFollowsAChangeMadeInsideTheErase) {
    struct Case { const char* name; double fromUs, toUs; int32_t reading; };
    const Case cases[] = {
        {"2400 to 1200 RPM", 25000, 50000, 12000},
        {"1200 to 2400 RPM", 50000, 25000, 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRpm();
        Rpm(c.fromUs);
        RunRpm(6);
        const Follow outside = ChangeSpeed(c.toUs, c.reading, false);
        ChangeSpeed(c.fromUs, c.reading == 12000 ? 24000 : 12000, false);
        const Follow inside = ChangeSpeed(c.toUs, c.reading, true);
        RecordProperty(std::string(c.name) + " outside_s", std::to_string(outside.seconds));
        RecordProperty(std::string(c.name) + " inside_s", std::to_string(inside.seconds));
        ASSERT_TRUE(inside.erased) << "the erase ended within the run";
        ASSERT_GT(outside.seconds, 0);
        EXPECT_LT(outside.seconds, 1.0);
        EXPECT_GT(inside.seconds, 0) << "the reading never showed the new speed";
        // Each edge a slice delayed costs two samples: some tenths more, not seconds.
        EXPECT_LT(inside.seconds, outside.seconds + 0.5);
        EXPECT_EQ(inside.low, c.reading) << "the shown speed left it again during the erase";
        EXPECT_EQ(inside.high, c.reading);
    }
}

// ---- fuel flow ----------------------------------------------------------------------

class FuelFlowTest : public PulseTest {
protected:
    void Flow(double hz) {
        const uint64_t period = hz > 0 ? static_cast<uint64_t>(kHz / hz + 0.5) : 0;
        board().gpio().SetPulseTrain(71, board().Now() + 50, period, period / 2);
    }
    // The scan's fuel-flow conversion, once per 200 ms.
    void RunFlow(int calls) {
        for (int i = 0; i < calls; ++i) {
            DelayTicks(737280);
            CalcFuelFlow();
            FoldFuelTotals();
        }
    }
    int32_t FlowValue() const { return G_InstReading[kInstFuelFlow].nValue; }
};

TEST_F(FuelFlowTest, SensorPulsesGiveFlowAndFuelUsed) {
    NvSetF64(kNvGalsUsed, 0.0);
    NvSetF64(kNvGalsRem, 500.0);
    InitFuelFlow();
    Flow(18.9);   // 68,000 pulses a gallon at one gallon an hour
    RunFlow(60);
    EXPECT_NEAR(FlowValue(), 10, 1);
    const double pulses = G_FuelFlowPulse.nCount;
    EXPECT_NEAR(NvGetF64(kNvGalsUsed), pulses / 6800.0, 1e-9);
    EXPECT_NEAR(NvGetF64(kNvGalsRem), 500.0 - pulses / 6800.0, 1e-9);
    EXPECT_EQ(int32_t{G_InstReading[kInstFuelComp].nValue2}, 500);
    Flow(0);
    RunFlow(30);
    EXPECT_EQ(FlowValue(), 0);
}

TEST_F(FuelFlowTest, LeanModeFollowsTheFastAverage) {
    InitFuelFlow();
    Flow(189);
    RunFlow(40);
    Flow(0);
    G_LeanMode = 1;
    RunFlow(15);
    EXPECT_EQ(FlowValue(), 0);
}

TEST_F(FuelFlowTest, NoKFactorMeansNoFlowAndTheDefaultPerPulse) {
    G_InstCfg[kInstFuelFlow].nShiftAdj = 0;
    InitFuelFlow();
    EXPECT_DOUBLE_EQ(G_FuelFlowPulse.dFuelPerPulse, 1.0 / 6800.0);
    EXPECT_NE(Log().find("BAD FuelFlow SHIFTADJ: 0"), std::string::npos);
    Flow(100);
    RunFlow(10);
    EXPECT_EQ(FlowValue(), 0);
    G_InstCfg[kInstFuelFlow].nShiftAdj = -5;
    RunFlow(2);
    EXPECT_EQ(FlowValue(), 0);
}

TEST_F(FuelFlowTest, ARestartDoesNotReadOldCountsAsABurst) {
    InitFuelFlow();
    Flow(100);
    RunFlow(10);
    InitFuelFlow();   // counts start again at 0
    RunFlow(1);
    EXPECT_LT(FlowValue(), 100);
}

TEST_F(FuelFlowTest, InjectorTimingFromRpmMarkedStarts) {
    G_InstCfg[kInstFuelFlow].nGaugeType = 1;
    G_InstCfg[kInstFuelFlow].nScaleFctr = 1000;   // 1 ms delay
    G_InstCfg[kInstFuelFlow].nShiftAdj = 2000;    // 200 cc/min while open
    NvSetF64(kNvGalsUsed, 0.0);
    InitRpm();
    InitFuelFlow();
    const uint64_t period = 92160;                   // 25 ms: 2400 RPM
    const uint64_t open = static_cast<uint64_t>(5e-3 * kHz);   // 5 ms: 4 ms net
    const uint64_t start = board().Now() + 100;
    board().gpio().SetPulseTrain(72, start, period, period / 4);
    board().gpio().SetPulseTrain(71, start + open, period, period / 4);
    for (int i = 0; i < 60; ++i) {
        DelayTicks(245760);
        CalcRpm();
        CalcFuelFlow();
    }
    FoldFuelTotals();
    const double net = 4e-3;
    EXPECT_NEAR(G_FuelFlowPulse.openAvg.nMean, net * kHz, 5);
    // By hand: 2400 injections/min x 4 ms open = 9.6 s/min at 200 cc/min
    // = 32 cc/min = 1920 cc/h = 0.507 gal/h: 5 tenths.
    EXPECT_EQ(FlowValue(), 5);
    const double perInjection = net * (2000 / 3785.4119) / 60;
    EXPECT_NEAR(NvGetF64(kNvGalsUsed), perInjection * G_FuelFlowPulse.nCount, perInjection);
}

TEST_F(FuelFlowTest, InjectionShorterThanTheDelayCountsAsNone) {
    G_InstCfg[kInstFuelFlow].nGaugeType = 1;
    G_InstCfg[kInstFuelFlow].nScaleFctr = 2000;
    InitFuelFlow();
    board().gpio().SetInput(71, true);
    FuelFlowPulseIsr(100);   // the first edge is ignored
    EXPECT_EQ(G_FuelFlowPulse.nCount, 0u);
    G_FuelFlowPulse.bArmed = 1, G_FuelFlowPulse.nStart = 1000;
    FuelFlowPulseIsr(1000 + 3686);   // 1 ms open, 2 ms delay
    EXPECT_EQ(G_FuelFlowPulse.nCount, 1u);
    EXPECT_EQ(G_FuelFlowPulse.dPendingUsed, 0.0);
}

// Holds over an injection's closing edge leave that injection unmeasured;
// when the next opening edge is held too, the start the unmeasured injection
// kept must not be taken for a later one: its "open time" would span one or
// more periods, a 0 (30 ms or more) or a long injection in the open-time
// average, 1/25 of the flow or more.
TEST_F(FuelFlowTest, HeldEdgesLeaveNoStaleInjectionStart) {
    G_InstCfg[kInstFuelFlow].nGaugeType = 1;
    G_InstCfg[kInstFuelFlow].nScaleFctr = 1000;   // 1 ms delay
    constexpr uint64_t kPeriod = 92160;            // 25 ms: 2400 RPM
    constexpr uint64_t kMs = kTicksPerMs;
    constexpr uint64_t kOpen = 5 * kMs;            // 4 ms net
    constexpr int32_t kNet = 14746;
    struct Hold { uint64_t from, to; };            // from the injection's opening edge
    struct Case { const char* name; Hold holds[2]; };
    const Case cases[] = {
        {"the closing edge, then the next opening edge", {{4 * kMs, 6 * kMs}, {24 * kMs, 26 * kMs}}},
        {"both in one hold", {{4 * kMs, 26 * kMs}, {}}},
        {"the closing edge taken as a hold starts, then the next opening edge",
         {{kOpen - 1, 6 * kMs}, {24 * kMs, 26 * kMs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRpm();
        InitFuelFlow();
        const uint64_t start = board().Now() + 100;
        board().gpio().SetPulseTrain(72, start, kPeriod, kPeriod / 4);
        board().gpio().SetPulseTrain(71, start + kOpen, kPeriod, kPeriod / 4);
        IdleTo(start + 40 * kPeriod);
        ASSERT_NEAR(G_FuelFlowPulse.openAvg.nMean, kNet, 5);
        const uint64_t opening = start + 42 * kPeriod;
        for (const Hold& h : c.holds) {
            if (h.to == 0) continue;
            IdleTo(opening + h.from);
            AppIntsOffRestore(0);
            IdleTo(opening + h.to);
            AppIntsOffRestore(1);
        }
        int32_t low = INT32_MAX, high = INT32_MIN;
        while (board().Now() < opening + 40 * kPeriod) {
            IdleTo(board().Now() + kPeriod);
            low = std::min(low, G_FuelFlowPulse.openAvg.nMean), high = std::max(high, G_FuelFlowPulse.openAvg.nMean);
        }
        RecordProperty(std::string(c.name) + " open mean", std::to_string(low) + ".." + std::to_string(high));
        EXPECT_NEAR(low, kNet, 5) << "a 0 entered the open-time average";
        EXPECT_NEAR(high, kNet, 5) << "a stale start gave a long injection";
        board().gpio().SetPulseTrain(72, 0, 0, 0);
        board().gpio().SetPulseTrain(71, 0, 0, 0);
    }
}

// ---- hours at cruise ----------------------------------------------------------------

// A flight as the unit runs it: the 1 ms tick and the RTC second running, the
// RPM and fuel-flow pickups pulsing, the engine slot taken as soon as more
// than its period has passed (as the main loop takes it, so that its phase
// against the 40 Hz edges walks on by a tick or more each slot), and the
// second's engine work on each RTC second.
class FlightTest : public FuelFlowTest {
protected:
    struct Figures {
        int32_t lowRpm = INT32_MAX, highRpm = 0, lowFlow = INT32_MAX, highFlow = 0;
        int32_t dips = 0;   // falls of the reading below 2000 RPM
        float   flightHours = 0;
    };
    Figures Fly(double seconds) {
        InitRamLog(0);
        StartTick();
        EnableRtcTick();
        InitRpm();
        InitFuelFlow();
        Rpm(25000);
        Flow(170);   // 9 gallons an hour at 68,000 pulses a gallon
        Figures f;
        const uint64_t settled = board().Now() + static_cast<uint64_t>(30 * kHz);
        const uint64_t end = board().Now() + static_cast<uint64_t>(seconds * kHz);
        uint32_t slot = ReadOsTimer();
        bool dipping = false;
        while (board().Now() < end) {
            uint32_t now;
            while (!TicksElapsed(now = ReadOsTimer(), slot, kEnginePeriod)) HwIdleUntil(slot + kEnginePeriod + 1);
            slot = now;
            UpdateInstReadingsStep();
            if (board().Now() > settled) {
                const bool low = RpmValue() < 20000;
                if (low && !dipping) ++f.dips;
                dipping = low;
                f.lowRpm = std::min(f.lowRpm, RpmValue()), f.highRpm = std::max(f.highRpm, RpmValue());
                f.lowFlow = std::min(f.lowFlow, FlowValue()), f.highFlow = std::max(f.highFlow, FlowValue());
            }
            if (G_SecondTick) {
                G_SecondTick = 0;
                EngineSecond();
            }
        }
        f.flightHours = NvGetF32(kNvLastFlight);
        return f;
    }
};

TEST_F(FlightTest, TwoHoursAtCruiseKeepTheTachTheFlowAndTheFlightTime) {
    const double seconds = 2 * 3600;
    const Figures f = Fly(seconds);
    EXPECT_EQ(f.dips, 0);
    EXPECT_EQ(f.lowRpm, 24000);
    EXPECT_EQ(f.highRpm, 24000);
    EXPECT_NEAR(f.lowFlow, 90, 1);
    EXPECT_NEAR(f.highFlow, 90, 1);
    EXPECT_EQ(CountOf(RamLogText(), "Engine Shutdown"), 0u);
    EXPECT_EQ(CountOf(RamLogText(), "Engine Started"), 1u);
    EXPECT_NEAR(f.flightHours, seconds / 3600, 3.0 / 3600) << "the last flight is the whole flight";
}

}  // namespace
