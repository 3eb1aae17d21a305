// The demonstration GPS: a fix flying its route from the stored position,
// and the same place again after a restart.
#include <cmath>

#include "core/boot.h"
#include "core/ostimer.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "nav/navmath.h"
#include "nav/navsrc.h"
#include "support/board_fixture.h"

namespace {

class DemoNavTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        InitNavSrc();
    }
    static void Fly(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            DemoNavCtrl(kNavNoPort);
            DelayTicks(kTicksPerSecond / 10);
        }
    }
};

TEST_F(DemoNavTest, FliesItsRouteFromTheStoredPosition) {
    NavSrcRec& r = G_NavSrc.rec[0];
    r.fLat = 47.5f;
    r.fLon = 8.5f;
    r.nGpsFlagsB = kNavGpsOwnPos;
    RestartDemoNav();
    Fly(1);
    EXPECT_NEAR(r.fLat, 47.5, 0.01) << "starts where the last position was";
    EXPECT_NEAR(r.fLon, 8.5, 0.01);
    EXPECT_TRUE(r.nGpsFlagsA & kNavGpsValid);
    EXPECT_TRUE(r.nGpsFlagsB & kNavGpsFix);
    EXPECT_STREQ(r.szWaypoint, "DEMO1");
    EXPECT_EQ(int{r.nGroundSpeed}, 1200);
    EXPECT_NEAR(r.nTrackTrue, 0, 1) << "the first leg runs north";
    EXPECT_EQ(int{r.nTrackMag}, 3580) << "2 degrees east variation";
    EXPECT_EQ(r.nRouteCount, 4);
    EXPECT_EQ(r.route[0].nFlags, kNavRoutePosValid | kNavRouteActive);
    // 15 NM at 120 kt: 7.5 minutes; 0.25 degree of latitude to go.
    EXPECT_NEAR(r.nDistance, 150, 1);
    EXPECT_NEAR(r.nTimeToWpt, 450, 3);

    Fly(60);   // two miles further
    EXPECT_NEAR(r.nDistance, 130, 1);
    EXPECT_NEAR(r.fLat, 47.5 + 2.0 / 60, 0.001);
    Fly(430);  // past DEMO1 and through the 30 s turn, now eastbound
    EXPECT_STREQ(r.szWaypoint, "DEMO2");
    EXPECT_NEAR(r.nTrackTrue, 900, 20);
    EXPECT_EQ(r.route[1].nFlags, kNavRoutePosValid | kNavRouteActive);

    // The pilot's course holds for 3 s, then the route's again.
    const int16_t dtk = r.nDesiredTrack;
    r.nCourse = 123;
    r.nDesiredTrack = 1230;
    r.nCrsOverride = 1;
    r.nCrsStamp = ReadOsTimer();
    Fly(2);
    EXPECT_EQ(int{r.nDesiredTrack}, 1230);
    Fly(1.5);
    EXPECT_EQ(int{r.nDesiredTrack}, int{dtk});

    const float lat = r.fLat;
    RestartDemoNav();
    Fly(0.5);
    EXPECT_NEAR(r.fLat, lat, 0.01) << "a restart begins the route again at the present position";
    EXPECT_STREQ(r.szWaypoint, "DEMO1");
}

// A new unit has no stored position: the route starts at the map's default
// start, 45.2629 N 122.6769 W, where the sample card lies, and its corners
// (0.25 degree north, 0.35 east) stay over the card's region (40..49 N,
// 125..115 W).
TEST_F(DemoNavTest, WithoutAStoredPositionTheRouteStartsOverTheSampleCard) {
    NavSrcRec& r = G_NavSrc.rec[0];
    RestartDemoNav();
    Fly(1);
    EXPECT_NEAR(r.fLat, 45.2629, 0.01);
    EXPECT_NEAR(r.fLon, -122.6769, 0.01);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float lat = r.route[i].fLat, lon = r.route[i].fLon;   // packed: read by value
        EXPECT_GT(lat, 40.0f);
        EXPECT_LT(lat, 49.0f);
        EXPECT_GT(lon, -125.0f);
        EXPECT_LT(lon, -115.0f);
    }
}

// The demo AHRS flies the demo GPS's track through the demo's wind of 10 kt
// with the demo air data's speeds (85..135 kt): a wind taken from heading,
// TAS, track and ground speed reads that wind on the legs, and stays light
// through the turn onto the second leg.
TEST_F(DemoNavTest, AhrsFliesTheGpsTrackInALightWind) {
    NavSrcRec& r = G_NavSrc.rec[0];
    G_NavSrc.hdr.nMapSrcSlot = 0;
    G_DemoFlags = kDemoAir | kDemoAhrs | kDemoNav;
    G_NetStreamCfg[kStreamAir].DSRC = 3;
    RestartDemoNav();
    double legMin = 1e9, legMax = 0, turnMax = 0;
    bool turned = false;
    for (int ms = 5; ms <= 700000; ms += 5) {
        DelayTicks(kTicksPerMs * 5);
        if (ms % 25 == 0) DemoAirdataStep();
        if (ms % 40 == 0) DemoAhrsStep();
        if (ms % 100 == 0) DemoNavCtrl(kNavNoPort);
        if (ms % 1000 != 0 || ms < 2000) continue;
        constexpr double kRad = 3.141592653589793 / 1800.0;
        const double tas = G_AirData.nTas / 10.0, gs = r.nGroundSpeed / 10.0;
        const double east = gs * std::sin(r.nTrackMag * kRad) - tas * std::sin(G_Ahrs.nHeading * kRad);
        const double north = gs * std::cos(r.nTrackMag * kRad) - tas * std::cos(G_Ahrs.nHeading * kRad);
        const double wind = std::hypot(east, north);
        const int32_t offLeg = ((r.nTrackMag - r.nDesiredTrack) % 3600 + 5400) % 3600 - 1800;
        if (std::abs(offLeg) < 10 && std::abs(G_Ahrs.nRoll) < 10) {
            legMin = std::min(legMin, wind);
            legMax = std::max(legMax, wind);
        } else {
            turned = true;
            turnMax = std::max(turnMax, wind);
        }
    }
    EXPECT_STREQ(r.szWaypoint, "DEMO2");
    EXPECT_TRUE(turned);
    EXPECT_NEAR(r.nTrackMag, 880, 20) << "eastbound";
    EXPECT_GT(legMin, 9.0);
    EXPECT_LT(legMax, 11.0);
    EXPECT_LT(turnMax, 22.0) << "the heading a few degrees off the turning track";
}

// A restart of the route (at start, and when the pilot leaves the unit idle
// past a waypoint) flies at once at the air data's speed: the ground speed
// is within the demo's 10 kt wind of the TAS, not the 120 kt of a GPS
// without air data.
TEST_F(DemoNavTest, ARestartFliesAtTheAirDatasSpeedAtOnce) {
    NavSrcRec& r = G_NavSrc.rec[0];
    G_NavSrc.hdr.nMapSrcSlot = 0;
    G_DemoFlags = kDemoAir | kDemoAhrs | kDemoNav;
    G_NetStreamCfg[kStreamAir].DSRC = 3;
    for (int ms = 25; ms <= 5000; ms += 25) {
        DelayTicks(kTicksPerMs * 25);
        DemoAirdataStep();
    }
    ASSERT_GT(G_AirData.nTas, 800);
    ASSERT_LT(G_AirData.nTas, 1100);
    RestartDemoNav();
    DemoNavCtrl(kNavNoPort);
    EXPECT_NEAR(r.nGroundSpeed, G_AirData.nTas, 100);
}

// The airspeed that flies another GPS's ground vector through the demo's
// wind of 10 kt from 270, by hand: 120 kt over the ground eastbound is 110
// through the air, westbound 130, north- or southbound the root of 120^2 +
// 10^2, 120.4; standing still, the wind's 10.
TEST_F(DemoNavTest, AirspeedForAGroundVectorTakesTheWindOut) {
    struct Case { int32_t track, groundSpeed, tas; };
    for (const Case& c : {Case{900, 1200, 1100}, Case{2700, 1200, 1300}, Case{0, 1200, 1204}, Case{1800, 1200, 1204},
                          Case{900, 0, 100}})
        EXPECT_EQ(DemoAirspeedFor(c.track, c.groundSpeed), c.tas) << c.track << " " << c.groundSpeed;
}

}  // namespace
