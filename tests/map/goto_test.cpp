// The map's GOTO in navigation slot 3: starting and cancelling it, the leg
// kept current from the map source, the origin moved on a course change
// (across north too), the leg cleared without a fix, and the slot shared with
// the other display at most every 250 ms; frames read from the in-process wire.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "efis/hsi.h"
#include "map/goto.h"
#include "map/map.h"
#include "map/mapdraw_fixture.h"
#include "map/mapfile.h"
#include "map/mapframe.h"
#include "map/records.h"
#include "nav/arinc.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "net/link.h"
#include "net/net.h"
#include "ui/knob.h"
#include "support/link_partner.h"
#include "support/long_gap.h"

namespace {

constexpr uint32_t kMs = 3686;

class GotoTest : public MapDrawTest {
protected:
    void SetUp() override {
        MapDrawTest::SetUp();
        board().cs8900().AttachWire(true);
        G_NetIpLocal = 175;
        NET_Init();
        G_MapEnabled = 1;
        MapAt(45.0, -122.5, 0, 1200);
        // Slot 0 is the GPS: the map's source and the EFIS source box.
        G_NavSrc.hdr.nMapSrcSlot = 0;
        G_NavSrc.hdr.nMapCrsSlot = 0;
        G_NavSrc.rec[0].nPort = 3;
    }
    // A fix one degree north of the aircraft is the selected waypoint.
    static void SelectFix(const char* id, double lat, double lon) {
        std::memset(G_WptDb.abFix, 0, sizeof G_WptDb.abFix);
        RecSetS32(G_WptDb.abFix, fix::kLat, static_cast<int32_t>(lat * kOne));
        RecSetS32(G_WptDb.abFix, fix::kLon, static_cast<int32_t>(lon * kOne));
        std::memcpy(G_WptDb.abFix + fix::kId, id, std::strlen(id));
        G_WptDb.nSelKind = kWptFix;
    }
    static void RecSetS32(uint8_t* rec, uint32_t at, int32_t v) { std::memcpy(rec + at, &v, 4); }
    // Link frames sent since the last call: (type, first payload word).
    std::vector<std::pair<int, uint32_t>> Sent() {
        std::vector<std::pair<int, uint32_t>> out;
        NET_TxFlush();
        uint8_t buf[2000];
        for (int n; (n = board().cs8900().TakeSent(buf, sizeof buf)) > 0;) {
            uint32_t word = 0;
            if (n >= 60) std::memcpy(&word, buf + 56, 4);
            out.emplace_back(buf[45], word);
        }
        return out;
    }
    static NavSrcRec& Slot3() { return G_NavSrc.rec[kNavMapSlot]; }
    // A copy of the other display's slot 3 on its GOTO (type 17), the active
    // bit (payload byte 25, bit 0) set, as the link takes it.
    void TakeOtherGoto(uint32_t seq) {
        const link_partner::Bytes f = link_partner::LinkFrame(kUdpMapNav, {0, 0, 0, 0, 0, 0, 1u << 8}, seq, 1);
        uint8_t slot[kNetSlotBytes] = {};
        std::memcpy(SlotFrame(slot), f.data(), f.size());
        SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
        NET_ProcessRx(slot);
    }
};

TEST_F(GotoTest, StartMakesSlotThreeTheMapSourceThatEverythingFollows) {
    G_NavSrc.rec[0].nMagVar = 150;
    G_NavSrc.rec[0].nTrackMag = 150;
    SelectFix("BTGXYZ", 46.0, -122.5);
    StartGoto();
    const NavSrcRec& s = Slot3();
    EXPECT_EQ(s.nKind, kNavKindMap);
    EXPECT_STREQ(NavSrcKindNames[s.nKind], "MAP");
    EXPECT_EQ(s.bInUse, 1);
    EXPECT_EQ(s.nGpsFlagsA & (kGotoLegStarted | kGotoOriginSet | kGotoDestSet),
              kGotoLegStarted | kGotoOriginSet | kGotoDestSet);
    EXPECT_STREQ(s.szWaypoint, "BTGXY") << "five characters of the identifier";
    EXPECT_FLOAT_EQ(s.fOrigLat, 45.0f);
    EXPECT_FLOAT_EQ(s.fWptLat, 46.0f);
    EXPECT_EQ(s.nDesiredTrack, 150) << "due north plus 15.0 degrees of variation";
    EXPECT_EQ(s.nPort, 3);
    const NavSrcHeader& h = G_NavSrc.hdr;
    EXPECT_EQ(h.nCrsSlot, kNavMapSlot) << "HSI, autopilot and ARINC output";
    EXPECT_EQ(h.nBrgSlot, kNavMapSlot);
    EXPECT_EQ(h.nMapCrsSlot, kNavMapSlot) << "the EFIS source box";
    EXPECT_EQ(h.nMapSrcSlot, 0) << "the map still flies by the GPS";
    EXPECT_EQ(G_GotoActive.bActive, 1);
    EXPECT_EQ(G_GotoActive.bStarted, 1);
    EXPECT_NE(Log().find("Start GOTO: BTGXY\n"), std::string::npos) << Log();

    NavUpdate();
    EXPECT_EQ(s.nDistance, 600) << "one degree of latitude is 60 NM";
    EXPECT_EQ(s.nDistanceCopy, 600);
    EXPECT_EQ(s.nBearing, 150);
    EXPECT_EQ(s.nCrossTrack, 0);
    EXPECT_EQ(s.nCdiFullScale, 200) << "phase code 0";
    EXPECT_NEAR(s.nSpeedToWpt, 1200, 1) << "flying straight at it";
    EXPECT_NEAR(s.nTimeToWpt, 1800, 1) << "60 NM at 120 kt";
    EXPECT_EQ(s.nGpsFlagsA & kGotoDtkSet, kGotoDtkSet);
    ASSERT_EQ(s.nRouteCount, 2);
    EXPECT_EQ(s.route[0].nFlags, kNavRoutePosValid);
    EXPECT_EQ(s.route[1].nFlags, 0x0F);
    EXPECT_STREQ(s.route[1].szIdent, "BTGXY");
    EXPECT_FLOAT_EQ(s.route[1].fLat, 46.0f);

    CancelGoto();
    EXPECT_EQ(G_GotoActive.bActive, 0);
    EXPECT_EQ(s.nGpsFlagsA & (kGotoLegStarted | kGotoOriginSet | kGotoDestSet | kGotoDtkSet), 0);
    EXPECT_EQ(s.nRouteCount, 0);
    EXPECT_EQ(s.nDistance, 0);
    EXPECT_EQ(s.szWaypoint[0], '\0');
}

// Every reader of the course slot takes the GOTO as a GPS: the HSI's header
// bit, the autopilot's desired course, the ARINC selected-course word of an
// output-only adapter port, and the course knob; STOPNAV gives the HSI and
// the bearing pointer back their sources and leaves no time to go.
TEST_F(GotoTest, TheGotoReachesEveryCourseReaderAndCancelGivesTheSlotsBack) {
    NavSrcHeader& h = G_NavSrc.hdr;
    G_NavSrc.rec[0].nType = kNavTypeGps;
    G_NavSrc.rec[0].nMagVar = 150;   // 15.0 degrees west
    G_NavSrc.rec[0].nTrackMag = 150;
    G_NavSrc.rec[0].nCourse = 90;
    h.nCrsSlot = 0;
    h.nBrgSlot = kNavNoneSlot;
    SelectFix("NORTH", 46.0, -122.5);   // due north: magnetic course 015
    StartGoto();
    NavUpdate();
    const NavSrcRec& s = Slot3();
    EXPECT_EQ(s.nType, kNavTypeGps);
    EXPECT_EQ(h.nFlags0 & (kNavHdrCrsGps | kNavHdrCrsRadio), kNavHdrCrsGps) << "the HSI draws a GPS course";
    EXPECT_EQ(s.nCourse, 15) << "the selected course follows the leg";

    // ARINC word 1 on port 4, which feeds no slot: 15 x 4096/180 = 341.3 -> 341.
    uint32_t w = 0;
    ASSERT_EQ(ArincCourseSlot(4), kNavMapSlot);
    ArincSelCourseWord(&w, ArincCourseSlot(4));
    EXPECT_EQ(w, (341u << 19) | 0x4640u);
    ApUpdateNav();
    EXPECT_EQ(G_ApLateral.nDesiredCrs, 150) << "the autopilot steers the leg";

    // Five detents right: 020; 20 x 4096/180 = 455.1 -> 455.
    AdjustNavCourse(5, 0);
    NavUpdate();
    EXPECT_EQ(s.nCrsOverride, 1);
    EXPECT_EQ(s.nDesiredTrack, 200) << "the HSI and the autopilot take the pilot's course";
    ArincSelCourseWord(&w, ArincCourseSlot(4));
    EXPECT_EQ(w, (455u << 19) | 0x4640u);

    CancelGoto();
    EXPECT_EQ(h.nCrsSlot, 0) << "the HSI goes back to the GPS";
    EXPECT_EQ(h.nBrgSlot, kNavNoneSlot);
    EXPECT_EQ(h.nFlags0 & kNavHdrCrsGps, kNavHdrCrsGps);
    EXPECT_EQ(int32_t{s.nTimeToWpt}, kNavNoTime) << "ETE shows dashes, not 00:00";
    ArincSelCourseWord(&w, ArincCourseSlot(4));
    EXPECT_EQ(w, 0x40004640u) << "slot 0's course 090 again: 90 x 4096/180 = 2048";
}

TEST_F(GotoTest, ANewGotoTellsTheOtherDisplayThatTheOldOneEnded) {
    SelectFix("ONE", 46.0, -122.5);
    StartGoto();
    EXPECT_TRUE(Sent().empty()) << "nothing to cancel yet";
    G_WptDb.nPageFlags = 3;
    SelectFix("TWO", 45.0, -121.5);
    const uint32_t before = ReadOsTimer();
    StartGoto();
    const auto frames = Sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, kUdpUserEvent);
    EXPECT_EQ(frames[0].second, 16u) << "STOPNAV";
    EXPECT_GE(ReadOsTimer() - before, kGotoCancelWait) << "10 ms for the other display";
    EXPECT_EQ(G_WptDb.nPageFlags, 0u) << "the cancel closes the waypoint boxes";
    EXPECT_STREQ(Slot3().szWaypoint, "TWO");
    EXPECT_FLOAT_EQ(Slot3().fWptLon, -121.5f);
}

// The leg from (45 N) to a waypoint due north: the course from the origin is
// the variation itself; a desired track more than 1.0 degree away from it
// moves the origin to the present position.
TEST_F(GotoTest, ACourseChangeAboveOneDegreeMovesTheOriginAcrossNorthToo) {
    struct Case { const char* name; int16_t var; int16_t dtk; bool moves; };
    const Case cases[] = {
        {"1.1 degrees", 300, 311, true},
        {"1.0 degree", 300, 310, false},
        {"1.1 degrees past north", 0, 11, true},
        {"1.0 degree past north", 0, 10, false},
        {"1.1 degrees before north", 0, 3589, true},
        {"1.0 degree before north", 0, 3590, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectFix("NORTH", 46.0, -122.5);
        G_NavSrc.rec[0].nMagVar = c.var;
        StartGoto();
        NavSrcRec& s = Slot3();
        s.fOrigLat = 45.0f;
        s.fOrigLon = -122.5f;
        s.nDesiredTrack = c.dtk;
        // The aircraft has drifted east of the leg.
        MapAt(45.5, -122.4, 0, 1200);
        NavUpdate();
        if (c.moves) {
            EXPECT_FLOAT_EQ(s.fOrigLon, -122.4f);
            EXPECT_FLOAT_EQ(s.fOrigLat, 45.5f);
            EXPECT_EQ(s.nCrossTrack, 0) << "on the new leg";
        } else {
            EXPECT_FLOAT_EQ(s.fOrigLon, -122.5f);
            EXPECT_EQ(s.nDesiredTrack, c.var) << "the course from the origin in force";
            // 0.1 degree of longitude at 45.5 N is 4.2 NM east: right of the leg, negative.
            EXPECT_NEAR(s.nCrossTrack, -421, 3);
        }
        CancelGoto();
        MapAt(45.0, -122.5, 0, 1200);
    }
}

// The map reference moves only while a map pane is drawn; on a page without
// the map the leg still follows the GPS's fix. Starting 1 degree south of
// the fix (60.0 NM) on its meridian, the aircraft flies 0.5 degree north and
// drifts 0.05 / cos(45.5) degree east, 3.0 NM right of the leg: 30.0 NM to go.
TEST_F(GotoTest, TheLegFollowsTheFixWhereNoMapIsDrawn) {
    SelectFix("NORTH", 46.0, -122.5);
    StartGoto();
    NavUpdate();
    NavSrcRec& s = Slot3();
    EXPECT_EQ(s.nDistance, 600);
    NavSrcRec& gps = G_NavSrc.rec[0];
    gps.fLat = 45.5f;
    gps.fLon = static_cast<float>(-122.5 + 0.05 / std::cos(45.5 * 3.14159265358979 / 180.0));
    NavUpdate();
    EXPECT_NEAR(s.nDistance, 300, 1);
    EXPECT_NEAR(s.nCrossTrack, -300, 1) << "right of the leg";
}

// With the pilot's course in force the leg is the line through the
// destination on that course, the one the map draws, whichever way the direct
// leg ran: the GOTO starts 0.2 degree east of the fix's meridian, and the
// pilot sets true 000 (magnetic 000 without variation, 355 with 5 degrees
// east), the meridian itself. A point dlon off a meridian at latitude lat is
// asin(cos(lat) sin(dlon)) off it: 0.05 / cos(lat) degree of longitude is
// 3.00 NM. The direct leg passes 0.1 degree east of the fix's meridian at
// 45.5 N: 4.2 NM away, where the old leg put the needle.
TEST_F(GotoTest, ThePilotsCourseMeasuresTheLegFromItsLineThroughTheDestination) {
    const auto threeNm = [](double lat) { return 0.05 / std::cos(lat * 3.14159265358979 / 180.0); };
    struct Case { const char* name; double lat, lon; int16_t xtk; int32_t toFrom; };
    const Case cases[] = {
        {"on the line", 45.5, -122.5, 0, 1},
        {"3 NM right", 45.5, -122.5 + threeNm(45.5), -300, 1},
        {"3 NM left", 45.5, -122.5 - threeNm(45.5), 300, 1},
        {"past the fix, 3 NM left", 46.2, -122.5 - threeNm(46.2), 300, 2},
    };
    for (const int16_t var : {0, -50}) {
        SCOPED_TRACE(var);
        G_NavSrc.rec[0].nMagVar = var;
        MapAt(45.0, -122.3, 0, 1200);
        SelectFix("NORTH", 46.0, -122.5);
        StartGoto();
        NavUpdate();
        NavSrcRec& s = Slot3();
        AdjustNavCourse(var == 0 ? 0 : 355, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            MapAt(c.lat, c.lon, 0, 1200);
            NavUpdate();
            EXPECT_EQ(s.nDesiredTrack, var == 0 ? 0 : 3550);
            EXPECT_NEAR(s.nCrossTrack, c.xtk, 1);
            EXPECT_EQ(GpsToFrom(s), c.toFrom);
            // The origin, also the route's first point, lies on the line before the fix.
            EXPECT_NEAR(s.fOrigLon, -122.5f, 1e-4f);
            EXPECT_LT(s.fOrigLat, 45.99f);
            EXPECT_FLOAT_EQ(s.route[0].fLon, s.fOrigLon);
        }
        CancelGoto();
    }
    G_NavSrc.rec[0].nMagVar = 0;
}

// On a GOTO no receiver owns the course: the pilot's course holds until
// STOPNAV or the next GOTO, on this display's own leg and on the other
// display's, copied into slot 3 but not started here, which its owner ends.
// Without a GOTO (a course over an external GPS's leg) the 3 s lapse applies.
TEST_F(GotoTest, ThePilotsCourseHoldsOnTheOwnGotoUntilItEnds) {
    SelectFix("NORTH", 46.0, -122.5);
    StartGoto();
    NavUpdate();
    NavSrcRec& s = Slot3();
    ASSERT_EQ(s.nDistance, 600);
    AdjustNavCourse(10, 1);   // 010, the leg runs 360
    NavUpdate();
    for (const uint32_t ms : {2900u, 200u, 7000u}) {
        DelayTicks(ms * kMs);
        NavUpdate();
        EXPECT_EQ(s.nCrsOverride, 1);
        EXPECT_EQ(s.nCourse, 10);
        EXPECT_EQ(s.nDesiredTrack, 100) << "the pilot's course, not the direct one";
    }
    CancelGoto();
    EXPECT_EQ(s.nCrsOverride, 0) << "STOPNAV ends it";
    StartGoto();
    NavUpdate();
    EXPECT_EQ(s.nDesiredTrack, 0) << "a new GOTO flies the direct course";
    AdjustNavCourse(10, 1);
    StartGoto();
    NavUpdate();
    EXPECT_EQ(s.nCrsOverride, 0);
    EXPECT_EQ(s.nDesiredTrack, 0) << "and so does a GOTO over it";
    CancelGoto();

    // The other display's leg (active, not started here), then none.
    for (const uint8_t active : {1, 0}) {
        G_GotoActive.bActive = active;
        s.nGpsFlagsA |= kNavGpsValid;
        s.nCrsOverride = 1;
        s.nCrsStamp = ReadOsTimer();
        DelayTicks(3100 * kMs);
        NavUpdate();
        EXPECT_EQ(s.nCrsOverride, active) << "3.1 s " << (active ? "on the other display's leg" : "without a GOTO");
    }
    G_GotoActive = {};
    // Without a GOTO, a course set and seen, then the map source silent for
    // a wrap of the count and a second: lapsed, though its 32-bit stamp says 1 s.
    s.nCrsOverride = 1;
    s.nCrsStamp = ReadOsTimer();
    NavUpdate();
    EXPECT_EQ(s.nCrsOverride, 1);
    PassSeconds(board(), kCountWrapSeconds + 1.0);
    NavUpdate();
    EXPECT_EQ(s.nCrsOverride, 0) << "a wrap and a second after the change";
}

TEST_F(GotoTest, WithoutAFixTheLegClears) {
    SelectFix("NORTH", 46.0, -122.5);
    StartGoto();
    NavUpdate();
    NavSrcRec& s = Slot3();
    ASSERT_EQ(s.nDistance, 600);
    G_NavSrc.rec[0].nGpsFlagsA = 0;   // the GPS lost its fix
    NavUpdate();
    EXPECT_EQ(s.nGpsFlagsA, 0);
    EXPECT_EQ(s.nDistance, 0);
    EXPECT_EQ(s.nDesiredTrack, 0);
    EXPECT_EQ(s.szWaypoint[0], '\0');
    EXPECT_EQ(s.nRouteCount, 0);
    EXPECT_EQ(s.route[1].nFlags, 0);
}

TEST_F(GotoTest, TheLegGoesToTheOtherDisplayAtMostEveryQuarterSecond) {
    G_NetSerialShare = 1;
    SelectFix("NORTH", 46.0, -122.5);
    StartGoto();
    int sent = 0;
    for (int i = 0; i < 20; ++i) {   // one second of GPS updates 50 ms apart
        NavUpdate();
        for (const auto& f : Sent()) sent += f.first == kUdpMapNav;
        DelayTicks(50 * kMs);
    }
    EXPECT_EQ(sent, 4);
    // A share, then the GPS silent for a wrap of the count and 0.1 s: its
    // next update is shared at once, though the share's 32-bit stamp says 0.1 s.
    const auto shares = [this] {
        NavUpdate();
        int n = 0;
        for (const auto& f : Sent()) n += f.first == kUdpMapNav;
        return n;
    };
    DelayTicks(300 * kMs);
    ASSERT_EQ(shares(), 1);
    PassSeconds(board(), kCountWrapSeconds + 0.1);
    EXPECT_EQ(shares(), 1) << "after a wrap's silence";
    G_NetSerialShare = 0;
    DelayTicks(300 * kMs);
    NavUpdate();
    EXPECT_TRUE(Sent().empty()) << "sharing off";
}

// The other display's leg arrives in slot 3 (the link marks it active, not
// started here); the map follows it while copies keep coming, across the
// count's wrap too, and never again once they stop: not 3.1 s after the
// last copy, nor when the last copy's 32-bit stamp comes round again one
// and two wraps later (1,165.08 s and 2,330.17 s, then 3 s).
TEST_F(GotoTest, TheMapFollowsTheOtherDisplaysGotoWhileItsCopiesComeAndNeverAfter) {
    EXPECT_EQ(&MapCourseRecord(), &G_NavSrc.rec[0]) << "no GOTO: the EFIS source box";
    board().SetOscr(0xFFFFFFFFu - 5 * kTicksPerSecond);
    uint32_t seq = 1;
    TakeOtherGoto(seq++);   // a new sender's first copy is dropped
    for (int s = 0; s < 10; ++s) {   // one a second, across the wrap
        TakeOtherGoto(seq++);
        EXPECT_EQ(G_GotoActive.bActive, 1);
        EXPECT_EQ(&MapCourseRecord(), &Slot3()) << s << " s";
        PassSeconds(board(), 1.0);
        EXPECT_EQ(&MapCourseRecord(), &Slot3()) << s + 1 << " s, the copy a second old";
    }
    PassSeconds(board(), 2.1);
    EXPECT_EQ(&MapCourseRecord(), &G_NavSrc.rec[0]) << "no copy for 3.1 s";
    const double since[] = {kCountWrapSeconds + 1.5, 2 * kCountWrapSeconds + 1.5};
    double passed = 3.1;
    for (double s : since) {
        PassSeconds(board(), s - passed);
        passed = s;
        EXPECT_EQ(&MapCourseRecord(), &G_NavSrc.rec[0]) << s << " s after the last copy";
    }
    G_GotoActive.bStarted = 1;
    G_NavSrc.hdr.nMapCrsSlot = kNavMapSlot;
    EXPECT_EQ(&MapCourseRecord(), &Slot3()) << "this display's own GOTO";
}

}  // namespace
