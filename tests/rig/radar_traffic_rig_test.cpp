// The radar picture and the weather status box on the moving map as a pilot
// sees them: kv5100 as weather master against the receiver simulator in the
// namespace rig with radar products, the picture ageing out as the run goes
// on in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "support/png_read.h"
#include "support/radar_traffic_e2e.h"

namespace {

// The radar colours 1..7 as the screenshots show them.
constexpr uint32_t kRadarRgb[7] = {0x00FF00, 0x55FF00, 0xAAFF00, 0xFFFF00, 0xFFAA00, 0xFF5500, 0xFF0000};
constexpr int kPaneY1 = 459;

// Pixels of radar value v's colour in a 17 x 19 box around (x, y), inside its block.
int BlockPixels(const RgbImage& im, int v, int x, int y) { return CountColour(im, kRadarRgb[v - 1], x - 8, y - 9, x + 8, y + 9); }

// The master brings the receiver up and one radar picture of known blocks
// arrives (the simulator's period is longer than the run), centred on the
// standing aircraft; the map, north up at zoom 5, draws it with its age in
// the status box. Real time lasts until the picture has come (its log
// line): the run then cuts the link (the receiver answers at the host's
// pace, not the board's) and goes on in virtual time. 5 s on the map draws
// the picture, before the unit has noticed the lost link; a minute on the
// box shows the lost link (the age in minutes has unit tests), 14 minutes on
// the picture is still drawn, 16 minutes on it has aged out and the box says
// "NXRD OLD".
TEST_F(RadarTrafficE2e, MasterDrawsTheRadarPictureUntilItAgesOut) {
    StillTrack(125);
    Settings("wx.kvd", "NET_ENABLE, 1\nNET_WX_MODE, 1\n");
    // Zoom 5, then SETTINGS and the knob push: north up.
    SetUpMap("unit.flash", "wx.kvd", std::string(kZoom5) + "24 press 4\n25 press 6\n");
    const std::string s = d_ + "/";
    // I AGREE as the boot ends, then SETTINGS, TERR OFF and RETURN: the
    // radar on a plain map, which a quarter of an hour of board time draws
    // faster. The map draws a picture some seconds after its log line. The
    // picture's age from the shots: about 5 s, 80 s, 14.2 and 16.3 minutes
    // (it ages out past 15 whole minutes). The run, which would end 1200 s
    // into board time, is stopped once end.png shows that old.png has been
    // written.
    Write("script", std::string(kRealAfterLaterBoot) +
                        "6 press 3\n7 press 4\n8 press 3\n9 press 1\n9 after WX: NXRD\n+0 net link off\n+0 time virtual\n"
                        "+5 screenshot " + s + "fresh.png\n+75 screenshot " + s + "minute.png\n+770 screenshot " +
                        s + "aged14.png\n+130 screenshot " + s + "old.png\n+1 screenshot " + s + "end.png\n");
    const std::string unit = Display("unit.flash", "wx.kvd", "card.img",
                                  kBootVirtual + std::string("--net tap:$KV_TAP --script ") + s + "script --run-for 1200 >" + s + "unit.log 2>&1",
                                  "again.nmea");
    // The receiver stays until the last shot (the rig stops the unit with it).
    const std::string sim = UntilFileExists("/usr/bin/python3 " + Tool("wx-receiver-sim.py") +
                            " --run-for 200 --period 300 --nexrad 45.2629,-122.6769 --nexrad-pixel 100"
                            " --nexrad-time 2009-02-13T23:31 --time 2015-12-31T13:30 --log " + s + "sim.log", s + "end.png");
    const CommandResult r = RunCommand(Tool("netns-rig.sh") + " -t 210 '" + unit + "' '" + sim + "' 2>&1");
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    const std::string log = Syslog("unit.flash");
    ASSERT_NE(log.find("WX: NXRD 23:31:00Z"), std::string::npos) << log << ReadHostFile(s + "sim.log");
    const RgbImage fresh = Shot("fresh"), minute = Shot("minute"), aged = Shot("aged14"), old = Shot("old");
    // Zoom 5 is 275 px a degree; a 100 m pixel is 100 / 111,320.64 degree,
    // 0.2470 px, both ways (the columns are narrowed by the cosine of the
    // scale latitude, the map's longitudes by that of its own). The centre
    // (column 1494, row 821) at the aircraft, (319, 229): block v spans
    // columns 1587 + 139 (v - 1) .. +92, i.e. x 342.0 + 34.34 (v - 1) .. +23,
    // rows 770..871, y 216.4..241.6; the marker columns 1471..1516 and rows
    // 565..769, x 313.3..324.7, y 165.8..216.2.
    const double left = 342.0, pitch = 139 * 0.247034;
    for (const RgbImage* im : {&fresh, &minute, &aged}) {
        SCOPED_TRACE(im == &fresh ? "fresh" : im == &minute ? "a minute old" : "14 minutes old");
        for (int v = 1; v <= 7; ++v)
            EXPECT_GT(BlockPixels(*im, v, static_cast<int>(left + pitch * (v - 1) + 11.5), kNorthUpY), 300) << v;
        EXPECT_GT(CountColour(*im, kRadarRgb[6], 316, 170, 322, 205), 220) << "the marker north of the centre";
    }
    for (int v = 1; v <= 7; ++v)
        EXPECT_LT(BlockPixels(old, v, static_cast<int>(left + pitch * (v - 1) + 11.5), kNorthUpY), 10) << v;
    EXPECT_LT(CountColour(old, kRadarRgb[6], 316, 170, 322, 205), 10);
    // The status word left of the icon: "NXRD -0m"; with the link gone the
    // red cross and "FINDING", then "NXRD OLD".
    const auto word = [](const RgbImage& im) {
        std::string w;
        for (int y = 440; y <= 458; ++y)
            for (int x = 540; x <= 612; ++x) w += im.At(x, y) == kWhite ? '#' : '.';
        return w;
    };
    for (const RgbImage* im : {&fresh, &minute, &old}) EXPECT_GT(CountColour(*im, kWhite, 540, 440, 612, 458), 20);
    EXPECT_NE(word(fresh), word(minute));
    EXPECT_NE(word(minute), word(old));
    EXPECT_EQ(CountColour(fresh, kRed, 612, 434, 639, 458), 0) << "no cross before the lost link is noticed";
    for (const RgbImage* im : {&minute, &old}) EXPECT_GT(CountColour(*im, kRed, 612, 434, 639, 458), 20) << "the red cross";
}

// A picture smaller than the raster is drawn centred on its own centre.
TEST_F(RadarTrafficE2e, ASmallerRadarPictureIsCentred) {
    Settings("wx.kvd", "NET_ENABLE, 1\nNET_WX_MODE, 1\n");
    const std::string s = d_ + "/";
    // The shot a few seconds after the picture is logged; the receiver, and
    // with it the unit, stops once the shot is written.
    Write("script", std::string(kRealAfterBoot) + "14 press 3\n14 after WX: NXRD\n+4 screenshot " + s + "small.png\n+1 screenshot " + s + "end.png\n");
    const std::string unit = Display("unit.flash", "wx.kvd", "card.img",
                                  kBootVirtual + std::string("--net tap:$KV_TAP --script ") + s + "script --run-for 52 >" + s + "unit.log 2>&1");
    const std::string sim = UntilFileExists("/usr/bin/python3 " + Tool("wx-receiver-sim.py") +
                            " --run-for 50 --period 300 --nexrad 45.26,-123.32 --nexrad-size 1000x600"
                            " --nexrad-pixel 1500 --time 2015-12-31T13:30 --log " + s + "sim.log", s + "end.png");
    const CommandResult r = RunCommand(Tool("netns-rig.sh") + " -t 60 '" + unit + "' '" + sim + "' 2>&1");
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    const RgbImage im = Shot("small");
    // The blocks lie east of the centre, the marker north of it, all near the aircraft.
    for (int v = 0; v < 7; ++v) EXPECT_GT(CountColour(im, kRadarRgb[v], 1, 1, 638, kPaneY1 - 1), 150) << v + 1;
    // Track up on the track's 090: east up, north to the left. Zoom 0 is 33.0
    // px a degree, a 1500 m pixel 0.01347 degree, 0.4446 px both ways. The
    // centre (45.26 N 123.32 W) lies 0.643 degree of longitude, 15 px of
    // ground, west of the aircraft: (319, 359). Block 7 (columns 307..337
    // east, rows 18 either side) spans y 209..223, x 311..327; the marker
    // (rows 18..92 north, columns 7 either side) x 278..311, y 356..362.
    // Scaling before turning would put block 7 at y 253..263 (x 0.70) and
    // the marker out to x 261 (x 1.42).
    EXPECT_GT(CountColour(im, kRadarRgb[6], 313, 211, 325, 221), 100) << "block 7";
    EXPECT_EQ(CountColour(im, kRadarRgb[6], 313, 240, 325, 300), 0) << "nothing of it nearer";
    EXPECT_GT(CountColour(im, kRadarRgb[6], 281, 357, 300, 361), 60) << "the marker";
    EXPECT_EQ(CountColour(im, kRadarRgb[6], 255, 350, 274, 368), 0) << "nothing of it further out";
    KeepShot("small", "map-nexrad-turned");   // track up: the picture turned with the map
}

}  // namespace
