// The autopilot and the ARINC 429 adapter end to end: the adapter peer's
// stream (version, GPS words) replayed into port 4 of a headless kv5100, the
// pilot turning the steering on through the soft keys, and the frames the
// unit sends captured and decoded by the peer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "peers/arinc_peer.h"
#include "support/board_fixture.h"
#include "support/png_read.h"
#include "support/shell.h"
#include "support/steering_output.h"

namespace {

using arinc_peer::BnrLine;
using arinc_peer::LineToImage;

class AutopilotE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100apXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_;
};

// A GPS behind the adapter: flying 090 true (variation 0) at 120 kt, a
// quarter mile right of a 120-degree course. Its messages follow each other
// at the port's rate for the whole run, a version message now and then.
std::string AdapterStream(double seconds, bool glidePath = false) {
    const std::string g1 = arinc_peer::Message(
        'G', '1',
        arinc_peer::Words({LineToImage(BnrLine(310, 45.0, 180.0, 20)), LineToImage(BnrLine(311, -93.0, 180.0, 20)),
                           LineToImage(BnrLine(313, 90.0, 180.0, 12)), LineToImage(BnrLine(147, 0.0, 180.0, 11)),
                           LineToImage(BnrLine(312, 120.0, 4096.0, 15))}));
    std::vector<uint32_t> leg = {LineToImage(BnrLine(114, 120.0, 180.0, 12)), LineToImage(BnrLine(116, 0.25, 128.0, 15)),
                                 LineToImage(BnrLine(251, 20.0, 4096.0, 15))};
    if (glidePath) leg.push_back(LineToImage(BnrLine(117, 10.0, 2048.0, 11)));   // 10 ft above the path
    const std::string g2 = arinc_peer::Message('G', '2', arinc_peer::Words(leg));
    const std::string version = arinc_peer::Message('A', '0', "V1.07");
    std::string s;
    const size_t bytes = static_cast<size_t>(seconds * 5760);   // 57,600 bit/s
    for (int i = 0; s.size() < bytes; ++i) s += (i % 50 == 0 ? version : "") + g1 + g2;
    return s;
}

TEST_F(AutopilotE2e, AdapterCarriesTheCommandsOfBothAxes) {
    std::ofstream(dir_ + "/in.bin", std::ios::binary) << AdapterStream(45);
    std::ofstream(dir_ + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 1\nNET_AIR_MODE, 0\n"
                                           "SERIAL4_FUNC, 5\nSERIAL4_BAUD, 1\nGPSNAV1_PORT, 4\nDEMO_FLAGS, 8\n";
    ASSERT_EQ(RunKv5100("--headless --run-for 10 --flash " + dir_ + "/f.bin").status, 0);
    ASSERT_TRUE(steering_output::Enable(dir_ + "/f.bin"));
    // Without AIRDATA.KVC the altitude input reads feet and the airspeed input
    // tenths of a knot: 3000 ft at 120 kt. I AGREE; SETTINGS, the steering
    // menu (a new unit has HDG ON and ALT ON): SYNC BUGS (the altitude bug
    // to 3000 ft); then a descent of 500 ft leaves the bug above.
    std::ofstream(dir_ + "/script.txt") << "0 adc air 0 3000\n0 adc air 5 1200\n12 press 3\n14 press 4\n14.5 press 3\n"
                                           "15 press 5\n16.5 press 5\n18 adc air 0 2500 4\n";
    const CommandResult run = RunKv5100("--headless --run-for 40 --flash " + dir_ + "/f.bin --tfs SYSTEM.KVD=" + dir_ +
                                        "/SYSTEM.KVD --script " + dir_ + "/script.txt --serial 4=file:" + dir_ +
                                        "/in.bin," + dir_ + "/out.bin --print-syslog");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountOf(run.out, "ARINC Version: V1.07"), 1u) << run.out;
    // Armed by default, the lateral axis captures the course as soon as the GPS offers it.
    EXPECT_NE(run.out.find("INFO: AP Lateral Mode switch from OFFLINE to HNAV @"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("INFO: AP Vertical Mode switch from OFFLINE to VARM @"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ARINC Bad CRC"), std::string::npos);
    // Longer than a flash record, both mode lines are read back from the
    // flash whole, to the millisecond of their time, by both readers.
    const std::regex modeLine(R"(INFO: AP (Lateral|Vertical) Mode switch from [A-Z]+ to [A-Z]+ @\d\d:\d\d:\d\d\.\d\d\d\n)");
    const CommandResult printed = RunKv5100("--flash " + dir_ + "/f.bin --print-syslog");
    const CommandResult independent =
        RunCommand("/usr/bin/python3 " + std::string(KV_TOOLS_DIR) + "/read-syslog.py " + dir_ + "/f.bin");
    for (const std::string& log : {printed.out, independent.out}) {
        const auto whole = std::distance(std::sregex_iterator(log.begin(), log.end(), modeLine), std::sregex_iterator());
        EXPECT_GE(whole, 2) << log;
        EXPECT_EQ(static_cast<size_t>(whole), CountOf(log, " Mode switch from ")) << log;
    }

    const std::string out = ReadHostFile(dir_ + "/out.bin");
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(0, 2), "xR") << "the start-up commands before any frame";
    const arinc_peer::Stream s = arinc_peer::Split(out.substr(2));
    EXPECT_EQ(s.commands, "") << "nothing but whole frames after the start";
    // One frame every 50 ms from the main loop's start (at most 40 s, at least the last 25).
    EXPECT_LE(s.frames.size(), 40u * 20u + 1);
    ASSERT_GE(s.frames.size(), 25u * 20u);

    // Before I AGREE the roll word is the bare label; at the end it commands
    // a right turn towards 120 degrees, at the bank limit of 120 kt IAS as
    // TAS near 2,500 ft (round(10 x atan(V x 3 deg/s / g)): 18.2 degrees
    // at 120 kt, 19.6 at 130 kt).
    EXPECT_EQ(s.frames.front().word[2], 0x51u);
    const arinc_peer::Frame& last = s.frames.back();
    const arinc_peer::Decoded roll = arinc_peer::Roll121(last.word[2]);
    EXPECT_EQ(roll.label, 121u);
    EXPECT_EQ(roll.ssm, 3u);
    EXPECT_GE(roll.value, 18.2 - 0.02);
    EXPECT_LE(roll.value, 19.6 + 0.02);
    const arinc_peer::Decoded course = arinc_peer::Course100(last.word[0]);
    EXPECT_EQ(course.label, 100u);
    EXPECT_NEAR(course.value, 120.0, 0.05) << "the GPS's desired track, magnetic";
    EXPECT_EQ(last.word[5], 0xD4u);
    EXPECT_EQ(last.dim, 255);

    // The heading word follows the turning demonstration AHRS, valid; label
    // 104 carries the vertical command, never above the 500 ft/min rate.
    double minHdg = 1e9, maxHdg = -1e9, maxVs = -1e9, lastVs = 0;
    int vsWords = 0;
    for (size_t i = s.frames.size() / 2; i < s.frames.size(); ++i) {
        const arinc_peer::Decoded h = arinc_peer::Heading320(s.frames[i].word[4]);
        EXPECT_EQ(h.ssm, 3u);
        minHdg = std::min(minHdg, h.value);
        maxHdg = std::max(maxHdg, h.value);
        if ((s.frames[i].word[3] & 0x600u) == 0) continue;
        const arinc_peer::Decoded vs = arinc_peer::Vs104(s.frames[i].word[3]);
        EXPECT_EQ(vs.label, 104u);
        maxVs = std::max(maxVs, vs.value);
        lastVs = vs.value;
        ++vsWords;
    }
    EXPECT_GT(maxHdg - minHdg, 1.0) << "the heading moves";
    EXPECT_GT(vsWords, 100) << "ALT ON: label 104 with data";
    EXPECT_EQ(lastVs, 500.0) << "climbing at the rate towards the bug 500 ft above";
    EXPECT_LE(maxVs, 500.0);
}

// An approach with vertical guidance: the vertical axis, armed by default,
// captures the glide path once the course is flown, and at minimums + 200 ft
// the pop-up shows over the flight instruments and sound 15 plays.
TEST_F(AutopilotE2e, MinimumsPopupAndSound) {
    if (RunCommand("command -v sox >/dev/null").status != 0) GTEST_SKIP() << "sox not installed";
    ASSERT_EQ(RunCommand("sox -n -r 22050 -c 2 -b 16 " + dir_ + "/minimums.wav synth 1 sine 880 vol 0.5 2>&1").status, 0);
    std::ofstream(dir_ + "/in.bin", std::ios::binary) << AdapterStream(30, true);
    std::ofstream(dir_ + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 1\nNET_AIR_MODE, 0\n"
                                           "SERIAL4_FUNC, 5\nSERIAL4_BAUD, 1\nGPSNAV1_PORT, 4\n";
    std::ofstream(dir_ + "/NVRAM.KVD") << "MASTER_VOLUME, 100\nDIM_PERCENT, 100\n";
    const std::string files = " --tfs SYSTEM.KVD=" + dir_ + "/SYSTEM.KVD --tfs MINIMUMS.KVW=" + dir_ + "/minimums.wav";
    ASSERT_EQ(RunKv5100("--headless --run-for 10 --flash " + dir_ + "/f.bin --tfs NVRAM.KVD=" + dir_ + "/NVRAM.KVD" +
                        files).status, 0);
    ASSERT_TRUE(steering_output::Enable(dir_ + "/f.bin"));
    // I AGREE: the output is enabled and the controllers run.
    std::ofstream(dir_ + "/script.txt") << "11.5 screenshot " << dir_ << "/before.png\n12 press 3\n14 screenshot " << dir_
                                        << "/minimums.png\n";
    const CommandResult run = RunKv5100("--headless --run-for 20 --flash " + dir_ + "/f.bin" + files + " --script " + dir_ +
                                        "/script.txt --serial 4=file:" + dir_ + "/in.bin," + dir_ +
                                        "/out.bin --audio " + dir_ + "/audio.wav --print-syslog");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("INFO: AP Vertical Mode switch from OFFLINE to VNAV @"), std::string::npos) << run.out;
    EXPECT_EQ(CountOf(run.out, "PlaySound MINIMUMS,"), 1u) << run.out;

    RgbImage before, shot;
    ASSERT_TRUE(ReadPng(dir_ + "/before.png", before));
    ASSERT_TRUE(ReadPng(dir_ + "/minimums.png", shot));
    // The pop-up's orange box left of and above the attitude centre.
    const auto orange = [](const RgbImage& im) {
        int n = 0;
        for (int y = 40; y <= 100; ++y)
            for (int x = 150; x <= 300; ++x) {
                const uint32_t c = im.At(x, y);
                n += (c >> 16) > 0xC0 && ((c >> 8) & 0xFF) > 0x40 && ((c >> 8) & 0xFF) < 0xC0 && (c & 0xFF) < 0x40;
            }
        return n;
    };
    EXPECT_EQ(orange(before), 0);
    EXPECT_GT(orange(shot), 300) << "the MINIMUMS pop-up";

    // Sound 15 on the codec: some seconds of the 880 Hz tone in the capture.
    const CommandResult stat = RunCommand("sox " + dir_ + "/audio.wav -n stat 2>&1");
    ASSERT_EQ(stat.status, 0) << stat.out;
    const size_t at = stat.out.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    EXPECT_GT(std::atof(stat.out.c_str() + at + 18), 0.01) << stat.out;
}

}  // namespace
