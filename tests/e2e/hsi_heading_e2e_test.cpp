// The compass card end to end: a binary-frame AHRS (tools/ahrs-peer.py) on
// serial port 0 reports a failed magnetometer and no GPS track stands in, so
// the unit has no heading; the card in the screenshot carries no graduation
// nor label but a red cross. The course source's deviation, measured from
// the course and not the heading, stays on the crossed card: the course
// pointer stands course-up at the lubber line with its deviation bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "peers/arinc_peer.h"
#include "support/png_read.h"
#include "support/shell.h"

namespace {

// Without engine and air data the unit shows screen 2, the EFIS pane
// (0, 0)-(639, 459): a pane that tall has a card of radius 72, its centre
// at (639 / 2, 459 - 72 - 6).
constexpr int kCx = 319, kCy = 381, kRadius = 72;

TEST(HsiHeadingE2e, CardCrossedOutWhileTheMagnetometerHasFailed) {
    char dir[] = "/tmp/kv5100hsiXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    // Frames from the first byte on: those that arrive before the unit sets
    // the port up are dropped, plenty remain.
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/ahrs-peer.py xbow magerror " + d + "/in.bin --seconds 120")
                  .status,
              0);
    std::ofstream(d + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nAHRS_TYPE, 0\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 0\n"
                                        "ENGINE_INSTALLED, 0\nDEMO_FLAGS, 0\n";
    std::ofstream(d + "/script.txt") << "9 press 3            # I AGREE\n15 screenshot " << d << "/hsi.png\n";
    const CommandResult r = RunKv5100("--headless --flash " + d + "/f.bin --run-for 16 --script " + d +
                                      "/script.txt --tfs SYSTEM.KVD=" + d + "/SYSTEM.KVD --serial 0=file:" + d +
                                      "/in.bin --print-syslog");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("External Mag Error Reported"), std::string::npos) << r.out;
    RgbImage img;
    ASSERT_TRUE(ReadPng(d + "/hsi.png", img));
    const int cx = kCx, cy = kCy, radius = kRadius;
    int white = 0, ink = 0;
    for (int y = cy - radius + 12; y <= cy + radius - 3; ++y)   // below the lubber line
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) >= (radius - 3) * (radius - 3)) continue;
            const uint32_t p = img.At(x, y);
            white += p == 0xFFFFFF;
            ink += p != 0x000000 && p != 0xFF0000;
        }
    EXPECT_EQ(white, 0) << "graduations or labels on the card";
    EXPECT_EQ(ink, 0) << "anything but the cross";
    // The cross: red on both diagonals half way out.
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) EXPECT_GT(Around(img, 0xFF0000, cx + sx * 25, cy + sy * 25, 2), 0) << sx << "," << sy;
    if (!::testing::Test::HasFailure()) std::system(("rm -rf " + d).c_str());
}

// A GPS behind the ARINC adapter that sends no track (label 313), so that
// the HSI has no heading to fall back on: position and variation, a desired
// track of 120 (label 114), 1.00 NM right of course (label 116) on a lateral
// scale of 2.00 NM (label 326), 20 NM to go.
std::string AdapterGpsWithoutTrack(double seconds) {
    using arinc_peer::BnrLine;
    using arinc_peer::LineToImage;
    const std::string g1 = arinc_peer::Message(
        'G', '1',
        arinc_peer::Words({LineToImage(BnrLine(310, 45.0, 180.0, 20)), LineToImage(BnrLine(311, -93.0, 180.0, 20)),
                           LineToImage(BnrLine(147, 0.0, 180.0, 11)), LineToImage(BnrLine(312, 120.0, 4096.0, 15))}));
    const std::string g2 = arinc_peer::Message(
        'G', '2',
        arinc_peer::Words({LineToImage(BnrLine(114, 120.0, 180.0, 12)), LineToImage(BnrLine(116, 1.0, 128.0, 15)),
                           LineToImage(BnrLine(326, 2.0, 128.0, 15)), LineToImage(BnrLine(251, 20.0, 4096.0, 15))}));
    std::string s;
    while (s.size() < static_cast<size_t>(seconds * 5760)) s += g1 + g2;   // 57,600 bit/s
    return s;
}

// The HSI of a unit without heading whose course source is half of full
// scale off to `side` (+1 right, -1 left). The two dots each side of the
// card's centre stand 0.36 r / 2 = 12 pixels apart and the outer one is full
// scale: half of it puts the bar on the first dot.
void ExpectDeviationOnCrossedCard(const RgbImage& img, uint32_t colour, int side, bool to) {
    // No heading: the card crossed out, red half way out on both diagonals.
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) EXPECT_GT(Around(img, kRed, kCx + sx * 25, kCy + sy * 25, 2), 0) << sx << "," << sy;
    // The pointer course-up: its head between 36 and 64 pixels above the
    // centre, its tail as far below, on the vertical through the centre.
    EXPECT_GT(CountColour(img, colour, kCx - 2, kCy - 64, kCx + 2, kCy - 36), 30) << "pointer head";
    EXPECT_GT(CountColour(img, colour, kCx - 2, kCy + 36, kCx + 2, kCy + 64), 30) << "pointer tail";
    // The deviation bar, 3 pixels wide, on the first dot of its side across
    // the pointer's gap; nothing on the other side.
    const int bar = kCx + side * 12, other = kCx - side * 12;
    EXPECT_GT(CountColour(img, colour, bar - 1, kCy - 20, bar + 1, kCy + 20), 100) << "deviation bar";
    EXPECT_EQ(CountColour(img, colour, std::min(kCx, bar) + 3, kCy - 20, std::max(kCx, bar) - 3, kCy + 20), 0)
        << "nothing between the pointer and the bar";
    EXPECT_EQ(CountColour(img, colour, other - 3, kCy - 20, other + 3, kCy + 20), 0) << "nothing on the other side";
    // TO: the white flag ahead of the centre, right of the pointer.
    const int toFlag = CountColour(img, kWhite, kCx + 8, kCy - 28, kCx + 22, kCy - 16);
    EXPECT_EQ(toFlag > 20, to) << toFlag << " white pixels where a TO flag stands";
    EXPECT_TRUE(toFlag == 0 || to) << toFlag << " white pixels without a flag";
}

// The autopilot's lateral mode, which flies the heading bug on the failed
// heading or a track without a GPS fix, is annunciated amber: holding, given
// no roll command; neither green (engaged) nor yellow (armed, flown on the bug).
void ExpectLateralModeHolding(const RgbImage& img) {
    constexpr uint32_t kAmber = 0xFF7700;
    EXPECT_GT(CountColour(img, kAmber, 300, 5, 371, 18), 100) << "the lateral mode amber";
    EXPECT_EQ(CountColour(img, kGreen, 300, 5, 371, 18) + CountColour(img, kYellow, 300, 5, 371, 18), 0);
}

// Writes `seconds` of the radio's output (tools/sl30-peer.py) to `file`.
void Sl30Stream(const std::string& file, const std::string& args) {
    const CommandResult peer = RunCommand("/usr/bin/python3 " + std::string(KV_TOOLS_DIR) + "/sl30-peer.py stream " + file +
                                          " --seconds 40 " + args + " 2>&1");
    ASSERT_EQ(peer.status, 0) << peer.out;
}

// A localizer half right with its glideslope, from the radio.
constexpr char kLocalizer[] = "--cdi 50 --gsi -30 --flags F2 --station IPDX --active 110.30";

// Each course source with the magnetometer failed.
TEST(HsiHeadingE2e, DeviationStaysOnTheCrossedCard) {
    struct Case {
        const char* name;
        const char* system;      // the source's port lines for SYSTEM.KVD
        const char* radioArgs;   // sl30-peer.py stream arguments, or null for the adapter's GPS
        uint32_t colour;
        int side;                // the dot the bar stands on: +1 right, -1 left
        bool to;                 // a TO flag expected ahead of the centre, right of the pointer
        const char* doc;         // kept in docs/screens under this name
    };
    // Full scale is the radio's +-100 and the GPS's lateral scale. The
    // radio's CDI is + right (fly right: the course is right of the
    // aircraft); the GPS is 1.00 NM right of its course, which lies left.
    const Case cases[] = {
        {"localizer with glideslope", "SERIAL3_FUNC, 4\nGPSNAV1_PORT, 3\n", kLocalizer, kGreen, 1, false,
         "hsi-loc-mag-failed"},
        {"VOR, TO", "SERIAL3_FUNC, 4\nGPSNAV1_PORT, 3\n", "--obs 90 --radial 2700 --cdi -50 --flags C8 --station VAF",
         kGreen, -1, true, nullptr},
        {"GPS without track", "SERIAL4_FUNC, 5\nSERIAL4_BAUD, 1\nGPSNAV1_PORT, 4\n", nullptr, kMagenta, -1, false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = MakeTempDir("kv5100hsidev");
        ASSERT_FALSE(d.empty());
        ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/ahrs-peer.py xbow magerror " + d + "/ahrs.bin --seconds 60")
                      .status,
                  0);
        std::string port;
        if (c.radioArgs) {
            ASSERT_NO_FATAL_FAILURE(Sl30Stream(d + "/nav.bin", c.radioArgs));
            port = "--serial 3=file:" + d + "/nav.bin," + d + "/nav.out";
        } else {
            std::ofstream(d + "/nav.bin", std::ios::binary) << AdapterGpsWithoutTrack(40);
            port = "--serial 4=file:" + d + "/nav.bin," + d + "/nav.out";
        }
        std::ofstream(d + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nAHRS_TYPE, 0\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 0\n"
                                            "ENGINE_INSTALLED, 0\nDEMO_FLAGS, 0\n"
                                         << c.system;
        // A first run formats the new flash, so that the streams meet a unit
        // that boots in a second; the one navigation source on its port is
        // the course source from then on. A fixed clock: the same picture each time.
        ASSERT_EQ(RunKv5100("--headless --run-for 10 --clock 2024-05-01T12:00:00 --flash " + d + "/f.bin --tfs SYSTEM.KVD=" +
                            d + "/SYSTEM.KVD")
                      .status,
                  0);
        std::ofstream(d + "/script.txt") << "12 press 3\n21 screenshot " << d << "/hsi.png\n";
        const CommandResult r = RunKv5100("--headless --run-for 22 --flash " + d + "/f.bin --tfs SYSTEM.KVD=" + d +
                                          "/SYSTEM.KVD --script " + d + "/script.txt --serial 0=file:" + d + "/ahrs.bin " +
                                          port + " --print-syslog");
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_NE(r.out.find("External Mag Error Reported"), std::string::npos) << r.out;
        RgbImage img;
        ASSERT_TRUE(ReadPng(d + "/hsi.png", img));

        ExpectDeviationOnCrossedCard(img, c.colour, c.side, c.to);
        ExpectLateralModeHolding(img);
        const char* screens = std::getenv("KV_SCREENS");
        if (c.doc != nullptr && screens != nullptr) {
            EXPECT_EQ(RunCommand("cp " + d + "/hsi.png " + screens + "/" + c.doc + ".png").status, 0);
        }
        if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) RunCommand("rm -rf " + d);
    }
}

// Display B draws the HSI from the records A sends: A's AHRS with its
// failed magnetometer and A's localizer. B keeps the deviation as A does.
TEST(HsiHeadingE2e, TheOtherDisplayKeepsTheDeviation) {
    TwoDisplays run{MakeTempDir("kv5100hsitwo")};
    ASSERT_FALSE(run.dir.empty());
    const std::string d = run.dir;
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/ahrs-peer.py xbow magerror " + d + "/ahrs.bin --seconds 60").status,
              0);
    ASSERT_NO_FATAL_FAILURE(Sl30Stream(d + "/nav.bin", kLocalizer));
    run.system = "DEMO_FLAGS, 0\nAHRS_TYPE, 0\nAIR_INSTALLED, 0\nENGINE_INSTALLED, 0\nSERIAL3_FUNC, 4\nGPSNAV1_PORT, 3";
    // A first run formats both flashes.
    CommandResult r = run.Run(10);
    ASSERT_EQ(r.status, 0) << r.out << run.Log("a") << run.Log("b");
    std::ofstream(d + "/a.txt") << "12 press 3\n21 screenshot " << d << "/a.png\n";
    std::ofstream(d + "/b.txt") << "21 screenshot " << d << "/b.png\n";
    run.a = "--script " + d + "/a.txt --serial 0=file:" + d + "/ahrs.bin --serial 3=file:" + d + "/nav.bin," + d +
            "/nav.out --print-syslog";
    run.b = "--script " + d + "/b.txt --print-syslog";
    r = run.Run(22);
    ASSERT_EQ(r.status, 0) << r.out << run.Log("a") << run.Log("b");
    ASSERT_NE(run.Log("b").find("External Mag Error Reported"), std::string::npos) << run.Log("b");
    for (const char* unit : {"a", "b"}) {
        SCOPED_TRACE(unit);
        RgbImage img;
        ASSERT_TRUE(ReadPng(d + "/" + unit + ".png", img));
        ExpectDeviationOnCrossedCard(img, kGreen, 1, false);
        ExpectLateralModeHolding(img);
    }
    if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) RunCommand("rm -rf " + d);
}

}  // namespace
