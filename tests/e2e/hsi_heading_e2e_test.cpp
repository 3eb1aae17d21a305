// The compass card end to end: a binary-frame AHRS (tools/ahrs-peer.py) on
// serial port 0 reports a failed magnetometer and no GPS stands in, so the
// unit has no heading; the card in the screenshot carries no graduation nor
// label but a red cross.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/png_read.h"
#include "support/shell.h"

namespace {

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
    // Without engine and air data the unit shows screen 2, the EFIS pane
    // (0, 0)-(639, 459): a pane that tall has a card of radius 72, its centre
    // at (639 / 2, 459 - 72 - 6).
    const int cx = 319, cy = 381, radius = 72;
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

}  // namespace
