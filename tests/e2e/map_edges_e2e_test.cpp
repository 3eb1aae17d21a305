// The moving map where a pilot meets its edges, as kv5100 runs it from a
// generated card and a GPS track on a serial port: the power-up before any
// fix, a jump of ten degrees off the card, and the antimeridian at the
// widest zooms; each step checked on its screenshot.
#include <gtest/gtest.h>

#include <string>

#include "support/map_e2e.h"
#include "support/png_read.h"

namespace {

constexpr int kPaneX1 = 639, kPaneY1 = 459;

// Anything but black in the pane below the data boxes and the range arc,
// away from the aircraft (low, track up), in rows from y0 to y1: the line
// work and the airports with terrain off.
int Drawn(const RgbImage& im, int y0 = 80, int y1 = kPaneY1 - 1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 1; x < kPaneX1; ++x) {
            if (x > 290 && x < 350 && y > 314 && y < 374) continue;
            n += im.At(x, y) != 0 ? 1 : 0;
        }
    return n;
}

class MapEdgesE2e : public MapE2e {
protected:
    static std::string ShotName(int tenths) { return "s" + std::to_string(tenths); }
    // Script lines: a screenshot every 0.1 s from `first` to `last` (tenths of a second).
    std::string ShotsEvery(int first, int last) const {
        std::string lines;
        for (int t = first; t <= last; ++t)
            lines += std::to_string(t / 10) + "." + std::to_string(t % 10) + " screenshot " + d_ + "/" + ShotName(t) + ".png\n";
        return lines;
    }
    // The first shot with the white "LOADING..." of a new map centre, or -1.
    int FirstLoading(int first, int last) const {
        for (int t = first; t <= last; ++t)
            if (CountColour(Shot(ShotName(t)), 0xFFFFFF, 270, 240, 370, 256) > 400) return t;
        return -1;
    }
    // Black in the place of the "LOADING..." pop-up.
    static int PopupBlack(const RgbImage& im) { return CountColour(im, 0x000000, 270, 240, 370, 256); }
    // The first fix, far from the start position, is a jump the map follows;
    // a later move across 180 degrees is no jump.
    static void ExpectNoJumpAfterTheFirstFix(const std::string& log) {
        const size_t followed = log.find("MAP: wormhole followed");
        ASSERT_NE(followed, std::string::npos) << log;
        EXPECT_EQ(log.find("wormhole detected", followed), std::string::npos) << log;
    }
    // The `shots` frames after the one that showed the move hold no terrain.
    void ExpectNoTerrainAfter(int moved, int shots) const {
        for (int t = moved + 1; t <= moved + shots; ++t)
            EXPECT_LT(LandPixels(Shot(ShotName(t))), 2000) << "0." << t - moved << " s after";
    }
};

// No GPS: the map is drawn at the start position (45.26 N 122.68 W, where
// the card has terrain all round) under the red "NO GPS", not at 0 N 0 E.
TEST_F(MapEdgesE2e, BeforeTheFirstFixTheMapShowsTheStartPosition) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    // I AGREE, the knob on ZOOM; the first detent after rest only wakes the
    // knob, so three detents are two steps in: zoom 2.
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n22 knob 3\n28 screenshot " + d_ + "/nofix.png\n");
    const CommandResult r = RunScript("", 30);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Bad Offset (0,0)"), std::string::npos) << r.out;
    const RgbImage im = Shot("nofix");
    EXPECT_GT(LandPixels(im), 200000) << "the start's terrain";
    EXPECT_GT(CountColour(im, kRed, 259, 241, 379, 257), 100) << "NO GPS";
    KeepShot("nofix", "map-power-up-no-fix");
}

// The GPS jumps from the nw card's start 10 degrees south and east (35.3 N
// 112.7 W, beyond the card) and stays: after "wormhole followed", no square
// in view is on the card, so the pane shows no terrain, not the old place's.
TEST_F(MapEdgesE2e, AJumpOffTheCardLeavesNoTerrainFromTheOldPlace) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit("", "--jump-at -1 --move-at 26,-10,10"));
    const std::string s = d_ + "/";
    // The track's fixes reach the unit from about 9 s; the jump at its 26th.
    // Two detents, the first waking the knob: one step in, zoom 1 (308 NM across).
    // The jump is followed about 36 s into the run: a shot every 0.1 s.
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n22 knob 2\n"
                    "28 screenshot " + s + "before.png\n" + ShotsEvery(300, 480) + "50 screenshot " + s + "after.png\n");
    const CommandResult r = RunScript(Gps(), 52);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("MAP: wormhole followed"), std::string::npos) << r.out;
    const std::string bad = "Map Queue: Load -- Bad Offset (-115,30)\n";
    const size_t first = r.out.find(bad);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(bad, first + 1), std::string::npos) << "a square logged once";
    EXPECT_GT(LandPixels(Shot("before")), 100000);
    EXPECT_LT(LandPixels(Shot("after")), 2000) << "no terrain off the card";
    // Nor in the frames right after the jump: the old place's terrain is not
    // drawn at the new place while the squares load.
    const int jumped = FirstLoading(300, 480);
    ASSERT_GT(jumped, 300) << "LOADING... at the jump";
    ExpectNoTerrainAfter(jumped, 20);
    KeepShot(ShotName(jumped + 3), "map-after-10-degree-jump");
    // When the pop-up runs out a second later, the map is drawn in its place
    // at once, not a black box until the next picture.
    int gone = jumped;
    while (gone < 480 && CountColour(Shot(ShotName(gone)), 0xFFFFFF, 270, 240, 370, 256) > 400) ++gone;
    ASSERT_LT(gone, 470) << "the pop-up ran out";
    for (int t = gone + 1; t <= gone + 10; ++t) EXPECT_LT(PopupBlack(Shot(ShotName(t))), 50) << "0." << t - gone << " s after";
}

// Flying east across 180 degrees at 50.5 N with terrain on, track up: the
// squares east of 180 are not on the card, those west of it are. Before and
// after the crossing the card's terrain lies behind the aircraft (below it
// on the pane), as it is, and nothing ahead: never the terrain of the
// squares left behind drawn in the place of those ahead. Nor is the
// crossing taken for a jump round the earth.
TEST_F(MapEdgesE2e, CrossingTheAntimeridianKeepsTheTerrainBehindAndNoneAhead) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit("--region pac", "--start 50.5,179.97 --toward 50.5,-179.5 --jump-at -1"));
    // The crossing comes about 47 s into the run, the turn north at 49 s.
    Write("script", "14 press 3\n" + ShotsEvery(400, 480));
    const CommandResult r = RunScript(Gps(), 49);
    ASSERT_EQ(r.status, 0) << r.out;
    ExpectNoJumpAfterTheFirstFix(r.out);
    const int crossed = FirstLoading(400, 480);
    ASSERT_GT(crossed, 400) << "LOADING... at the crossing";
    for (int t = crossed - 5; t <= std::min(crossed + 20, 480); ++t) {
        const RgbImage im = Shot(ShotName(t));
        EXPECT_GT(LandPixels(im, kTrackUpY + 20, kPaneY1 - 1), 20000) << "behind, 0." << t - crossed << " s after";
        EXPECT_LT(LandPixels(im, 1, kTrackUpY - 30), 200) << "ahead, 0." << t - crossed << " s after";
    }
}

// The line card holds both sides of 180 degrees at 50.5 N. Flying east at
// zoom 5, track up, from 179.91 E and then (the fixes moved 0.2 degree on)
// from 179.88 W: both times the terrain, the line work and the airports of
// both sides are drawn, east of the line above the aircraft, west below it.
// The nearest airports of each side lie 0.35 degree from the line (179.65 E
// and W), 45 to 80 pixels from it at this zoom.
TEST_F(MapEdgesE2e, OnBothSidesOfTheAntimeridianTheMapDrawsBothSides) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit("--region line", "--start 50.5,179.9 --jump-at -1 --move-at 22,0,0.2"));
    const std::string s = d_ + "/";
    // I AGREE, the knob on ZOOM and five steps in (the first detent wakes it); TERR OFF and on again
    // through SETTINGS. The moved fixes come about 31 s into the run.
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n22 knob 6\n"
                    "24 screenshot " + s + "east-terrain.png\n25 press 4\n26 press 3\n27 press 1\n"
                    "29 screenshot " + s + "east-plain.png\n"
                    "34 screenshot " + s + "west-plain.png\n35 press 4\n36 press 3\n37 press 1\n"
                    "39 screenshot " + s + "west-terrain.png\n");
    const CommandResult r = RunScript(Gps(), 40);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Map Loaded --> KV SYNTHETIC DATELINE"), std::string::npos) << r.out;
    ExpectNoJumpAfterTheFirstFix(r.out);
    constexpr int kEastY1 = kTrackUpY - 24, kWestY0 = kTrackUpY + 26;
    for (const char* side : {"east", "west"}) {
        SCOPED_TRACE(side);
        const RgbImage land = Shot(std::string(side) + "-terrain"), plain = Shot(std::string(side) + "-plain");
        EXPECT_GT(LandPixels(land, 1, kEastY1), 50000) << "terrain east of the line";
        EXPECT_GT(LandPixels(land, kWestY0, kPaneY1 - 1), 20000) << "terrain west of the line";
        EXPECT_LT(LandPixels(plain), 2000) << "terrain off";
        EXPECT_GT(Drawn(plain, 80, kEastY1), 2000) << "line work east of the line";
        EXPECT_GT(Drawn(plain, kWestY0, kPaneY1 - 1), 1000) << "line work west of the line";
        // A symbol is about 200 pixels of magenta.
        EXPECT_GT(CountColour(plain, kMagenta, 1, 80, kPaneX1 - 1, kEastY1), 400) << "airports east of the line";
        EXPECT_GT(CountColour(plain, kMagenta, 1, kWestY0, kPaneX1 - 1, kPaneY1 - 1), 400) << "airports west of the line";
    }
    KeepShot("west-terrain", "map-across-180");
}

// 50.5 N 179.5 E on a card that ends at 180 E, flying east, terrain off:
// at zooms 0, 1 and 2 the view reaches past 182 degrees east, and the line
// work and airports of the card are drawn all the same.
TEST_F(MapEdgesE2e, AtTheAntimeridianTheLineWorkAndAirportsShowAtTheWidestZooms) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit("--region pac", "--start 50.5,179.5 --jump-at -1"));
    Write("system.kvd", MapSettings());
    const std::string s = d_ + "/";
    // I AGREE, SETTINGS and TERR OFF, back to the map menu; the knob on ZOOM,
    // one step in each time (after the detent that wakes it).
    Write("script", "14 press 3\n15 press 4\n16 press 3\n17 press 1\n18 press 6\n19 press 6\n20 press 6\n"
                    "24 screenshot " + s + "zoom0.png\n25 knob 2\n29 screenshot " + s + "zoom1.png\n"
                    "30 knob 2\n34 screenshot " + s + "zoom2.png\n");
    const CommandResult r = RunScript(Gps(), 36);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Map Loaded --> KV SYNTHETIC PACIFIC"), std::string::npos) << r.out;
    for (const char* shot : {"zoom0", "zoom1", "zoom2"}) {
        SCOPED_TRACE(shot);
        const RgbImage im = Shot(shot);
        EXPECT_LT(LandPixels(im), 2000) << "terrain off";
        EXPECT_GT(Drawn(im), 500) << "line work and airports";
        KeepShot(shot, std::string("map-antimeridian-") + shot);
    }
}

}  // namespace
