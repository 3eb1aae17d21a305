/*
 * Sets up and drives end-to-end runs of kv5100 over a generated map card in a scratch folder, d_,
 * made by SetUp. MakeCard and MakeTrack fill the folder through the tools, and MapSettings and
 * Write give the settings file. Unit builds the command line that RunScript runs. Shot and
 * LandPixels then read the screenshots back for pixel checks.
 */
#include "support/map_e2e.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>

int LandPixels(const RgbImage& im, int y0, int y1) {
    constexpr int kPaneX1 = 639;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = 1; x < kPaneX1; ++x) {
            const uint32_t c = im.At(x, y);
            const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // A pixel counts when red or green beats blue by more than 16. For example, 0x806040
            // gives 128 > 80 and counts, while a grey such as 0x808080 does not.
            n += (r > b + 16 || g > b + 16) ? 1 : 0;
        }
    return n;
}

void MapE2e::SetUp() {
    char dir[] = "/tmp/kvmape2eXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    d_ = dir;
}

void MapE2e::TearDown() {
    // The folder is removed only when the test passed and KV_KEEP is unset.
    if (!d_.empty() && !HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + d_).c_str());
}

std::string MapE2e::Tool(const std::string& name) { return std::string(KV_TOOLS_DIR) + "/" + name; }

void MapE2e::MakeCard(const std::string& options) {
    const std::string opts = options.empty() ? "" : options + " ";
    // Once per options for the whole build: each test gets its own copy.
    const CommandResult g = MadeOnce("/usr/bin/python3 " + Tool("make-map-card.py") + " $OUT/files " + opts + "--image $OUT/card.img",
                                     {Tool("make-map-card.py"), Tool("make-sd-image.sh")}, d_);
    ASSERT_EQ(g.status, 0) << g.out;
}

void MapE2e::MakeTrack(const std::string& options) {
    const std::string opts = options.empty() ? "" : options + " ";
    // Not cached: the track is made again on each call, and its errors are kept in g.out.
    const CommandResult g = RunCommand("/usr/bin/python3 " + Tool("make-gps-track.py") + " " + opts + d_ + "/track.nmea 2>&1");
    ASSERT_EQ(g.status, 0) << g.out;
}

void MapE2e::MakeMapUnit(const std::string& cardOptions, const std::string& trackOptions) {
    ASSERT_NO_FATAL_FAILURE(MakeCard(cardOptions));
    ASSERT_NO_FATAL_FAILURE(MakeTrack(trackOptions));
    Write("system.kvd", MapSettings());
}

void MapE2e::Write(const std::string& name, const std::string& text) const {
    std::ofstream f(d_ + "/" + name);
    ASSERT_TRUE(f) << name;
    f << text;
}

// With gpsPort_ 3 this gives "SERIAL3_FUNC, 2", "GPSNAV1_PORT, 3" and "MAP_LATLON_PORT, 3", with
// `extra` appended last.
std::string MapE2e::MapSettings(const std::string& extra) const {
    const std::string port = std::to_string(gpsPort_);
    return "MAP_INSTALLED, 1\nEFIS_INSTALLED, 0\nENGINE_INSTALLED, 0\nAIR_INSTALLED, 0\nSERIAL" + port +
           "_FUNC, 2\nGPSNAV1_PORT, " + port + "\nMAP_LATLON_PORT, " + port + "\n" + extra;
}

std::string MapE2e::Gps() const { return "--serial " + std::to_string(gpsPort_) + "=file:" + d_ + "/track.nmea"; }

std::string MapE2e::Unit(const std::string& args, const std::string& flash, const std::string& kvd,
                         const std::string& card) const {
    return std::string(KV5100_PATH) + " --headless --flash " + d_ + "/" + flash + " --sd " + d_ + "/" + card +
           " --tfs SYSTEM.KVD=" + d_ + "/" + kvd + " " + args;
}

CommandResult MapE2e::RunScript(const std::string& extra, int seconds) const {
    // A flash made before keeps its clock (kv5100 would note the option ignored).
    const std::string clock = std::ifstream(d_ + "/flash").good() ? "" : std::string(kFixedClock) + " ";
    return RunCommand(Unit(clock + extra + " --script " + d_ + "/script --run-for " + std::to_string(seconds) + " --print-syslog") +
                      " 2>&1");
}

std::string MapE2e::Syslog(const std::string& flash) const {
    return RunKv5100("--flash " + d_ + "/" + flash + " --print-syslog").out;
}

RgbImage MapE2e::Shot(const std::string& name) const {
    RgbImage im;
    // A missing or unreadable shot fails the test but returns an empty image, so the pixel checks
    // that follow still run.
    EXPECT_TRUE(ReadPng(d_ + "/" + name + ".png", im)) << name;
    return im;
}

void MapE2e::KeepShot(const std::string& name, const std::string& doc) const {
    const char* dir = std::getenv("KV_SCREENS");
    // Without KV_SCREENS nothing is copied and nothing is checked.
    if (!dir) return;
    EXPECT_EQ(std::system(("cp " + d_ + "/" + name + ".png " + dir + "/" + doc + ".png").c_str()), 0) << name;
}
