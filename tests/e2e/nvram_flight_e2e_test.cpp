// A 40-minute flight of a headless kv5100 on a new flash with a clean GPS at
// 4,800 baud on port 3: the position it stores changes the settings image
// every 37th second, so the 63rd and 64th writes find sectors 62 and 63 full
// and reset them. Every sentence of the GPS still checks out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "peers/nmea_peer.h"
#include "support/shell.h"

namespace {

constexpr uint32_t kSectorBytes = 0x20000, kSlotFirst = 0x420, kSlotBytes = 0xFC0;
constexpr uint32_t kWriteCount = 968, kEraseCount = 976;

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A counter of the current copy in a settings sector of the flash file: the
// bitmap's cleared low bits count the slot.
uint32_t CopyCounter(const std::string& flash, uint32_t sector, uint32_t field) {
    const uint32_t base = sector * kSectorBytes;
    const uint32_t slot = static_cast<uint32_t>(__builtin_popcount(~Le32(flash, base)));
    return Le32(flash, base + kSlotFirst + slot * kSlotBytes + field);
}

TEST(NvramFlightE2e, FortyMinutesOfGpsLoseNoSentenceAcrossTwoSectorChanges) {
    char dirTemplate[] = "/tmp/kv5100nvXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    constexpr int kSeconds = 2420;
    // 8 s of blank lines at 115,200 baud while the unit boots, then 480 bytes
    // a second, north-east at 120 kt: the fix three times a second, so that
    // characters lost anywhere cut a sentence.
    std::string gps(8 * 11520, '\n');
    for (size_t i = 0; i < gps.size(); i += 2) gps[i] = '\r';
    for (int s = 0; s < kSeconds; ++s) {
        const double nm = 120.0 * s / 3600.0;
        const double lat = 44.80 + nm * std::cos(35 * kPi / 180) / 60.0;
        const double lon = 93.30 - nm * std::sin(35 * kPi / 180) / 60.0 / std::cos(44.80 * kPi / 180);
        const std::string fix = nmea_peer::FixSecond(s, lat, lon, 120.0, 35.0, 0);
        gps += nmea_peer::FilledSecond(fix + fix + fix, 480);
    }
    std::ofstream(dir + "/gps.nmea", std::ios::binary) << gps;
    std::ofstream(dir + "/SYSTEM.KVD") << "SERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\nMAP_LATLON_PORT, 3\n";
    const CommandResult run = RunKv5100("--headless --run-for " + std::to_string(kSeconds) + " --flash " + dir +
                                        "/f.bin --tfs SYSTEM.KVD=" + dir + "/SYSTEM.KVD --serial 3=file:" + dir +
                                        "/gps.nmea --print-syslog");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Serial Port:3, 4800 bps"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("MSG_ERR:"), std::string::npos) << "a sentence was cut:\n" << run.out;

    // Both sectors were full and reset once each, counted in the image.
    const std::string flash = ReadHostFile(dir + "/f.bin");
    const bool newer62 = CopyCounter(flash, 62, kWriteCount) > CopyCounter(flash, 63, kWriteCount);
    const uint32_t newest = newer62 ? 62 : 63;
    EXPECT_GE(CopyCounter(flash, newest, kWriteCount), 64u);
    EXPECT_EQ(CopyCounter(flash, newest, kEraseCount), 2u);
    if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir).c_str());
}

}  // namespace
