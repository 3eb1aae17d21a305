// Navigation from each source to every consumer, as a pilot meets it: a GPS
// stream written as NMEA 0183 and an SL-30 stream written from the radio's
// published interface feed a headless kv5100 on a generated map card; the
// keys and the knob go through the button GPIOs; the HSI, the map and the
// frames on the ARINC 429 adapter's port (decoded by the adapter peer) show
// where the data arrived.
//
// Worked by hand from the card and the streams: the aircraft sits at the
// map's default start, 45.2629 N 122.6769 W, tracking 348 true at 120 kt
// with no variation. KAAK (45.4 N 122.65 W) lies 0.1371 degrees north and
// 0.0269 east (1.14 NM at cos 45.3): 8.3 NM at 007.8, so the GOTO course is
// 008 and the ETE 8.3 / 120 h = 4 min 09 s. VAF (45.5 N 122.3 W) lies 21.3 NM
// away at 048.0; the aircraft is on its 228.3 radial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "peers/arinc_peer.h"
#include "peers/nmea_peer.h"
#include "peers/sl30_peer.h"
#include "support/map_e2e.h"
#include "support/steering_output.h"

namespace {

constexpr uint32_t kMagenta = 0xFF00FF, kGreen = 0x00FF00, kRed = 0xFF0000;
// The HSI on the full EFIS page: rose centre and a box around the rose.
constexpr int kHsiX0 = 249, kHsiY0 = 311, kHsiX1 = 389, kHsiY1 = 451;

// `seconds` of a GPS standing at the start at 120 kt on `track` (true),
// each second an RMC, a GGA and the sentences of `extra`.
std::string GpsStream(int seconds, const std::vector<std::string>& extra = {}, const char* track = "348.0") {
    std::string s;
    for (int i = 0; i < seconds; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "12%02d%02d", i / 60 % 60, i % 60);
        s += nmea_peer::Sentence(std::string("GPRMC,") + t + ",A,4515.774,N,12240.614,W,120.0," + track +
                                 ",111226,000.0,E,A");
        s += nmea_peer::Sentence(std::string("GPGGA,") + t + ",4515.774,N,12240.614,W,1,08,0.9,900.0,M,0.0,M,,");
        for (const std::string& body : extra) s += nmea_peer::Sentence(body);
    }
    return s;
}

class NavChainE2e : public MapE2e {
protected:
    // A unit with the map, the EFIS (demonstration AHRS, air data on its
    // inputs), the GPS on port 3, the adapter on port 4 and `extra` settings;
    // its flash formatted by a first run and the steering output turned on.
    void MakeUnit(const std::string& extra = "") {
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        Write("system.kvd", "MAP_INSTALLED, 1\nEFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nENGINE_INSTALLED, 0\n"
                            "AIR_INSTALLED, 1\nNET_AIR_MODE, 0\nDEMO_FLAGS, 8\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\n"
                            "MAP_LATLON_PORT, 3\nSERIAL4_FUNC, 5\nSERIAL4_BAUD, 1\n" + extra);
        ASSERT_EQ(RunCommand(Unit("--run-for 10")).status, 0);
        ASSERT_TRUE(steering_output::Enable(d_ + "/flash"));
    }
    // Ports 3 (the GPS file) and 4 (the adapter's frames into arinc.out), then `more`.
    std::string Ports(const std::string& more = "") const {
        return "--serial 3=file:" + d_ + "/gps.nmea --serial 4=file:/dev/null," + d_ + "/arinc.out " + more;
    }
    arinc_peer::Stream Frames() const {
        const std::string out = ReadHostFile(d_ + "/arinc.out");
        return arinc_peer::Split(out.compare(0, 2, "xR") == 0 ? out.substr(2) : out);   // the start-up commands
    }
    // Script lines: 120 kt and 3000 ft on the air inputs, I AGREE, PAGE three
    // times to the map page beside the instruments, nine knob pushes to ZOOM
    // (the first after a rest only wakes it) and twelve detents in.
    static std::string ToMap() {
        std::string s = "0 adc air 0 3000\n0 adc air 5 1200\n14 press 3\n17 press 1\n19 press 1\n21 press 1\n";
        for (int t = 23; t <= 31; ++t) s += std::to_string(t) + " press 6\n";
        return s + "33 knob 12\n";
    }
};

// (a) GOTO the nearest airport: the HSI's magenta course and deviation, the
// adapter's course word and a roll command towards it, the course knob
// moving the course, and STOPNAV clearing them.
TEST_F(NavChainE2e, GotoFliesOnTheHsiTheAutopilotAndTheArincWire) {
    ASSERT_NO_FATAL_FAILURE(MakeUnit());
    Write("gps.nmea", GpsStream(600));   // the file replays at the line's rate: 600 of them outlast the run
    const std::string s = " screenshot " + d_ + "/";
    // NRST, GOTO the first entry; RETURN and PAGE to the EFIS page; four
    // pushes bring the knob from ZOOM round to CRS, five detents right; then
    // PAGE back to the map, NRST and STOPNAV, RETURN and PAGE to the EFIS page.
    Write("script", ToMap() + "36 press 2\n39 press 5\n42" + s + "goto-map.png\n43 press 1\n45 press 1\n48" + s +
                        "goto-hsi.png\n49 press 6\n50 press 6\n51 press 6\n52 press 6\n54 knob 5 0.3\n57" + s +
                        "goto-crs.png\n58 press 1\n60 press 1\n62 press 1\n64 press 2\n66 press 4\n69" + s +
                        "stop-map.png\n70 press 1\n72 press 1\n75" + s + "stop-hsi.png\n");
    const CommandResult r = RunScript(Ports(), 76);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("Start GOTO: KAAK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NAV: crsSel:3"), std::string::npos);
    EXPECT_NE(r.out.find("INFO: AP Lateral Mode switch from HDGBUG to HNAV"), std::string::npos) << "captured";
    EXPECT_NE(r.out.find("NAV: crsSel:0"), r.out.rfind("NAV: crsSel:3")) << "STOPNAV gives the HSI back";

    // The HSI: the magenta course pointer on the GOTO, no "NO CDI"; after STOPNAV the red "NO CDI" again.
    const RgbImage hsi = Shot("goto-hsi"), stop = Shot("stop-hsi");
    EXPECT_GT(CountColour(hsi, kMagenta, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 200) << "course pointer and deviation bar";
    EXPECT_EQ(CountColour(hsi, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 0);
    EXPECT_GT(CountColour(stop, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 20) << "NO CDI";
    // The map's boxes: WP KAAK, DIST 8.3 NM, ETE 04:09 while the GOTO runs; dashes after STOPNAV.
    EXPECT_GT(CountColour(Shot("goto-map"), kMagenta, 91, 16, 549, 458), 100) << "course line through KAAK";

    // The adapter's frames, in order: the course word (label 100) 008 from
    // the GOTO, the roll command (label 121) a right turn from track 348
    // towards 008, then the knob's course, then the GPS's own course word
    // again after STOPNAV with the roll command back to level.
    const arinc_peer::Stream f = Frames();
    ASSERT_GT(f.frames.size(), 1000u);
    // Frame by frame: the roll word follows the course word a frame or two
    // later, so each course's roll is the last one seen before it changes.
    size_t gotoAt = 0, knobAt = 0;
    double knobCourse = 0, rollAt8 = 0, rollAtKnob = 0;
    for (size_t i = 0; i < f.frames.size(); ++i) {
        const uint32_t w = f.frames[i].word[0];
        if (w == 0 || w == 0x4640u) continue;   // no course, or the GPS slot's 000
        const double c = arinc_peer::Course100(w).value, roll = arinc_peer::Roll121(f.frames[i].word[2]).value;
        if (gotoAt == 0 && std::fabs(c - 8.0) < 0.05) gotoAt = i;
        if (gotoAt != 0 && knobAt == 0 && c > 8.5) knobAt = i;
        if (gotoAt != 0 && knobAt == 0) rollAt8 = roll;
        if (knobAt != 0 && c >= knobCourse) {
            knobCourse = c;
            rollAtKnob = roll;
        }
    }
    ASSERT_GT(gotoAt, 0u) << "course 008 on the wire";
    ASSERT_GT(knobAt, gotoAt) << "the knob moved the course";
    EXPECT_NEAR(knobCourse, 12.5, 0.55) << "four or five detents (the first after a rest may only wake the knob)";
    // Right of the track 348 by 20 degrees at 008, by 24 at 012: a right
    // turn, proportional to the heading error (no cross-track: the leg
    // starts at the aircraft, which stands still).
    EXPECT_GT(rollAt8, 0.5) << "a right turn from 348 towards 008";
    EXPECT_NEAR(rollAtKnob / rollAt8, (knobCourse + 12.0) / 20.0, 0.03);
    const arinc_peer::Frame& last = f.frames.back();
    EXPECT_EQ(last.word[0], 0x4640u) << "the GPS slot again: course 000, no waypoint";
    EXPECT_NEAR(arinc_peer::Roll121(last.word[2]).value, 0.0, 0.01);
}

// (b) A GPS with vertical guidance: on course to DEST 010 with $PGRMH
// status A, desired track 010, 20 % above the path on a scale of 100. The
// EFIS shows the glide-path scale beside the HSI, the lateral axis captures
// the course and the vertical axis the path (|-20| <= 79 with HNAV), and the
// adapter's label 104 carries a descent: the 3-degree path at 120 kt is
// round(120 x -5.31) = -637 ft/min, steepened for the deviation.
TEST_F(NavChainE2e, GpsVerticalGuidanceOnTheEfisAndTheAdapterWire) {
    ASSERT_NO_FATAL_FAILURE(MakeUnit());
    Write("gps.nmea", GpsStream(600, {"GPRMB,A,0.00,L,ORIG,DEST,4530.000,N,12236.000,W,014.3,010.0,120.0,V,A",
                                      "PGRMH,A,10,20,100,0,0,0,0"},
                                "010.0"));
    Write("script", "0 adc air 0 3000\n0 adc air 5 1200\n14 press 3\n30 screenshot " + d_ + "/glide-efis.png\n");
    const CommandResult r = RunScript(Ports(), 31);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("to HNAV @"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("to VNAV @"), std::string::npos) << r.out;
    // The glide-path scale right of the attitude: its dots and the magenta diamond, 20 % above the centre.
    const RgbImage efis = Shot("glide-efis");
    EXPECT_GT(CountColour(efis, kMagenta, 528, 150, 548, 226), 30) << "the diamond above the centre row";
    EXPECT_EQ(CountColour(efis, kMagenta, 528, 232, 548, 300), 0);

    const arinc_peer::Stream f = Frames();
    ASSERT_GT(f.frames.size(), 300u);
    const arinc_peer::Frame& last = f.frames.back();
    ASSERT_EQ(last.word[3] & 0x6FFu, 0x644u) << "label 104 with data";
    const double vs = arinc_peer::Vs104(last.word[3]).value;
    // The path's rate corrected for the deviation with the vertical gain 5.0:
    // -637 + round(-0.01 x -20 x -637 x 5) = -1274.
    EXPECT_EQ(vs, -1274.0) << "descending on the path";
}

}  // namespace
