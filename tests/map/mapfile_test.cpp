// The map files at start-up, read from generated cards in the emulated slot.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "core/boot.h"
#include "map/map.h"
#include "map/mapfile.h"
#include "map/mapframe.h"
#include "map/mapqueue.h"
#include "map_fixture.h"
#include "nav/navsrc.h"
#include "storage/nvram.h"
#include "storage/sdcard.h"
#include "ui/pages.h"

namespace {

class MapFileTest : public MapCardTest {
protected:
    // MapInit on the card with the map file's header bounds overwritten
    // (south, north, west, east); what it logged.
    std::string InitWithBounds(const int32_t (&bounds)[4]);
};

TEST_F(MapFileTest, FindsTheRegionFilesAndReadsTheHeaderAsTheManifestSays) {
    MakeCard("--region nw");
    MapInit();
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapOk);
    EXPECT_EQ(MapStatusOf(kMapFileVector), kMapOk);
    EXPECT_EQ(MapStatusOf(kMapFileTerrain), kMapOk);
    EXPECT_EQ(G_MapRegion, 0);
    EXPECT_EQ(G_MapEnabled, 1u);
    EXPECT_STREQ(G_MapHeader.szDescription, Manifest("m['description']").c_str());
    EXPECT_STREQ(G_MapHeader.szEffective, Manifest("m['effective']").c_str());
    EXPECT_STREQ(G_MapHeader.szExpires, Manifest("m['expires']").c_str());
    EXPECT_EQ(+G_MapHeader.nSouth, ManifestInt("m['bounds']['south']"));
    EXPECT_EQ(+G_MapHeader.nEast, ManifestInt("m['bounds']['east']"));
    EXPECT_EQ(+G_MapHeader.nWptCount, static_cast<uint32_t>(ManifestInt("len(m['waypoints'])")));
    for (uint32_t i = 0; i < G_MapHeader.nWptCount; ++i) {
        const std::string e = "m['waypoints'][" + std::to_string(i) + "]";
        EXPECT_EQ(std::string(G_WptIndex[i].id, strnlen(G_WptIndex[i].id, 8)), Manifest(e + "['id']")) << i;
        EXPECT_EQ(+G_WptIndex[i].nKind, ManifestInt(e + "['kind']")) << i;
        EXPECT_EQ(+G_WptIndex[i].nOffset, static_cast<uint32_t>(ManifestInt(e + "['offset']"))) << i;
    }
    // The home airport "K00" is selected at start.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(G_WptDb.abAirport) + 16, 3), "K00");
    const std::string log = Log();
    EXPECT_NE(log.find("Map Loaded --> KV SYNTHETIC NORTH-WEST"), std::string::npos) << log;
    EXPECT_NE(log.find("Map Starting Pos Lat:45.26, Lon:-122.68"), std::string::npos) << log;
    EXPECT_EQ(log.find("aspeof"), std::string::npos) << "priming seeks stay inside the file";
}

TEST_F(MapFileTest, ACardWithOnlyTheEuropeanMapLoadsEuropeWithItsTerrainAndTheWorldVectors) {
    MakeCardWith("--region nw --code EU", "NRVMAPEU.KVM NRVTEREU.KVM NRVVECWW.KVM");
    MapInit();
    EXPECT_EQ(G_MapRegion, 3);
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapOk);
    EXPECT_STREQ(G_MapFile[kMapFileVector].szName, "NRVVECWW.KVM");
    EXPECT_EQ(MapStatusOf(kMapFileVector), kMapOk);
    EXPECT_STREQ(G_MapFile[kMapFileTerrain].szName, "NRVTEREU.KVM");
    EXPECT_EQ(MapStatusOf(kMapFileTerrain), kMapOk);
}

TEST_F(MapFileTest, VersionStatuses) {
    struct Case {
        const char* args;
        uint32_t map, vector;
    };
    const Case cases[] = {
        {"--map-version 14", kMapTooOld, kMapNoMap},
        {"--map-version 16", kMapTooNew, kMapNoMap},
        {"--vec-version 2", kMapOk, kMapTooOld},
        {"--vec-version 4", kMapOk, kMapTooNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        board().mmc().Remove();
        RunCommand("rm -rf " + dir_ + "/files");
        MakeCard(std::string("--region nw ") + c.args);
        MapInit();
        EXPECT_EQ(MapStatusOf(kMapFileMap), c.map);
        EXPECT_EQ(MapStatusOf(kMapFileVector), c.vector);
        // A map of the wrong version is read no further than its header.
        EXPECT_EQ(G_MapRegion >= 0, c.map == kMapOk);
    }
    EXPECT_NE(Log().find("Map File Mismatch -- file = 14, system = 15"), std::string::npos);
    EXPECT_NE(Log().find("MAPInit: Vector File Version Mismatch 3/4"), std::string::npos);
}

TEST_F(MapFileTest, AHeaderThatCannotBeReadMeansNoMapOnTheCard) {
    MakeCardWith("--region nw", "");
    // A map file shorter than its header.
    RunCommand("head -c 100 " + dir_ + "/files/NRVMAPUS.KVM > " + dir_ + "/short && MTOOLS_SKIP_CHECK=1 mcopy -o -i " +
               dir_ + "/card.img " + dir_ + "/short ::/NRVMAPUS.KVM");
    MapInit();
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapNoMap);
    EXPECT_EQ(G_MapEnabled, 0u);
    EXPECT_NE(Log().find("MAP FILE: arpeof (NRVMAPUS.KVM)"), std::string::npos);
}

TEST_F(MapFileTest, StartPosition) {
    MakeCard("--region nw");
    struct Case {
        const char* what;
        bool demo;
        float savedLat, savedLon;
        int32_t lat, lon;
    };
    const Case cases[] = {
        {"demonstration source", true, 44.5f, -121.0f, static_cast<int32_t>(46.25f * 262144), static_cast<int32_t>(-120.5f * 262144)},
        {"saved near zero", false, 0.0004f, 0.0004f, 11865401, -32159002},
        {"saved latitude 95", false, 95.0f, 10.0f, 11865401, -32159002},
        {"good saved", false, 44.5f, -123.25f, 11665408, -32309248},
        {"nothing saved", false, 0.0f, 0.0f, 11865401, -32159002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G_DemoFlags = c.demo ? 0x20 : 0;
        G_NavSrc.hdr.nMapSrcSlot = 3;
        NavSrcRec& rec = G_NavSrc.rec[3];
        rec.nGpsFlagsA = kNavGpsValid;
        rec.nGpsFlagsB = kNavGpsOwnPos;
        rec.fLat = 46.25f;
        rec.fLon = -120.5f;
        NvSetF32(kNvLastLatitude, c.savedLat);
        NvSetF32(kNvLastLongitude, c.savedLon);
        MapInit();
        EXPECT_EQ(+G_MapHeader.nRefLat, c.lat);
        EXPECT_EQ(+G_MapHeader.nRefLon, c.lon);
    }
    // The demonstration source without a usable fix falls back on the saved position.
    G_DemoFlags = 0x20;
    G_NavSrc.rec[3].nGpsFlagsB = 0;
    NvSetF32(kNvLastLatitude, 44.5f);
    NvSetF32(kNvLastLongitude, -123.25f);
    MapInit();
    EXPECT_EQ(+G_MapHeader.nRefLat, 11665408);
}

TEST_F(MapFileTest, LongitudeScaleHoldsNearThePoles) {
    MakeCard("--region nw");
    MapInit();
    // cos(45.2629 degrees) x 2^18, truncated.
    EXPECT_NEAR(static_cast<double>(G_MapLonScale), 184511.0, 2.0);
    EXPECT_NEAR(static_cast<double>(G_MapLonScaleInv), 372440.0, 4.0);
    NvSetF32(kNvLastLatitude, 89.999f);
    NvSetF32(kNvLastLongitude, 10.0f);
    MapInit();
    EXPECT_LE(G_MapLonScaleInv, 0x7FFFFFFFu);
    EXPECT_GT(G_MapLonScaleInv, 0x40000u);
}

TEST_F(MapFileTest, WithoutACardEveryReadFailsCleanly) {
    MakeCard("--region nw");
    MapInit();
    Remove();
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapNoCard);
    uint8_t buf[16];
    EXPECT_EQ(MapFileSeekRead(kMapFileMap, 0, sizeof buf, buf), 0);
    EXPECT_EQ(MapSquareOffset(-123, 45, G_MapHeader), -1);
    MapInit();
    EXPECT_EQ(MapStatusOf(kMapFileMap), kMapNoCard);
    EXPECT_NE(Log().find("MAP IO: open file attempted without card (NRVMAPUS.KVM)"), std::string::npos);
    EXPECT_EQ(Log().find("MAP IO: open file attempted without card (NRVMAPAF.KVM)"), std::string::npos)
        << "a region after the first was tried without a card";
}

TEST_F(MapFileTest, SquareOffsetsFollowTheStoredRowStride) {
    MakeCard("--region nw");
    MapInit();
    // Bounds 40..49 N, 125..115 W: a stride of ten records per row.
    EXPECT_EQ(MapSquareOffset(-125, 40, G_MapHeader), 0);
    EXPECT_EQ(MapSquareOffset(-123, 45, G_MapHeader), (2 + 5 * 10) * 44);
    EXPECT_EQ(VecSquareOffset(-123, 45, G_MapHeader), (2 + 5 * 10) * 20);
    EXPECT_EQ(MapSquareOffset(-114, 45, G_MapHeader), -1) << "one degree east of the bounds";
    EXPECT_EQ(MapSquareOffset(-123, 50, G_MapHeader), -1);
}

// The region map file on the card replaced by the generated one with its
// header bounds (south, north, west, east) overwritten.
void PutMapWithBounds(const std::string& dir, const int32_t (&b)[4]) {
    const std::string patch = "import struct; f = open('" + dir + "/bounded', 'r+b'); f.seek(175); f.write(struct.pack('<4i', " +
                              std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) + ", " +
                              std::to_string(b[3]) + "))";
    const CommandResult r = RunCommand("cp " + dir + "/files/NRVMAPUS.KVM " + dir + "/bounded && /usr/bin/python3 -c \"" +
                                       patch + "\" && MTOOLS_SKIP_CHECK=1 mcopy -o -i " + dir + "/card.img " + dir +
                                       "/bounded ::/NRVMAPUS.KVM");
    ASSERT_EQ(r.status, 0) << r.out;
}

std::string MapFileTest::InitWithBounds(const int32_t (&bounds)[4]) {
    board().mmc().Remove();
    PutMapWithBounds(dir_, bounds);
    Insert();
    const size_t before = Log().size();
    MapInit();
    return Log().substr(before);
}

// Bounds off the earth, bounds whose square index runs past the end of the
// file, or bounds of the index's size that place its squares elsewhere (the
// records a square points to lie a row or a column away) come from a damaged
// file: its squares cannot be placed, so the map is refused as if there were
// none ("NO MAP ON CARD"), and the log says why. The square offsets
// themselves hold for any bounds, both axes extreme at once.
TEST_F(MapFileTest, HeaderBoundsOffTheEarthOrPastTheSquareIndexMeanNoMapOnTheCard) {
    MakeCard("--region nw");
    struct Case {
        const char* what;
        int32_t bounds[4];
        uint32_t status;
        const char* line;
    };
    const char* pastEnd = "MAP FILE: square index past end (NRVMAPUS.KVM)\n";
    const Case cases[] = {
        {"every bound extreme", {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}, kMapNoMap,
         "Map Bounds:-2147483648,2147483647,-2147483648,2147483647\n"},
        {"south of the pole", {-91, 49, -125, -115}, kMapNoMap, "Map Bounds:-91,49,-125,-115\n"},
        {"east of the antimeridian", {40, 49, -125, 181}, kMapNoMap, "Map Bounds:40,49,-125,181\n"},
        {"the whole earth on a card of ten degrees", {-90, 90, -180, 180}, kMapNoMap, pastEnd},
        {"one row more than the index holds", {40, 50, -125, -115}, kMapNoMap, pastEnd},
        {"one column more", {40, 49, -125, -114}, kMapNoMap, pastEnd},
        {"north below south", {49, 40, -125, -115}, kMapNoMap, pastEnd},
        {"shifted one row north", {41, 50, -125, -115}, kMapNoMap,
         "Map Bounds:41,50,-125,-115 records outside their squares\n"},
        {"the east edge one degree in", {40, 49, -125, -116}, kMapNoMap,
         "Map Bounds:40,49,-125,-116 records outside their squares\n"},
        {"a smaller part with shorter rows", {41, 48, -124, -116}, kMapNoMap,
         "Map Bounds:41,48,-124,-116 records outside their squares\n"},
        {"the card's own bounds", {40, 49, -125, -115}, kMapOk, nullptr},
        {"the same rows less the northmost", {40, 48, -125, -115}, kMapOk, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = InitWithBounds(c.bounds);
        EXPECT_EQ(MapStatusOf(kMapFileMap), c.status) << log;
        EXPECT_EQ(G_MapEnabled, c.status == kMapOk ? 1u : 0u);
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Map Bounds:"), std::string::npos) << log;
            EXPECT_EQ(log.find("past end"), std::string::npos) << log;
        }
        // The first pictures load the squares about the start position.
        MapScroll();
        EXPECT_EQ(MapSquareOffset(-123, 45, G_MapHeader) < 0, c.status != kMapOk);
    }
    MapFileHeader h = G_MapHeader;
    h.nSouth = -90;
    h.nNorth = 90;
    h.nWest = -180;
    h.nEast = 180;
    EXPECT_EQ(MapSquareOffset(-123, 45, h), (57 + 135 * 360) * 44);
    h.nSouth = h.nWest = INT32_MIN;
    h.nNorth = h.nEast = INT32_MAX;
    EXPECT_EQ(MapSquareOffset(INT32_MIN, INT32_MIN, h), 0);
    EXPECT_EQ(MapSquareOffset(INT32_MAX, INT32_MAX, h), -1);
    EXPECT_EQ(MapSquareOffset(0, INT32_MIN + 1, h), -1) << "one row of 2^32 - 1 records";
}

// The other generated regions, south of the equator, east of Greenwich, up
// to 180 degrees and across it (where a longitude folds at +-180): each
// loads as made, and is refused with its bounds a row or a column off.
TEST_F(MapFileTest, SquaresAreCheckedInEveryQuarterOfTheEarthAndAcross180Degrees) {
    struct Case {
        const char* region;
        int32_t bounds[4];
        uint32_t status;
    };
    const Case cases[] = {
        {"se", {-40, -31, 145, 155}, kMapOk},  {"se", {-41, -32, 145, 155}, kMapNoMap},
        {"pac", {45, 54, 170, 180}, kMapOk},   {"pac", {45, 54, 169, 179}, kMapNoMap},
        {"line", {45, 54, -180, 180}, kMapOk}, {"line", {46, 55, -180, 180}, kMapNoMap},
    };
    for (const Case& c : cases) {
        const std::string bounds = std::to_string(c.bounds[0]) + "," + std::to_string(c.bounds[1]) + "," +
                                   std::to_string(c.bounds[2]) + "," + std::to_string(c.bounds[3]);
        SCOPED_TRACE(std::string(c.region) + " " + bounds);
        board().mmc().Remove();
        RunCommand("rm -rf " + dir_ + "/files");
        MakeCard(std::string("--code US --region ") + c.region);   // the file names the bounds helper patches
        const std::string log = InitWithBounds(c.bounds);
        EXPECT_EQ(MapStatusOf(kMapFileMap), c.status) << log;
        EXPECT_EQ(log.find("Map Bounds:" + bounds + " records outside their squares\n") != std::string::npos,
                  c.status != kMapOk)
            << log;
    }
}

// A directory entry that claims 2 MB more than the file's clusters hold: the
// start-up's priming seeks stop at the end of the chain, and each report of
// it is a line of its own.
TEST_F(MapFileTest, ASeekThatFallsShortIsReportedOnALineOfItsOwn) {
    MakeCard("--region nw");
    board().mmc().Remove();
    const std::string grow = "import struct; f = open('" + dir_ + "/card.img', 'r+b'); d = f.read(); at = d.index(b'NRVMAPUSKVM') + 28; "
                             "f.seek(at); f.write(struct.pack('<I', struct.unpack_from('<I', d, at)[0] + 2000000))";
    const CommandResult r = RunCommand("/usr/bin/python3 -c \"" + grow + "\"");
    ASSERT_EQ(r.status, 0) << r.out;
    Insert();
    MapInit();
    const std::string log = Log();
    const std::regex line("MAP_FILE: asf \\(NRVMAPUS\\.KVM\\) s = [0-9]+ r = [0-9]+\n");
    const auto lines = std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
    EXPECT_GE(lines, 1) << log;
    EXPECT_EQ(static_cast<size_t>(lines), CountOf(log, "MAP_FILE: asf")) << log;
}

}  // namespace
