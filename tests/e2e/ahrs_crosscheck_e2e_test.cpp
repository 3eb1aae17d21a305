// A display with its own AHRS beside another display whose attitude sits at
// the cross-check's limits, on the datagram wire in board time. The unit's
// AHRS (tools/ahrs-peer.py, steady: pitch 2.0, roll 0.0, heading 090) is on
// port 0; the partner sends its AHRS records 20 times a second, each with its
// own sequence number, for a minute. Every record moves the cross-check, and
// the standby box follows it; the system log keeps its boot record and gains
// a line per kind per 30 s, not one per change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/link_partner.h"
#include "support/png_read.h"
#include "support/shell.h"

// Names of their own: the sources of a test program compile together.
namespace ahrs_xc {

using link_partner::Timed;

const std::string kPeer = std::string(KV_TOOLS_DIR) + "/ahrs-peer.py";
// The run ends before the partner's last record goes stale (1.6 s).
constexpr int kFloodFrom = 10, kFloodSeconds = 60, kPerSecond = 20, kRunSeconds = 71;
constexpr int kShots = 12;
constexpr double kShotFirst = 20.0, kShotStep = 3.37;   // no multiple of a record's 50 ms
// A clock of its own: a run on the host's time that crosses a five-minute
// mark logs its "TIME:" line, one more than the quiet run's.
constexpr const char* kClock = "--clock 2024-05-01T12:01:00";

// The partner's AHRS record (the 66-byte attitude record): roll in 0.1
// degree, pitch in 0.01 degree, heading in 0.1 degree, and its own freshness
// countdown (40 fresh, 0 stale: that display no longer hears its AHRS).
std::vector<uint32_t> Attitude(int32_t roll, int32_t pitch, int32_t heading, int32_t fresh) {
    std::vector<uint32_t> w(17, 0);
    w[0] = 1;   // its AHRS type word
    w[1] = static_cast<uint32_t>(roll);
    w[2] = static_cast<uint32_t>(pitch);
    w[3] = static_cast<uint32_t>(heading);
    w[14] = 100;   // load factor 1.00 g
    w[15] = static_cast<uint32_t>(fresh);
    return w;
}

std::string ShotPath(const std::string& dir, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "/s%02d.png", i);
    return dir + name;
}

// The standby box over the attitude: its yellow frame and "PLEASE STANDBY".
bool StandbyShown(const std::string& png) {
    RgbImage im;
    return ReadPng(png, im) && CountColour(im, 0xFFFF00, 205, 125, 435, 160) > 300;
}

struct XcRun {
    std::string log;      // the system log in flash at the end
    int standby = 0;      // screenshots of the flood with the standby box
};

class AhrsCrossCheckE2e : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("kvxc"); }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }

    // The partner's records from 10 s for a minute, the n-th made by `record`.
    static std::vector<Timed> Flood(std::vector<uint32_t> (*record)(int)) {
        std::vector<Timed> v;
        for (int i = 0; i < kFloodSeconds * kPerSecond; ++i)
            v.push_back({kFloodFrom * link_partner::kTicksPerSec + static_cast<uint64_t>(i) * link_partner::kTicksPerSec / kPerSecond,
                         record(i), false, link_partner::kAhrs});
        return v;
    }

    // The unit (192.168.0.176) with its own AHRS, the partner (175) on the wire.
    XcRun RunUnit(const std::string& name, const std::vector<Timed>& records) {
        const std::string d = dir_ + "/" + name;
        std::system(("mkdir -p " + d).c_str());
        std::ofstream(d + "/SYSTEM.KVD") << "NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\n"
                                            "EFIS_INSTALLED, 1\nAHRS_TYPE, 1\nNET_AHRS_MODE, 0\n";
        {
            std::ofstream script(d + "/script.txt");
            script << "9 press 3\n";   // I AGREE
            for (int i = 0; i < kShots; ++i) script << kShotFirst + kShotStep * i << " screenshot " << ShotPath(d, i) << "\n";
        }
        EXPECT_EQ(RunCommand(kPeer + " dynon steady " + d + "/ahrs.bin --seconds " + std::to_string(kRunSeconds)).status, 0);
        const CommandResult r = link_partner::RunBesidePartner(records, [&](const std::string& net) {
            return RunKv5100(" --headless " + std::string(kClock) + " --flash " + d + "/b.flash --tfs SYSTEM.KVD=" + d +
                             "/SYSTEM.KVD --env ETHERADD=02:00:00:00:00:b0 " + net + " --run-for " +
                             std::to_string(kRunSeconds) + " --script " + d + "/script.txt --serial 1=null --serial 0=file:" +
                             d + "/ahrs.bin --print-syslog");
        });
        EXPECT_EQ(r.status, 0) << r.out;
        XcRun run;
        run.log = r.out;
        for (int i = 0; i < kShots; ++i) run.standby += StandbyShown(ShotPath(d, i));
        std::printf("%s: %zu log lines, %zu AHRS_XC lines, standby box in %d of %d screenshots\n", name.c_str(),
                    CountOf(r.out, "\n"), CountOf(r.out, "AHRS_XC"), run.standby, kShots);
        return run;
    }

    // The partner agreeing throughout, once per program: the log without the flood.
    const XcRun& Quiet() {
        static const XcRun quiet = RunUnit("quiet", Flood([](int) { return Attitude(0, 200, 900, 40); }));
        EXPECT_EQ(CountOf(quiet.log, "AHRS_XC"), 0u) << quiet.log;
        EXPECT_EQ(quiet.standby, 0);
        return quiet;
    }

    static void ExpectHeld(const XcRun& run, const XcRun& quiet) {
        EXPECT_NE(run.log.find("System Booted in"), std::string::npos) << "the boot record kept";
        EXPECT_LE(CountOf(run.log, "\n"), CountOf(quiet.log, "\n") + 4) << run.log;
    }

    std::string dir_;
};

// Roll 4.5 and 5.5 degrees in turn, as two AHRS units whose mounting differs
// by about the 5 degree limit do with ordinary noise: agree, miscompare, agree...
TEST_F(AhrsCrossCheckE2e, AttitudeAtTheRollLimitLogsOneLineEachThirtySeconds) {
    const XcRun& quiet = Quiet();
    const XcRun run = RunUnit("roll", Flood([](int i) { return Attitude(i % 2 ? 55 : 45, 200, 900, 40); }));
    ExpectHeld(run, quiet);
    // The first miscompare at 10 s, the next after 40 s: two lines in the minute.
    EXPECT_EQ(CountOf(run.log, "AHRS_XC: P(200,200), R(0,55), H(900,900)@"), 2u) << run.log;
    EXPECT_EQ(CountOf(run.log, "AHRS_XC"), 2u) << run.log;
    // The box follows each record: shown after a 5.5, gone after a 4.5.
    EXPECT_GT(run.standby, 0);
    EXPECT_LT(run.standby, kShots);
}

// A fresh record far off (roll 30 degrees) and a stale one in turn: miscompare,
// offline, miscompare... The attitude is a miscompare throughout.
TEST_F(AhrsCrossCheckE2e, FarOffAndStaleRecordsInTurnLogOneLineEachPerKindAndThirtySeconds) {
    const XcRun& quiet = Quiet();
    const XcRun run = RunUnit("stale", Flood([](int i) { return Attitude(300, 200, 900, i % 2 ? 0 : 40); }));
    ExpectHeld(run, quiet);
    EXPECT_EQ(CountOf(run.log, "AHRS_XC: Remote Offline @"), 2u) << run.log;
    EXPECT_EQ(CountOf(run.log, "AHRS_XC: P(200,200), R(0,300), H(900,900)@"), 2u) << run.log;
    EXPECT_EQ(run.standby, kShots);
}

}  // namespace ahrs_xc
