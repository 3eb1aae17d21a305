// Navigation from each source to every consumer, as a pilot meets it: a GPS
// stream written as NMEA 0183 and an SL-30 stream written from the radio's
// published interface feed a headless kv5100 on a generated map card; the
// keys and the knob go through the button GPIOs; the HSI, the map and the
// frames on the ARINC 429 adapter's port (decoded by the adapter peer) show
// where the data arrived.
//
// Worked by hand from the card and the streams: the aircraft sits at the
// map's default start, 45.2629 N 122.6769 W, tracking 358 true at 120 kt
// with no variation (348 in the radio and glide-path runs' own tracks aside). KAAK (45.4 N 122.65 W) lies 0.1371 degrees north and
// 0.0269 east (1.14 NM at cos 45.3): 8.3 NM at 007.8, so the GOTO course is
// 008 and the ETE 8.3 / 120 h = 4 min 09 s. VAF (45.5 N 122.3 W) lies 21.3 NM
// away at 048.0; the aircraft is on its 228.3 radial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "peers/arinc_peer.h"
#include "peers/nmea_peer.h"
#include "peers/sl30_peer.h"
#include "support/map_e2e.h"
#include "support/steering_output.h"
#include "support/png_read.h"

namespace {

// The HSI on the full EFIS page: rose centre and a box around the rose.
constexpr int kHsiX0 = 249, kHsiY0 = 311, kHsiX1 = 389, kHsiY1 = 451;

// `seconds` of a GPS standing at the start at 120 kt on `track` (true),
// each second an RMC, a GGA and the sentences of `extra`.
std::string NmeaStream(int seconds, const std::vector<std::string>& extra = {}, const char* track = "348.0") {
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
    // inputs, read through straight-line curves: 3000 ft, 120.0 kt), the GPS
    // on port 3, the adapter on port 4 and `extra` settings; its flash
    // formatted by a first run and the steering output turned on.
    void MakeUnit(const std::string& extra = "") {
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        WriteAirCurves();
        Write("system.kvd", "MAP_INSTALLED, 1\nEFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nENGINE_INSTALLED, 0\n"
                            "AIR_INSTALLED, 1\nNET_AIR_MODE, 0\nDEMO_FLAGS, 8\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\n"
                            "MAP_LATLON_PORT, 3\nSERIAL4_FUNC, 5\nSERIAL4_BAUD, 1\n" + extra);
        ASSERT_NO_FATAL_FAILURE(FormatFlash());
        ASSERT_TRUE(steering_output::Enable(d_ + "/flash"));
    }
    // A first run formats the flash and sets the clock chip, at the fixed time
    // RunScript() gives a new flash.
    void FormatFlash() const { ASSERT_EQ(RunCommand(Unit(std::string("--run-for 10 ") + kFixedClock)).status, 0); }
    void WriteAirCurves() {
        Write("airdata.kvc", "ALTITUDE.NUM_CAL_PTS, 2\nALTITUDE.AD_VALUE_2, 30000\nALTITUDE.DISPLAY_VALUE_2, 30000\n"
                             "AIRSPEED.NUM_CAL_PTS, 2\nAIRSPEED.AD_VALUE_2, 30000\nAIRSPEED.DISPLAY_VALUE_2, 30000\n");
    }
    // Ports 3 (the GPS file) and 4 (the adapter's frames into arinc.out), the
    // air-data curves, then `more`.
    std::string Ports(const std::string& more = "") const {
        return "--serial 3=file:" + d_ + "/gps.nmea --serial 4=file:/dev/null," + d_ + "/arinc.out --tfs AIRDATA.KVC=" +
               d_ + "/airdata.kvc " + more;
    }
    // With KV_SCREENS set (docs/screens), the run's screenshots that show the
    // chain are kept there under the given names.
    void Keep(const std::vector<std::pair<std::string, std::string>>& shots) const {
        const char* dir = std::getenv("KV_SCREENS");
        if (dir == nullptr) return;
        for (const auto& [shot, name] : shots)
            EXPECT_EQ(RunCommand("cp " + d_ + "/" + shot + ".png " + dir + "/" + name + ".png").status, 0) << name;
    }
    arinc_peer::Stream Frames() const {
        const std::string out = ReadHostFile(d_ + "/arinc.out");
        return arinc_peer::Split(out.compare(0, 2, "xR") == 0 ? out.substr(2) : out);   // the start-up commands
    }
    // Script lines: 120 kt and 3000 ft on the air inputs, I AGREE, PAGE three
    // times to the map page beside the instruments, nine knob pushes to ZOOM
    // and eleven detents in (the first after a rest only wakes it).
    static std::string ToMap() {
        std::string s = "0 adc air 0 3000\n0 adc air 5 1200\n14 press 3\n17 press 1\n19 press 1\n21 press 1\n";
        for (int t = 23; t <= 31; ++t) s += std::to_string(t) + " press 6\n";
        return s + "33 knob 11\n";
    }
};

// GOTO the nearest airport: the HSI's magenta course and deviation, the
// adapter's course word and a roll command towards it, the course knob
// moving the course, and STOPNAV clearing them.
TEST_F(NavChainE2e, GotoFliesOnTheHsiTheAutopilotAndTheArincWire) {
    ASSERT_NO_FATAL_FAILURE(MakeUnit());
    // The file replays at the line's rate: 600 seconds of it outlast the run.
    Write("gps.nmea", NmeaStream(600, {}, "358.0"));
    const std::string s = " screenshot " + d_ + "/";
    // NRST, GOTO the first entry; four pushes bring the knob from ZOOM round
    // to CRS (the first only wakes it), five detents right; RETURN and PAGE
    // to the EFIS page; then PAGE back to the map, NRST and STOPNAV, RETURN
    // and PAGE to the EFIS page.
    Write("script", ToMap() + "36 press 2\n39 press 5\n42" + s + "goto-map.png\n43 press 6\n44 press 6\n45 press 6\n" +
                        "46 press 6\n48 knob 5 0.3\n50.5" + s + "goto-crs-map.png\n52 press 1\n54 press 1\n57" + s +
                        "goto-hsi.png\n58 press 1\n60 press 1\n62 press 1\n64 press 2\n66 press 4\n69" + s +
                        "stop-map.png\n70 press 1\n72 press 1\n75" + s + "stop-hsi.png\n");
    const CommandResult r = RunScript(Ports(), 76);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("Start GOTO: KAAK"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NAV: crsSel:3"), std::string::npos);
    EXPECT_NE(r.out.find("INFO: AP Lateral Mode switch from HDGBUG to HNAV"), std::string::npos) << "captured";
    EXPECT_NE(r.out.find("NAV: crsSel:0"), r.out.rfind("NAV: crsSel:3")) << "STOPNAV gives the HSI back";

    // The HSI: the magenta course pointer on the GOTO, no "NO CDI"; after
    // STOPNAV the red "NO CDI" again and no waypoint in the source box.
    const RgbImage hsi = Shot("goto-hsi"), stop = Shot("stop-hsi");
    EXPECT_GT(CountColour(hsi, kMagenta, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 200) << "course pointer and deviation bar";
    EXPECT_EQ(CountColour(hsi, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 0);
    EXPECT_GT(CountColour(hsi, kMagenta, 405, 355, 470, 370), 30) << "KAAK in the source box";
    EXPECT_GT(CountColour(stop, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 20) << "NO CDI";
    EXPECT_GT(CountColour(hsi, 0xFFFFFF, 405, 373, 470, 410), CountColour(stop, 0xFFFFFF, 405, 373, 470, 410) + 60)
        << "8.3 NM and ETE 04:09 gone";
    // The map: the leg from the aircraft to KAAK; while the pilot's course
    // is in force, the course line through KAAK on that course instead.
    const RgbImage leg = Shot("goto-map"), course = Shot("goto-crs-map"), stopMap = Shot("stop-map");
    EXPECT_GT(CountColour(leg, kMagenta, 91, 16, 549, 458), 100) << "the leg to KAAK";
    EXPECT_NE(leg.rgb, course.rgb);
    EXPECT_GT(CountColour(course, kMagenta, 91, 16, 549, 458), 50) << "the course line's near half";
    // After STOPNAV: neither leg nor course line, and the WP, DIST and ETE
    // boxes hold dashes where "KAAK", "8.3 NM" and "04:09" stood.
    EXPECT_LT(CountColour(stopMap, kMagenta, 91, 16, 549, 458), 10) << "no leg after STOPNAV";
    EXPECT_GT(CountColour(leg, 0xFFFFFF, 0, 0, 530, 14), CountColour(stopMap, 0xFFFFFF, 0, 0, 530, 14) + 80)
        << "the boxes' values gone";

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
    // The roll command, worked by hand: the leg's desired track 007.8 lies
    // 9.8 degrees right of the track 358; no cross-track (the leg starts at
    // the aircraft, which stands still). The default roll gain, one degree of
    // bank per degree of heading error, asks 9.8 degrees of right bank,
    // inside the bank limit of the 3-degree-a-second turn at the TAS of 120
    // kt at 3000 ft (about 19 degrees). The knob's course C then makes the
    // leg the line through KAAK on C: the aircraft, 8.3 NM from KAAK on its
    // 187.8 radial, stands 8.3 x sin(C - 7.8) right of it, 0.60 NM for 012
    // and 0.75 NM for 013, on the CDI's 1 NM scale near the airport -60 %
    // and -75 %: intercepts of -27 and -30 (the limit) degrees, targets 345
    // and 343, and left banks of 13 and 15 degrees against the track 358.
    // The label's resolution is 180 / 2^14 = 0.011 degree; the adapter's own
    // 0.01-degree scaling costs at most 0.1 % more.
    EXPECT_NEAR(rollAt8, 9.8, 0.025) << "a right turn from 358 towards 007.8";
    EXPECT_NEAR(rollAtKnob, std::round(knobCourse) == 12.0 ? -13.0 : -15.0, 0.03) << "towards the course line";
    const arinc_peer::Frame& last = f.frames.back();
    EXPECT_EQ(last.word[0], 0x4640u) << "the GPS slot again: course 000, no waypoint";
    EXPECT_NEAR(arinc_peer::Roll121(last.word[2]).value, 0.0, 0.01);
    Keep({{"goto-hsi", "hsi-goto"}, {"goto-map", "map-goto"}, {"goto-crs-map", "map-goto-course"},
          {"stop-hsi", "hsi-stopnav"}});
}

// A GPS with vertical guidance: on course to DEST 010 with $PGRMH
// status A, desired track 010, 20 % above the path on a scale of 100. The
// EFIS shows the glide-path scale beside the HSI, the lateral axis captures
// the course and the vertical axis the path (|-20| <= 79 with HNAV), and the
// adapter's label 104 carries a descent: the 3-degree path at 120 kt is
// round(120 x -5.31) = -637 ft/min, steepened for the deviation.
TEST_F(NavChainE2e, GpsVerticalGuidanceOnTheEfisAndTheAdapterWire) {
    ASSERT_NO_FATAL_FAILURE(MakeUnit());
    Write("gps.nmea", NmeaStream(600, {"GPRMB,A,0.00,L,ORIG,DEST,4530.000,N,12236.000,W,014.3,010.0,120.0,V,A",
                                      "PGRMH,A,10,20,100,0,0,0,0"},
                                "010.0"));
    Write("script", "0 adc air 0 3000\n0 adc air 5 1200\n14 press 3\n30 screenshot " + d_ + "/glide-efis.png\n");
    const CommandResult r = RunScript(Ports(), 31);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("to HNAV @"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("to VNAV @"), std::string::npos) << r.out;
    // The glide-path scale right of the attitude: its dots and the magenta
    // diamond, the path, 20 % of the scale (12 of its 60 pixels) below the
    // centre row, as the aircraft is above it: the side the autopilot steers to.
    const RgbImage efis = Shot("glide-efis");
    EXPECT_GT(CountColour(efis, kMagenta, 528, 232, 548, 252), 30) << "the diamond below the centre row";
    EXPECT_EQ(CountColour(efis, kMagenta, 528, 170, 548, 226), 0) << "nothing above it but the V label";

    const arinc_peer::Stream f = Frames();
    ASSERT_GT(f.frames.size(), 300u);
    const arinc_peer::Frame& last = f.frames.back();
    ASSERT_EQ(last.word[3] & 0x6FFu, 0x644u) << "label 104 with data";
    const double vs = arinc_peer::Vs104(last.word[3]).value;
    // The path's rate corrected for the deviation with the vertical gain 5.0:
    // -637 + round(-0.01 x -20 x -637 x 5) = -1274.
    EXPECT_EQ(vs, -1274.0) << "descending on the path";
    Keep({{"glide-efis", "efis-gps-glide-path"}});
}

// An SL-30 as NAV2 on port 2, written by the radio peer tool from the
// radio's published interface: VAF 116.30, OBS 048, on the 228.3 radial
// (FROM the station: the radio sends it so), TO, needle centred. SETTINGS,
// NAV, CRS and BRG make it the HSI's and the bearing's source: the HSI shows
// the green course with its deviation and TO flag, the box "VAF", "116.30"
// and "RAD 228"; the knob's detents go back to the radio as set-OBS
// sentences, which the peer decodes; on the map the radial through VAF runs
// through the aircraft, 21 NM from the station on 228.
TEST_F(NavChainE2e, RadioOnTheHsiTheMapAndTheSetObsSentence) {
    ASSERT_NO_FATAL_FAILURE(MakeCard());
    WriteAirCurves();
    Write("system.kvd", "MAP_INSTALLED, 1\nEFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nENGINE_INSTALLED, 0\n"
                        "AIR_INSTALLED, 1\nNET_AIR_MODE, 0\nDEMO_FLAGS, 8\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\n"
                        "MAP_LATLON_PORT, 3\nSERIAL2_FUNC, 4\nGPSNAV2_PORT, 2\n");
    ASSERT_NO_FATAL_FAILURE(FormatFlash());
    Write("gps.nmea", NmeaStream(600, {}, "048.0"));
    const CommandResult peer = RunCommand("/usr/bin/python3 " + Tool("sl30-peer.py") + " stream " + d_ +
                                          "/radio.in --seconds 90 --obs 48 --radial 2283 --cdi 0 --flags C8 "
                                          "--station VAF --active 116.30 2>&1");
    ASSERT_EQ(peer.status, 0) << peer.out;
    const std::string s = " screenshot " + d_ + "/";
    // I AGREE; SETTINGS, NAV, CRS (NAV2), BRG (NAV2); the knob, on the course
    // with a radio source, three detents right (the first only wakes it);
    // RETURN, RETURN, PAGE, PAGE to the map beside the instruments; seven
    // pushes to ZOOM, seven detents in.
    std::string script = "0 adc air 0 3000\n0 adc air 5 1200\n14 press 3\n17 press 4\n19 press 3\n21 press 2\n"
                         "23 press 3\n25" + s + "vor-hsi.png\n26 knob 3 0.5\n29 press 1\n31 press 1\n33 press 1\n"
                         "35 press 1\n";
    for (int t = 37; t <= 43; ++t) script += std::to_string(t) + " press 6\n";
    Write("script", script + "45 knob 7\n49" + s + "vor-map.png\n");
    const CommandResult r = RunScript("--serial 3=file:" + d_ + "/gps.nmea --serial 2=file:" + d_ + "/radio.in," + d_ +
                                          "/radio.out --tfs AIRDATA.KVC=" + d_ + "/airdata.kvc",
                                      50);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Serial Port:2, 9600 bps  SL-30"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NAV: crsSel:1"), std::string::npos);
    EXPECT_NE(r.out.find("NAV: brgSel:1"), std::string::npos);
    EXPECT_EQ(r.out.find("SL30, V2"), std::string::npos) << "the radio never went silent";

    // The HSI: the green course pointer; the radio's box with its identifier in green.
    const RgbImage hsi = Shot("vor-hsi");
    EXPECT_GT(CountColour(hsi, kGreen, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 150) << "course pointer and deviation bar";
    EXPECT_EQ(CountColour(hsi, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 0) << "no flag";
    // TO: on heading 090 the course 048 points up and left, and the white
    // flag sits ahead of the centre on the pointer's head side, not behind.
    EXPECT_GT(CountColour(hsi, 0xFFFFFF, 311, 350, 325, 366), 40) << "TO";
    EXPECT_EQ(CountColour(hsi, 0xFFFFFF, 332, 377, 346, 391), 0) << "no FROM";
    EXPECT_GT(CountColour(hsi, kGreen, 405, 355, 450, 370), 30) << "VAF";
    EXPECT_GT(CountColour(hsi, 0xFFFFFF, 405, 373, 470, 410), 60) << "116.30 and RAD 228";

    // The map: VAF's circle in green and the radial in the light green of the 228
    // half, from the station down to the aircraft below it (track up, 048).
    const RgbImage map = Shot("vor-map");
    EXPECT_GT(CountColour(map, 0x88FF88, 500, 230, 520, 330), 80) << "the 228 radial down to the aircraft";
    EXPECT_GT(CountColour(map, kGreen, 490, 180, 530, 225), 30) << "the station's circle";
    EXPECT_GT(CountColour(map, 0x008800, 500, 16, 520, 180), 80) << "its other half, 048, beyond the station";

    // The set-OBS sentences, decoded by the peer: good checksums, courses
    // rising from 049 one degree a detent, the last repeated while the radio
    // (a recording) keeps reporting 048.
    std::istringstream sent(RunCommand("/usr/bin/python3 " + Tool("sl30-peer.py") + " decode " + d_ + "/radio.out").out);
    std::vector<int> courses;
    std::string line;
    while (std::getline(sent, line)) {
        ASSERT_EQ(line.rfind("34 obs=", 0), 0u) << line;
        courses.push_back(std::atoi(line.c_str() + 7));
    }
    ASSERT_GE(courses.size(), 3u);
    EXPECT_EQ(courses.front(), 49);
    for (size_t i = 1; i < courses.size(); ++i) EXPECT_GE(courses[i], courses[i - 1]) << i;
    EXPECT_GE(courses.back(), 50);
    EXPECT_LE(courses.back(), 52);
    Keep({{"vor-hsi", "hsi-radio"}, {"vor-map", "map-radial"}});
}

}  // namespace
