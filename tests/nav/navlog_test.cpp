// The lines a navigation source repeats as its data come and go, driven as
// the sources send them (sentences, records and adapter messages from the
// peers' published formats) through the port's parser and the merge, in
// board time: a source whose state comes and goes for a minute writes each
// line once; one that then keeps good for more than 30 s and fails again
// writes it once more. Every line still reaches the RAM log.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "nav/arinc.h"
#include "nav/aviation.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "nav/nmea.h"
#include "peers/arinc_peer.h"
#include "peers/aviation_peer.h"
#include "peers/nmea_peer.h"
#include "peers/sl30_peer.h"
#include "support/board_fixture.h"

namespace {

constexpr uint32_t kSourcePort = 3;

// What a source sends at one step: the messages, or none.
using PeerStep = std::vector<std::string> (*)(int step, bool faulty);

struct SourceCase {
    const char* name;
    uint32_t function;                 // the port's function
    void (*parse)(uint8_t*, int32_t, uint32_t);
    double period;                     // seconds between the source's steps
    int faultySteps;                   // steps of the last faulty spell
    PeerStep peer;
    std::vector<const char*> lines;    // what the faulty source repeats
};

const std::string kFixRmc = nmea_peer::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
std::string Gga(int quality) {
    return nmea_peer::Sentence("GPGGA,123519,4807.038,N,01131.000,E," + std::to_string(quality) + ",08,0.9,545.4,M,46.9,M,,");
}
std::string CorruptSum(std::string s) {
    char& digit = s[s.find('*') + 2];
    digit = digit == '0' ? '1' : '0';
    return s;
}

// A source that sends for a second and then falls silent for eleven: each
// of its messages times out.
bool Speaking(int step, bool faulty) { return !faulty || step % 12 == 0; }

std::vector<std::string> GpsFixFlickers(int step, bool faulty) {
    return {kFixRmc, Gga(faulty && step % 2 ? 0 : 1)};
}
std::vector<std::string> GpsComesAndGoes(int step, bool faulty) {
    if (!Speaking(step, faulty)) return {};
    return {kFixRmc, Gga(1)};
}
std::vector<std::string> GpsLineNoisy(int, bool faulty) { return {faulty ? CorruptSum(kFixRmc) : kFixRmc}; }

std::vector<std::string> AviationComesAndGoes(int step, bool faulty) {
    if (!Speaking(step, faulty)) return {};
    return {aviation_peer::Message({"z01500", "A N 45 1830", "B W 093 1200", "C275", "D142", "E00235", "GL0045",
                                    "I2710", "KKMSP ", "L2695", "QE020", "S-----"})};
}

std::vector<std::string> RadioComesAndGoes(int step, bool faulty) {
    if (!Speaking(step, faulty)) return {};
    return {sl30_peer::Cdi(50, 0, sl30_peer::kNavValid | sl30_peer::kNavSuper | sl30_peer::kTo), sl30_peer::Obs(90)};
}

// A GPS's position labels, their SSM normal (3) or failure warning (0).
std::string ArincPosition(uint32_t ssm) {
    using arinc_peer::BnrLine;
    using arinc_peer::LineToImage;
    return arinc_peer::Message('G', '1', arinc_peer::Words({LineToImage(BnrLine(310, 45.5, 180.0, 20, ssm)),
                                                            LineToImage(BnrLine(311, -93.25, 180.0, 20, ssm))}));
}
std::vector<std::string> ArincIntegrityFlickers(int step, bool faulty) {
    return {ArincPosition(faulty && step % 2 ? 0 : 3)};
}
std::vector<std::string> ArincComesAndGoes(int step, bool faulty) {
    if (!Speaking(step, faulty)) return {};
    return {ArincPosition(3)};
}
// A message type the adapter does not define, beside good ones.
std::vector<std::string> ArincUnknownMessages(int, bool faulty) {
    if (!faulty) return {ArincPosition(3)};
    return {ArincPosition(3), arinc_peer::Message('Q', '1', arinc_peer::Words({0}))};
}
// Version answers whose digits are no digits.
std::vector<std::string> ArincBadVersions(int, bool faulty) {
    if (!faulty) return {ArincPosition(3)};
    return {ArincPosition(3), arinc_peer::Message('A', '0', "VX.Y1")};
}

const SourceCase kSourceCases[] = {
    {"NMEA fix flickering at 2.5 Hz", 2, ParseNmeaMsg, 0.2, 2, GpsFixFlickers, {"GPS_INTEG_FAIL @"}},
    {"NMEA GPS heard a second in twelve", 2, ParseNmeaMsg, 1.0, 12, GpsComesAndGoes,
     {"GPS NMEA: RMC Message Timeout @", "GPS NMEA: GGA Message Timeout @", "GPS NMEA: dataValid:0, RMC:0 @"}},
    {"NMEA checksums broken ten times a second", 2, ParseNmeaMsg, 0.1, 2, GpsLineNoisy, {" NMEA RMC CRC @"}},
    {"aviation GPS heard a second in twelve", 22, ParseAvaiationMsg, 1.0, 12, AviationComesAndGoes,
     {"GPS AVIATION: Message Timeout @", "GPS AVIATION: Data Invalid @"}},
    {"radio heard a second in twelve", 4, ParseVorMsg, 1.0, 12, RadioComesAndGoes,
     {"SL30, V21: Message Timeout @", "SL30, V22: Message Timeout @"}},
    {"ARINC integrity flickering at 2.5 Hz", 5, ParseArincMsg, 0.2, 2, ArincIntegrityFlickers, {"GPS_INTEG_FAIL @"}},
    {"ARINC GPS heard a second in twelve", 5, ParseArincMsg, 1.0, 12, ArincComesAndGoes,
     {"GPS ARINC: Flags Message Timeout @"}},
    {"ARINC unknown messages ten times a second", 5, ParseArincMsg, 0.1, 1, ArincUnknownMessages, {"ARINC UKNOWN MSG"}},
    {"ARINC bad versions ten times a second", 5, ParseArincMsg, 0.1, 1, ArincBadVersions, {"Bad Arinc Version:VX.Y1"}},
};

class NavLogTest : public BoardTest {
protected:
    // The source on slot 0's port, every record of the sources fresh.
    static void Install(const SourceCase& c) {
        InitNavSrc();
        ClearVorRadio();
        std::memset(G_NmeaGps, 0, sizeof G_NmeaGps);
        std::memset(G_AvtnGps, 0, sizeof G_AvtnGps);
        std::memset(G_ArincAdapter, 0, sizeof G_ArincAdapter);
        std::memset(G_NavInvalidCount, 0, sizeof G_NavInvalidCount);
        std::memset(G_NavValidCount, 0, sizeof G_NavValidCount);
        G_NavSrc.hdr.nPort[0] = kSourcePort;
        G_Serial[kSourcePort].nFunction = c.function;
    }
    // `steps` of the source, merged ten times a second as the main loop does.
    static void Run(const SourceCase& c, int steps, bool faulty) {
        const int ticksPerStep = static_cast<int>(c.period * 10 + 0.5);
        for (int step = 0; step < steps; ++step) {
            for (std::string m : c.peer(step, faulty)) c.parse(reinterpret_cast<uint8_t*>(m.data()), static_cast<int32_t>(m.size()), kSourcePort);
            for (int t = 0; t < ticksPerStep; ++t) {
                UpdateNavSrc(kSourcePort);
                DelayTicks(kTicksPerSecond / 10);
            }
        }
    }
    static int Steps(const SourceCase& c, double seconds) { return static_cast<int>(seconds / c.period + 0.5); }
};

TEST_F(NavLogTest, ASourceComingAndGoingWritesEachLineOnceAnEpisode) {
    InitOsTimer();
    SysLogOpen();
    InitRamLog(0);
    for (const SourceCase& c : kSourceCases) {
        SCOPED_TRACE(c.name);
        EraseSysLogs();   // each case's lines in the first sector, however many there are
        Install(c);
        const size_t ramBefore = CountOf(RamLogText(), c.lines[0]);
        std::vector<size_t> before;
        for (const char* line : c.lines) before.push_back(CountOf(SysLogSectorText(), line));
        Run(c, Steps(c, 5), false);
        Run(c, Steps(c, 60), true);
        std::string log = SysLogSectorText();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const size_t n = CountOf(log, c.lines[i]) - before[i];
            std::printf("%s: \"%s\" %zu lines in 60 s\n", c.name, c.lines[i], n);
            EXPECT_EQ(n, 1u) << c.lines[i];
        }
        EXPECT_GT(CountOf(RamLogText(), c.lines[0]) - ramBefore, 1u) << "each one in the RAM log";
        // Good for more than the hold, then a new fault: a new episode.
        Run(c, Steps(c, 35), false);
        Run(c, c.faultySteps, true);
        log = SysLogSectorText();
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(CountOf(log, c.lines[i]) - before[i], 2u) << c.lines[i];
    }
}

}  // namespace
