// Two displays linked over the datagram wire by tools/two-display.sh, in one
// board time: the start-up notice accepted with the buttons on display A is
// dismissed on display B, which alone would keep showing it; A's engine and
// baro reach B; the same inputs give the same run twice, byte for byte; a
// run never takes a port that is already bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/png_read.h"
#include "support/shell.h"

namespace {

TEST(TwoDisplayE2e, NoticeAcceptedOnOneIsDismissedOnTheOther) {
    TwoDisplays run{MakeTempDir("kv5100two")};
    ASSERT_FALSE(run.dir.empty());
    const std::string dir = run.dir;
    std::ofstream(dir + "/a.txt") << "13 press 3   # I AGREE\n";
    std::ofstream(dir + "/b.txt") << "11 screenshot " << dir << "/b-before.png\n";
    run.a = "--script " + dir + "/a.txt --screenshot " + dir + "/a.png";
    run.b = "--script " + dir + "/b.txt --screenshot " + dir + "/b.png";
    const CommandResult r = run.Run(20);
    ASSERT_EQ(r.status, 0) << r.out << run.Log("a") << run.Log("b");
    RgbImage before, a, b;
    ASSERT_TRUE(ReadPng(dir + "/b-before.png", before));
    ASSERT_TRUE(ReadPng(dir + "/a.png", a));
    ASSERT_TRUE(ReadPng(dir + "/b.png", b));
    // The warning's text lines: once the notice is gone, the page drawn in
    // their place (the EFIS pane, or black) keeps few of their white pixels.
    auto textKept = [&before](const RgbImage& img) {
        int text = 0, kept = 0;
        for (int y = 270; y <= 330; ++y)
            for (int x = 120; x <= 520; ++x)
                if (before.At(x, y) == 0xFFFFFF) {
                    ++text;
                    kept += img.At(x, y) == 0xFFFFFF;
                }
        return text ? static_cast<double>(kept) / text : 1.0;
    };
    EXPECT_GT(before.Lit(120, 270, 520, 330), 500) << "B shows the notice before";
    EXPECT_LT(textKept(a), 0.2) << "A accepted it";
    EXPECT_LT(textKept(b), 0.2) << "B followed A";
    EXPECT_GT(b.Lit(0, 340, 639, 460), 2000) << "B shows its pages";
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

// a.img and b.img: cards with I_AGREE.TXT, so that both units leave the
// notice by themselves.
void MakeAgreeCards(const std::string& dir) {
    std::ofstream(dir + "/agree.txt") << "yes\n";
    for (const char* unit : {"a", "b"})
        ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/make-sd-image.sh " + dir + "/" + unit + ".img --fat 12 " +
                             dir + "/agree.txt=I_AGREE.TXT")
                      .status,
                  0);
}

// Display A owns the engine and air data: its RPM pulses and the baro turned
// on its knob reach B, which has neither. Both leave the notice by
// themselves (I_AGREE.TXT on their cards); no demonstration sources.
TEST(TwoDisplayE2e, EngineAndBaroOfAReachB) {
    char dirBuf[] = "/tmp/kv5100twoXXXXXX";
    ASSERT_NE(mkdtemp(dirBuf), nullptr);
    const std::string dir = dirBuf;
    ASSERT_NO_FATAL_FAILURE(MakeAgreeCards(dir));
    // 40 Hz at two pulses per two revolutions is 2400 RPM. The knob push
    // twice selects BARO, then the knob turns it.
    std::ofstream(dir + "/a.txt") << "0 pulses rpm 40\n25 press 6\n26 press 6\n28 knob 8 0.2\n";
    TwoDisplays run{dir};
    run.system = "DEMO_FLAGS, 0";
    run.a = "--sd " + dir + "/a.img --script " + dir + "/a.txt --screenshot " + dir + "/a.png --print-syslog";
    run.b = "--sd " + dir + "/b.img --screenshot " + dir + "/b.png --print-syslog";
    const CommandResult r = run.Run(34);
    const std::string logs = run.Log("a") + run.Log("b");
    ASSERT_EQ(r.status, 0) << r.out << logs;

    // The baro setting each display keeps in clock-memory registers 23..24
    // (after the clock file's 16-byte header).
    auto baro = [&dir](const char* unit) {
        const std::string rtc = ReadHostFile(dir + "/" + unit + ".flash.rtc");
        return rtc.size() > 16 + 24 ? (static_cast<uint8_t>(rtc[16 + 23]) | static_cast<uint8_t>(rtc[16 + 24]) << 8) : -1;
    };
    EXPECT_NE(baro("a"), 29921) << "turned on A";
    EXPECT_EQ(baro("b"), baro("a")) << "B took A's setting";

    const std::string b = ReadHostFile(dir + "/b.log");
    EXPECT_NE(b.find("Engine Started @"), std::string::npos) << "B's only RPM is A's: " << b;
    RgbImage ai, bi;
    ASSERT_TRUE(ReadPng(dir + "/a.png", ai));
    ASSERT_TRUE(ReadPng(dir + "/b.png", bi));
    // The RPM gauge's digits: four on both (about 2400), one ("0") without A's.
    const int rpmA = ai.Lit(560, 420, 630, 442), rpmB = bi.Lit(560, 420, 630, 442);
    EXPECT_GT(rpmA, 100);
    EXPECT_NEAR(rpmB, rpmA, rpmA / 5) << "B shows A's RPM";
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

// Two linked units in one board time are reproducible: started twice with
// the same inputs (at once, so that the host runs them in whatever order a
// loaded machine gives), both give the same console, system log, flash,
// clock memory and screenshots, byte for byte. Between them the wire carries
// A's streams, the notice accepted on A and a baro turned on B.
TEST(TwoDisplayE2e, TheSameInputsGiveTheSameRunByteForByte) {
    TwoDisplays runs[2];
    for (TwoDisplays& run : runs) {
        run.dir = MakeTempDir("kv5100same");
        ASSERT_FALSE(run.dir.empty());
        std::ofstream(run.Path("a.txt")) << "0 pulses rpm 40\n13 press 3\n17 screenshot " << run.Path("a-17.png") << "\n";
        std::ofstream(run.Path("b.txt")) << "16 press 6\n17 press 6\n18 knob -5 0.2\n19 screenshot "
                                         << run.Path("b-19.png") << "\n";
        run.a = "--script " + run.Path("a.txt") + " --screenshot " + run.Path("a.png") + " --print-syslog";
        run.b = "--script " + run.Path("b.txt") + " --screenshot " + run.Path("b.png") + " --print-syslog";
        run.both = "--clock 2016-03-01T10:00:00";
    }
    CommandResult second;
    std::thread other([&] { second = runs[1].Run(22); });
    const CommandResult first = runs[0].Run(22);
    other.join();
    ASSERT_EQ(first.status, 0) << first.out << runs[0].Log("a") << runs[0].Log("b");
    ASSERT_EQ(second.status, 0) << second.out << runs[1].Log("a") << runs[1].Log("b");
    EXPECT_NE(runs[0].Log("b").find("Engine Started @"), std::string::npos) << "A's RPM reached B";
    for (const char* name : {"a.log", "b.log", "a.flash", "b.flash", "a.flash.rtc", "b.flash.rtc", "a.png", "b.png",
                             "a-17.png", "b-19.png"}) {
        SCOPED_TRACE(name);
        std::string one = ReadHostFile(runs[0].Path(name)), two = ReadHostFile(runs[1].Path(name));
        // The clock file's header holds its offset from the host clock, for
        // real time; the clock memory follows it.
        if (std::string(name).ends_with(".rtc")) {
            one.erase(0, 16);
            two.erase(0, 16);
        }
        EXPECT_FALSE(one.empty());
        EXPECT_TRUE(one == two) << "the runs differ (" << one.size() << " and " << two.size() << " bytes)";
    }
    if (!::testing::Test::HasFailure())
        for (const TwoDisplays& run : runs) RunCommand("rm -rf " + run.dir);
}

// The script as it stands, with the demonstration's settings on both: A
// flies the demonstration's air data, AHRS and engine and sends them, B
// takes them from the network. Neither shows an instrument crossed out or
// PLEASE STANDBY (nothing in the failure red above the engine strip).
TEST(TwoDisplayE2e, TheDemonstrationFliesOnAAndBTakesItsStreams) {
    TwoDisplays run{MakeTempDir("kv5100demo")};
    ASSERT_FALSE(run.dir.empty());
    std::ofstream(run.Path("a.txt")) << "13 press 3   # I AGREE\n";
    run.a = "--script " + run.Path("a.txt") + " --screenshot " + run.Path("a.png") + " --print-syslog";
    run.b = "--screenshot " + run.Path("b.png") + " --print-syslog";
    const CommandResult r = run.Run(30);
    ASSERT_EQ(r.status, 0) << r.out << run.Log("a") << run.Log("b");
    struct Unit { const char* name; const char* streams[3]; };
    const Unit units[] = {
        {"a", {"MOD_AIR: INST:1, NET:1, DSRC:3", "MOD_AHRS: INST:1, NET:1, DSRC:3", "MOD_ENG: INST:1, NET:1, DSRC:3"}},
        {"b", {"MOD_AIR: INST:2, NET:2, DSRC:2", "MOD_AHRS: INST:2, NET:2, DSRC:2", "MOD_ENG: INST:2, NET:2, DSRC:2"}},
    };
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        for (const char* stream : u.streams) EXPECT_NE(run.Log(u.name).find(stream), std::string::npos) << stream;
        RgbImage im;
        ASSERT_TRUE(ReadPng(run.Path(std::string(u.name) + ".png"), im));
        EXPECT_EQ(CountColour(im, 0xFF0000, 0, 20, 639, 339), 0);
        EXPECT_GT(im.Lit(0, 20, 639, 339), 100000) << "the instruments drawn";
    }
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + run.dir);
}

// A unit that ends tells its peer, which goes on alone to its own end
// instead of waiting for a time that never comes.
TEST(TwoDisplayE2e, AUnitThatEndsReleasesItsPeer) {
    TwoDisplays run{MakeTempDir("kv5100end")};
    ASSERT_FALSE(run.dir.empty());
    // 8 s: past the first boot's flash writes, which end a run only once done.
    run.a = "--run-for 8";
    const CommandResult r = run.Run(12);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(run.Log("a").find("run ended after 8.000 s"), std::string::npos) << run.Log("a");
    EXPECT_NE(run.Log("b").find("run ended after 12.000 s"), std::string::npos) << run.Log("b");
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + run.dir);
}

// Runs started together by a parallel suite once took neighbouring ports, so
// that one unit could not bind its own and another's peer was a third unit.
// A port bound elsewhere where the search starts is passed over.
TEST(TwoDisplayE2e, ARunPassesOverAPortAlreadyBound) {
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    char dirBuf[] = "/tmp/kv5100twoXXXXXX";
    ASSERT_NE(mkdtemp(dirBuf), nullptr);
    const std::string dir = dirBuf;
    for (int start : {port - 1, port}) {
        SCOPED_TRACE(start);
        const CommandResult r = RunCommand("KV5100=" + std::string(KV5100_PATH) + " KV_PORT=" + std::to_string(start) +
                                           " timeout 60 " + KV_TOOLS_DIR + "/two-display.sh " + dir +
                                           " 2 -- --headless --time virtual 2>&1");
        const std::string logs = ReadHostFile(dir + "/a.log") + ReadHostFile(dir + "/b.log");
        EXPECT_EQ(r.status, 0) << r.out << logs;
        EXPECT_EQ(logs.find("Address already in use"), std::string::npos) << logs;
    }
    close(held);
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

// Display A's AHRS stream (a replayed file on its port 0) ends: A crosses its
// attitude out once the record is stale, and B, which takes the AHRS from A,
// does the same within a second, never showing A's dead record as live. The
// two run in one board time; screenshots every quarter second on both find
// the first crossed frame of each.
TEST(TwoDisplayE2e, AStaleAhrsOnAIsCrossedOutOnBWithinASecond) {
    char dirBuf[] = "/tmp/kv5100twoXXXXXX";
    ASSERT_NE(mkdtemp(dirBuf), nullptr);
    const std::string dir = dirBuf;
    ASSERT_NO_FATAL_FAILURE(MakeAgreeCards(dir));
    // Level flight until 16 s of board time (8.5 s of silence while the port
    // is set up, then 7.5 s of sentences).
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/ahrs-peer.py dynon steady " + dir +
                         "/in.bin --seconds 7.5 --lead 8.5")
                  .status,
              0);
    std::vector<double> times;
    std::ofstream a(dir + "/a.txt"), b(dir + "/b.txt");
    for (int q = 56; q <= 88; ++q) {
        const double t = q / 4.0;
        times.push_back(t);
        a << t << " screenshot " << dir << "/a-" << q << ".png\n";
        b << t << " screenshot " << dir << "/b-" << q << ".png\n";
    }
    a.close();
    b.close();
    // The demonstration sources but the AHRS: A reads the external AHRS.
    const std::string run = "KV5100=" + std::string(KV5100_PATH) + " KV_SYSTEM='DEMO_FLAGS, 116\nAHRS_TYPE, 1' KV_A_ARGS='--sd " +
                            dir + "/a.img --script " + dir + "/a.txt --serial 0=file:" + dir + "/in.bin' KV_B_ARGS='--sd " +
                            dir + "/b.img --script " + dir + "/b.txt' timeout 120 " + KV_TOOLS_DIR + "/two-display.sh " +
                            dir + " 23 -- --headless 2>&1";
    const CommandResult r = RunCommand(run);
    const std::string logs = RunCommand("cat " + dir + "/a.log " + dir + "/b.log").out;
    ASSERT_EQ(r.status, 0) << r.out << logs;

    // The red cross over the attitude's centre (the EFIS pane of page 3).
    auto crossed = [&dir](const char* unit, int q) {
        RgbImage img;
        if (!ReadPng(dir + "/" + unit + "-" + std::to_string(q) + ".png", img) || img.width < 640) return false;
        int red = 0;
        for (int y = 109; y <= 229; ++y)
            for (int x = 260; x <= 380; ++x) {
                const uint32_t c = img.At(x, y);
                red += (c >> 16) >= 0xC0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
            }
        return red > 300;
    };
    auto firstCrossed = [&](const char* unit) {
        for (size_t i = 0; i < times.size(); ++i)
            if (crossed(unit, static_cast<int>(times[i] * 4))) return times[i];
        return -1.0;
    };
    EXPECT_FALSE(crossed("a", 56)) << "A's attitude live while the stream runs";
    EXPECT_FALSE(crossed("b", 56)) << "B shows A's live attitude";
    const double tA = firstCrossed("a"), tB = firstCrossed("b");
    ASSERT_GT(tA, 0) << "A's record goes stale after its stream ends";
    ASSERT_GT(tB, 0) << "B never crossed out A's stale attitude";
    EXPECT_LE(tB, tA + 1.0) << "B within a second of A";
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

}  // namespace
