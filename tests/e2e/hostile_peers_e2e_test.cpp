// Hostile numbers from peers, end to end. A GPS on a serial port: sentences
// with good checksums whose latitude is "451e23" or "45nan" never become the
// own position, and NVRAM.KVD, read back after a second start, keeps the last
// good position as a well-formed line. A hostile other display on the
// datagram wire: thousands of records with extreme values leave the unit
// running, its engine stream going and its system log's boot lines in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "peers/nmea_peer.h"
#include "support/shell.h"

namespace {

// The value of "KEY, value" in a configuration text, empty when absent.
std::string Value(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size() + 2, key + ", ") != 0) continue;
        return line.substr(key.size() + 2);
    }
    return "";
}

// A second of a GPS at 4,800 baud: RMC and GGA at the latitude text given,
// GGA with its fix quality, filled with blank lines to the port's 480
// characters a second.
std::string Second(const std::string& lat, int quality = 1) {
    std::string s = nmea_peer::Sentence("GPRMC,120000,A," + lat + ",N,12224.000,W,120.0,090.0,010524,015.0,E,A") +
                    nmea_peer::Sentence("GPGGA,120000," + lat + ",N,12224.000,W," + std::to_string(quality) +
                                        ",08,0.9,100.0,M,0.0,M,,");
    while (s.size() + 2 <= 480) s += "\r\n";
    return s;
}

class HostilePeersE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kvpeersXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_;
};

// A GPS whose fix comes and goes every second for a minute (GGA quality 1
// and 0 in turn), then holds it for 35 s and loses it once more: through the
// port, the sentence parser and the merge, the loss is written once for the
// minute and once for the new fault.
TEST_F(HostilePeersE2e, AGpsWhoseFixFlickersLogsItsLossOnceAnEpisode) {
    std::string stream(8 * 11520, '\n');
    for (size_t i = 0; i < stream.size(); i += 2) stream[i] = '\r';
    for (int s = 0; s < 20; ++s) stream += Second("4530.000");
    for (int s = 0; s < 60; ++s) stream += Second("4530.000", s % 2);
    for (int s = 0; s < 35; ++s) stream += Second("4530.000");
    stream += Second("4530.000", 0) + Second("4530.000");
    std::ofstream(dir_ + "/gps.nmea", std::ios::binary) << stream;
    std::ofstream(dir_ + "/SYSTEM.KVD") << "DEMO_FLAGS, 0\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\nMAP_LATLON_PORT, 3\n";
    const CommandResult run = RunKv5100(" --headless --flash " + dir_ + "/f.bin --tfs SYSTEM.KVD=" + dir_ +
                                        "/SYSTEM.KVD --serial 3=file:" + dir_ + "/gps.nmea --run-for 126 --print-syslog");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<double> fails = StampsOf(run.out, "GPS_INTEG_FAIL @");
    std::printf("fix flickering every second: %zu lines in 97 s\n", fails.size());
    ASSERT_EQ(fails.size(), 2u) << run.out;
    EXPECT_GT(fails[1] - fails[0], 90.0) << "the first of the minute, then the loss after 35 s with a fix";
}

TEST_F(HostilePeersE2e, NanAndExponentLatitudesNeverReachTheStoredPosition) {
    // 8 s of blank lines at the boot's 115,200 baud, 20 s of a good fix at
    // 45 30' N 122 24' W, then 60 s of "451e23" and "45nan" in turn.
    std::string stream(8 * 11520, '\n');
    for (size_t i = 0; i < stream.size(); i += 2) stream[i] = '\r';
    for (int s = 0; s < 20; ++s) stream += Second("4530.000");
    for (int s = 0; s < 60; ++s) stream += Second(s % 2 ? "45nan" : "451e23");
    std::ofstream(dir_ + "/gps.nmea", std::ios::binary) << stream;
    std::ofstream(dir_ + "/SYSTEM.KVD") << "DEMO_FLAGS, 0\nSERIAL3_FUNC, 2\nGPSNAV1_PORT, 3\nMAP_LATLON_PORT, 3\n";
    const std::string flash = " --headless --flash " + dir_ + "/f.bin";
    const CommandResult run = RunKv5100(flash + " --tfs SYSTEM.KVD=" + dir_ + "/SYSTEM.KVD --serial 3=file:" + dir_ +
                                        "/gps.nmea --run-for 90 --print-syslog");
    ASSERT_EQ(run.status, 0) << run.out;
    // The hostile sentences are refused, so the fix ages out as if the GPS were silent.
    EXPECT_NE(run.out.find("GPS NMEA: RMC Message Timeout @"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("MSG_ERR:"), std::string::npos) << "refused sentences go to the RAM log only";

    const CommandResult again = RunKv5100(flash + " --run-for 20 --tfs-out NVRAM.KVD=" + dir_ + "/nv.kvd");
    ASSERT_EQ(again.status, 0) << again.out;
    const std::string nv = ReadHostFile(dir_ + "/nv.kvd");
    EXPECT_EQ(Value(nv, "LAST_LATITUDE"), "45.5000") << nv;
    EXPECT_EQ(Value(nv, "LAST_LONGITUDE"), "-122.4000") << nv;
    // Every numeric line is one number: no "-922337203685477.-5808".
    const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    std::istringstream in(nv);
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(", ");
        if (comma == std::string::npos) continue;
        const std::string v = line.substr(comma + 2);
        if (v.find_first_of("0123456789") == 0 || v[0] == '-') {
            EXPECT_TRUE(std::regex_match(v, number)) << line;
        }
    }
}

TEST_F(HostilePeersE2e, APartnerSendingExtremeRecordsLeavesTheLogAndTheStream) {
    std::ofstream(dir_ + "/SYSTEM.KVD") << "NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\nNET_AIR_MODE, 2\n"
                                           "NET_AHRS_MODE, 2\nNET_ENG_MODE, 2\nSERIAL2_FUNC, 13\n";
    const int port = FreeUdpPortPair();
    ASSERT_GT(port, 0);
    // The sender waits for the unit's first frame, then sends 3,000 frames in 10 s.
    const std::string sender = std::string(KV_TOOLS_DIR) + "/partner-attack.py " + std::to_string(port + 1) + " " +
                               std::to_string(port) + " --frames 3000 --rate 300 >" + dir_ + "/sent.txt 2>&1";
    const std::string unit = std::string(KV5100_PATH) + " --headless --demo --flash " + dir_ + "/b.flash --tfs SYSTEM.KVD=" +
                             dir_ + "/SYSTEM.KVD --env ETHERADD=02:00:00:00:00:b0 --time real --net udp:" + std::to_string(port) + ":" +
                             std::to_string(port + 1) + " --run-for 22 --serial 2=file:/dev/null," + dir_ +
                             "/csv.txt --print-syslog";
    const CommandResult r = RunCommand("(" + sender + ") & " + unit + " 2>&1; s=$?; wait; exit $s");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string sent = ReadHostFile(dir_ + "/sent.txt");
    ASSERT_NE(sent.find("sent 3000 frames"), std::string::npos) << sent;
    EXPECT_NE(r.out.find("System Booted in"), std::string::npos) << r.out;
    size_t backups = 0;
    for (size_t at = r.out.find("RxPacket backup"); at != std::string::npos; at = r.out.find("RxPacket backup", at + 1))
        ++backups;
    EXPECT_LE(backups, 1u) << "one line for the episode: " << r.out;
    // The engine stream kept its pace of ten lines a second through the attack.
    const std::string csv = ReadHostFile(dir_ + "/csv.txt");
    size_t lines = 0;
    for (char c : csv) lines += c == '\n';
    EXPECT_GE(lines, 150u) << csv.substr(0, 400);
}

}  // namespace
