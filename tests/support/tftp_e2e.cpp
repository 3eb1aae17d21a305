/*
 * Provides the scratch folder, display A's files, the key script to item 14 and the pixel text of
 * item 14 for the remote-file tests. SetUp creates a fresh folder before each test. TearDown
 * removes it only when the test passed and KV_KEEP is unset. WriteDisplayAFiles fills the folder
 * from one demo run of kv5100, and Item14Value turns a screenshot region into text that can be
 * compared.
 */
#include "support/tftp_e2e.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/shell.h"

void TftpE2e::SetUp() {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array, not a
    // string literal.
    char dir[] = "/tmp/kv5100tftpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
}

void TftpE2e::TearDown() {
    if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
}

std::string TftpE2e::ToItem14(double at) {
    std::ostringstream s;
    s << "3 release 5\n" << at << " press 4\n";
    // With at = 2, the thirteen presses of key 2 fall at 3.0, 3.3, … 6.6 s, one per row from row 1
    // down to row 14.
    for (int i = 0; i < 13; ++i) s << at + 1 + 0.3 * i << " press 2\n";
    return s.str();
}

void WriteDisplayAFiles(const std::string& dir) {
    const CommandResult demo = RunKv5100("--flash " + dir + "/demo.flash --demo --tfs-out ENGINE.KVD=" + dir +
                                         "/A-ENGINE.KVD --tfs-out AIRDATA.KVD=" + dir + "/A-AIRDATA.KVD --print-syslog");
    ASSERT_EQ(demo.status, 0) << demo.out;
    // Appending after the demo's text gives B's received copy a line that only A's file has.
    std::ofstream(dir + "/A-ENGINE.KVD", std::ios::app) << "RPM_REDLINE_FROM_A, 2701\n";
    std::ofstream(dir + "/A-AIRDATA.KVD", std::ios::app) << "VNE_FROM_A, 163\n";
    std::ofstream tanks(dir + "/A-TANKS.KVC");
    for (int t = 1; t <= 4; ++t) {
        tanks << "TANK_" << t << ".NUM_CAL_PTS, 6\n";
        // Each of the four tanks gets six points, and i = 2 gives display 100, ground 1500 and
        // flight 1510.
        for (int i = 0; i < 6; ++i)
            tanks << "TANK_" << t << ".DISPLAY_VALUE_" << i << ", " << 50 * i << "\nTANK_" << t << ".AD_VALUE_GND_" << i
                  << ", " << 300 + 600 * i << "\nTANK_" << t << ".AD_VALUE_FLT_" << i << ", " << 310 + 600 * i << "\n";
    }
    std::ofstream(dir + "/A-AOA.KVC") << "ZERO_LIFT_CRUISE, 120\nSTALL, 880\nARM_AIRSPEED, 45\nAOA_ENABLE, 1\n";
}

std::string Item14Value(const RgbImage& img) {
    std::string s;
    // 12 rows of 161 pixels give 1932 comma-separated indexes, so two equal strings mean equal
    // pixels.
    for (int y = 210; y <= 221; ++y)
        for (int x = 400; x <= 560; ++x) s += std::to_string(img.At(x, y)) + ",";
    return s;
}
