// The instruments where a fault would show: the horizon for pitch and roll
// (inverted, pitch at its ends), the tapes' rows and bands, the CDI at half
// and full scale and pegged, the vertical speed at its limits, the slip
// ball, the G-meter's text, wind for known triangles, the display heading,
// and stale data drawn as stale.
#include <climits>
#include <cmath>

#include "efis/attitude.h"
#include "efis/boxes.h"
#include "efis/hsi.h"
#include "efis/tapes.h"
#include "efis_fixture.h"

namespace {

TEST(EfisInstruments, HorizonForPitchAndRoll) {
    // The full pane: aircraft at (319, 229), 5 pixels a degree of pitch.
    const EfisView v = EfisViewForPane(0, 0, 639, 459);
    ASSERT_EQ(v.cx, 319);
    ASSERT_EQ(v.cy, 229);
    ASSERT_EQ(v.ppd, 5);
    struct Case { const char* name; int32_t roll, pitch; int32_t x, y, angle; };
    const Case cases[] = {
        {"level", 0, 0, 319, 229, 0},
        {"nose up 10", 0, 1000, 319, 279, 0},
        {"nose down 10", 0, -1000, 319, 179, 0},
        {"right 90, nose up 10", 900, 1000, 369, 229, 900},
        {"left 30", -300, 0, 319, 229, 3300},
        {"inverted, nose up 10", 1800, 1000, 319, 179, 1800},
        {"inverted through -180", -1800, 0, 319, 229, 1800},
        {"one turn and 30 more", 3900, 0, 319, 229, 300},
        {"pitch 90", 0, 9000, 319, 679, 0},
        {"pitch -90", 0, -9000, 319, -221, 0},
        {"pitch beyond 90 held", 0, 12000, 319, 679, 0},
        {"pitch beyond -90 held", 0, INT_MIN, 319, -221, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdiHorizon h = AttitudeHorizon(v, c.roll, c.pitch);
        EXPECT_EQ(h.nX, c.x);
        EXPECT_EQ(h.nY, c.y);
        EXPECT_EQ(h.nAngle, c.angle);
    }
}

TEST(EfisInstruments, SlipBallVsiAndCdi) {
    struct Ball { int32_t accel, offset; };
    for (Ball b : {Ball{0, 0}, Ball{10, -7}, Ball{20, -14}, Ball{100, -14}, Ball{-100, 14}, Ball{INT_MIN, 14}})
        EXPECT_EQ(SlipBallOffset(b.accel), b.offset) << b.accel;
    struct Vsi { int32_t vs, offset; };
    for (Vsi c : {Vsi{0, 0}, Vsi{1000, 70}, Vsi{2000, 140}, Vsi{3850, 140}, Vsi{-3850, -140}, Vsi{INT_MIN, -140}})
        EXPECT_EQ(VsiOffset(c.vs, 140), c.offset) << c.vs;
    // 40 pixels at full scale, pegged at 44.
    struct Cdi { int32_t dev, full, px; };
    for (Cdi c : {Cdi{0, 100, 0}, Cdi{50, 100, 20}, Cdi{-50, 100, -20}, Cdi{100, 100, 40}, Cdi{300, 100, 44},
                  Cdi{-9999, 30, -44}, Cdi{50, 0, 0}, Cdi{INT_MAX, 1, 44}})
        EXPECT_EQ(CdiDeflection(c.dev, c.full, 40), c.px) << c.dev << "/" << c.full;
}

TEST(EfisInstruments, TapeRowsAndBands) {
    // 30 pixels for 10 knots: 110.0 kt stands 30 rows above 100.0 kt.
    EXPECT_EQ(TapeRow(1000, 1000, 30, 229), 229);
    EXPECT_EQ(TapeRow(1100, 1000, 30, 229), 199);
    EXPECT_EQ(TapeRow(900, 1000, 30, 229), 259);
    EXPECT_EQ(TapeRow(INT_MAX, INT_MIN, 30, 229), 229 - 2000);
    EXPECT_EQ(TapeRow(INT_MIN, INT_MAX, 30, 229), 229 + 2000);
    G_AirspeedCfg = {45, 50, 85, 120, 160};
    for (InstCfg& c : G_InstCfg) c = {};
    InitAirspeedBands();
    ASSERT_EQ(G_SpeedBands.nCount, 3);
    struct Band { int32_t lo, hi; uint32_t colour; };
    const Band knots[] = {{500, 1200, kEfGreen}, {1200, 1600, kEfYellow}, {450, 850, kEfWhite}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(G_SpeedBands.band[i].nLow, knots[i].lo) << i;
        EXPECT_EQ(G_SpeedBands.band[i].nHigh, knots[i].hi) << i;
        EXPECT_EQ(G_SpeedBands.band[i].nColour, knots[i].colour) << i;
    }
    EXPECT_EQ(G_SpeedBands.nRedLine, 1600);
    // In miles per hour: 120 kt is 138.1 mph.
    G_InstCfg[kInstAirspeed].nUnits = 1;
    InitAirspeedBands();
    EXPECT_EQ(G_SpeedBands.band[0].nHigh, 1381);
    EXPECT_EQ(G_SpeedBands.nRedLine, 1841);
}

TEST(EfisInstruments, LoadFactorText) {
    struct Case { int32_t g; const char* text; };
    for (Case c : {Case{100, "1.0"}, Case{-250, "-2.5"}, Case{0, "0.0"}, Case{-5, "-0.1"}, Case{-4, "0.0"},
                   Case{999, "10.0"}, Case{-999, "-10.0"}, Case{INT_MAX, "10.0"}, Case{INT_MIN, "-10.0"}}) {
        char out[12];
        FormatLoadFactor(out, sizeof out, c.g);
        EXPECT_STREQ(out, c.text) << c.g;
    }
}

// Hand values: 1 inHg is 33.8639 hPa; the vertical speed to the nearest hundred.
TEST(EfisInstruments, BaroAndVerticalSpeedText) {
    struct Baro { int32_t units, setting; const char* box; const char* compact; };
    for (Baro c : {Baro{0, 29921, "29.92 IN", "29.92"}, Baro{1, 29921, "1013 HPA", "1013"},
                   Baro{1, 28861, "977 HPA", "977"}, Baro{1, 31500, "1067 HPA", "1067"},
                   Baro{1, 27500, "931 HPA", "931"}}) {
        SCOPED_TRACE(c.setting);
        G_InstCfg[kInstAltitude].nUnits = c.units;
        G_AirData.nBaroSetting = c.setting;
        char box[16], compact[16];
        FormatBaroSetting(box, sizeof box, true);
        FormatBaroSetting(compact, sizeof compact, false);
        EXPECT_STREQ(box, c.box);
        EXPECT_STREQ(compact, c.compact);
    }
    G_InstCfg[kInstAltitude].nUnits = 0;
    struct Vs { int32_t fpm, shown; };
    for (Vs c : {Vs{980, 1000}, Vs{1020, 1000}, Vs{949, 900}, Vs{950, 1000}, Vs{-1960, -2000}, Vs{-1949, -1900},
                 Vs{-150, -200}, Vs{100, 100}}) {
        EXPECT_EQ(RoundToHundreds(c.fpm), c.shown) << c.fpm;
    }
}

TEST(EfisInstruments, WindTriangles) {
    // TAS along heading, ground speed along track; worked by hand.
    struct Case { const char* name; int32_t tas, hdg, gs, trk, from, speed; };
    const Case cases[] = {
        {"headwind", 1000, 0, 800, 0, 0, 200},
        {"tailwind from the west", 1000, 900, 1200, 900, 2700, 200},
        {"calm", 1000, 900, 1000, 900, 0, 0},
        // 20 kt from 270 on a heading of 360: ground track 11.3 degrees, 102 kt.
        {"crosswind", 1000, 0, 1020, 113, 2699, 200},
        // 30 kt from 130: pushed to 310, so 121.5 kt over the ground on 349.1.
        {"from the south-east", 1000, 0, 1215, 3491, 1300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindRecord w = WindTriangle(c.tas, c.hdg, c.gs, c.trk);
        EXPECT_EQ(w.bValid, 1);
        EXPECT_NEAR(w.nFrom, c.from, 3);
        EXPECT_NEAR(w.nSpeed, c.speed, 2);
    }
}

class EfisStaleTest : public EfisPageTest {
protected:
    int Count(int x0, int y0, int x1, int y1, uint8_t index) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += Px(x, y) == index;
        return n;
    }
    // Rows of the band x0..x1 about the centre row holding colour `index`.
    int Rows(int x0, int x1, uint8_t index) {
        int n = 0;
        for (int y = G_EfisView.cy - 14; y <= G_EfisView.cy + 14; ++y) n += Count(x0, y, x1, y, index) > 0;
        return n;
    }
    void ExpectReadout(int x0, int x1, bool showable, const char* what) {
        SCOPED_TRACE(what);
        if (showable) {
            EXPECT_GE(Rows(x0, x1, kEfWhite), 8) << "digits";
            EXPECT_EQ(Rows(x0, x1, kEfYellow), 0);
        } else {
            EXPECT_EQ(Rows(x0, x1, kEfWhite), 0) << "no digit";
            EXPECT_GT(Count(x0, G_EfisView.cy - 14, x1, G_EfisView.cy + 14, kEfYellow), 20) << "dashes";
            EXPECT_LE(Rows(x0, x1, kEfYellow), 4) << "dashes, not yellow digits";
        }
    }
};

TEST_F(EfisStaleTest, DisplayHeadingFallsBackToTheGpsTrack) {
    int32_t flag = -1;
    G_Ahrs.nHeading = -10;
    EXPECT_EQ(GetDisplayHeading(&flag), 3590);
    EXPECT_EQ(flag, 1);
    G_Ahrs.nFresh = 0;
    EXPECT_EQ(GetDisplayHeading(&flag), 0);
    EXPECT_EQ(flag, 0);
    GpsCourse(2700, 0);
    EXPECT_EQ(GetDisplayHeading(&flag), 2700);
    EXPECT_EQ(flag, 2);
}

// The compass card turns with the heading shown: with a magnetometer error
// and no GPS track there is none, and the card is crossed out rather than
// standing at 000 with every label.
TEST_F(EfisStaleTest, CompassCardWithoutAHeadingIsCrossedOut) {
    Page(2);
    const EfisView& v = G_EfisView;
    const int cx = v.hsiCx, cy = v.hsiCy, r = v.hsiR;
    ASSERT_GT(r, 40);
    // Pixels of a colour on the card, below the lubber line's 10 rows.
    auto onCard = [&](uint8_t index) {
        int n = 0;
        for (int y = cy - r + 12; y <= cy + r - 1; ++y)
            for (int x = cx - r + 1; x <= cx + r - 1; ++x)
                n += (x - cx) * (x - cx) + (y - cy) * (y - cy) < (r - 1) * (r - 1) && Px(x, y) == index;
        return n;
    };
    // White ink of a label 20 pixels in from the card's edge at a screen
    // angle (degrees clockwise from the lubber line): N, E, S and W are
    // white, the other labels grey.
    auto whiteLabelAt = [&](double degrees) {
        const double a = degrees * M_PI / 180, d = r - 20;
        const int x = cx + static_cast<int>(std::lround(d * std::sin(a)));
        const int y = cy - static_cast<int>(std::lround(d * std::cos(a)));
        return Count(x - 5, y - 5, x + 5, y + 5, kEfWhite);
    };
    struct Case { const char* name; bool magError; int32_t track; double north; bool crossed; };
    // Heading 030 puts N at 330 and the grey "3" under the lubber line; a
    // track of 240 puts N at 120 and the grey "24" there.
    for (const Case& c : {Case{"heading 030", false, -1, 330, false},
                          Case{"magnetometer error, GPS track 240", true, 2400, 120, false},
                          Case{"magnetometer error, no GPS", true, -1, -1, true}}) {
        SCOPED_TRACE(c.name);
        G_NavSrc.hdr.nCrsSlot = kNavNoneSlot;
        G_NavSrc.hdr.nBrgSlot = kNavNoneSlot;
        if (c.track >= 0) GpsCourse(c.track, 0);
        G_AhrsState.nMagColour = c.magError ? kAhrsRed : kAhrsWhite;
        Attitude(0, 0, 300);
        Draw();
        EXPECT_EQ(whiteLabelAt(0), 0) << "N under the lubber line";
        if (c.north >= 0) {
            EXPECT_GT(whiteLabelAt(c.north), 0) << "N at " << c.north;
        }
        if (c.crossed) {
            EXPECT_EQ(onCard(kEfWhite), 0) << "no graduation nor label";
            EXPECT_EQ(onCard(kEfGrey), 0);
            // Both diagonals: red at 0.5 r from the centre on each.
            const int d = r / 2 * 707 / 1000;
            for (int sx : {-1, 1})
                for (int sy : {-1, 1})
                    EXPECT_GT(Count(cx + sx * d - 3, cy + sy * d - 3, cx + sx * d + 3, cy + sy * d + 3, kEfRed), 0)
                        << sx << "," << sy;
        } else {
            EXPECT_GT(onCard(kEfWhite), 100) << "graduations";
            EXPECT_EQ(onCard(kEfRed), 0);
        }
    }
    G_AhrsState.nMagColour = kAhrsWhite;
}

TEST_F(EfisStaleTest, StaleDataIsCrossedOutNotShownAsANumber) {
    Page(2);
    const EfisView& v = G_EfisView;
    // A failed sensor (a reading outside its window, or without calibration)
    // is crossed out as stale data are, each tape on its own reading.
    struct Case { const char* name; bool air, ahrs; uint8_t iasValid, altValid; };
    for (const Case& c : {Case{"fresh", true, true, 1, 1}, Case{"air data stale", false, true, 1, 1},
                          Case{"ahrs stale", true, false, 1, 1}, Case{"airspeed failed", true, true, 0, 1},
                          Case{"altitude failed", true, true, 1, 0}}) {
        SCOPED_TRACE(c.name);
        G_AirData.nFresh = c.air ? 40 : 0;
        G_Ahrs.nFresh = c.ahrs ? 40 : 0;
        G_InstReading[kInstAirspeed].bValid = c.iasValid;
        G_InstReading[kInstAltitude].bValid = c.altValid;
        Draw();
        const bool ias = c.air && c.iasValid, alt = c.air && c.altValid;
        EXPECT_EQ(Count(v.asiX0, v.tapeY0, v.asiX1, v.tapeY0 + 100, kEfRed) > 50, !ias);
        EXPECT_EQ(Count(v.altX0, v.tapeY0, v.altX1, v.tapeY0 + 100, kEfRed) > 50, !alt);
        // The readouts: white digits (glyphs 9 rows tall) while showable,
        // otherwise yellow dashes (3 rows) and nothing white.
        ExpectReadout(v.asiX0, v.asiX1 - 14, ias, "airspeed");
        ExpectReadout(v.altX0 + 10, v.altX1, alt, "altitude");
        // Attitude: a red cross over the pane's centre when stale.
        EXPECT_EQ(Count(v.cx - 60, v.cy - 60, v.cx + 60, v.cy + 60, kEfRed) > 200, !c.ahrs);
        // The heading box shows dashes, not a heading.
        EXPECT_EQ(Count(v.hsiCx - 22, v.hsiCy - v.hsiR - 20, v.hsiCx + 22, v.hsiCy - v.hsiR - 4, kEfYellow) > 4,
                  !c.ahrs);
    }
}

// The angle of attack lights no segment from an airspeed or a wing pressure
// that may not be shown: its box is crossed out instead. The other display's
// angle of attack needs no wing pressure read here.
TEST_F(EfisStaleTest, AngleOfAttackCrossedOutWithoutItsReadings) {
    Page(2);
    const EfisView& v = G_EfisView;
    G_Aoa.nAoa = 12;
    struct Case { const char* name; uint8_t fresh, ias, wing, net; bool shown; };
    for (const Case& c : {Case{"live", 40, 1, 1, 0, true}, Case{"air data stale", 0, 1, 1, 0, false},
                          Case{"airspeed failed", 40, 0, 1, 0, false}, Case{"wing pressure failed", 40, 1, 0, 0, false},
                          Case{"from the other display", 40, 1, 0, 2, true},
                          Case{"from the other display, stale", 0, 1, 0, 2, false}}) {
        SCOPED_TRACE(c.name);
        G_AirData.nFresh = c.fresh;
        G_InstReading[kInstAirspeed].bValid = c.ias;
        G_InstReading[kInstWing].bValid = c.wing;
        G_NetStreamCfg[kStreamAoa].NET = c.net;
        DrawAoaIndicator();
        EXPECT_EQ(Count(v.aoaX, v.aoaY, v.aoaX + 41, v.aoaY + 74, kEfRed) > 40, !c.shown);
        EXPECT_EQ(Count(v.aoaX, v.aoaY, v.aoaX + 41, v.aoaY + 74, kEfGreen) > 20, c.shown);
    }
    G_NetStreamCfg[kStreamAoa].NET = 0;
}

// Nose down beyond 30 degrees the chevrons point back up to the horizon,
// never over the heading box under the attitude.
TEST_F(EfisStaleTest, NoseDownChevronsLeaveTheHeadingReadable) {
    NvSetU32(kNvTargetType, 1);
    for (int32_t page : {2, 3, 9}) {
        SCOPED_TRACE(page);
        Page(page);
        const EfisView& v = G_EfisView;
        Attitude(0, -4500, 900);
        Draw();
        const int chevrons = Count(v.cx - 30, v.cy + 8, v.cx + 30, v.adiClipY1 - 1, kEfRed);
        EXPECT_GT(chevrons, 100);
        EXPECT_EQ(Count(v.hsiCx - 30, v.adiClipY1, v.hsiCx + 30, v.hsiCy - v.hsiR, kEfRed), 0);
    }
    NvSetU32(kNvTargetType, 0);
}

TEST_F(EfisStaleTest, InvertedAndVerticalAttitudePixels) {
    Page(2);
    const EfisView& v = G_EfisView;
    struct Case { const char* name; int32_t roll, pitch; uint8_t above, below; };
    for (const Case& c : {Case{"level", 0, 0, kEfSky, kEfGround}, Case{"inverted", 1800, 0, kEfGround, kEfSky},
                          Case{"straight up", 0, 9000, kEfSky, kEfSky}, Case{"straight down", 0, -9000, kEfGround, kEfGround},
                          Case{"knife edge right", 900, 0, kEfSky, kEfSky}}) {
        SCOPED_TRACE(c.name);
        Attitude(c.roll, c.pitch, 0);
        Draw();
        // Beside the wings, clear of the ladder and the symbol.
        EXPECT_EQ(Px(v.cx - 150, v.cy - 40), c.above);
        EXPECT_EQ(Px(v.cx - 150, v.cy + 40), c.below);
    }
}

}  // namespace
