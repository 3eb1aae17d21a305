// Lines logged once an episode, driven through the parsers that write them
// in board time over the OS timer's wraps (1,165 s), with the seconds count
// kept as the 1 Hz interrupt keeps it: a new fault after a quiet spell of
// one or two wraps writes a new line; a fault that keeps coming within its
// hold stays one line however long it lasts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "efis/ahrs.h"
#include "engine/engine.h"
#include "nav/navsrc.h"
#include "peers/fadec_peer.h"
#include "peers/nmea_peer.h"
#include "support/board_fixture.h"
#include "support/long_gap.h"

namespace {

constexpr uint32_t kEpisodeGpsPort = 3;

std::string EpisodeHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

void ParseAll(void (*parse)(uint8_t*, int32_t, uint32_t), const std::vector<std::string>& messages) {
    for (std::string m : messages) parse(reinterpret_cast<uint8_t*>(m.data()), static_cast<int32_t>(m.size()), kEpisodeGpsPort);
}

// A GPS with a fix; faulty, its fix quality drops to 0 for the second.
const std::string kEpisodeRmc =
    nmea_peer::Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
void GpsSecond(bool faulty) {
    const std::string quality = faulty ? "0" : "1";
    ParseAll(ParseNmeaMsg, {kEpisodeRmc, nmea_peer::Sentence("GPGGA,123519,4807.038,N,01131.000,E," + quality +
                                                              ",08,0.9,545.4,M,46.9,M,,")});
}
// The same GPS; faulty, a burst of sentences with a broken checksum.
void NmeaSecond(bool faulty) {
    std::string bad = kEpisodeRmc;
    char& digit = bad[bad.find('*') + 2];
    digit = digit == '0' ? '1' : '0';
    ParseAll(ParseNmeaMsg, {kEpisodeRmc});
    if (faulty) ParseAll(ParseNmeaMsg, {bad, bad, bad});
}
// A binary AHRS at 25 frames a second; faulty, POWER FAIL (bit 3) in one frame.
void AhrsSecond(bool faulty) {
    static const std::string good = EpisodeHex("aa551555fc72c0000000000002220000feb8088901f4000005f8");
    static const std::string powerFail = EpisodeHex("aa55aaab071cc00000000000000000000000088901f4000803c6");
    for (int i = 0; i < 25; ++i) ParseAll(ParseXbow500Msg, {faulty && i == 12 ? powerFail : good});
}
// A FADEC once a second; faulty, one message damaged (a 60 s hold).
void FadecSecond(bool faulty) {
    ParseAll(ParseFadecMsg, {fadec_peer::Message(1, {2400}, 0, faulty)});
}

struct EpisodeCase {
    const char* name;
    void (*second)(bool faulty);
    const char* line;
    int holdSeconds;
};
const EpisodeCase kEpisodeCases[] = {
    {"GPS fix lost for a second", GpsSecond, "GPS_INTEG_FAIL @", 30},
    {"NMEA checksum burst", NmeaSecond, " NMEA RMC CRC @", 30},
    {"AHRS POWER FAIL in one frame", AhrsSecond, "AHRS: Lower bit(s) set", 30},
    {"FADEC message damaged", FadecSecond, "ParseFadecMsg Bad CRC @", 60},
};

class LogEpisodeTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        SysLogOpen();
        InitRamLog(0);
        InitNavSrc();
        G_NavSrc.hdr.nPort[0] = kEpisodeGpsPort;
        G_Serial[kEpisodeGpsPort].nFunction = 2;
    }
    // Whole seconds of the source, merged ten times a second as the main
    // loop does; the seconds count moves as the 1 Hz interrupt moves it.
    static void Seconds(const EpisodeCase& c, int seconds, bool faulty) {
        for (int s = 0; s < seconds; ++s) {
            c.second(faulty);
            for (int t = 0; t < 10; ++t) {
                UpdateNavSrc(static_cast<int32_t>(kEpisodeGpsPort));
                DelayTicks(kTicksPerSecond / 10);
            }
            G_UptimeSec += 1;
            G_BoardSeconds += 1;
        }
    }
    static size_t Lines(const EpisodeCase& c) { return CountOf(SysLogSectorText(), c.line); }
};

// One faulty second, again 1,170 s later, and again 2,335 s after that: three lines.
TEST_F(LogEpisodeTest, AFaultAfterAQuietOfOneOrTwoWrapsOpensANewEpisode) {
    for (const EpisodeCase& c : kEpisodeCases) {
        SCOPED_TRACE(c.name);
        EraseSysLogs();
        Seconds(c, 5, false);
        Seconds(c, 1, true);
        std::vector<size_t> lines{Lines(c)};
        for (int gap : {1170, 2335}) {
            Seconds(c, gap - 1, false);
            Seconds(c, 1, true);
            lines.push_back(Lines(c));
        }
        std::printf("%s: lines after the first fault, one 1170 s later, one 2335 s after that: %zu, %zu, %zu\n", c.name, lines[0], lines[1], lines[2]);
        EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 3}));
    }
}

// A calibration pass starts the uptime again and the board's seconds go on:
// the same fault at the same uptime of the next pass, a wrap of the count
// after its line, is a new episode.
TEST_F(LogEpisodeTest, AFaultAWrapLaterOpensANewEpisodeAcrossACalibrationPass) {
    for (const EpisodeCase& c : kEpisodeCases) {
        SCOPED_TRACE(c.name);
        EraseSysLogs();
        Seconds(c, 5, false);
        const uint32_t uptime = G_UptimeSec;
        Seconds(c, 1, true);
        PassSeconds(board(), 1160);   // the calibration pass
        G_UptimeSec = 0;              // the boot pass after it
        Seconds(c, static_cast<int>(uptime), false);
        ASSERT_EQ(G_UptimeSec, uptime);
        Seconds(c, 1, true);
        EXPECT_EQ(Lines(c), 2u);
    }
}

// The fault back every hold - 10 s for 2,400 s, across two wraps: one line.
TEST_F(LogEpisodeTest, AFaultKeptWithinItsHoldStaysOneLineAcrossTheWraps) {
    for (const EpisodeCase& c : kEpisodeCases) {
        SCOPED_TRACE(c.name);
        EraseSysLogs();
        Seconds(c, 5, false);
        int faults = 0;
        for (int t = 0; t < 2400; t += c.holdSeconds - 10, ++faults) {
            Seconds(c, 1, true);
            Seconds(c, c.holdSeconds - 11, false);
        }
        std::printf("%s: %d faults in 2400 s, %zu lines\n", c.name, faults, Lines(c));
        EXPECT_EQ(Lines(c), 1u);
    }
}

}  // namespace
