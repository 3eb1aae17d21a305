// Navigation data in a flight longer than the OS timer's wrap (1,165.08 s):
// an ARINC 429 adapter peer's stream replayed into port 4 of a headless
// kv5100, the system log and the EFIS page's pixels. Data that stopped
// arriving must stay stale however long ago they stopped: here one wrap of
// their last stamp later, 20 minutes of board time with the adapter's line
// busy at 57,600 bit/s throughout. tests/nav/arinc_test.cpp takes the same
// GPS, and a receiver retuned from an ILS to a VOR, across two wraps and
// decodes the frames the unit sends back (a whole unit doing that runs too
// long under the sanitizers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "peers/arinc_peer.h"
#include "support/board_fixture.h"
#include "support/png_read.h"
#include "support/shell.h"
#include "support/steering_output.h"

namespace nav_long_flight {

using arinc_peer::BnrLine;
using arinc_peer::LineToImage;

constexpr int kBytesPerSecond = 5760;   // the adapter's port runs at 57,600 bit/s
// The EFIS page without a map: the HSI's rose, and the strip of the
// vertical deviation scale right of the attitude.
constexpr int kHsiX0 = 262, kHsiY0 = 222, kHsiX1 = 378, kHsiY1 = 338;
constexpr int kVdiX0 = 520, kVdiY0 = 60, kVdiX1 = 552, kVdiY1 = 300;
// Halfway into the interval (a label is used up to 5 s old) after the first
// wrap of a stamp taken when the words stopped: 1,165.08 s to 1,170.08 s.
constexpr double kGhost = 1167.6;

class NavLongFlightE2e : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = MakeTempDir("kv5100navlong");
        ASSERT_FALSE(d_.empty());
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + d_).c_str());
    }
    // A unit with the EFIS (demonstration AHRS, air data on its inputs) and
    // the adapter as the first navigation source; its flash formatted by a
    // first run, the steering output turned on.
    void MakeUnit() {
        std::ofstream(d_ + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 1\nNET_AIR_MODE, 0\n"
                                             "SERIAL4_FUNC, 5\nGPSNAV1_PORT, 4\nDEMO_FLAGS, 8\n";
        ASSERT_EQ(RunKv5100("--headless --run-for 10 --flash " + d_ + "/f.bin").status, 0);
        ASSERT_TRUE(steering_output::Enable(d_ + "/f.bin"));
    }
    // The adapter's stream: `before` repeated for 30 s of the line, then the
    // adapter's version message, which the unit logs once and so marks the
    // change in the log, then `after` to the end of the run. (Until the unit
    // sets the port's rate, the line runs faster: the change comes some
    // seconds earlier than 30 s.)
    void WriteStream(const std::string& before, const std::string& after) const {
        std::string s;
        while (s.size() < 30u * kBytesPerSecond) s += before;
        s += arinc_peer::Message('A', '0', "V1.07");
        while (s.size() < 1230u * kBytesPerSecond) s += after;
        std::ofstream(d_ + "/in.bin", std::ios::binary) << s;
    }
    // 3000 ft, 120 kt on the air inputs; I AGREE at 12 s; `before` (times
    // from the start); screenshots `at` seconds after the change.
    CommandResult Run(const std::string& before, const std::vector<std::pair<double, std::string>>& at) const {
        std::string script = "0 adc air 0 3000\n0 adc air 5 1200\n12 press 3\n" + before + "16 after ARINC Version: V1.07\n";
        double last = 0;   // "+S": S after the line before
        for (const auto& [t, shot] : at) {
            script += "+" + std::to_string(t - last) + " screenshot " + d_ + "/" + shot + ".png\n";
            last = t;
        }
        std::ofstream(d_ + "/script.txt") << script;
        return RunKv5100("--headless --run-for " + std::to_string(35 + at.back().first) + " --flash " + d_ +
                         "/f.bin --tfs SYSTEM.KVD=" + d_ + "/SYSTEM.KVD --script " + d_ + "/script.txt --serial 4=file:" +
                         d_ + "/in.bin --print-syslog");
    }
    RgbImage Shot(const std::string& name) const {
        RgbImage im;
        EXPECT_TRUE(ReadPng(d_ + "/" + name + ".png", im)) << name;
        return im;
    }
    std::string d_;
};

// A GPS behind the adapter on a leg with roll steering (-10 degrees, label
// 121) and a glide path (10 ft above it, label 117): the autopilot flies
// the roll command and captures the path. Then the flight plan ends: labels
// 114, 116, 117, 121 and 251 stop, position, track and speed go on. The
// path is lost once and not captured again; a wrap later the HSI still has
// no cross-track to show ("NO CDI") and the EFIS no path; the GPS part stays
// valid throughout.
TEST_F(NavLongFlightE2e, FlightPlanThatEndedStaysGoneAWrapLater) {
    ASSERT_NO_FATAL_FAILURE(MakeUnit());
    const std::string position = arinc_peer::Message(
        'G', '1',
        arinc_peer::Words({LineToImage(BnrLine(310, 45.0, 180.0, 20)), LineToImage(BnrLine(311, -93.0, 180.0, 20)),
                           LineToImage(BnrLine(313, 90.0, 180.0, 12)), LineToImage(BnrLine(147, 0.0, 180.0, 11)),
                           LineToImage(BnrLine(312, 120.0, 4096.0, 15))}));
    const std::string plan = arinc_peer::Message(
        'G', '2',
        arinc_peer::Words({LineToImage(BnrLine(114, 120.0, 180.0, 12)), LineToImage(BnrLine(116, 0.25, 128.0, 15)),
                           LineToImage(BnrLine(251, 20.0, 4096.0, 15)), LineToImage(BnrLine(117, 10.0, 2048.0, 11))}));
    const std::string steer = arinc_peer::Message('G', '3', arinc_peer::Words({LineToImage(BnrLine(121, -10.0, 180.0, 14))}));
    WriteStream(position + plan + steer, position);
    const CommandResult run = Run("", {{kGhost, "ghost"}});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountOf(run.out, " Mode switch from OFFLINE to HNAV @"), 1u) << run.out;
    EXPECT_EQ(CountOf(run.out, " to VNAV @"), 1u) << "captured while the path came, never again";
    EXPECT_EQ(CountOf(run.out, " Mode switch from VNAV to VARM @"), 1u);
    EXPECT_EQ(CountOf(run.out, "GPS ARINC: Flags Message Timeout"), 0u) << "position and track kept coming";
    EXPECT_EQ(CountOf(run.out, "ARINC_GPS: MemSet"), 0u);

    const RgbImage ghost = Shot("ghost");
    EXPECT_GT(CountColour(ghost, kMagenta, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 100) << "the GPS course pointer";
    EXPECT_GT(CountColour(ghost, kRed, kHsiX0, kHsiY0, kHsiX1, kHsiY1), 20) << "NO CDI: no cross-track bar";
    EXPECT_EQ(CountColour(ghost, kMagenta, kVdiX0, kVdiY0, kVdiX1, kVdiY1), 0) << "no path";
}

}  // namespace nav_long_flight
