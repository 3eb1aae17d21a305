// A new user's first demonstration boot: its system log holds no error a new
// unit could avoid, and its sounds are heard (the bus-volts alarm here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell.h"

namespace {

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

uint32_t Le32At(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

int16_t Sample(const std::string& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

class DemoBoot : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100demobXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;
};

TEST_F(DemoBoot, LogsOnlyTheNewFlashErrorAndSoundsTheVoltsAlarm) {
    // The notice accepted, then the main bus sags to 8.9 V (9000 counts on the
    // 14000-counts-13.8-V scale), below the demo's red line of 11.5 V.
    std::ofstream(dir_ + "/script.txt") << "8 press 3 0.2\n12 adc air 6 9000\n";
    const CommandResult r = RunKv5100("--headless --demo --clock 2024-05-01T12:00:00 --flash " + dir_ +
                                      "/f.bin --run-for 30 --script " + dir_ + "/script.txt --audio " + dir_ +
                                      "/out.wav --print-syslog");
    ASSERT_EQ(r.status, 0) << r.out;

    // A new flash holds no settings image yet: that one error is the first boot's.
    const std::vector<std::string> errors = LinesStartingWith(r.out, "ERROR:");
    ASSERT_EQ(errors.size(), 1u) << r.out;
    EXPECT_EQ(errors[0], "ERROR: ReadNVRam() Bad CRCs, Restoring from file");
    EXPECT_EQ(LinesStartingWith(r.out, "MAP IO:").size(), 1u) << "the map installed and no card: said once";
    EXPECT_EQ(r.out.find("IP Mismatch"), std::string::npos) << r.out;
    for (const char* sound : {"VOLTS", "BEEP", "MINIMUMS", "ALTITUDE", "TIMER"})
        EXPECT_NE(r.out.find(std::string("Loading ") + sound + ".KVW\n"), std::string::npos) << sound;
    EXPECT_NE(r.out.find("PlaySound VOLTS"), std::string::npos) << r.out;

    // The alarm's tone as the codec played it: 16-bit stereo at the sound's
    // rate, 880 Hz for its first 200 ms (352 zero crossings).
    const std::string wav = ReadHostFile(dir_ + "/out.wav");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(Le32At(wav, 24), 11025u);
    const uint32_t frames = Le32At(wav, 40) / 4;
    EXPECT_GT(frames, 11025u * 9 / 10) << "about a second of sound";
    int crossings = 0;
    for (uint32_t i = 1; i < 11025 / 5; ++i)
        if ((Sample(wav, 44 + 4 * (i - 1)) < 0) != (Sample(wav, 44 + 4 * i) < 0)) ++crossings;
    EXPECT_NEAR(crossings, 352, 12);
}

}  // namespace
