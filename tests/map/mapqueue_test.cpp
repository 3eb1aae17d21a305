// The load queue and the terrain cache on generated cards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "map/map.h"
#include "map/mapqueue.h"
#include "map/terrain.h"
#include "map_fixture.h"
#include "support/map_pane.h"
#include "storage/nvram.h"
#include "wx/ppmd.h"
#include "wx/products.h"
#include "wx/wx.h"

namespace {

class MapQueueTest : public MapCardTest {
protected:
    void Load(const std::string& args) {
        MakeCard(args);
        MapInit();
        ASSERT_EQ(MapStatusOf(kMapFileMap), kMapOk);
    }
    static uint32_t Queued() { return (G_MapQueue.nWrite + kMapQueueSlots - G_MapQueue.nRead) % kMapQueueSlots; }
    static const MapQueueOp& At(uint32_t i) { return G_MapQueue.ops[(G_MapQueue.nRead + i) % kMapQueueSlots]; }
    static bool Busy() { return Queued() != 0 || G_TerrainLoad.nReading || G_TerrainLoad.nDecompress; }
    static int Drain() {
        int steps = 0;
        while (Busy() && steps < 100000) {
            MapQueueProcess();
            ++steps;
        }
        return steps;
    }
    void Around(int32_t lon, int32_t lat) { MapLoadAround(lon, lat, G_MapHeader, G_MapSquares, G_VecSquares); }
    static uint8_t Cache(uint32_t row, uint32_t col) { return G_TerrainCache[row * kTerrainCacheSide + col]; }
    static void FillCell(uint32_t c, uint32_t r, uint8_t v) {
        for (uint32_t y = 0; y < kTerrainSide; ++y)
            std::memset(&G_TerrainCache[(r * kTerrainSide + y) * kTerrainCacheSide + c * kTerrainSide], v, kTerrainSide);
    }
    static bool CellIs(uint32_t c, uint32_t r, uint8_t v) {
        for (uint32_t y = 0; y < kTerrainSide; ++y)
            for (uint32_t x = 0; x < kTerrainSide; ++x)
                if (Cache(r * kTerrainSide + y, c * kTerrainSide + x) != v) return false;
        return true;
    }
    // The generator's sample of a key's square (its smooth synthetic classes).
    static uint8_t Sample(long base, uint32_t row, uint32_t col) {
        return static_cast<uint8_t>((base + (row / 40) * 3 + col / 50) & 0xFF);
    }
    // Checks every terrain square of the manifest that lies in the grid
    // (across 180 degrees the squares of the other side lie beside the centre).
    void CheckCache(int32_t keyLon, int32_t keyLat) {
        const long n = ManifestInt("len(m['terrain'])");
        int seen = 0;
        for (long i = 0; i < n; ++i) {
            const std::string t = "m['terrain'][" + std::to_string(i) + "]";
            const long klat = ManifestInt(t + "['key'][0]"), klon = ManifestInt(t + "['key'][1]");
            const long c = 3 + MapWrapLon(static_cast<int32_t>(klon) - keyLon) / 5, r = 3 - (klat - keyLat) / 5;
            if (c < 0 || c > 6 || r < 0 || r > 6) continue;
            ++seen;
            const long base = ManifestInt(t + "['base']");
            for (uint32_t y : {0u, 123u, 599u})
                for (uint32_t x : {0u, 77u, 599u})
                    ASSERT_EQ(Cache(static_cast<uint32_t>(r) * 600 + y, static_cast<uint32_t>(c) * 600 + x),
                              Sample(base, y, x))
                        << "key " << klat << "," << klon << " sample " << y << "," << x;
        }
        EXPECT_GT(seen, 0);
    }
};

TEST_F(MapQueueTest, AJumpQueuesTheWholeGridCentreFirstThenTheWeatherOperations) {
    Load("--region nw");
    Around(-123, 45);
    ASSERT_EQ(Queued(), 52u) << "49 loads, op 8 and op 7, then op 8 of the new square blocks";
    const uint8_t first[4][2] = {{3, 3}, {2, 3}, {2, 2}, {3, 2}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(At(i).nOp, kOpLoadTerrain);
        EXPECT_EQ(At(i).nArg, first[i][0]);
        EXPECT_EQ(At(i).nRow, first[i][1]);
    }
    EXPECT_EQ(At(0).nKeyLat, 45);
    EXPECT_EQ(At(0).nKeyLon, -125) << "floor keys: -123 lies in [-125, -120)";
    EXPECT_EQ(At(48).nArg, 0u);
    EXPECT_EQ(At(48).nRow, 6u);
    EXPECT_EQ(At(48).nKeyLat, 30);
    EXPECT_EQ(At(48).nKeyLon, -140);
    EXPECT_EQ(At(49).nOp, kOpMetarMarks);
    EXPECT_EQ(At(50).nOp, kOpTfrLoad);
    EXPECT_EQ(At(51).nOp, kOpMetarMarks);
}

// Cells of one grid column, as TerrainCellsHolding's bits.
uint64_t ColumnCells(uint32_t c) {
    uint64_t bits = 0;
    for (uint32_t r = 0; r < kTerrainCells; ++r) bits |= uint64_t{1} << (r * kTerrainCells + c);
    return bits;
}

// The rows' shifts and the new column's loads are queued, nearest first, and
// one step runs at once. Meanwhile every square but those of the new column
// is already drawn, from the cell that holds it until its shift has run.
TEST_F(MapQueueTest, OneSquareEastShiftsTheRowsAndLoadsTheNewColumnNearestFirst) {
    Load("--region nw");
    Around(-123, 45);
    Drain();
    Around(-118, 45);   // key -125 -> -120
    const uint32_t order[7] = {3, 2, 4, 1, 5, 0, 6};
    // One step ran at once: the first shift (row 3) is done.
    ASSERT_EQ(Queued(), 6u + 7u + 1u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(At(i).nOp, kOpShiftLeft);
        EXPECT_EQ(At(i).nArg, order[i + 1]);
    }
    for (uint32_t i = 0; i < 7; ++i) {
        const MapQueueOp& op = At(6 + i);
        EXPECT_EQ(op.nOp, kOpLoadTerrain);
        EXPECT_EQ(op.nArg, 6u);
        EXPECT_EQ(op.nRow, order[i]);
        EXPECT_EQ(op.nKeyLon, -120 + 15);
        EXPECT_EQ(op.nKeyLat, 45 + (3 - static_cast<int32_t>(order[i])) * 5);
    }
    EXPECT_EQ(At(13).nOp, kOpMetarMarks);
    EXPECT_EQ(TerrainCellsHolding(-120, 45) | ColumnCells(6), kTerrainAllCells) << "all but the new column";
    int8_t from[kTerrainCells * kTerrainCells];
    TerrainCellSources(-120, 45, from);
    EXPECT_EQ(from[3 * 7 + 2], 3 * 7 + 2) << "row 3 shifted";
    EXPECT_EQ(from[2 * 7 + 2], 2 * 7 + 3) << "row 2 not yet: its square one cell east";
    Drain();
    CheckCache(-120, 45);
    EXPECT_EQ(TerrainCellsHolding(-120, 45), kTerrainAllCells);
}

// A move while squares are still on their way, straight or diagonal: once
// the ring is worked off, every cell holds its own square, the new column's
// and the new row's included.
TEST_F(MapQueueTest, AMoveWhileSquaresLoadEndsWithEveryCellHoldingItsOwn) {
    struct Case {
        const char* name;
        int reading;   // the card's square being read when the centre moves (0: all loaded)
        int32_t lon1, lat1, keyLon, keyLat;
    };
    const Case cases[] = {
        {"east, the second square half read", 2, -118, 45, -120, 45},
        {"west, the first square half read and the rest waiting", 1, -128, 45, -130, 45},
        {"south-east, everything loaded", 0, -118, 43, -120, 40},
        {"north-west, the third square half read", 3, -128, 50, -130, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("--region nw");
        MapQueueReset();
        Around(-123, 45);
        if (c.reading == 0) Drain();
        for (int started = 0, was = 0; c.reading > 0 && Busy();) {
            MapQueueProcess();
            started += G_TerrainLoad.nReading && !was;
            was = G_TerrainLoad.nReading;
            if (started == c.reading && G_TerrainLoad.nRead > 0) break;
        }
        if (c.reading > 0) {
            ASSERT_GT(+G_TerrainLoad.nRead, 0u);
        }
        Around(c.lon1, c.lat1);
        Drain();
        CheckCache(c.keyLon, c.keyLat);
        EXPECT_EQ(TerrainCellsHolding(c.keyLon, c.keyLat), kTerrainAllCells);
    }
}

TEST_F(MapQueueTest, TheCacheHoldsTheGeneratedTerrainAtTheFloorKeyCells) {
    for (const char* region : {"nw", "se"}) {
        SCOPED_TRACE(region);
        board().mmc().Remove();
        RunCommand("rm -rf " + dir_ + "/files");
        MakeCard(std::string("--region ") + region);
        // Starts at the region's own start position, saved as the last one.
        NvSetF32(kNvLastLatitude, static_cast<float>(ManifestInt("m['start'][0]")) / 262144.0f);
        NvSetF32(kNvLastLongitude, static_cast<float>(ManifestInt("m['start'][1]")) / 262144.0f);
        MapInit();
        ASSERT_EQ(MapStatusOf(kMapFileMap), kMapOk);
        const int32_t lat = G_MapHeader.nRefLat >> 18, lon = G_MapHeader.nRefLon >> 18;
        Around(lon, lat);
        Drain();
        const int32_t klat = MapKey5(lat), klon = MapKey5(lon);
        CheckCache(klon, klat);
        // The reference position's sample: column 1800 + dlon x 120, row 2400 - dlat x 120.
        const double dlat = G_MapHeader.nRefLat / 262144.0 - klat, dlon = G_MapHeader.nRefLon / 262144.0 - klon;
        const uint32_t col = static_cast<uint32_t>(1800 + dlon * 120), row = static_cast<uint32_t>(2400 - dlat * 120);
        const long base = ManifestInt("[t['base'] for t in m['terrain'] if t['key'] == [" + std::to_string(klat) + ", " +
                                      std::to_string(klon) + "]][0]");
        EXPECT_EQ(Cache(row, col), Sample(base, row - 1800, col - 1800));
    }
    EXPECT_EQ(MapKey5(-38), -40);
    EXPECT_EQ(MapKey5(-35), -35);
    EXPECT_EQ(MapKey5(-119), -120);
    EXPECT_EQ(MapKey5(4), 0);
}

TEST_F(MapQueueTest, TerrainBlocksAreReadInStepsAndBadOnesLeaveAZeroCell) {
    struct Case {
        const char* fault;
        uint32_t readSteps;   // steps with the reading flag set after the load op
    };
    const Case cases[] = {{"terrain-5121", 2}, {"terrain-corrupt", 0}, {"terrain-360005", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        board().mmc().Remove();
        RunCommand("rm -rf " + dir_ + "/files");
        Load(std::string("--region nw --fault ") + c.fault);
        FillCell(3, 4, 0xAA);
        MapStackClear();
        MapPushLoadSquare(3, 4, -125, 40);
        MapQueueProcess();
        if (std::string(c.fault) == "terrain-5121") {
            EXPECT_EQ(+G_TerrainLoad.nReading, 1u);
            EXPECT_EQ(+G_TerrainLoad.nLength, 5121u);
            MapQueueProcess();
            EXPECT_EQ(+G_TerrainLoad.nRead, 5120u);
            EXPECT_EQ(+G_TerrainLoad.nReading, 1u);
            MapQueueProcess();
            EXPECT_EQ(+G_TerrainLoad.nReading, 0u);
            EXPECT_EQ(+G_TerrainLoad.nDecompress, 1u);
        }
        Drain();
        EXPECT_TRUE(CellIs(3, 4, 0)) << "no stale or partial samples";
    }
    EXPECT_NE(Log().find("Map Queue: bad terrain square"), std::string::npos) << Log();
}

// After a jump, a cell whose square the card does not cover (the nw card
// ends at 115 W), or whose index cannot be read, is emptied: never the
// terrain of the place it showed before. An uncovered square is logged once.
TEST_F(MapQueueTest, CellsWithoutTerrainOnTheCardAreEmptiedAndLoggedOnce) {
    Load("--region nw");
    for (int i = 0; i < 2; ++i) {
        FillCell(3, 3, 0xAA);
        MapStackClear();
        MapPushLoadSquare(3, 3, -110, 45);
        Drain();
        EXPECT_TRUE(CellIs(3, 3, 0)) << "off the card, pass " << i;
    }
    const std::string log = Log();
    const std::string line = "Map Queue: Load -- Bad Offset (-110,45)\n";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once";
    // On the card, but the square index lies past the end of the file.
    G_MapHeader.nSquareIndex = 0x7FFFFF00u;
    FillCell(2, 4, 0xAA);
    MapStackClear();
    MapPushLoadSquare(2, 4, -125, 40);
    Drain();
    EXPECT_TRUE(CellIs(2, 4, 0)) << "unreadable index";
}

// Across 180 degrees the grid runs on: west of the key square of 180 W lie
// those of 175 E and below, east of 175 E those of 180 W and up. On the pac
// card (170..180 E) flying east to 179.x W keeps the squares west of the
// line beside the aircraft and empties those east of it; on the line card
// (both sides) a start just west of the line loads both sides, and flying
// west across it keeps them all.
TEST_F(MapQueueTest, AcrossTheAntimeridianTheSquaresOfBothSidesLieSideBySide) {
    Load("--region pac");
    Around(179, 50);
    Drain();
    CheckCache(175, 50);
    Around(-180, 50);
    EXPECT_EQ(TerrainCellsHolding(-180, 50) | ColumnCells(6), kTerrainAllCells);
    Drain();
    CheckCache(-180, 50);
    for (uint32_t r = 0; r < 7; ++r)
        for (uint32_t c = 3; c < 7; ++c) EXPECT_TRUE(CellIs(c, r, 0)) << "east of the line: cell " << c << "," << r;
    EXPECT_FALSE(CellIs(2, 3, 0)) << "175 E, 50 N";

    board().mmc().Remove();
    const size_t before = Log().size();
    Load("--region line");
    MapQueueReset();
    Around(-180, 50);
    Drain();
    CheckCache(-180, 50);
    for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u}) EXPECT_FALSE(CellIs(c, 3, 0)) << "165 E to 170 W: column " << c;
    for (const char* lat : {",45)", ",50)"})
        EXPECT_EQ(Log().find(lat, before), std::string::npos) << "every key square of the card's rows folded onto it";
    Around(179, 50);
    EXPECT_EQ(TerrainCellsHolding(175, 50) | ColumnCells(0), kTerrainAllCells);
    Drain();
    CheckCache(175, 50);
}

// The terrain of a north-up pane at (lat, lon), zoom 0: the band's pane rows.
std::vector<uint8_t> TerrainFrame(uint8_t* frame, double lat, double lon) {
    MapReferenceAt(lat, lon);
    MapDrawTerrain();
    return std::vector<uint8_t>(frame + 961 * 640, frame + 1419 * 640);
}

int TerrainPixels(const std::vector<uint8_t>& f) {
    int n = 0;
    for (uint8_t v : f) n += v > kTerrainOutside && v < kTerrainOutside + 128;
    return n;
}

// After a jump or a five-degree move, the cells still hold the old place's
// squares until their loads and shifts have run: the first frame at the new
// place draws only terrain that is the new place's (as the settled frame
// shows it), never the old place's; what is not yet loaded stays empty.
TEST_F(MapQueueTest, TheFirstFrameAfterAMoveDrawsNoTerrainOfTheOldPlace) {
    struct Case { const char* name; const char* card; double lat0, lon0, lat1, lon1; };
    const Case cases[] = {
        {"ten degrees off the card", "--region nw", 45.3, -122.7, 35.3, -112.7},
        {"five degrees east", "--region nw", 45.3, -122.7, 45.3, -117.7},
        {"across 180 degrees", "--region pac", 50.5, 179.9, 50.5, -179.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.card);
        MapQueueReset();
        SetUpFullMapPane();
        G_MapZoom = 0;
        Around(static_cast<int32_t>(std::floor(c.lon0)), static_cast<int32_t>(std::floor(c.lat0)));
        Drain();
        uint8_t* frame = board().display().Memory();
        ASSERT_GT(TerrainPixels(TerrainFrame(frame, c.lat0, c.lon0)), 50000) << "the old place";
        Around(static_cast<int32_t>(std::floor(c.lon1)), static_cast<int32_t>(std::floor(c.lat1)));
        MapQueueProcess();   // one idle pass before the frame
        const std::vector<uint8_t> first = TerrainFrame(frame, c.lat1, c.lon1);
        Drain();
        const std::vector<uint8_t> settled = TerrainFrame(frame, c.lat1, c.lon1);
        int wrong = 0;
        for (size_t i = 0; i < first.size(); ++i) wrong += first[i] != settled[i] && first[i] != kTerrainOutside;
        EXPECT_EQ(wrong, 0) << "of " << TerrainPixels(first) << " terrain pixels in the first frame, "
                            << TerrainPixels(settled) << " once loaded";
    }
}

// Flying north at 900 kt across 45 N, a five-degree edge, north up at zoom 0
// with a frame every 0.1 s and one queue step between frames (the fewest the
// idle passes give): the map cycle moves the reference, the load, then draws
// the terrain. The squares drawn before the edge are drawn after it: no frame
// loses more than 5 % of the land of the frame before.
TEST_F(MapQueueTest, AcrossASquaresEdgeNoFrameLosesTheLandOfTheFrameBefore) {
    Load("--region nw");
    MapQueueReset();
    SetUpFullMapPane();
    G_MapZoom = 0;
    NavSrcRec& rec = MapSourceRecord();
    rec.nGpsFlagsA = kNavGpsValid;
    rec.nGpsFlagsB = kNavGpsOwnPos;
    rec.fLon = -122.7f;
    uint8_t* frame = board().display().Memory();
    const auto cycle = [&](double lat) {
        rec.fLat = static_cast<float>(lat);
        MapScroll();
        MapDrawTerrain();
        return TerrainPixels(std::vector<uint8_t>(frame + 961 * 640, frame + 1419 * 640));
    };
    constexpr double kStep = 900.0 / 3600.0 * 0.1 / 60.0;   // degrees of latitude in 0.1 s at 900 kt
    cycle(44.99);
    Drain();
    int last = cycle(44.99), frames = 0;
    ASSERT_GT(last, 50000);
    for (double lat = 44.99 + kStep; lat < 45.01; lat += kStep, ++frames) {
        MapQueueProcess();
        const int land = cycle(lat);
        EXPECT_GE(land, last * 0.95) << land << " land pixels after " << last << ", at " << lat << " N";
        last = land;
    }
    EXPECT_EQ(MapKey5(G_MapFrame.nRefLat >> 18), 45) << "across the edge in " << frames << " frames";
}

TEST_F(MapQueueTest, ACardChangeAtTheSamePositionReloadsEverything) {
    Load("--region nw");
    Around(-123, 45);
    for (int i = 0; i < 40; ++i) MapQueueProcess();   // removed in the middle of the loads
    Remove();
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapNoCard);
    std::memset(G_TerrainCache, 0, sizeof G_TerrainCache);
    std::memset(G_MapSquares, 0, sizeof G_MapSquares);
    Insert();
    MapInit();
    EXPECT_EQ(+G_TerrainLoad.nReading, 0u) << "a read in progress is abandoned";
    Around(-123, 45);
    EXPECT_EQ(Queued(), 52u);
    Drain();
    CheckCache(-125, 45);
    EXPECT_EQ(+G_MapSquares[12].nLon, -123);
    EXPECT_EQ(+G_MapSquares[12].nLat, 45);
    EXPECT_EQ(+G_MapSquares[12].nAirports, 2u) << "the centre slot holds its own square";
    EXPECT_EQ(+G_MapSquares[5 * 3 + 2].nLon, -122) << "slots run east by five";
    // A start in key square (0, 0) loads too.
    Around(0, 0);
    EXPECT_EQ(Queued(), 52u);
}

TEST_F(MapQueueTest, TfrLoadWaitsWhileAWeatherProductDecodes) {
    MakeCard("--region nw");
    const std::string xml = dir_ + "/TFR.XML";
    RunCommand("printf '<TFR>one</TFR>' > " + xml + " && MTOOLS_SKIP_CHECK=1 mcopy -o -i " + dir_ + "/card.img " + xml +
               " ::/TFR.XML");
    Remove();
    Insert();
    MapInit();
    // A METAR set decoding into the shared buffer, several slices long.
    std::string set;
    while (set.size() < 40000) set += "METAR KXYZ 121853Z 27012KT 10SM FEW250 15/03 A3001" + std::string(1, '\0');
    std::vector<uint8_t> product(14 + set.size(), 0);
    uint32_t cap = static_cast<uint32_t>(set.size());
    ASSERT_EQ(PpmdCompress(&product[14], &cap, reinterpret_cast<const uint8_t*>(set.data()),
                           static_cast<uint32_t>(set.size()), 6, 1, 0), kPpmdOk);
    product[0] = 5;
    std::memcpy(&product[2], &cap, 4);
    const uint32_t len = static_cast<uint32_t>(set.size());
    std::memcpy(&product[6], &len, 4);
    WxProductDispatch(product.data(), 14 + cap);
    ASSERT_EQ(G_Wx.nDecodeState, 2u);
    MapStackClear();
    MapPushTfrLoad();
    for (int i = 0; i < 3; ++i) MapQueueProcess();
    EXPECT_EQ(Queued(), 1u) << "waits at the head of the ring";
    EXPECT_EQ(std::string(G_WxText, 10), "METAR KXYZ");
    for (int i = 0; i < 1000 && Queued(); ++i) MapQueueProcess();
    EXPECT_EQ(Queued(), 0u) << "the decode went on meanwhile, and then the file was read";
    EXPECT_EQ(std::string(G_WxText, 14), "<TFR>one</TFR>");
}

TEST_F(MapQueueTest, EmptyRingStepsGoToTheWeatherAndUnknownOperationsAreLogged) {
    Load("--region nw");
    const uint32_t before = G_Wx.nDecodePasses;
    MapQueueProcess();
    EXPECT_EQ(G_Wx.nDecodePasses, before + 1);
    MapStackPush()->nOp = 5;
    MapQueueProcess();
    EXPECT_NE(Log().find("Map Queue: Unknown Map Operation - 5"), std::string::npos);
    for (uint32_t i = 0; i < 100; ++i) MapPushMetarIndex();
    EXPECT_EQ(Queued(), 99u);
    EXPECT_NE(Log().find("Map Stack: Stack FULL!"), std::string::npos);
}

TEST_F(MapQueueTest, LineWorkOfBothLayersAsTheManifestSaysAndBadSquaresEmptied) {
    Load("--region nw");
    Around(-123, 45);
    // Layer 2: the centre slot's own square.
    const std::string v = "[x for x in m['vectors'] if x['square'] == [-123, 45]][0]";
    EXPECT_EQ(+G_MapSquares[12].vec.nChains, static_cast<uint32_t>(ManifestInt(v + "['l2_chains']")));
    EXPECT_EQ(+G_MapSquares[12].vec.nPoints, static_cast<uint32_t>(ManifestInt(v + "['l2_points']")));
    // Layer 1: the key square (-125, 45) in the middle slot.
    const std::string k = "[x for x in m['vectors'] if x['square'] == [-125, 45]][0]";
    EXPECT_EQ(+G_VecSquares[12].nChains, static_cast<uint32_t>(ManifestInt(k + "['l1_chains']")));
    EXPECT_EQ(+G_VecSquares[12].nPoints, static_cast<uint32_t>(ManifestInt(k + "['l1_points']")));
    EXPECT_EQ(G_VecSquares[12].points[0].nLat >> 18, 45);
    static VecSquare sq;
    sq.nChains = 1;
    sq.nPoints = 1;
    sq.chains[0] = {{0, 0, 0, 0}, 1, 1, 6878};
    ValidateVectorSquare(&sq);
    EXPECT_EQ(sq.nChains, 0u);
    std::memset(&sq, 0, sizeof sq);
    sq.nChains = 1;
    sq.nPoints = 1;
    sq.chains[0] = {{0, 0, 0, 0}, 1, 1, 0};
    sq.points[0] = {91 * 262144, 0};
    ValidateVectorSquare(&sq);
    EXPECT_EQ(sq.nPoints, 0u);
    EXPECT_NE(Log().find("MAP IO: chain? (0,1,6878)"), std::string::npos);
    EXPECT_NE(Log().find("MAP IO: point? (91,0)"), std::string::npos);
}

}  // namespace
