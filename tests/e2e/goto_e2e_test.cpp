// The map's GOTO as a pilot flies it: kv5100 on a generated card with the GPS
// track, NRST and GOTO to the nearest airport through the buttons, the
// magenta course line and the data boxes on the screenshot, and STOPNAV; on
// two displays linked by tools/two-display.sh, the GOTO of one drawn on the
// other and ended on both by STOPNAV on the other; and the other display's
// GOTO from a test partner on the wire, over a long flight: drawn while its
// records come, never again once they stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "peers/arinc_peer.h"
#include "peers/nmea_peer.h"
#include "support/link_partner.h"
#include "support/map_e2e.h"
#include "support/steering_output.h"
#include "support/shell.h"
#include "support/png_read.h"

namespace {


// Magenta in the map below the data-box strip: the course line and circle.
int CourseLine(const RgbImage& im) { return CountColour(im, kMagenta, 1, 32, 638, 458); }

// The zoom a unit keeps in the low nibble of clock-memory register 13 (after
// the clock file's 16-byte header); -1 without the file.
int StoredZoom(const std::string& flash) {
    const std::string rtc = ReadHostFile(flash + ".rtc");
    return rtc.size() > 16 + 13 ? static_cast<uint8_t>(rtc[16 + 13]) & 15 : -1;
}

// The keys a unit logged after its start ("B6 S8 M6 K1 @..." gives 6), the
// code 3 that leaves the notice dropped.
std::string KeysTaken(const std::string& log) {
    std::string keys;
    for (size_t at = log.find("\nB"); at != std::string::npos; at = log.find("\nB", at + 1)) {
        const size_t sp = log.find(" S", at);
        if (sp == std::string::npos || sp > at + 4) continue;
        const std::string code = log.substr(at + 2, sp - at - 2);
        if (code != "3") keys += code + " ";
    }
    return keys;
}

// One second of the GPS at 4,800 baud: an RMC and a GGA standing at `pos`
// ("DDMM.MMM,N,DDDMM.MMM,W"), tracking 070 true at 120 kt without variation,
// then blank lines to the second's 480 bytes.
std::string GpsSecond(int second, const std::string& pos) {
    char t[16];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::string s = nmea_peer::Sentence(std::string("GPRMC,") + t + ",A," + pos + ",120.0,070.0,111226,000.0,E,A") +
                    nmea_peer::Sentence(std::string("GPGGA,") + t + "," + pos + ",1,08,0.9,900.0,M,0.0,M,,");
    while (s.size() + 2 <= 480) s += "\r\n";
    return s;
}

// The roll commands (label 121, degrees) of the frames that carry `course`
// (label 100), as runs of one value held for at least a second (20 frames).
std::vector<double> HeldRolls(const std::string& capture, double course) {
    const arinc_peer::Stream f = arinc_peer::Split(capture.compare(0, 2, "xR") == 0 ? capture.substr(2) : capture);
    std::vector<std::pair<double, int>> runs;
    for (const arinc_peer::Frame& fr : f.frames) {
        if (std::fabs(arinc_peer::Course100(fr.word[0]).value - course) > 0.05) continue;
        const double roll = arinc_peer::Roll121(fr.word[2]).value;
        if (runs.empty() || std::fabs(runs.back().first - roll) > 0.05) runs.emplace_back(roll, 0);
        ++runs.back().second;
    }
    std::vector<double> held;
    for (const auto& [roll, frames] : runs)
        if (frames >= 20 && (held.empty() || std::fabs(held.back() - roll) > 0.05)) held.push_back(roll);
    return held;
}

// Where the deviation bar of the HSI stands, in pixels right of the rose's
// centre, with course and heading both 090 (the bar upright): the mean
// column of the magenta between the pointer's two halves. And the CDI
// scale's outer right dot, two dots being the full scale.
constexpr int kRoseX = 319, kRoseY = 381;
double BarColumn(const RgbImage& im) {
    double sum = 0;
    int n = 0;
    for (int y = kRoseY - 15; y <= kRoseY + 15; ++y)
        for (int x = kRoseX - 45; x <= kRoseX + 45; ++x)
            if (im.At(x, y) == kMagenta) sum += x - kRoseX, ++n;
    return n ? sum / n : 1e9;
}
double OuterDot(const RgbImage& im) {
    int far = 0;
    for (int x = kRoseX + 15; x <= kRoseX + 45; ++x)
        if (im.At(x, kRoseY) == 0xFFFFFF) far = x - kRoseX;
    return far - 3;   // the circle's radius
}

using GotoE2e = MapE2e;

TEST_F(GotoE2e, GotoTheNearestAirportDrawsTheCourseLineAndFillsTheDataBoxes) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    const std::string s = d_ + "/";
    // I AGREE; the knob on ZOOM and eleven steps in; NRST, GOTO (the list's
    // first entry).
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n21 knob 12\n"
                    "24 press 2\n26 screenshot " + s + "nearest.png\n"
                    "27 press 5\n31 screenshot " + s + "goto.png\n"
                    // North up in the map settings: the scale bar and north arrow.
                    "32 press 4\n33 press 6\n37 screenshot " + s + "north.png\n"
                    // Back, NRST and STOPNAV: the line goes.
                    "38 press 1\n39 press 2\n41 press 4\n45 screenshot " + s + "stop.png\n");
    const CommandResult r = RunScript(Gps(), 46);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start GOTO: K"), std::string::npos) << r.out;

    const RgbImage nearest = Shot("nearest"), go = Shot("goto"), north = Shot("north"), stop = Shot("stop");
    EXPECT_LT(CourseLine(nearest), 50) << "no GOTO yet";
    EXPECT_GT(CourseLine(go), 300) << "the magenta course line through the destination";
    EXPECT_GT(CourseLine(north), 300);
    EXPECT_LT(CourseLine(stop), 50) << "STOPNAV";
    // The data boxes: magenta labels and white values in the strip, grey rules under it.
    EXPECT_GT(CountColour(go, kMagenta, 0, 0, 639, 14), 60);
    EXPECT_GT(CountColour(go, 0xFFFFFF, 0, 0, 639, 14), 60);
    EXPECT_NE(CountColour(go, 0xFFFFFF, 0, 0, 212, 14), CountColour(nearest, 0xFFFFFF, 0, 0, 212, 14))
        << "WP and DIST hold the destination";
    // North up: the scale bar's white ends at the pane's right edge.
    EXPECT_GT(CountColour(north, 0xFFFFFF, 564, 33, 638, 38), 70);
}

// On the unit's own GOTO the pilot's course holds: 10 s after the last
// knob step the course line still runs through the destination on the
// pilot's course (magenta one way, white the other, both labelled), not the
// direct leg from the aircraft.
TEST_F(GotoE2e, ThePilotsCourseOnTheOwnGotoStaysDrawn) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    const std::string s = d_ + "/";
    // I AGREE; NRST and GOTO at the widest zoom; the knob's menu and CRS
    // (presses held 0.5 s, as the map redraws), and the course turned. Shots
    // 2 s and 10 s after the last detent.
    Write("script", "14 press 3\n17 press 2\n20 press 5\n23 screenshot " + s + "direct.png\n"
                    "24 press 6 0.5\n25.5 press 6 0.5\n28 knob 14\n"
                    "32 screenshot " + s + "two.png\n40 screenshot " + s + "ten.png\n");
    const CommandResult r = RunScript(Gps(), 41);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start GOTO: K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LFT KNOB FUNC:3"), std::string::npos) << "the knob on CRS";
    const RgbImage direct = Shot("direct"), two = Shot("two"), ten = Shot("ten");
    // White below the data boxes: the line beyond the destination and the labels.
    auto white = [](const RgbImage& im) { return CountColour(im, 0xFFFFFF, 1, 32, 638, 300); };
    EXPECT_GT(CourseLine(direct), 300);
    EXPECT_GT(white(two), white(direct) + 150) << "the pilot's course line through the destination";
    EXPECT_GT(white(ten), white(direct) + 150) << "still 10 s after the last step";
    EXPECT_GT(CourseLine(ten), 300);
}

// A GPS that loses its fix on the own GOTO (its RMC void, its GGA without a
// fix) takes the leg's guidance with it: once the fix has timed out (10 s
// after the last good RMC) the map says NO GPS, and the distance box shows
// dashes as before the GOTO, not the distance frozen at the last fix.
TEST_F(GotoE2e, TheLegsGuidanceGoesWithTheGpsFix) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    // The track's seconds 16 to 31 (from board time about 24 s) without a
    // fix: each second from its RMC to the next, of the same length.
    std::string track = ReadHostFile(d_ + "/track.nmea");
    std::vector<size_t> at;
    for (size_t p = track.find("$GPRMC"); p != std::string::npos; p = track.find("$GPRMC", p + 1)) at.push_back(p);
    ASSERT_GT(at.size(), 33u);
    std::string outage = track.substr(0, at[16]);
    for (size_t k = 16; k < 32; ++k) outage += nmea_peer::NoFixSecond(static_cast<int>(k), at[k + 1] - at[k]);
    Write("track.nmea", outage + track.substr(at[32]));
    const std::string s = d_ + "/";
    Write("script", "14 press 3\n16 screenshot " + s + "before.png\n17 press 2\n20 press 5\n23 screenshot " + s +
                        "goto.png\n24 after GPS NMEA: RMC Message Timeout\n+2 screenshot " + s + "lost.png\n");
    const CommandResult r = RunScript(Gps(), 50);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("Start GOTO: K"), std::string::npos) << r.out;
    const RgbImage before = Shot("before"), go = Shot("goto"), lost = Shot("lost");
    const auto dist = [](const RgbImage& im) { return CountColour(im, 0xFFFFFF, 140, 0, 212, 14); };
    EXPECT_NE(dist(go), dist(before)) << "the distance on the GOTO";
    EXPECT_EQ(dist(lost), dist(before)) << "dashes once the fix is lost";
    EXPECT_GT(CountColour(lost, kRed, 280, 240, 360, 270), 100) << "NO GPS";
}

// A GOTO started with NRST on display A is drawn on display B, which
// follows A's leg (type 17) without one of its own; STOPNAV on B, which A
// learns of only through event 16, ends it on both. Both units run in one
// board time, each with the card and the GPS track.
TEST_F(GotoE2e, GotoOnOneDisplayIsDrawnOnTheOtherWhoseStopNavEndsItOnBoth) {
    ASSERT_NO_FATAL_FAILURE(MakeCard());
    const std::string s = d_ + "/";
    Write("system.kvd", MapSettings());
    Write("agree.txt", "yes\n");
    // I_AGREE.TXT leaves the notice without a key at a fixed time. With the
    // demonstration's files already in flash a unit sets its GPS port about
    // 5 s after start (8 s on an empty flash): the track's lead of blank lines
    // matches it, and a slower start only skips the track's first seconds.
    ASSERT_NO_FATAL_FAILURE(MakeTrack("--lead 5"));
    for (const char* unit : {"a", "b"}) {
        const CommandResult g = RunCommand("cp " + s + "card.img " + s + unit + ".img && MTOOLS_SKIP_CHECK=1 mcopy -i " + s +
                                           unit + ".img " + s + "agree.txt ::I_AGREE.TXT 2>&1");
        ASSERT_EQ(g.status, 0) << g.out;
    }

    // Both displays: the knob's menu, CRS, then ZOOM, turned to the closest
    // zoom. While it
    // redraws the map the main loop can take longer than 0.1 s here: presses
    // last 0.5 s, and detents come 0.5 s apart so that no two are read at once
    // (ZOOM takes the delta modulo 2). Detents past zoom 12 change nothing.
    const std::string zoom = "22 press 6 0.5\n23.5 press 6 0.5\n25 press 6 0.5\n28 knob 26 0.5\n41 screenshot ";
    // A: NRST and GOTO to the list's first airport. B: NRST and STOPNAV.
    Write("a.txt", zoom + s + "a-zoom.png\n44 press 2 0.5\n45.5 screenshot " + s + "a-nearest.png\n46 press 5 0.5\n" +
                       "53 screenshot " + s + "a-goto.png\n64 screenshot " + s + "a-stop.png\n");
    Write("b.txt", zoom + s + "b-zoom.png\n53 screenshot " + s + "b-goto.png\n55 press 2 0.5\n57 press 4 0.5\n" +
                       "64 screenshot " + s + "b-stop.png\n");
    auto unitArgs = [this, &s](const char* unit) {
        return std::string("--sd ") + s + unit + ".img " + Gps() + " --script " + s + unit + ".txt --print-syslog";
    };
    TwoDisplays run{d_, unitArgs("a"), unitArgs("b"), "", ReadHostFile(s + "system.kvd")};
    const CommandResult r = run.Run(66);
    const std::string logA = run.Log("a"), logB = run.Log("b");
    ASSERT_EQ(r.status, 0) << r.out << logA << logB;
    EXPECT_EQ(KeysTaken(logA), "6 6 6 2 5 ");
    EXPECT_EQ(KeysTaken(logB), "6 6 6 2 4 ");
    EXPECT_GE(StoredZoom(s + "a.flash"), 10);
    EXPECT_GE(StoredZoom(s + "b.flash"), 10);

    for (const char* unit : {"a", "b"}) {
        SCOPED_TRACE(unit);
        EXPECT_NE(ReadHostFile(s + unit + ".log").find("LFT KNOB FUNC:9"), std::string::npos) << "the knob on ZOOM";
    }
    EXPECT_NE(logA.find("Start GOTO: K"), std::string::npos) << logA;
    EXPECT_EQ(logB.find("Start GOTO"), std::string::npos) << "B follows A's leg without a GOTO of its own";
    EXPECT_NE(logA.find("B5 S8 M62 "), std::string::npos) << "GOTO on A's nearest-list menu";
    EXPECT_NE(logB.find("B4 S8 M62 "), std::string::npos) << "STOPNAV on B's nearest-list menu";

    const RgbImage aZoom = Shot("a-zoom"), bZoom = Shot("b-zoom"), aGoto = Shot("a-goto"), bGoto = Shot("b-goto"),
                   aStop = Shot("a-stop"), bStop = Shot("b-stop");
    EXPECT_LT(CourseLine(aZoom), 50) << "no GOTO yet";
    EXPECT_LT(CourseLine(bZoom), 50);
    EXPECT_GT(CourseLine(aGoto), 300) << "A's course line";
    EXPECT_GT(CourseLine(bGoto), 300) << "A's course line drawn on B";
    EXPECT_NE(CountColour(bGoto, 0xFFFFFF, 0, 0, 212, 14), CountColour(bZoom, 0xFFFFFF, 0, 0, 212, 14))
        << "B's WP and DIST hold A's destination";
    EXPECT_LT(CourseLine(bStop), 50) << "STOPNAV on B";
    EXPECT_LT(CourseLine(aStop), 50) << "B's STOPNAV ended A's GOTO";
    // A's HSI went to the GOTO and came back when B's STOPNAV arrived.
    const size_t gotoCrs = logA.find("NAV: crsSel:3");
    ASSERT_NE(gotoCrs, std::string::npos) << logA;
    EXPECT_NE(logA.find("NAV: crsSel:", gotoCrs + 1), std::string::npos) << "A's course source given back";
}


// The pilot's course on A's own GOTO is flown from the line the map draws
// through the destination, on both displays. Worked by hand (variation 0):
// KAAK (45.4 N 122.65 W) lies 8.0 NM from P0 (45.35426 N 122.82830 W) at
// 069.9, so the GOTO flies 070, and the knob turns it to 090 (twenty clicks
// after the one that wakes it). L (45.39984 N 122.83990 W) lies 8.0 NM west
// of KAAK on the 090 line; R, 0.05 degree of latitude south of L, 3.0 NM
// right of it; P0 itself 8.0 x sin 20 = 2.74 NM right. The GPS tracks 070
// throughout. With the CDI's full scale of 1 NM, the needle is centred on the
// line and pegged left (steer left) 3 NM right of it. The autopilot (roll
// gain 1, intercept gain 4.5, intercept within 30 degrees; the bank limit of
// 260 kt is 34.5): on the line the heading error is 090 - 070, a 20.0
// degree right bank; 3 NM right the intercept is -30 (-100 % x 4.5), the
// target 060, a 10.0 degree left bank. The direct leg kept as the course's
// line instead put L 2.74 NM left of it: a right bank of 090 + 30 - 070 =
// 50, held at the 34.5 limit. A owns the GPS, the AHRS (steady on 090) and
// the air data; B takes the AHRS and air data from A, the leg from A's type
// 17 records, and flies the same GPS on its own port. Both units run in one
// board time, each script timed from its GPS's first sentence. Before the
// GOTO the autopilot is armed and flies the heading bug (000, never set)
// against the AHRS heading 090: the bug error held at its 30 degree limit, a
// 30.0 degree left bank on both displays, whichever of them owns the AHRS.
// A captures the leg as the GOTO starts; B's autopilot takes slot 3 only
// once the course is turning, already more than 0.79 of the full scale off
// the line, so it stays armed until the line: the two are compared there
// and at R, not at P0.
TEST_F(GotoE2e, ThePilotsCourseIsFlownFromItsLineOnBothDisplays) {
    ASSERT_NO_FATAL_FAILURE(MakeCard());
    const std::string s = d_ + "/";
    Write("agree.txt", "yes\n");
    for (const char* unit : {"a", "b"}) {
        const CommandResult g = RunCommand("cp " + s + "card.img " + s + unit + ".img && MTOOLS_SKIP_CHECK=1 mcopy -i " + s +
                                           unit + ".img " + s + "agree.txt ::I_AGREE.TXT 2>&1");
        ASSERT_EQ(g.status, 0) << g.out;
    }
    Write("airdata.kvc", "ALTITUDE.NUM_CAL_PTS, 2\nALTITUDE.AD_VALUE_2, 30000\nALTITUDE.DISPLAY_VALUE_2, 30000\n"
                         "AIRSPEED.NUM_CAL_PTS, 2\nAIRSPEED.AD_VALUE_2, 30000\nAIRSPEED.DISPLAY_VALUE_2, 30000\n");
    const CommandResult ahrs =
        RunCommand("/usr/bin/python3 " + Tool("ahrs-peer.py") + " dynon steady " + s + "ahrs.bin --seconds 100 2>&1");
    ASSERT_EQ(ahrs.status, 0) << ahrs.out;
    // A second of blank lines at the start-up rate covers the ports' set-up
    // (under half a second on a flash that has booted); what is left of it
    // plays at 4,800 baud, so the first sentence comes some seconds later,
    // and each script is timed from it: 34 s at P0, 12 s on L, then R.
    std::string gps;
    for (int i = 0; i < 5760; ++i) gps += "\r\n";
    for (int t = 0; t < 100; ++t)
        gps += GpsSecond(t, t < 34 ? "4521.256,N,12249.698,W" : t < 46 ? "4523.991,N,12250.394,W" : "4520.991,N,12250.394,W");
    Write("gps.nmea", gps);

    TwoDisplays run{d_, "--sd " + s + "a.img", "--sd " + s + "b.img", "",
                    "MAP_INSTALLED, 1\nEFIS_INSTALLED, 1\nAHRS_TYPE, 1\nAIR_INSTALLED, 1\nENGINE_INSTALLED, 0\n"
                    "DEMO_FLAGS, 0\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\nMAP_LATLON_PORT, 3\nSERIAL4_FUNC, 5\n"
                    "SERIAL4_BAUD, 1\nNET_SERIAL_SHARE, 1"};
    // The flashes formatted by a first run, the steering output turned on.
    const CommandResult first = run.Run(10);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_TRUE(steering_output::Enable(s + "a.flash"));
    ASSERT_TRUE(steering_output::Enable(s + "b.flash"));

    // The scripts start when the first sentence has come (after the notice,
    // left at 5.5 s).
    const std::string synced = "0 after DEBUG: Serial Data Recvd on Port:3 switch to SERIAL\n";
    // A: 260 kt at 3000 ft; PAGE to the map beside the attitude; at P0 NRST
    // and GOTO; the knob's list, BARO, CRS; twenty-one clicks. RETURN and
    // PAGE to the attitude on L, PAGE round to the map and back once at R.
    Write("a.txt", "0 adc air 0 3000\n0 adc air 5 2600\n" + synced +
                       "+1 press 1 0.5\n+1.5 press 1 0.5\n+1.5 press 1 0.5\n+2 press 2 0.5\n+2 press 5 0.5\n"
                       "+2 press 6 0.5\n+1.5 press 6 0.5\n+1.5 press 6 0.5\n+4 knob 21 0.5\n+21 press 1 0.5\n"
                       "+2 press 1 0.5\n+3 screenshot " + s + "a-line.png\n+1 press 1 0.5\n+1.5 press 1 0.5\n"
                       "+1.5 press 1 0.5\n+4 press 1 0.5\n+1.5 press 1 0.5\n+3 screenshot " + s + "a-right.png\n");
    // B: SETTINGS, NAV, CRS once the GOTO is there: its HSI on slot 3. Its
    // GPS starts a little apart from A's: a shot every 2 s.
    std::string b = synced + "+12 press 4 0.5\n+2 press 3 0.5\n+2 press 2 0.5\n+14 screenshot " + s + "b-0.png\n";
    for (int k = 1; k < 15; ++k) b += "+2 screenshot " + s + "b-" + std::to_string(k) + ".png\n";
    // Then RETURN from the menus and PAGE twice, to the map beside the attitude.
    b += "+1 press 1 0.5\n+1.5 press 1 0.5\n+1.5 press 1 0.5\n+1.5 press 1 0.5\n+3 screenshot " + s + "b-map.png\n";
    Write("b.txt", b);
    run.a = "--sd " + s + "a.img --script " + s + "a.txt --serial 0=file:" + s + "ahrs.bin --serial 3=file:" + s +
            "gps.nmea --serial 4=file:/dev/null," + s + "a-arinc.out --tfs AIRDATA.KVC=" + s + "airdata.kvc --print-syslog";
    run.b = "--sd " + s + "b.img --script " + s + "b.txt --serial 3=file:" + s + "gps.nmea --serial 4=file:/dev/null," + s +
            "b-arinc.out --print-syslog";
    const CommandResult r = run.Run(95);
    const std::string logA = run.Log("a"), logB = run.Log("b");
    ASSERT_EQ(r.status, 0) << r.out << logA << logB;
    ASSERT_NE(logA.find("Start GOTO: KAAK"), std::string::npos) << logA;
    EXPECT_NE(logA.find("LFT KNOB FUNC:3"), std::string::npos) << "the knob on CRS";
    EXPECT_NE(logB.find("NAV: crsSel:3"), std::string::npos) << "B's HSI on the map's slot";

    for (const char* unit : {"a", "b"}) {
        SCOPED_TRACE(unit);
        // The adapter's words with the course at 090, the last two on L and at R.
        const std::string capture = ReadHostFile(s + unit + "-arinc.out");
        const std::vector<double> held = HeldRolls(capture, 90.0);
        ASSERT_GE(held.size(), 2u) << ::testing::PrintToString(held);
        const std::vector<double> armed = HeldRolls(capture, 0.0);
        ASSERT_FALSE(armed.empty());
        EXPECT_NEAR(armed.back(), -30.0, 0.05) << "armed, on the heading bug: " << ::testing::PrintToString(armed);
        EXPECT_NEAR(held[held.size() - 2], 20.0, 0.03) << "on the line: the heading error alone";
        EXPECT_NEAR(held.back(), -10.0, 0.03) << "3 NM right: the intercept's full 30 degrees";
    }
    // A's needle: centred on the line; 3 NM right, past the full scale on the left.
    const RgbImage line = Shot("a-line"), right = Shot("a-right");
    const double full = OuterDot(line);
    ASSERT_GT(full, 15);
    EXPECT_NEAR(BarColumn(line), 0.0, 1.0);
    EXPECT_LE(BarColumn(right), -full);
    EXPECT_GE(BarColumn(right), -1.15 * full) << "pegged a little past the outer dot";
    // B's: the same two places, and never right of the centre (where L lay
    // from the direct leg).
    int centred = 0, pegged = 0;
    for (int k = 0; k < 15; ++k) {
        const double bar = BarColumn(Shot("b-" + std::to_string(k)));
        EXPECT_LE(bar, 1.0) << k;
        centred += std::fabs(bar) <= 1.0;
        pegged += bar <= -full && bar >= -1.15 * full;
    }
    EXPECT_GE(centred, 3) << "on the line";
    EXPECT_GE(pegged, 3) << "3 NM right";
    // B's map beside the attitude, long after A's last click: the
    // pilot's course line runs on through the destination, white, with its
    // labels, as on A, not only the magenta leg to it.
    EXPECT_GT(CountColour(Shot("b-map"), 0xFFFFFF, 386, 40, 638, 458), 600);
}


// ---- the other display's GOTO over a long flight ----------------------------------------

// A GPS standing at P0 (45.35426 N 122.82830 W) for `seconds`, after a
// second of blank lines at the start-up rate.
std::string StandingGps(int seconds) {
    std::string gps(2 * 5760, '\n');
    for (size_t i = 0; i < gps.size(); i += 2) gps[i] = '\r';
    for (int t = 0; t < seconds; ++t) gps += GpsSecond(t, "4521.256,N,12249.698,W");
    return gps;
}

// Navigation slot 3 as the other display sends it on its GOTO to KAAK (type
// 17): the 362 bytes from the slot's second byte, so that the field at
// record offset n is payload byte n - 1. Fix valid, leg started, origin,
// destination and desired track set (+26); 8.0 NM at 069.9 from P0, 120 kt,
// 4 min to go; the route's two entries, P0 and KAAK.
std::vector<uint32_t> PartnerGoto() {
    uint8_t b[362] = {};
    const auto put = [&b](int offset, const void* v, size_t n) { std::memcpy(b + offset - 1, v, n); };
    const auto i16 = [&put](int offset, int16_t v) { put(offset, &v, 2); };
    const auto f32 = [&put](int offset, float v) { put(offset, &v, 4); };
    const float p0Lat = 45.35426f, p0Lon = -122.82830f, kaakLat = 45.4f, kaakLon = -122.65f;
    b[1 - 1] = 1;      // assigned
    b[2 - 1] = 1;      // a GPS
    b[4 - 1] = 9;      // kind "MAP"
    b[26 - 1] = 0x01 | 0x02 | 0x10 | 0x20 | 0x40;
    i16(30, 699);      // desired track, tenths
    b[34 - 1] = 100;   // CDI full scale, 1.00 NM
    i16(36, 699);      // bearing to the waypoint
    i16(38, 700);      // track
    i16(40, 700);
    put(44, "KAAK", 4);
    i16(52, 1200);     // ground speed, tenths of a knot
    i16(54, 1200);
    i16(56, 80);       // distance, tenths of a NM
    const int32_t ete = 240;
    put(58, &ete, 4);
    f32(70, p0Lat);
    f32(74, p0Lon);
    i16(78, 80);
    f32(80, p0Lat);
    f32(84, p0Lon);
    f32(88, kaakLat);
    f32(92, kaakLon);
    b[107 - 1] = 2;    // route entries: flags, identifier[6], latitude, longitude
    b[108 - 1] = 0x01;
    f32(108 + 7, p0Lat);
    f32(108 + 11, p0Lon);
    b[123 - 1] = 0x0F;
    put(123 + 1, "KAAK", 4);
    f32(123 + 7, kaakLat);
    f32(123 + 11, kaakLon);
    std::vector<uint32_t> words(sizeof b / 4 + 1, 0);
    std::memcpy(words.data(), b, sizeof b);
    return words;
}

// The partner's GOTO records, `perSecond` a second from `from` to `to` s of board time.
std::vector<link_partner::Timed> GotoRecords(int from, int to, int perSecond) {
    std::vector<link_partner::Timed> v;
    for (int i = 0; i <= (to - from) * perSecond; ++i)
        v.push_back({static_cast<uint64_t>(from) * link_partner::kTicksPerSec +
                         static_cast<uint64_t>(i) * link_partner::kTicksPerSec / static_cast<uint64_t>(perSecond),
                     PartnerGoto(), false, link_partner::kMapNav});
    return v;
}

class PartnerGotoE2e : public MapE2e {
protected:
    // The unit (192.168.0.176) with the card and the standing GPS, on the
    // map from I AGREE at 14 s, zoomed in with the knob as in the first test,
    // beside the partner (175) sending `records` from 30 s on; a screenshot
    // before them at 26 s, then one at each of `shots`.
    void RunBeside(const std::vector<link_partner::Timed>& records, const std::vector<double>& shots, int seconds) {
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        Write("gps.nmea", StandingGps(seconds + 300));   // to spare: the port takes the file's first part faster than its baud rate
        Write("system.kvd", MapSettings("NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\n"));
        std::string script = "14 press 3\n16 press 6\n17 press 6\n18 press 6\n21 knob 12\n26 screenshot " + d_ + "/before.png\n";
        for (size_t i = 0; i < shots.size(); ++i) script += std::to_string(shots[i]) + " screenshot " + ShotName(i) + "\n";
        Write("script", script);
        const CommandResult r = link_partner::RunBesidePartner(records, [&](const std::string& net) {
            return RunScript("--serial 3=file:" + d_ + "/gps.nmea --env ETHERADD=02:00:00:00:00:b0 " + net, seconds);
        });
        ASSERT_EQ(r.status, 0) << r.out;
        before_ = Shot("before");
        ASSERT_LT(CourseLine(before_), 50) << "no GOTO before the partner's";
    }
    std::string ShotName(size_t i) const { return d_ + "/s" + std::to_string(i) + ".png"; }
    RgbImage ShotAt(size_t i) const { return Shot("s" + std::to_string(i)); }
    // The partner's leg on the screenshot: its magenta course line, or the
    // data boxes' values (WP, DIST, ETE, GS) other than before its GOTO.
    bool LegDrawn(const RgbImage& im) const {
        return CourseLine(im) > 300 || CountColour(im, 0xFFFFFF, 0, 0, 639, 14) != CountColour(before_, 0xFFFFFF, 0, 0, 639, 14);
    }
    RgbImage before_;
};

// The partner's GOTO records come from 30 s to 50 s, then it falls silent
// for good. Its leg is drawn while they come and gone 3 s after the last;
// the last record's OS-timer stamp comes round again a wrap of the count
// (1,165.08 s) later, and for 3 s from there it would look fresh: three
// screenshots in those 3 s, and none shows the leg. (Two wraps, and a
// partner that keeps sending across the wrap, are the unit tests' cases: a
// run of the unit beside the partner costs about 13 ms a board second.)
TEST_F(PartnerGotoE2e, ASilentPartnersGotoIsNotDrawnAgainAWrapOfTheTimerLater) {
    constexpr double kLast = 50.0, kWrap = 1165.0844;
    std::vector<double> shots = {45, 56};
    for (double d : {0.6, 1.6, 2.6}) shots.push_back(kLast + kWrap + d);
    ASSERT_NO_FATAL_FAILURE(RunBeside(GotoRecords(30, 50, 4), shots, 1219));
    EXPECT_TRUE(LegDrawn(ShotAt(0))) << "the partner's leg while its records come";
    EXPECT_GT(CourseLine(ShotAt(0)), 300);
    EXPECT_FALSE(LegDrawn(ShotAt(1))) << "gone 6 s after the last record";
    int drawn = 0;
    for (size_t i = 2; i < shots.size(); ++i) drawn += LegDrawn(ShotAt(i));
    std::printf("partner silent from %.0f s: leg drawn in %d of 3 shots %.1f..%.1f s later\n", kLast, drawn,
                shots[2] - kLast, shots.back() - kLast);
    EXPECT_EQ(drawn, 0) << "a wrap of the count after the last record";
}

}  // namespace
