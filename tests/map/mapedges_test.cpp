// The map where a pilot meets its edges: the start before any fix, a view
// reaching past the antimeridian, a wild fix far away and a damaged airspace
// radius. Expected places are worked from the projection by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/util.h"
#include "map/airspace.h"
#include "map/map.h"
#include "map/mapdraw_fixture.h"
#include "map/mapfile.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "map/mapqueue.h"
#include "map/ownship.h"
#include "map/records.h"
#include "map_fixture.h"
#include "nav/navsrc.h"
#include "storage/nvram.h"

namespace {

using MapStartTest = MapCardTest;

// 45.0625 = 45 + 1/16 and 122.6875 = 122 + 11/16 degrees are exact in 2^18
// units: 11812864 and -32161792; 45.03125 = 45 + 1/32 and 122.03125 are
// 11804672 and -31989760, whose hundredths need their leading zero; 45 + 511/512 is 12058112, whose
// hundredths round up into the next degree. The log prints whole degrees and hundredths, rounded to the
// nearest, with the value's own sign.
TEST_F(MapStartTest, BeforeTheFirstFixTheMapIsAtTheStartPositionAndTheLogSaysWhere) {
    MakeCard("--region nw");
    struct Case {
        float lat, lon;
        int32_t refLat, refLon;
        const char* line;
    };
    const Case cases[] = {
        {45.0625f, -122.6875f, 11812864, -32161792, "Map Starting Pos Lat:45.06, Lon:-122.69\n"},
        {45.998046875f, -122.6875f, 12058112, -32161792, "Map Starting Pos Lat:46.00, Lon:-122.69\n"},
        {-37.5f, 147.5f, -9830400, 38666240, "Map Starting Pos Lat:-37.50, Lon:147.50\n"},
        {45.03125f, -122.03125f, 11804672, -31989760, "Map Starting Pos Lat:45.03, Lon:-122.03\n"},
        {0.0f, 0.0f, 11865401, -32159002, "Map Starting Pos Lat:45.26, Lon:-122.68\n"},   // the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        G_MapFrame = {};
        NvSetF32(kNvLastLatitude, c.lat);
        NvSetF32(kNvLastLongitude, c.lon);
        MapInit();
        EXPECT_EQ(+G_MapFrame.nRefLat, c.refLat) << Log();
        EXPECT_EQ(+G_MapFrame.nRefLon, c.refLon);
        EXPECT_EQ(+G_MapHeader.nRefLat, c.refLat);
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        EXPECT_EQ(+G_WptDb.nEditCursor, 1u);
    }
    // No GPS: the first picture loads the squares about the start position.
    G_NavSrc.rec[G_NavSrc.hdr.nMapSrcSlot < kNavSlots ? G_NavSrc.hdr.nMapSrcSlot : 0].nGpsFlagsA = 0;
    MapScroll();
    EXPECT_EQ(+G_MapCentres.nLon, -123);
    EXPECT_EQ(+G_MapCentres.nLat, 45);
    EXPECT_EQ(+G_MapCentres.nKeyLon, -125);
    EXPECT_EQ(Log().find("Bad Offset (0,0)"), std::string::npos) << Log();
}

// North up on the full pane the aircraft is at x 319: the view reaches
// 319 px x (2^18 / scale) x 1/cos(50.5) either side. At 179.5 E the east
// bound lies past 182.04 degrees (32767 in 1/180 degree) at zooms 0-2 and is
// held there; the west bound is kept:
//   zoom 0: 319 x 7943 units = 9.666 deg x 1.5721 = 15.196 -> 164.304 E = 29574
//   zoom 1: 319 x 3971 units = 4.832 deg x 1.5721 =  7.597 -> 171.903 E = 30942
//   zoom 2: 319 x 2859 units = 3.479 deg x 1.5721 =  5.470 -> 174.030 E = 31325
TEST_F(MapDrawTest, PastTheAntimeridianTheViewBoxHoldsAtItsEastEnd) {
    const struct {
        uint32_t zoom;
        int west;
    } cases[] = {{0, 29574}, {1, 30942}, {2, 31325}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        RunApp([this] { MapAt(50.5, 179.5); });
        G_MapAirOn = 0;   // the full pane, never split
        G_MapZoom = c.zoom;
        MapCalcVisibleBox();
        EXPECT_NEAR(+G_MapFrame.box[0], c.west, 2);
        EXPECT_EQ(+G_MapFrame.box[2], 32767);
        EXPECT_LT(+G_MapFrame.box[1], +G_MapFrame.box[3]);
    }
}

// At 50.5 N 179.9 W, north up at zoom 2 (91.67 px a degree of latitude,
// x cos 50.5 = 58.3 px a degree of longitude), the map goes on across 180
// degrees: 179.9 E lies 0.2 degree west, 11.7 px left of the aircraft, not
// round the earth; the view box, held at 182.04 W, has its part across the
// line, from 174.63 E (5.47 degrees west of the aircraft) to 180 E.
TEST_F(MapDrawTest, AcrossTheAntimeridianTheViewAndTheProjectionGoOn) {
    RunApp([this] { MapAt(50.5, -179.9); });
    G_MapAirOn = 0;
    G_MapZoom = 2;
    MapCalcVisibleBox();
    EXPECT_EQ(+G_MapFrame.box[0], -32768);
    const auto deg = [](double d) { return static_cast<int16_t>(d * 180); };
    struct Case {
        const char* what;
        double west, east;
        bool in;
    };
    const Case cases[] = {
        {"179.0 to 179.1 E", 179.0, 179.1, true}, {"174.6 to 174.7 E", 174.6, 174.7, true},
        {"174.3 to 174.4 E", 174.3, 174.4, false}, {"179.5 to 179.6 W", -179.6, -179.5, true},
        {"170 to 171 W", -171.0, -170.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapBoxInView(deg(c.west), deg(50.0), deg(c.east), deg(51.0)), c.in) << c.what;
    int32_t x = 0, y = 0;
    const MapPoint ref = {G_MapFrame.nRefLat, G_MapFrame.nRefLon};
    MapProject(ref, MapPoint{ref.nLat, static_cast<int32_t>(179.9 * kOne)}, &x, &y);
    EXPECT_NEAR(x, kOwnX - 11.7, 1);
    EXPECT_EQ(y, kOwnY);
}

// At zoom 10 (2062.5 px a degree) a fix 31.775 degrees south of the map's
// reference (a wild fix while the map waits for it to repeat) is 65,536 px
// below the aircraft's point: as a 16-bit drawing position that is the
// aircraft's own point again. A fix 20 degrees south is 41,250 px down.
// Neither may draw anything on the pane.
TEST_F(MapDrawTest, AWildFixFarAwayDrawsNoAircraftOnThePane) {
    for (double south : {31.775, 20.0}) {
        SCOPED_TRACE(south);
        FillBand(7);
        RunApp([this, south] {
            MapAt(45.3, -122.7);
            G_MapZoom = 10;
            int32_t x = 0, y = 0;
            const MapPoint ref{G_MapFrame.nRefLat, G_MapFrame.nRefLon};
            MapProject(ref, MapPoint{static_cast<int32_t>((45.3 - south) * 262144.0), ref.nLon}, &x, &y);
            EXPECT_EQ(x, 319);
            EXPECT_EQ(y, kMapCoordLimit) << "held far below the pane";
            const OffscreenBand band = BeginOffscreenBand();
            MapDrawOwnShip(1, x, y);
            EndOffscreenBand(band);
        });
        EXPECT_EQ(Count(7, 0, 0, 639, 459), 640 * 460);
    }
}

// A class C record of one segment centred on 45 N, `west` degrees of ground
// west of 122.5 W (3 / cos(45) degrees of longitude for three), drawn at
// zoom 12 into the band; an arc runs from 0 to a quarter turn.
void DrawClassCSegment(uint8_t kind, double west, uint32_t radius) {
    G_MapZoom = 12;
    static uint8_t rec[kAirspaceBytes], seg[kSegmentBytes];
    std::memset(rec, 0, sizeof rec);
    std::memset(seg, 0, sizeof seg);
    rec[asp::kClass] = 'C';
    rec[asp::kSegments] = 1;
    const int32_t lat = 45 * 262144, lon = static_cast<int32_t>((-122.5 - west * 1.41421356) * 262144.0);
    const int32_t quarter = static_cast<int32_t>(1.5707963 * 262144.0);
    std::memcpy(seg + asp::kSegLat, &lat, 4);
    std::memcpy(seg + asp::kSegLon, &lon, 4);
    std::memcpy(seg + asp::kSegLon2, &quarter, 4);
    std::memcpy(seg + asp::kSegRadius, &radius, 4);
    seg[asp::kSegKind] = kind;
    const OffscreenBand band = BeginOffscreenBand();
    MapDrawAirspace(rec, seg);
    EndOffscreenBand(band);
}

// A class C circle about the reference at zoom 12 (4125 px a degree): 0.05
// degree is 206 px, drawn through (525, 229). A damaged radius of 0xFFFFFFF0
// units (6.7 x 10^7 px) is left undrawn, and so is a 3-degree circle (12,375
// px, centred 3 degrees west) that would pass through the aircraft's point.
TEST_F(MapDrawTest, AirspaceCirclesBeyondADozenPanesAreLeftUndrawn) {
    struct Case {
        const char* what;
        double west;
        uint32_t radius;
        int x;   // where its east edge crosses row 229; -1: undrawn
    };
    const Case cases[] = {
        {"0.05 degree", 0.0, 13107, 525},
        {"3 degrees", 3.0, 3 * 262144, -1},
        {"damaged", 0.0, 0xFFFFFFF0u, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillBand(0);
        RunApp([this, &c] {
            MapAt(45.0, -122.5);
            DrawClassCSegment(asp::kSegCircle, c.west, c.radius);
        });
        if (c.x < 0) {
            EXPECT_EQ(Count(0, 0, 0, 639, 459), 640 * 460);
        } else {
            EXPECT_GT(Count(17, c.x - 1, 228, c.x + 1, 230), 0);
            EXPECT_EQ(Count(17, 0, 0, 639, 459), Count(17, 319 - 208, 229 - 208, 319 + 208, 229 + 208));
        }
    }
}

// Labels of the circles and arcs above: a labelled 0.05-degree circle at
// zoom 12 has its label 0.015 degree inside its south edge, 0.035 degree
// (144 px) below the centre, in the label colour 16; a damaged radius of
// 0xFFFFFFF0 units leaves circle and arc without outline and without label.
TEST_F(MapDrawTest, ADamagedRadiusLeavesTheLabelOutWithTheOutline) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t radius;
        bool drawn;
    };
    const Case cases[] = {
        {"0.05 degree circle", asp::kSegCircle, 13107, true},
        {"damaged circle", asp::kSegCircle, 0xFFFFFFF0u, false},
        {"damaged arc", asp::kSegArc, 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillBand(0);
        RunApp([this, &c] {
            MapAt(45.0, -122.5);
            DrawClassCSegment(static_cast<uint8_t>(c.kind | asp::kSegLabel), 0.0, c.radius);
        });
        if (c.drawn) EXPECT_GT(Count(16, 279, 320, 359, 430), 0) << "the label's texts below the centre";
        else EXPECT_EQ(Count(0, 0, 0, 639, 459), 640 * 460);
    }
}

// The class-D label's dashed box is drawn with the pen the class drew its
// outline with (2): about twice the navy of a one-pixel box (some 70 px).
TEST_F(MapDrawTest, TheClassDLabelBoxTakesTheClassPen) {
    FillBand(0);
    RunApp([this] {
        MapAt(45.0, -122.5);
        G_MapZoom = 7;
        static uint8_t rec[kAirspaceBytes];
        std::memset(rec, 0, sizeof rec);
        rec[asp::kClass] = 'D';
        const int16_t box[4] = {-22050, 8100, -22050, 8100};   // the reference, in 1/180 degree
        std::memcpy(rec, box, sizeof box);
        const int16_t ceiling = 25;
        std::memcpy(rec + asp::kCeiling, &ceiling, 2);
        const OffscreenBand band = BeginOffscreenBand();
        GUI_SetPenSize(2);
        MapAirspaceLabel(nullptr, rec);
        EndOffscreenBand(band);
    });
    EXPECT_GT(Count(9, 289, 199, 349, 259), 110);
}

// Bounds a damaged header may hold: the square offsets are worked in 64 bits
// from the first subtraction, and anything past 32 bits is no square.
TEST_F(MapDrawTest, SquareOffsetsOfExtremeHeaderBounds) {
    RunApp([this] { MapAt(45.0, -122.5); });
    MapFileHeader h = G_MapHeader;
    h.nSouth = 0;
    h.nNorth = 10;
    h.nWest = INT32_MIN;
    h.nEast = INT32_MAX;
    EXPECT_EQ(MapSquareOffset(INT32_MIN + 1, 0, h), 44);
    EXPECT_EQ(MapSquareOffset(0, 0, h), -1) << "2^31 records in";
    EXPECT_EQ(MapSquareOffset(INT32_MIN, 1, h), -1) << "a row of 2^32 - 1 records";
    h.nSouth = INT32_MIN;
    h.nNorth = INT32_MAX;
    h.nWest = 0;
    h.nEast = 1;
    EXPECT_EQ(MapSquareOffset(0, INT32_MIN + 2, h), 88);
    EXPECT_EQ(MapSquareOffset(0, INT32_MAX, h), -1);
}

}  // namespace
