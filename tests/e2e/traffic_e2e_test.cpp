// Traffic on the moving map as a pilot sees it: targets written by
// tools/traffic-8c.py, drawn on the map and, sent over the display link, on
// the other display's map; traffic from a file on the map and on a chart
// page; the demonstration targets' messages read back from the port.
#include <gtest/gtest.h>

#include <string>

#include <cstdio>

#include "support/board_fixture.h"
#include "support/link_partner.h"
#include "support/png_read.h"
#include "support/radar_traffic_e2e.h"

namespace {

// Display A takes two targets from a traffic receiver on its port 3 (a file
// written by traffic-8c.py) and sends the list to display B (UdpType 19):
// both maps, zoomed in to step 5, show them. The two run in one board time.
TEST_F(RadarTrafficE2e, SerialTrafficOnTheMapAndOnTheOtherDisplay) {
    Settings("a.kvd", "NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 175\nNET_IP_ADR_OTHER, 176\nSERIAL3_FUNC, 3\n");
    Settings("b.kvd", "NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\n");
    SetUpMap("a.flash", "a.kvd", kZoom5);
    SetUpMap("b.flash", "b.kvd", kZoom5);
    const std::string s = d_ + "/";
    // I AGREE on A, which accepts it on B too (user event 13): a press of
    // B's own would reach its map as -D-> and open FIND.
    Write("a.txt", "14 press 3\n30 screenshot " + s + "a.png\n");
    Write("b.txt", "30 screenshot " + s + "b.png\n");
    // 8 NM at 90 degrees right of the track, 500 ft above; 12 NM behind, 300 ft below, a proximity target.
    const CommandResult feed = RunCommand("/usr/bin/python3 " + Tool("traffic-8c.py") + " write " + s +
                                          "traffic.bin --lead 0.7 --seconds 30 --period 1 --target 0,1,2,64,90,5"
                                          " --target 1,2,0,96,180,-3 2>&1");
    ASSERT_EQ(feed.status, 0) << feed.out;
    const int port = FreeUdpPortPair();
    const std::string a = Display("a.flash", "a.kvd", "card.img",
                               "--env ETHERADD=02:00:00:00:00:af --net udp:" + std::to_string(port) + ":" +
                                   std::to_string(port + 1) + " --serial 3=file:" + s + "traffic.bin --script " + s +
                                   "a.txt --run-for 32 >" + s + "a.log 2>&1",
                               "again.nmea");
    const std::string b = Display("b.flash", "b.kvd", "card2.img",
                               "--env ETHERADD=02:00:00:00:00:b0 --net udp:" + std::to_string(port + 1) + ":" +
                                   std::to_string(port) + " --script " + s + "b.txt --run-for 32 >" + s + "b.log 2>&1",
                               "again.nmea");
    const CommandResult r = RunCommand("(" + a + ") & (" + b + ") & wait");
    const std::string logA = Syslog("a.flash");
    EXPECT_NE(logA.find("DEBUG: Serial Data Recvd on Port:3 switch to SERIAL"), std::string::npos) << logA;
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const RgbImage im = Shot(name);
        EXPECT_GT(CountColour(im, kGreen, 2, 430, 40, 458), 20) << "TRFC";
        // Track up, flying east (track 090), the aircraft at (319, 344);
        // zoom 5 is 275 px a degree, 4.583 px a nautical mile. The first
        // target on course 180, 8 NM: 36.7 px right, (356, 344), a white
        // diamond; the second on course 270, 12 NM: 55 px below, (319, 399),
        // a yellow disc of radius 8.
        EXPECT_GT(Around(im, kWhite, 356, kTrackUpY, 12), 20) << "the target on the right";
        EXPECT_GT(Around(im, kYellow, kOwnX, 399, 5), 100) << "the proximity disc behind";
    }
}

// The other display sends a traffic list that says 21 targets, one more
// than a list holds, once a second for a minute (its status word 2, 0): the
// map draws the 20 it can at every frame and says so once. A list of none
// for 35 s, then 21 again: a new episode. The partner speaks the datagram
// wire in the unit's board time.
TEST_F(RadarTrafficE2e, APartnersOverfullTrafficListIsLoggedOnceAnEpisode) {
    using link_partner::kTicksPerSec;
    Settings("b.kvd", "NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\n");
    SetUpMap("b.flash", "b.kvd", kZoom5);
    std::vector<link_partner::Timed> lists;
    const auto list = [&](int second, uint32_t count) {
        lists.push_back({static_cast<uint64_t>(second) * kTicksPerSec, {count | 2u << 8}, false, link_partner::kTraffic});
    };
    for (int t = 10; t < 70; ++t) list(t, 21);
    // A lean-mode switch at 70 s lays the screen out with a log line: the mark
    // between the minute and what follows.
    lists.push_back({70 * kTicksPerSec + kTicksPerSec / 2, {15, 1}, false});
    for (int t = 71; t < 105; ++t) list(t, 0);
    list(105, 21);
    Write("b.txt", "14 press 3\n");
    const CommandResult r = link_partner::RunBesidePartner(lists, [&](const std::string& net) {
        return RunCommand(Display("b.flash", "b.kvd", "card2.img",
                                  "--env ETHERADD=02:00:00:00:00:b0 " + net + " --script " + d_ + "/b.txt --run-for 108 2>&1",
                                  "again.nmea"));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string log = Syslog("b.flash");
    const size_t mark = log.rfind("InitScreenConfig(");
    ASSERT_NE(mark, std::string::npos) << log;
    const std::string line = "TRAFFIC: numThreats out of bounds --> 21\n";
    std::printf("partner's list of 21 targets: %zu lines in 60 s\n", CountOf(log.substr(0, mark), line));
    EXPECT_EQ(CountOf(log.substr(0, mark), line), 1u) << log;
    EXPECT_EQ(CountOf(log.substr(mark), line), 1u) << log;
}

// Traffic fed from a file by traffic-8c.py (after its lead of empty messages,
// the boot before the port is set) on the map and on a chart page: the GPS
// stands at the region's start with track 090; the map at zoom 10 (eleven
// detents, the first only wakes the knob), then NRST and CHART, page 0 of KAAK.
TEST_F(RadarTrafficE2e, FileTrafficOnTheMapAndOnAChartPage) {
    StillTrack();
    Settings("chart.kvd", "SERIAL3_FUNC, 3\n");
    const std::string s = d_ + "/";
    // 4 NM left of the track (course 000), 500 ft above, flying north; 6 NM
    // ahead (course 090), 300 ft below, descending, flying south, a proximity target.
    const CommandResult feed = RunCommand("/usr/bin/python3 " + Tool("traffic-8c.py") + " write " + s +
                                          "traffic.bin --seconds 40 --period 1 --target 0,0,0,32,270,5"
                                          " --target 1,2,4,48,0,-3 2>&1");
    ASSERT_EQ(feed.status, 0) << feed.out;
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n21 knob 11\n23 screenshot " + s +
                        "map.png\n24 press 2\n27 press 3\n30 screenshot " + s + "chart.png\n");
    const CommandResult r = RunCommand(Display("flash", "chart.kvd", "card.img", "--serial 3=file:" + s +
                                                   "traffic.bin --script " + s + "script --run-for 31 --print-syslog 2>&1"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("DEBUG: Serial Data Recvd on Port:3 switch to SERIAL"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("CHART:KAAK, pg:0, AIRPORT DIAGRAM"), std::string::npos) << r.out;
    // Map, zoom 10: 2,062.5 px a degree, 34.38 px a nautical mile, track up
    // to the east: the first target 137.5 px left of the aircraft, (181, 344),
    // the second 206.3 px above it, (319, 138).
    const RgbImage map = Shot("map"), chart = Shot("chart");
    EXPECT_GT(CountColour(map, kGreen, 2, 430, 40, 458), 20) << "TRFC";
    EXPECT_GT(Around(map, kWhite, 181, kTrackUpY, 12), 20) << "the diamond left";
    EXPECT_GT(Around(map, kYellow, kOwnX, 138, 5), 100) << "the proximity disc ahead";
    // Page 0, 1,000 px a degree both ways from 122.85 W and 45.52 N: the
    // aircraft at (173, 257); 4 NM north is 0.0667 degree, (173, 190); 6 NM
    // east is 0.1 / cos 45.26 = 0.1421 degree of longitude, (315, 257).
    // Both in red (colour 2), the diamond's outline and the disc filled.
    EXPECT_GT(Around(chart, kRed, 173, 190, 12), 30) << "the diamond north of the aircraft";
    EXPECT_GT(Around(chart, kRed, 315, 257, 6), 150) << "the disc east of it";
    EXPECT_LT(Around(chart, kRed, 315 - 14, 257, 3) + Around(chart, kRed, 315, 257 - 14, 3), 5)
        << "the disc 14 px off would be 0.6 NM off";
}

// The demonstration targets go out on the traffic port as 0x8C messages,
// once a second; the script reads them back.
TEST_F(RadarTrafficE2e, DemonstrationTargetsReadBackFromThePort) {
    Write("demo.kvd", "MAP_INSTALLED, 1\nEFIS_INSTALLED, 0\nENGINE_INSTALLED, 0\nAIR_INSTALLED, 0\nSERIAL3_FUNC, 3\n"
                      "DEMO_FLAGS, 64\n");
    const CommandResult r = RunKv5100("--headless --flash " + d_ + "/demo.flash --tfs SYSTEM.KVD=" + d_ +
                                      "/demo.kvd --serial 3=file:/dev/null," + d_ + "/out.bin --run-for 20");
    ASSERT_EQ(r.status, 0) << r.out;
    const CommandResult read = RunCommand("/usr/bin/python3 " + Tool("traffic-8c.py") + " read " + d_ + "/out.bin 2>&1");
    ASSERT_EQ(read.status, 0) << read.out;
    // Target A from bearing 45, 40 eighths, 500 ft below, one step in: 42, 39, -4;
    // B from 45, 40, +2000 ft: 48, 39, +1900; C 30 degrees left of a track of 0.
    EXPECT_EQ(read.out.rfind("8C A=4 B=6 n=3: 0/1/5/39/42/-4 0/2/4/39/48/19 0/0/0/48/330/0\n", 0), 0u) << read.out;
    EXPECT_NE(read.out.find("8C A=4 B=6 n=3: 0/1/5/38/39/-3 0/2/4/38/51/18 0/0/0/48/330/0\n"), std::string::npos);
    EXPECT_EQ(read.out.find("bad checksum"), std::string::npos) << read.out;
    size_t lines = 0;
    for (char c : read.out) lines += c == '\n';
    EXPECT_GE(lines, 8u) << "one a second after the boot";
}

}  // namespace
