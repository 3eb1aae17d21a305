// The other display floods the unit with user events and GOTO records on the
// datagram wire, in the unit's own board time: a test partner speaks the
// wire's lockstep header and sends its records at fixed board times. What a
// quiet run gives holds under the flood: the engine stream's pace, the system
// log's length, its boot record, and the writes of the settings image (the
// image's write count, read at the next start). A partner that restarts and
// counts its records from 0 again is heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/link_partner.h"
#include "support/png_read.h"
#include "support/shell.h"

namespace {

using link_partner::kMapNav;
using link_partner::kStart;
using link_partner::kTicksPerSec;
using link_partner::LockstepPartner;
using link_partner::Timed;
// Screenshots in the flood, at a step that no layout spacing divides.
constexpr int    kShots = 40;
constexpr double kShotFirst = 20.0, kShotStep = 0.13;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The write count in the last "Reading NVRAM_n writes:N" line of a log.
long WriteCount(const std::string& log) {
    const size_t at = log.rfind("writes:");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 7, nullptr, 10);
}

struct Figures {
    double pace;        // engine CSV lines a second from 8 s to 28 s
    size_t logLines;    // lines of the system log in flash
    long   nvWrites;    // settings-image writes during the run
    int    dark;        // screenshots of the flood whose instruments a new layout had blacked out
    int    loading;     // and those with a layout's "LOADING..." over them
};

std::string ShotPath(const std::string& dir, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "/s%02d.png", i);
    return dir + name;
}

// The attitude area with (almost) nothing drawn: the panes cleared by a
// layout, not yet drawn again. The "LOADING..." box alone lights less.
bool Dark(const std::string& png) {
    RgbImage im;
    return ReadPng(png, im) && im.Lit(100, 40, 540, 330) < 3000;
}

// The "LOADING..." pop-up: a white box, black text, about the centre.
bool Loading(const std::string& png) {
    RgbImage im;
    return ReadPng(png, im) && CountColour(im, 0xFFFFFF, 291, 240, 349, 256) > 600;
}

class PartnerEventsE2e : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("kvevents"); }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }

    // A run of the unit (192.168.0.176) to `seconds` of board time beside
    // the partner sending `events`; a screenshot of the start-up notice at
    // 12 s, I AGREE and the knob from 14 s, screenshots from 20 s and at 27 s.
    // Its clock is fixed: a run on the host's time that crosses a five-minute
    // mark logs a "TIME:" line more than the quiet run.
    CommandResult RunUnit(const std::string& d, const std::vector<Timed>& events, int seconds) {
        const CommandResult r = link_partner::RunBesidePartner(events, [&](const std::string& net) {
            return RunKv5100(" --headless --clock 2024-05-01T12:01:00 --flash " + d + "/b.flash --demo --tfs SYSTEM.KVD=" +
                             d + "/SYSTEM.KVD --env ETHERADD=02:00:00:00:00:b0 " + net + " --run-for " + std::to_string(seconds) +
                             " --script " + d + "/keys.txt --serial 1=null --serial 2=file:/dev/null," + d +
                             "/csv.txt --print-syslog");
        });
        EXPECT_EQ(r.status, 0) << r.out;
        return r;
    }

    // The run's folder with the unit's SYSTEM.KVD and an empty script.
    std::string Folder(const std::string& name) {
        const std::string d = dir_ + "/" + name;
        std::system(("mkdir -p " + d).c_str());
        std::FILE* f = std::fopen((d + "/SYSTEM.KVD").c_str(), "w");
        std::fputs("NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\nSERIAL2_FUNC, 13\n", f);
        std::fclose(f);
        std::fclose(std::fopen((d + "/keys.txt").c_str(), "w"));
        return d;
    }

    Figures Run(const std::string& name, const std::vector<Timed>& events) {
        const std::string d = Folder(name);
        std::FILE* f = std::fopen((d + "/keys.txt").c_str(), "w");
        std::fprintf(f, "12 screenshot %s/a.png\n14 press 3\n16 knob 2\n", d.c_str());
        for (int i = 0; i < kShots; ++i) std::fprintf(f, "%.2f screenshot %s\n", kShotFirst + kShotStep * i, ShotPath(d, i).c_str());
        std::fprintf(f, "27 screenshot %s/b.png\n", d.c_str());
        std::fclose(f);
        // The same inputs give the same run: up to 8 s, the flood's start, the
        // engine lines of a shorter run are this one's.
        RunUnit(d, {}, 8);
        const size_t before = CountOf(ReadHostFile(d + "/csv.txt"), "\n");
        std::system(("rm -f " + d + "/b.flash* " + d + "/csv.txt").c_str());
        const CommandResult r = RunUnit(d, events, 28);
        const CommandResult next = RunKv5100(" --headless --flash " + d + "/b.flash --run-for 1 --print-syslog");
        EXPECT_EQ(next.status, 0) << next.out;
        const size_t bootAt = r.out.find("writes:");
        Figures fig{};
        fig.pace = static_cast<double>(CountOf(ReadHostFile(d + "/csv.txt"), "\n") - before) / 20.0;
        EXPECT_TRUE(ReadHostFile(d + "/a.png") != ReadHostFile(d + "/b.png")) << "I AGREE taken, the screen drawn";
        fig.logLines = CountOf(r.out, "\n");
        EXPECT_NE(r.out.find("System Booted in"), std::string::npos) << "the boot record kept";
        fig.nvWrites = WriteCount(next.out) - (bootAt == std::string::npos ? 0 : WriteCount(r.out.substr(0, bootAt + 20)));
        for (int i = 0; i < kShots; ++i) {
            fig.dark += Dark(ShotPath(d, i));
            fig.loading += Loading(ShotPath(d, i));
        }
        std::printf("%s: %.1f engine lines/s, %zu log lines, %ld settings-image writes, %d of %d screens dark, %d loading\n",
                    name.c_str(), fig.pace, fig.logLines, fig.nvWrites, fig.dark, kShots, fig.loading);
        return fig;
    }

    // The quiet run, once per program: the partner sends one event that changes nothing.
    const Figures& Quiet() {
        static const Figures quiet = Run("quiet", {{8 * kTicksPerSec, {3}, false}});
        EXPECT_GT(quiet.pace, 5.0);
        EXPECT_EQ(quiet.dark, 0);
        EXPECT_EQ(quiet.loading, 0);
        return quiet;
    }

    // What a flood leaves as a quiet run has it.
    static void ExpectAsQuiet(const Figures& f, const Figures& quiet) {
        EXPECT_GE(f.pace, quiet.pace * 0.9);
        EXPECT_LE(f.logLines, quiet.logLines + 3);
        // A layout a second, each blacking the panes out until the next
        // frame; only the first of the flood says "LOADING...", before the shots.
        EXPECT_LE(f.dark, kShots / 8);
        EXPECT_EQ(f.loading, 0);
    }

    // `perSecond` records from 8 s to 28 s of board time, each made by `words`.
    static std::vector<Timed> Flood(int perSecond, std::vector<uint32_t> (*words)(int), bool replayEveryOther) {
        std::vector<Timed> v;
        for (int i = 0; i < 20 * perSecond; ++i) {
            v.push_back({8 * kTicksPerSec + static_cast<uint64_t>(i) * kTicksPerSec / static_cast<uint64_t>(perSecond),
                         words(i), replayEveryOther && i % 2 == 1});
        }
        return v;
    }

    std::string dir_;
};

TEST_F(PartnerEventsE2e, AFloodOfReplayedEventsLeavesThePaceTheScreenTheLogAndTheSettingsImage) {
    const Figures& quiet = Quiet();
    // One G-meter reset 95 times a second, every other datagram a replay of the one before.
    const Figures gmeter =
        Run("gmeter", Flood(95, [](int) { return std::vector<uint32_t>{14, static_cast<uint32_t>(-150), 350}; }, true));
    ExpectAsQuiet(gmeter, quiet);
    EXPECT_LE(gmeter.nvWrites, quiet.nvWrites + 2) << "the new values once";
}

TEST_F(PartnerEventsE2e, AFloodOfLeanModeSwitchesLeavesThePaceTheScreenTheLogAndTheSettingsImage) {
    const Figures& quiet = Quiet();
    // Lean mode switched on and off 300 times a second.
    const Figures lean = Run("lean", Flood(300, [](int i) { return std::vector<uint32_t>{15, uint32_t(i % 2)}; }, false));
    ExpectAsQuiet(lean, quiet);
    EXPECT_LE(lean.nvWrites, quiet.nvWrites + 1);
}

TEST_F(PartnerEventsE2e, AFloodOfGotosAndStopNavsLeavesThePaceTheScreenAndTheLog) {
    const Figures& quiet = Quiet();
    // A GOTO (its navigation slot with the active bit, bit 0 of payload byte
    // 25) and its STOPNAV (event 16) in turn, 150 times a second each.
    std::vector<Timed> gotos = Flood(300, [](int i) {
        return i % 2 ? std::vector<uint32_t>{16} : std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1u << 8};
    }, false);
    for (size_t i = 0; i < gotos.size(); i += 2) gotos[i].type = kMapNav;
    ExpectAsQuiet(Run("goto", gotos), quiet);
}

// The partner sends one G-meter reset (its first user event, number 0),
// restarts within a second, announcing its start with its discrete inputs
// as a display does, and sends its first event again with number 0 and new
// values: they are taken, as the settings image read at the next start shows.
TEST_F(PartnerEventsE2e, APartnerRestartedIsHeardFromItsFirstEvent) {
    const std::string d = Folder("restart");
    RunUnit(d, {{10 * kTicksPerSec, {14, static_cast<uint32_t>(-150), 350}, false},
                {10 * kTicksPerSec + kTicksPerSec / 2, {}, false, kStart, true},
                {11 * kTicksPerSec, {14, static_cast<uint32_t>(-120), 280}, false}},
            14);
    const CommandResult next = RunKv5100(" --headless --flash " + d + "/b.flash --run-for 8 --tfs-out NVRAM.KVD=" + d + "/nv.kvd");
    ASSERT_EQ(next.status, 0) << next.out;
    const std::string nv = ReadHostFile(d + "/nv.kvd");
    EXPECT_NE(nv.find("GMETER_MIN, -120\n"), std::string::npos) << nv;
    EXPECT_NE(nv.find("GMETER_MAX, 280\n"), std::string::npos) << nv;
}

}  // namespace
