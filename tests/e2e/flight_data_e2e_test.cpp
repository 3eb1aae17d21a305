// Flight values a pilot can trust, end to end: readings driven through the
// air-data converter's inputs by a script, seen on the EFIS page's
// screenshot and on the altitude-encoder port. A reading outside its A/D
// window, or without a calibration curve, is crossed out and never sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/png_read.h"
#include "support/shell.h"

namespace {

class FlightDataE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100fltXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // Own air data and AHRS (nothing on its port), the engine strip with
        // the volts, an altitude encoder on port 3.
        std::ofstream(dir_ + "/SYSTEM.KVD") << "EFIS_INSTALLED, 1\nNET_AHRS_MODE, 0\nAIR_INSTALLED, 1\n"
                                               "NET_AIR_MODE, 0\nENGINE_INSTALLED, 1\nNET_ENG_MODE, 0\n"
                                               "VOLTS.ENABLE, 1\nSERIAL3_FUNC, 16\n";
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure()) std::system(("rm -rf " + dir_).c_str());
    }
    // A run on a new flash: the inputs of `start` set at power-on, the
    // liability page accepted, the EFIS page (key 4) opened; `lines` follow.
    CommandResult Run(const std::string& start, const std::string& lines, int seconds, const std::string& extra = "") {
        std::ofstream(dir_ + "/script.txt") << start << "9 press 3\n12 press 4\n" << lines;
        return RunKv5100("--headless --run-for " + std::to_string(seconds) + " --flash " + dir_ + "/f.bin --tfs SYSTEM.KVD=" +
                         dir_ + "/SYSTEM.KVD --script " + dir_ + "/script.txt --serial 3=file:/dev/null," + dir_ +
                         "/enc.txt --print-syslog " + extra);
    }
    RgbImage Shot(const std::string& name) {
        RgbImage img;
        EXPECT_TRUE(ReadPng(dir_ + "/" + name, img)) << name;
        return img;
    }
    std::string dir_;
};

constexpr const char* kStraightAltitude =
    "ALTITUDE.NUM_CAL_PTS, 2\nALTITUDE.AD_VALUE_1, 0\nALTITUDE.DISPLAY_VALUE_1, 0\n"
    "ALTITUDE.AD_VALUE_2, 30000\nALTITUDE.DISPLAY_VALUE_2, 30000\n";

bool Red(uint32_t rgb) { return (rgb >> 16) >= 0xC0 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40; }

int RedIn(const RgbImage& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    if (img.width < 640 || img.height < 480) return 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += Red(img.At(x, y));
    return n;
}

// The EFIS page's airspeed and altitude tapes and the engine strip's volt
// bar, as the full-screen layout places them.
int AirspeedTapeRed(const RgbImage& i) { return RedIn(i, 6, 62, 50, 275); }
int AltitudeTapeRed(const RgbImage& i) { return RedIn(i, 557, 62, 600, 275); }
int VoltBarRed(const RgbImage& i) { return RedIn(i, 376, 372, 410, 436); }

// The feet of every "#AL" sentence on the encoder port.
std::vector<int> EncodedFeet(const std::string& out) {
    std::vector<int> feet;
    for (size_t at = out.find("#AL "); at != std::string::npos; at = out.find("#AL ", at + 1))
        if (at + 10 <= out.size()) feet.push_back(std::atoi(out.substr(at + 5, 5).c_str()) * (out[at + 4] == '-' ? -1 : 1));
    return feet;
}

TEST_F(FlightDataE2e, UncalibratedReadingsAreCrossedOutOnANewFlash) {
    const CommandResult r = Run("0 adc air 0 16000\n0 adc air 5 1500\n", "18 screenshot " + dir_ + "/shot.png\n", 19);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {"ERROR: ALTITUDE not calibrated, reading not shown\n",
                             "ERROR: AIRSPEED not calibrated, reading not shown\n",
                             "ERROR: VOLTS not calibrated, reading not shown\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << "logged once: " << line;
    }
    const RgbImage img = Shot("shot.png");
    EXPECT_GT(AirspeedTapeRed(img), 150);
    EXPECT_GT(AltitudeTapeRed(img), 150);
    EXPECT_GT(VoltBarRed(img), 40);
    EXPECT_TRUE(EncodedFeet(ReadHostFile(dir_ + "/enc.txt")).empty()) << "counts are no altitude for a transponder";
}

TEST_F(FlightDataE2e, ReadingsOutsideTheirWindowAreCrossedOutAndNotSent) {
    // Straight-line curves, counts as feet and tenths of a knot.
    std::ofstream(dir_ + "/AIRDATA.KVC") << kStraightAltitude << "AIRSPEED.NUM_CAL_PTS, 2\nAIRSPEED.AD_VALUE_1, 0\nAIRSPEED.DISPLAY_VALUE_1, 0\n"
                                            "AIRSPEED.AD_VALUE_2, 30000\nAIRSPEED.DISPLAY_VALUE_2, 30000\n";
    // 3000 ft and 100 kt; then the airspeed below its window (500 counts),
    // then the static pressure too.
    const std::string s = "16 screenshot " + dir_ + "/good.png\n" +
                          "17 adc air 5 200\n20 screenshot " + dir_ + "/ias.png\n" + "21 adc air 0 200\n24 screenshot " +
                          dir_ + "/both.png\n";
    const CommandResult r = Run("0 adc air 0 3000\n0 adc air 5 1000\n", s, 30, "--tfs AIRDATA.KVC=" + dir_ + "/AIRDATA.KVC");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("ALTITUDE not calibrated"), std::string::npos) << r.out;

    const RgbImage good = Shot("good.png"), ias = Shot("ias.png"), both = Shot("both.png");
    EXPECT_LT(AirspeedTapeRed(good), 20);
    EXPECT_LT(AltitudeTapeRed(good), 20);
    EXPECT_GT(AirspeedTapeRed(ias), 150) << "airspeed below its window";
    EXPECT_LT(AltitudeTapeRed(ias), 20) << "the altitude still good";
    EXPECT_GT(AirspeedTapeRed(both), 150);
    EXPECT_GT(AltitudeTapeRed(both), 150);

    // The encoder sent 3000 ft while it was good and fell silent after.
    const std::vector<int> feet = EncodedFeet(ReadHostFile(dir_ + "/enc.txt"));
    ASSERT_GE(feet.size(), 5u);
    for (int f : feet) EXPECT_EQ(f, 3000);
    EXPECT_LE(feet.size(), 22u) << "nothing after the static failed at 21 s";
}

// A flat backup battery leaves the clock memory's user registers zero: no
// field altitude was saved, so the start keeps the standard setting rather
// than taking 0 ft as the field (28.86 inHg at 999 ft).
TEST_F(FlightDataE2e, BlankClockMemoryKeepsTheStandardBaro) {
    std::ofstream(dir_ + "/AIRDATA.KVC") << kStraightAltitude;
    ASSERT_EQ(RunKv5100("--headless --run-for 10 --flash " + dir_ + "/f.bin").status, 0);
    {
        std::fstream rtc(dir_ + "/f.bin.rtc", std::ios::in | std::ios::out | std::ios::binary);
        rtc.seekp(16 + 8);   // registers 8..63 after the file's 16-byte header
        rtc.write(std::string(56, '\0').data(), 56);
        ASSERT_TRUE(rtc.good());
    }
    const CommandResult r = Run("0 adc air 0 999\n", "", 15, "--tfs AIRDATA.KVC=" + dir_ + "/AIRDATA.KVC");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ReadNVClock: Baro in inHg out-of-range"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BARO: Init No Alt Saved using Baro:29.921"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Field Adjusted"), std::string::npos) << r.out;
}

}  // namespace
