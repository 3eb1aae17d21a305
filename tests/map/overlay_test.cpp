// What the map draws of navigation, read back from the off-screen band: the
// track dots, the preview line and when it shows, bearing labels, the route
// legs from the active one on, the range arc's colour and pages, the scale
// texts and the data boxes' values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/util.h"
#include "gui/gui.h"
#include "map/goto.h"
#include "map/map.h"
#include "map/map_fixture.h"
#include "map/mapdraw_fixture.h"
#include "map/mapfile.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "map/mapqueue.h"
#include "map/records.h"
#include "map/tracklog.h"
#include "nav/navsrc.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/style.h"
#include "support/long_gap.h"

namespace {
constexpr uint32_t kMs = 3686;
constexpr uint8_t kBlackIndex = 0, kRedIndex = 2, kYellowIndex = 14, kMagentaIndex = 17, kWhiteIndex = 31;
}  // namespace

namespace {

class OverlayTest : public MapDrawTest {
protected:
    void SetUp() override {
        MapDrawTest::SetUp();
        G_MapEnabled = 1;
        G_MapZoom = 12;   // 63 units of latitude a pixel
        MapAt(45.0, -122.5);
        G_NavSrc.hdr.nMapSrcSlot = 0;
        G_NavSrc.hdr.nMapCrsSlot = 0;
        G_FlipCtl.nDrawPageY = 960;   // drawing into the band
    }
    static MapPoint At(double lat, double lon) {
        return {static_cast<int32_t>(lat * kOne), static_cast<int32_t>(lon * kOne)};
    }
    static void SelectAirport(double lat, double lon) {
        const int32_t a = static_cast<int32_t>(lat * kOne), o = static_cast<int32_t>(lon * kOne);
        std::memcpy(G_WptDb.abAirport + apt::kLat, &a, 4);
        std::memcpy(G_WptDb.abAirport + apt::kLon, &o, 4);
        std::memcpy(G_WptDb.abAirport + apt::kId, "KAAA", 4);
        G_WptDb.nSelKind = kWptAirport;
    }
    static NavRoutePoint Entry(uint8_t flags, double lat, double lon) {
        NavRoutePoint e = {};
        e.nFlags = flags;
        e.fLat = static_cast<float>(lat);
        e.fLon = static_cast<float>(lon);
        return e;
    }
    int Row(uint8_t colour, int y) { return Count(colour, 0, y - 3, 639, y + 3); }
};

TEST_F(OverlayTest, TrackDotsAreTheStoredPointsInBlack) {
    // 1,199 points (the ring keeps one slot free) on a grid 10 pixels apart.
    TrackLog& t = G_TrackLog;
    t.nRead = 5;
    for (uint32_t i = 0; i < kTrackPoints - 1; ++i) {
        const int col = static_cast<int>(i % 40) - 20, row = static_cast<int>(i / 40) - 15;
        t.points[(t.nRead + i) % kTrackPoints] = {G_MapFrame.nRefLat + row * 630,
                                                  G_MapFrame.nRefLon + static_cast<int32_t>(col * 891)};
    }
    t.nWrite = (t.nRead + kTrackPoints - 1) % kTrackPoints;
    FillBand(kWhiteIndex);
    MapDrawTrackDots();
    EXPECT_EQ(Count(kBlackIndex, 0, 0, 639, 459), 1199);
    t.nWrite = t.nRead;
    FillBand(kWhiteIndex);
    MapDrawTrackDots();
    EXPECT_EQ(Count(kBlackIndex, 0, 0, 639, 459), 0) << "an empty log";
}

TEST_F(OverlayTest, PreviewAtOnceForTheNearestListAfterTwoSecondsOfKnobRestForFind) {
    SelectAirport(45.0, -122.45);   // 2.1 NM east: inside the pane
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_EQ(Count(kYellowIndex, 0, 0, 639, 459), 0) << "no list, no box";

    G_Nearest.nMode = 1;
    MapDrawRouteOverlay();
    EXPECT_GT(Count(kYellowIndex, 0, 0, 639, 459), 100) << "the nearest list: at once";

    G_Nearest.nMode = 0;
    G_WptDb.nPageFlags = 2;   // FIND
    G_Knob0.nLastStepTime = ReadOsTimer();
    FillBand(kBlackIndex);
    DelayTicks(1800 * kMs);
    MapDrawRouteOverlay();
    EXPECT_EQ(Count(kYellowIndex, 0, 0, 639, 459), 0) << "the knob turned 1.8 s ago";
    DelayTicks(300 * kMs);
    MapDrawRouteOverlay();
    EXPECT_GT(Count(kYellowIndex, 0, 0, 639, 459), 100) << "2.1 s of rest";
    PassSeconds(board(), kCountWrapSeconds - 1.0);
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_GT(Count(kYellowIndex, 0, 0, 639, 459), 100) << "a wrap of the count and 1.1 s of rest";

    SelectAirport(45.0, -52.5);   // 70 degrees of longitude away
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_EQ(Count(kYellowIndex, 0, 0, 639, 459), 0);

    MapAt(45.0, 179.99);
    SelectAirport(45.0, -179.96);   // 2.1 NM east again, across 180 degrees
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_GT(Count(kYellowIndex, 0, 0, 639, 459), 100) << "across 180 degrees";
}

// North up, and track up turned by the map's own rotation (true) with the
// magnetic variation (west positive): a bearing runs where the map puts it.
TEST_F(OverlayTest, BearingLinesRunFromThePointAndNorthIsLabelled360) {
    struct Case { const char* name; uint32_t viewMode, rotation; int16_t var; int bearing; const char* label; int dx, dy; };
    const Case cases[] = {
        {"north up, 360", 2, 0, 0, 0, "360", 0, -1},
        {"north up, 090", 2, 0, 0, 90, "090", 1, 0},
        {"north up, 180", 2, 0, 0, 180, "180", 0, 1},
        {"north up, 005: off the probes", 2, 0, 0, 5, "005", 0, 0},
        {"track 090 up: 090 ahead", 0, 900, 0, 90, "090", 0, -1},
        {"track 090 up: 360 to the left", 0, 900, 0, 0, "360", -1, 0},
        {"track 080 true up, 10 W: magnetic 090 ahead", 0, 800, 100, 90, "090", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G_MapViewMode = c.viewMode;
        G_MapRotation = c.rotation;
        G_NavSrc.rec[0].nMagVar = c.var;
        FillBand(kBlackIndex);
        MapDrawBearingLine(At(45.0, -122.5), c.bearing, kMagentaIndex);
        EXPECT_STREQ(G_DrawTextBuf, c.label);
        int32_t x, y;   // the point on the screen: the own ship's place in either mode
        MapProject({G_MapFrame.nRefLat, G_MapFrame.nRefLon}, At(45.0, -122.5), &x, &y);
        EXPECT_EQ(Band(x + 100 * c.dx, y + 100 * c.dy), kMagentaIndex);
    }
    G_MapViewMode = 2;
    G_MapRotation = 0;
    G_NavSrc.rec[0].nMagVar = 0;
}

// The GOTO's course labels stand clear of the destination's identifier,
// which the points layers print up to 30 rows above it: on a course of 360
// the white line runs up through it, its label "360" beyond.
TEST_F(OverlayTest, GotoCourseLabelsClearTheDestinationsIdentifier) {
    NavSrcRec& r = G_NavSrc.rec[0];
    r.nGpsFlagsA = kNavGpsValid | kGotoDestSet;
    r.fWptLat = 45.0f;
    r.fWptLon = -122.5f;
    std::memcpy(r.szWaypoint, "KZZZ", 4);
    r.nDesiredTrack = 0;
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_STREQ(G_DrawTextBuf, "360");
    EXPECT_EQ(Band(kOwnX, kOwnY - 100), kWhiteIndex) << "the line beyond the destination";
    // The identifier's place beside the line: nothing white but the line.
    const int beside = Count(kWhiteIndex, kOwnX - 24, kOwnY - 32, kOwnX - 3, kOwnY - 12) +
                       Count(kWhiteIndex, kOwnX + 3, kOwnY - 32, kOwnX + 24, kOwnY - 12);
    EXPECT_EQ(beside, 0);
    EXPECT_GT(Count(kWhiteIndex, kOwnX - 24, kOwnY - 62, kOwnX + 24, kOwnY - 38), 30) << "the label";
    r = {};
}

TEST_F(OverlayTest, RouteLegsBehindTheActiveOneAreNotDrawn) {
    // Four points along rows 100 pixels apart; the leg to point 2 is active.
    NavSrcRec& r = G_NavSrc.rec[0];
    const double row = 100 * 63 / kOne;
    r.nRouteCount = 4;
    r.route[0] = Entry(kNavRoutePosValid, 45.0 + 2 * row, -122.52);
    r.route[1] = Entry(kNavRoutePosValid, 45.0 + 2 * row, -122.48);
    r.route[2] = Entry(kNavRoutePosValid | kNavRouteActive, 45.0 + row, -122.48);
    std::memcpy(r.route[2].szIdent, "KDST", 4);
    r.route[3] = Entry(kNavRoutePosValid, 45.0 + row, -122.52);
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_EQ(Row(kWhiteIndex, 229 - 200), 0) << "the leg before the active one";
    EXPECT_GT(Row(kMagentaIndex, 229 - 150), 0) << "the active leg, magenta";
    EXPECT_GT(Row(kWhiteIndex, 229 - 100), 100) << "the leg after it, white";
    EXPECT_STREQ(G_DrawTextBuf, "KDST") << "the active leg's destination";

    r.nGpsFlagsA = 0;
    FillBand(kBlackIndex);
    MapDrawRouteOverlay();
    EXPECT_EQ(Count(kMagentaIndex, 0, 0, 639, 459) + Count(kWhiteIndex, 0, 0, 639, 459), 0) << "nothing without a fix";
}

TEST_F(OverlayTest, AGreatCircleToAPointBeyondThePaneRunsToItsEdge) {
    // 20 NM north at 63 units a pixel is 1,330 pixels above the aircraft.
    SetDrawColor(kMagentaIndex);
    GUI_SetPenSize(3);
    FillBand(kBlackIndex);
    MapDrawGreatCircle(At(45.0, -122.5), At(45.0 + 20.0 / 60.0, -122.5));
    EXPECT_EQ(Band(319, 200), kMagentaIndex);
    EXPECT_EQ(Band(319, 5), kMagentaIndex) << "up to the pane's top edge";
    EXPECT_EQ(Count(kMagentaIndex, 0, 236, 639, 459), 0) << "nothing south of the aircraft";
}

TEST_F(OverlayTest, RangeArcRedWithoutAFixAndNoneOnPageNine) {
    G_MapViewMode = 0;   // track up
    G_CurPage = 5;
    G_MapOwnPos[0] = {319, 440};
    FillBand(kBlackIndex);
    MapDrawRangeArc();
    const int white = Count(kWhiteIndex, 0, 16, 639, 459);
    EXPECT_GT(white, 50);
    EXPECT_EQ(Count(kRedIndex, 0, 16, 639, 459), 0);
    G_NavSrc.rec[0].nGpsFlagsA = 0;
    FillBand(kBlackIndex);
    MapDrawRangeArc();
    EXPECT_GT(Count(kRedIndex, 0, 16, 639, 459), 50) << "the arc, red";

    G_CurPage = 9;
    FillBand(kBlackIndex);
    MapDrawRangeArc();
    EXPECT_EQ(Count(kBlackIndex, 0, 0, 639, 459), 640 * 460) << "no arc";
    SetDrawColor(kWhiteIndex);
    GUI_DrawPixel(0, 960);
    EXPECT_EQ(Band(0, 0), kWhiteIndex) << "the clip was removed";
}

// Track up the aircraft sits at 3/4 of the pane, where the table's radii
// put the arc above it: the arc comes in to stay under the data boxes and
// inside the map beside the instrument strips.
TEST_F(OverlayTest, TheRangeArcIsBroughtInsideThePane) {
    G_MapViewMode = 0;
    struct Case { const char* name; int32_t page, x1, ownX, tickX0, tickY0, tickX1, tickY1, top, right; };
    const Case cases[] = {
        // Page 8, own (319, 344): R 373 reaches row -12. At 337 degrees (cos
        // 0.9205) row 18 allows an outer radius of 326 / 0.9205 = 354, R 340;
        // its characters 2.2 degrees apart (20 x 373 / 340) put the arc's end
        // at 337.2 degrees, outer radius 353, R 339: the tick from (450.4,
        // 31.5) to (455.8, 18.6).
        {"page 8", 8, 639, 319, 450, 18, 459, 31, 18, 637},
        // Page 15 beside the strips, own (191, 344): the map ends at column
        // 291. At 341 degrees (sin -0.3256) the outer radius is 100 / 0.3256
        // = 307, R 293; wider steps (17, 18, 19 tenths) move the label's start
        // to 339.5, 339.0, 338.5 degrees and the radius to 271, 265, 258: the
        // tick from (285.6, 104.0) to (290.7, 90.9); the arc stays under the
        // pane's two rows of data boxes.
        {"page 15, split", 15, 383, 191, 284, 90, 291, 105, 34, 291},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G_CurPage = c.page;
        const bool split = c.page == 15;
        G_NetStreamCfg[kStreamAir].INST = split ? 1 : 0;
        G_MapAirOn = split ? 1 : 0;
        G_MapPane.x1 = static_cast<int16_t>(c.x1);
        G_MapPane.nFlagA = split ? 1 : 0;
        G_MapOwnPos[0] = {static_cast<int16_t>(c.ownX), 344};
        FillBand(kBlackIndex);
        MapDrawRangeArc();
        EXPECT_GE(Count(kWhiteIndex, c.tickX0, c.tickY0, c.tickX1, c.tickY1), 8) << "the tick at the label's start";
        EXPECT_EQ(Count(kWhiteIndex, 0, 0, 639, c.top - 1), 0) << "nothing over the data boxes";
        EXPECT_EQ(Count(kWhiteIndex, c.right + 1, 0, 639, 459), 0) << "nothing right of the map";
        EXPECT_GT(Count(kWhiteIndex, 0, 0, 639, 459), 80) << "arc and label";
    }
}

TEST_F(OverlayTest, ScaleTextsInEveryUnit) {
    // 75 pixels x degrees a pixel (2^18 fixed) x 600, in tenths of a nautical mile.
    struct Case { uint32_t zoom, units; const char* bar; const char* arc; };
    const Case cases[] = {
        {7, 0, " 8.1 NM ", "38NM"},    // 35700 x 600 / 2^18 = 81.7; the arc's 355 pixels 386.8
        {7, 1, " 9.3 SM ", "44SM"},    // below 10 NM: one decimal in any unit; 81 x 1.15078 = 93.2
        {6, 1, " 12 SM ", "59SM"},     // 109 tenths, 125.4; the arc 515 tenths, 592.6
        {6, 2, " 20 KM ", "95KM"},     // 109 x 1.852 = 201.9; 515 x 1.852 = 953.8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        G_MapZoom = c.zoom;
        G_DistUnits = c.units;
        char text[24];
        FormatRange(75, true, text, sizeof text);
        EXPECT_STREQ(text, c.bar);
        FormatRange(355, false, text, sizeof text);
        EXPECT_STREQ(text, c.arc);
    }
}

TEST_F(OverlayTest, DataBoxValues) {
    char main[16], sec[8];
    FormatEte(3599, main, sec);
    EXPECT_STREQ(main, "59:");
    EXPECT_STREQ(sec, "59 ");
    FormatEte(3600, main, sec);
    EXPECT_STREQ(main, "01:00 ");
    EXPECT_STREQ(sec, "");
    EXPECT_EQ(ToDistUnitTenths(100, 2), 185) << "18.5 KM";
    EXPECT_EQ(ToDistUnitTenths(100, 1), 115);
    EXPECT_EQ(ToDistUnitTenths(100, 0), 100);

    NavSrcRec& r = G_NavSrc.rec[0];
    std::memcpy(r.szWaypoint, "KPDX", 4);
    r.nDistance = 100;
    r.nTimeToWpt = 3599;
    r.nGroundSpeed = 1200;
    G_DistUnits = 2;
    G_MapAirOn = 0;   // ETE and GS at their places without the air-data strips
    FillBand(kBlackIndex);
    MapNavDataBoxes();
    EXPECT_GT(Count(19, 0, 15, 639, 15), 400) << "the grey rules";

    // The strip read back: each case's texts, written by hand, drawn with the
    // boxes' fonts at the boxes' places, must give the same pixels.
    // 100 tenths of a NM is 18.5 km; 120.0 kt is 222.2 km/h, printed "% 3d":
    // a sign space, then 222.
    struct Part { uint8_t colour; int32_t font; const char* text; };
    struct Box { int32_t x; std::vector<Part> parts; };
    struct Case { const char* name; uint8_t flags; std::vector<Box> boxes; };
    const PaneRecord& p = G_MapPane;
    const int32_t leftEnd = p.x0 + 2 * (p.nCenterX - p.x0) / 3;
    const int32_t rightStart = (p.x1 - 1) - 2 * (p.x1 - 1 - p.nCenterX) / 3;
    const int32_t wp = p.x0, dist = (p.x0 + leftEnd) / 2, ete = rightStart + 20, gs = p.x1 - 71;
    auto label = [](const char* t) { return Part{kMagentaIndex, 4, t}; };
    auto value = [](const char* t, int32_t font = 7) { return Part{kWhiteIndex, font, t}; };
    const Case cases[] = {
        {"a fix and a waypoint", kNavGpsValid | kNavGpsWptValid,
         {{wp, {label("WP "), value("KPDX ")}},
          {dist, {label("DIST "), value(" 18.5 "), value("KM ", 4)}},
          {ete, {label("ETE "), value("59:"), value("59 ", 5)}},
          {gs, {label("GS "), value(" 222"), value(" KH", 4)}}}},
        {"a fix without a waypoint: dashes, not 0.0", kNavGpsValid,
         {{wp, {label("WP "), value("--- ")}},
          {dist, {label("DIST "), value(" --- ")}},
          {ete, {label("ETE "), value(" --- ")}},
          {gs, {label("GS "), value(" 222"), value(" KH", 4)}}}},
        {"no fix", kNavGpsWptValid,
         {{wp, {label("WP "), value("--- ")}},
          {dist, {label("DIST "), value(" --- ")}},
          {ete, {label("ETE "), value(" --- ")}},
          {gs, {label("GS "), value("---"), value(" KH", 4)}}}},
    };
    auto strip = [this, &p] {
        std::vector<uint8_t> rows;
        for (int y = p.y0; y <= p.y0 + 14; ++y)
            for (int x = p.x0; x <= p.x1; ++x) rows.push_back(Band(x, y));
        return rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.nGpsFlagsA = c.flags;
        FillBand(kBlackIndex);
        MapNavDataBoxes();
        const std::vector<uint8_t> drawn = strip();
        FillBand(kBlackIndex);
        for (const Box& b : c.boxes) {
            int32_t x = b.x;
            for (const Part& part : b.parts) x = DrawTextF(part.colour, part.font, 33, x, p.y0 + 1, "%s", part.text);
        }
        const std::vector<uint8_t> want = strip();
        size_t at = 0;
        while (at < drawn.size() && drawn[at] == want[at]) ++at;
        EXPECT_EQ(at, drawn.size()) << "the boxes hold other texts; first difference at x "
                                    << p.x0 + static_cast<int>(at) % (p.x1 - p.x0 + 1) << ", row "
                                    << static_cast<int>(at) / (p.x1 - p.x0 + 1);
    }
    G_DistUnits = 0;
}

}  // namespace

// ---- on a generated card: the GOTO destination and the radial stations looked up --------

namespace {

class OverlayCardTest : public MapCardTest {
protected:
    void SetUp() override {
        MapCardTest::SetUp();
        MakeCard("--region nw");
        MapInit();
        ASSERT_EQ(MapStatusOf(kMapFileMap), kMapOk);
        SetUpFullMapPane();
        G_MapEnabled = 1;
        G_MapZoom = 12;
        G_FlipCtl.nDrawPageY = 960;
        NavSrcRec& r = G_NavSrc.rec[0];
        r.nGpsFlagsA = kNavGpsValid;
        r.nGpsFlagsB = kNavGpsOwnPos;
        G_NavSrc.hdr.nMapSrcSlot = G_NavSrc.hdr.nMapCrsSlot = 0;
        G_NavSrc.hdr.nCrsSlot = 0;
        G_NavSrc.hdr.nBrgSlot = kNavNoneSlot;
    }
    // The map centred on a point of the manifest's square, offset in degrees.
    void CentreOn(const std::string& list, double dlat, double dlon) {
        const double lat = ManifestInt("m['" + list + "'][1]['square'][1]") + 0.5 + dlat;
        const double lon = ManifestInt("m['" + list + "'][1]['square'][0]") + 0.5 + dlon;
        G_MapFrame.nRefLat = G_MapHeader.nRefLat = static_cast<int32_t>(lat * kOne);
        G_MapFrame.nRefLon = G_MapHeader.nRefLon = static_cast<int32_t>(lon * kOne);
        MapSetLonScale(G_MapFrame.nRefLat);
    }
    uint8_t Band(int x, int y) { return board().display().Memory()[(960 + y) * 640 + x]; }
    int Count(uint8_t colour) {
        int n = 0;
        for (int y = 0; y < 460; ++y)
            for (int x = 0; x < 640; ++x) n += Band(x, y) == colour;
        return n;
    }
};

TEST_F(OverlayCardTest, TheGotoDestinationIsReadAndLoggedOnlyWhenItChanges) {
    // The generator's second fix of a square lies 0.3 degree south of its middle, 0.1 east.
    CentreOn("fixes", -0.3, 0.1);
    const std::string fixId = Manifest("m['fixes'][1]['id']"), navId = Manifest("m['navaids'][1]['id']");
    NavSrcRec& r = G_NavSrc.rec[0];
    std::memcpy(r.szWaypoint, fixId.c_str(), 5);
    r.nDesiredTrack = 900;
    for (int i = 0; i < 3; ++i) MapDrawRouteOverlay();
    EXPECT_EQ(CountOf(Log(), fixId.substr(0, 5) + ".\n"), 1u) << Log();
    EXPECT_EQ(Band(319, 229 + 12), kMagentaIndex) << "the destination circle on the fix";
    EXPECT_EQ(Band(319 - 60, 229), kMagentaIndex) << "the course line in from the west";
    EXPECT_EQ(Band(319 + 60, 229), kWhiteIndex) << "and on beyond it";
    std::memset(r.szWaypoint, 0, sizeof r.szWaypoint);
    std::memcpy(r.szWaypoint, navId.c_str(), navId.size());
    MapDrawRouteOverlay();
    MapDrawRouteOverlay();
    EXPECT_EQ(CountOf(Log(), navId + ".\n"), 1u) << Log();
}

TEST_F(OverlayCardTest, AVorTunedOnTheHsiRadioShowsItsRadialsBothWays) {
    CentreOn("navaids", 0.0, 0.2);   // the navaid of a square: its middle, 0.2 degree east
    NavSrcRec& r = G_NavSrc.rec[0];
    r.nRadioFlagsA = kNavRadioValid;
    r.nRadioFlagsB = kNavRadioArinc | kNavRadioStationValid;
    r.nObs = 0;   // the bearing to the station: north
    const std::string id = Manifest("m['navaids'][1]['id']");
    std::memcpy(r.szStation, id.c_str(), id.size());
    std::memset(board().display().Memory() + 960 * 640, 0, 480 * 640);
    MapDrawRouteOverlay();
    EXPECT_EQ(Band(319, 229 + 100), 4) << "the radial from the station, south";
    EXPECT_EQ(Band(319, 229 - 100), 6) << "and its reciprocal, north";
    EXPECT_GT(Count(5), 40) << "the station's circle";
    EXPECT_STREQ(G_DrawTextBuf, "360") << "bearing 0 is labelled 360";

    r.nRadioFlagsB = kNavRadioArinc;
    std::memset(board().display().Memory() + 960 * 640, 0, 480 * 640);
    MapDrawRouteOverlay();
    EXPECT_EQ(Count(5) + Count(4) + Count(6), 0) << "no station without its valid bit";
}

}  // namespace
