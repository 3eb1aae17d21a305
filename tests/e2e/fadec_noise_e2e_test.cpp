// A FADEC on a noisy line, end to end: the whole unit boots in virtual time
// with its engine data from a FADEC on serial port 2, and the test's FADEC
// (messages as its published layout describes them) talks to it for a quiet
// minute, then a noisy one (every other message damaged, the RPM toggling
// between 0 and its extreme), then a calm one with the engine running. The
// flash system log of each minute is read back from the flash; the RAM log
// and the status page's count keep every damaged message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ostimer.h"
#include "core/start.h"
#include "core/syslog.h"
#include "engine/engine.h"
#include "peers/fadec_peer.h"
#include "platform/board.h"
#include "storage/flash.h"
#include "support/board_fixture.h"

namespace {

constexpr uint64_t kFadecSecond = kTicksPerSecond;
// 50 bytes take 52 ms at 9,600 bit/s; the FADEC pauses 58 ms after each.
constexpr uint64_t kFadecPeriod = kFadecSecond * 110 / 1000;
constexpr double kQuietFrom = 10, kNoisyFrom = 70, kCalmFrom = 130, kCalmTo = 200;

// The messages in sending order; a host event sends the one its argument names.
std::vector<std::string> s_fadecMessages;
// The next system-log record at each phase's start (host events write them).
uint32_t s_fadecMarks[4] = {};

void FadecHostEvent(platform::Board& b, const platform::HostEvent& e) {
    if (e.kind == 1) {
        const std::string& m = s_fadecMessages[static_cast<size_t>(e.arg[0])];
        b.SerialInput(2, m.data(), static_cast<int>(m.size()));
    } else {
        s_fadecMarks[e.arg[0]] = G_SysLog.nRecord;
    }
}

// The system-log records [from, to) of the first sector, as text.
std::string FadecLogRecords(uint32_t from, uint32_t to) {
    std::string out;
    for (uint32_t r = from; r < to; ++r) {
        const char* rec =
            reinterpret_cast<const char*>(FlashPtr(kSysLogSectorA * kFlashSectorBytes + r * kSysLogRecordBytes, kSysLogRecordBytes));
        out += std::string(rec, strnlen(rec, kSysLogRecordBytes));
    }
    return out;
}

class FadecNoiseE2e : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        s_fadecMessages.clear();
        board().hostEvents().SetHandler(FadecHostEvent);
        Put("SYSTEM.KVD", "ENGINE_INSTALLED, 2\nNET_ENG_MODE, 0\nAIR_INSTALLED, 1\nNET_AIR_MODE, 0\nEFIS_INSTALLED, 1\n"
                          "SERIAL2_FUNC, 9\n");
    }
    void Send(uint64_t at, const std::string& message) {
        s_fadecMessages.push_back(message);
        ASSERT_TRUE(board().hostEvents().Add({at, 1, {static_cast<int32_t>(s_fadecMessages.size() - 1), 0, 0}}));
    }
    // The unit from power-on until `seconds` of board time.
    void RunUnit(double seconds) {
        board().SetRunEnd(static_cast<uint64_t>(seconds * kFadecSecond));
        RunApp([] { AppMain(0, nullptr); });
        board().SetRunEnd(0);
    }
};

const std::vector<int16_t> kFadecQuiet = {2450, 245, 52, 620, 1850, 400, 13800, 13900, 14000, 14100};

TEST_F(FadecNoiseE2e, ANoisyMinuteWritesNoMoreFlashLinesThanAQuietOne) {
    uint32_t damaged = 0;
    int n = 0;
    for (uint64_t at = static_cast<uint64_t>(kQuietFrom * kFadecSecond); at < kCalmTo * kFadecSecond;
         at += kFadecPeriod, ++n) {
        std::vector<int16_t> fields = kFadecQuiet;
        bool bad = false;
        if (at >= kNoisyFrom * kFadecSecond && at < kCalmFrom * kFadecSecond) {
            bad = n % 2 == 1;
            fields[0] = (n / 14) % 2 ? INT16_MAX : 0;   // about 1.5 s each way
        }
        damaged += bad;
        Send(at, fadec_peer::Message(static_cast<uint8_t>(n), fields, 0, bad));
    }
    const double marks[4] = {kQuietFrom, kNoisyFrom, kCalmFrom, kCalmTo};
    for (int phase = 0; phase < 4; ++phase)
        ASSERT_TRUE(board().hostEvents().Add({static_cast<uint64_t>(marks[phase] * kFadecSecond) - 1, 2, {phase, 0, 0}}));
    RunUnit(kCalmTo + 0.5);

    ASSERT_EQ(G_SysLog.nSector, kSysLogSectorA) << "the log stayed in its first sector";
    ASSERT_GT(s_fadecMarks[0], 0u) << "the boot was logged before the FADEC began";
    const std::string quietLog = FadecLogRecords(s_fadecMarks[0], s_fadecMarks[1]);
    const std::string noisyLog = FadecLogRecords(s_fadecMarks[1], s_fadecMarks[2]);
    const std::string calmLog = FadecLogRecords(s_fadecMarks[2], s_fadecMarks[3]);
    const uint32_t quietLines = s_fadecMarks[1] - s_fadecMarks[0], noisyLines = s_fadecMarks[2] - s_fadecMarks[1];
    auto engineLines = [](const std::string& log) { return CountOf(log, "Engine Started") + CountOf(log, "Engine Shutdown"); };
    std::printf("flash log lines a minute: quiet %u (engine %zu), noisy %u (bad CRC %zu, engine %zu); %u damaged sent\n",
                quietLines, engineLines(quietLog), noisyLines, CountOf(noisyLog, "ParseFadecMsg Bad CRC"),
                engineLines(noisyLog), damaged);

    // The quiet minute: the engine starts once, nothing is refused.
    EXPECT_EQ(CountOf(quietLog, "Engine Started @"), 1u) << quietLog;
    EXPECT_EQ(CountOf(quietLog, "ParseFadecMsg Bad CRC"), 0u) << quietLog;
    // The noisy minute: one line for the damaged messages' episode and at
    // most the first start or stop; all of them counted for the status page
    // and kept in the RAM log.
    EXPECT_EQ(CountOf(noisyLog, "ParseFadecMsg Bad CRC @"), 1u) << noisyLog;
    EXPECT_LE(engineLines(noisyLog), 1u) << noisyLog;
    EXPECT_LE(noisyLines, quietLines + 2) << noisyLog;
    EXPECT_EQ(G_Fadec.nBadCrc, damaged);
    EXPECT_EQ(CountOf(RamLogText(), "ParseFadecMsg Bad CRC @"), damaged);
    EXPECT_GT(CountOf(RamLogText(), "Engine Shutdown @"), 10u) << "every toggle is in the RAM log";
    // A minute after the toggling ends, the flash log says what the engine does.
    EXPECT_EQ(engineLines(calmLog), 1u) << calmLog;
    EXPECT_EQ(CountOf(calmLog, "Engine Started @"), 1u) << calmLog;
    EXPECT_EQ(CountOf(calmLog, "ParseFadecMsg Bad CRC"), 0u) << calmLog;
}

// Nineteen messages a second without a pause between them, as the line
// carries at most, for a minute: the receive ring comes round to where the
// burst began every 8 KB, and every message is still taken.
TEST_F(FadecNoiseE2e, AFadecSendingWithoutPausesKeepsItsFraming) {
    constexpr uint64_t kCharTicks = kFadecSecond / 960;   // 10 bits at 9,600 bit/s
    int n = 0;
    for (uint64_t at = static_cast<uint64_t>(kQuietFrom * kFadecSecond); at < kNoisyFrom * kFadecSecond;
         at += 50 * kCharTicks, ++n)
        Send(at, fadec_peer::Message(static_cast<uint8_t>(n), kFadecQuiet));
    RunUnit(kNoisyFrom + 0.5);
    EXPECT_GT(n * 50, 7 * 8192) << "the ring comes round seven times";
    EXPECT_EQ(G_Fadec.nMessages, static_cast<uint32_t>(n));
    EXPECT_EQ(CountOf(RamLogText(), "tossed for resync"), 0u) << RamLogText();
}

}  // namespace
