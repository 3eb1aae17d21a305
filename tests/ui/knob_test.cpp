#include <cstdio>

#include "ui_fixture.h"

namespace {

using Deltas = std::vector<int32_t>;

class KnobTest : public UiTest {};

TEST_F(KnobTest, AccelerationByDetentSpacing) {
    struct Case { const char* name; int detents; double spacing; Deltas deltas; };
    const Case cases[] = {
        {"slow single detents", 3, 100, {1, 1}},
        {"two detents 25 ms apart", 2, 25, {9}},
        {"two detents 15 ms apart", -2, 15, {-19}},
        {"slow turn the other way", -3, 200, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(3000);   // rest: the first detent only re-arms the interval
        Restart();
        Turn(c.detents, 10, c.spacing);
        Run(10 + 3 * c.spacing * 3 + 50);
        EXPECT_EQ(deltas_, c.deltas);
    }
}

TEST_F(KnobTest, DetentAfterRestIsDropped) {
    Restart();
    Turn(1, 3000, 0);
    Run(3100);
    EXPECT_TRUE(deltas_.empty()) << "interval since boot over 2 s";
    Restart();
    Turn(1, 3000, 0);
    Run(3100);
    EXPECT_TRUE(deltas_.empty()) << "3 s of rest";
    Restart();
    Turn(1, 500, 0);
    Run(600);
    EXPECT_EQ(deltas_, Deltas{1});
}

// A detent after a rest of one timer wrap and 10 ms, or two and a second,
// is a detent after a rest, not a fast spin; slow detents then count as ever.
TEST_F(KnobTest, ADetentAfterARestOfAWrapOrTwoIsDropped) {
    RunApp([] { EnableRtcTick(); });
    const double wrapMs = 4294967296.0 / kMs;
    struct Case { const char* name; double restMs; };
    const Case cases[] = {{"a wrap and 10 ms", wrapMs + 10}, {"two wraps and a second", 2 * wrapMs + 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Turn(1, 3000, 0);   // after 3 s: a rest
        Turn(1, 3000 + c.restMs, 0);
        Turn(2, 3000 + c.restMs + 500, 300);
        Run(3000 + c.restMs + 1200);
        std::printf("a detent after %s of rest, then two slow ones: deltas", c.name);
        for (int32_t d : deltas_) std::printf(" %d", static_cast<int>(d));
        std::printf("\n");
        EXPECT_EQ(deltas_, (Deltas{1, 1}));
    }
}

// Choosing a function: a push more than 100 ms after the last step takes
// the next one, also when the choice was left open for a wrap or two.
TEST_F(KnobTest, APushAfterTheSelectionStayedOpenAWrapOrTwoTakesTheNextFunction) {
    G_Knob0.nFunction = kKnobTimer;
    G_Knob0.nAllowMask = 1u << kKnobTimer | 1u << kKnobClock;   // the choice: these two
    for (double seconds : {1165.13, 2330.2}) {
        SCOPED_TRACE(seconds);
        RunApp([] { KnobPress(0); });   // opens the choice, or takes the next function
        RunApp([] { KnobPress(0); });   // too soon after: nothing
        const int32_t before = G_Knob0.nFunction;
        RunApp([&] {
            for (int s = 0; s < static_cast<int>(seconds); ++s) {
                DelayTicks(kTicksPerSecond);
                G_UptimeSec += 1;   // as the 1 Hz interrupt counts them
                G_BoardSeconds += 1;
            }
            DelayTicks(static_cast<uint32_t>((seconds - static_cast<int>(seconds)) * kTicksPerSecond));
            KnobPress(0);
        });
        std::printf("a push %.2f s later: function %d -> %d\n", seconds, static_cast<int>(before),
                    static_cast<int>(G_Knob0.nFunction));
        EXPECT_EQ(G_Knob0.bSelecting, 1u);
        EXPECT_NE(G_Knob0.nFunction, before);
    }
}

TEST_F(KnobTest, StepClamp) {
    EXPECT_EQ(KnobStepClamp(3, -5, 10, 0), 0u);
    EXPECT_EQ(KnobStepClamp(3, 20, 10, 0), 10u);
    EXPECT_EQ(KnobStepClamp(1990, 10, 2000, 0), 2000u);
    EXPECT_EQ(KnobStepClamp(0, -10, 2000, 5), 5u);
}

}  // namespace
