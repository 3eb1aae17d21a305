// The two external AHRS protocols through serial port 0, and the pilot's
// attitude adjustments. Fixtures are the published example sentence, frames
// built from the published packet table, and the output of tools/ahrs-peer.py;
// expected values are worked by hand from the layouts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "efis/ahrs.h"
#include "platform/hw.h"
#include "storage/nvram.h"
#include "support/board_fixture.h"

namespace {

// Serial port 0 is the only port these tests configure and feed, and Parse also passes it to the
// parsers as the port the message came from.
constexpr uint32_t kAhrsPort = 0;

// Each entry holds exactly the n bytes one framer call handed over. SetUp clears the vector so
// every test starts empty, and the capture callbacks append to it before they parse, so a message
// the parser refuses still appears here.
std::vector<std::string> g_framed;   // what the framer handed over
bool g_alsoParse = true;

// The sentence is 53 bytes. The two characters before CR LF are its checksum, which is why
// changing byte 50 breaks the sum.
const std::string kExample = "00082119+058-00541301200+9141+011-01+15003EA0C701A4\r\n";

// Turns each pair of hex digits into one byte, so "aa55" gives 0xAA 0x55. Because the loop needs i
// + 1 < size, a lone trailing digit is dropped. std::stoi throws on a character that is not a hex
// digit.
std::string Hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Frames from the published packet table (and tools/ahrs-peer.py frame ...).
const std::string kX1 = Hex("aa551555fc72c0000000000002220000feb8088901f4000005f8");
// The tests expect status bit 3 (POWER FAIL) from this frame.
const std::string kPowerFail = Hex("aa55aaab071cc00000000000000000000000088901f4000803c6");
// Used only to drive the load factor filter up until it reaches the 999 hold.
const std::string kFullZ = Hex("aa55000000000000000000000000000000007fff01f400000273");
// The tests expect status bit 15 (REMOTE MAG ERROR) from this frame.
const std::string kMagErrorFrame = Hex("aa557feec012ffee00000000000000000000088901f480000632");

// Brings up the OS timer, the interrupt handlers, the system log and the RAM log on the simulated
// board, so parsing, framing and the timed log limits all run on board time.
class AhrsTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        InstallHandlers();
        IrqStateInit();
        SysLogOpen();
        InitRamLog(0);
        // Match register 0 is set one tick ahead before its interrupt is enabled and unmasked. The
        // tick interrupt then keeps board time moving while Feed and DelayTicks idle.
        HwWrite32(OSMR0, ReadOsTimer() + kTickTicks);
        HwWrite32(OIER, HwRead32(OIER) | 1);
        IntEnable(kIntOsTimer0);
        g_framed.clear();
        g_alsoParse = true;
    }
    // The two protocols differ only in framer, parser and baud index. Index 5 is the 9,600 bit/s
    // rate that the aiding tests also use.
    void UseDynon() { Use(SyncDynonMsg, CaptureDynon, 0); }
    void UseXbow() { Use(SyncXbowMsg, CaptureXbow, 5); }
    static void CaptureDynon(uint8_t* m, int32_t n, uint32_t p) {
        g_framed.emplace_back(reinterpret_cast<char*>(m), static_cast<size_t>(n));
        if (g_alsoParse) ParseDynonMsg(m, n, p);
    }
    static void CaptureXbow(uint8_t* m, int32_t n, uint32_t p) {
        g_framed.emplace_back(reinterpret_cast<char*>(m), static_cast<size_t>(n));
        if (g_alsoParse) ParseXbow500Msg(m, n, p);
    }
    // Sends bytes on port 0's line and runs the main loop's framing until
    // they have passed.
    void Feed(const std::string& bytes) {
        ASSERT_TRUE(board().SerialInput(kAhrsPort, bytes.data(), static_cast<int>(bytes.size())));
        const uint64_t end = board().Now() + (bytes.size() + 20) * SerialTicksPerChar(G_Serial[kAhrsPort].nBaudIdx);
        while (board().Now() < end) {
            SerialPort& p = G_Serial[kAhrsPort];
            if (p.bRxPending) {
                p.bRxPending = 0;
                p.fpFrame(kAhrsPort);
            }
            HwIdle();
        }
    }
    // The parsers take a writable pointer, so they are given a copy and the shared constants stay
    // unchanged between cases.
    static void Parse(const std::string& msg, bool dynon) {
        std::string copy = msg;
        uint8_t* m = reinterpret_cast<uint8_t*>(copy.data());
        if (dynon) ParseDynonMsg(m, static_cast<int32_t>(copy.size()), kAhrsPort);
        else ParseXbow500Msg(m, static_cast<int32_t>(copy.size()), kAhrsPort);
    }
    // Joins the first nCount RAM log lines in index order. InitRamLog(0) empties the log, which is
    // why each case starts its counts from zero.
    static std::string RamLog() {
        std::string all;
        for (uint32_t i = 0; i < G_RamLog.nCount; ++i) all += G_RamLog.szLine[i];
        return all;
    }
    // Starts each search one past the last match, so overlapping occurrences are counted too.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Takes its arguments in the order pitch, roll, heading. Negative adjustments are stored as
    // their two's-complement bit patterns.
    static void SetAdjust(int32_t pitch, int32_t roll, int32_t heading) {
        NvSetU32(kNvPitchAdj, static_cast<uint32_t>(pitch));
        NvSetU32(kNvRollAdj, static_cast<uint32_t>(roll));
        NvSetU32(kNvHeadingAdj, static_cast<uint32_t>(heading));
    }

private:
    static void Use(SerialFrameFn frame, SerialParseFn parse, uint32_t baud) {
        SerialPort& p = G_Serial[kAhrsPort];
        p.nFunction = 1;
        p.fpFrame = frame;
        p.fpMsgParse = parse;
        SetSerialBaud(kAhrsPort, baud);
    }
};

// ---- the ASCII sentence ----------------------------------------------------------------

TEST_F(AhrsTest, DynonSentencesGiveTheValuesTheyCarry) {
    struct Case {
        const char* name;
        std::string sentence;
        int32_t pitch, roll, heading, yaw, accelY, accelZ;
        uint32_t status;
        int32_t lat, load;
        uint16_t age;   // the age was 7 before the sentence
    };
    const Case cases[] = {
        // The example line of the published layout: status bit 0 set, so its
        // rate column is vertical speed and the yaw rate keeps its 77.
        {"published example", kExample, 580, -54, 1300, 77, 10, 15, 0x030E0A, 100, 150, 7},
        // tools/ahrs-peer.py sentence 25 -2.5 123 4.2 0 1.1 000000
        {"generated, banked right", "00000000-025+02501230000+0000+042+00+11000000000131\r\n", -250, 250, 1230, 42, 0,
         11, 0, 0, 110, 0},
        // ... sentence -179 5 359 -3 0.05 1.5 000001: status bit 0 keeps the yaw rate
        {"generated, inverted left", "00000000+050-17903590000+0000-030-05+1500000001014F\r\n", 500, -1790, 3590, 77,
         50, 15, 0, 500, 150, 0},
        // ... sentence 0 0 0 0 0 1 123000: digits 1 2 3, no fault bit
        {"status digits 1 2 3", "00000000+000+00000000000+0000+000+00+1000123000011A\r\n", 0, 0, 0, 0, 0, 10,
         0x010203, 0, 100, 0},
        // ... sentence 0 0 0 0 0 1 040000: digits 0 4 0 are bit 10
        {"status digits 0 4 0", "00000000+000+00000000000+0000+000+00+10000400000118\r\n", 0, 0, 0, 0, 0, 10, 0x400,
         0, 100, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Yaw rate 77 and age 7 are seeded so a case can show which values a sentence leaves
        // alone. nRxCount is zeroed to prove each sentence counts exactly one message.
        G_Ahrs = {};
        G_Ahrs.nYawRate = 77;
        G_Ahrs.nStatusAge = 7;
        G_Serial[kAhrsPort].nRxCount = 0;
        Parse(c.sentence, true);
        EXPECT_EQ(G_Ahrs.nPitch, c.pitch);
        EXPECT_EQ(G_Ahrs.nRoll, c.roll);
        EXPECT_EQ(G_Ahrs.nHeading, c.heading);
        EXPECT_EQ(G_Ahrs.nYawRate, c.yaw);
        EXPECT_EQ(G_Ahrs.nAccelY, c.accelY);
        EXPECT_EQ(G_Ahrs.nAccelZ, c.accelZ);
        EXPECT_EQ(G_Ahrs.nStatus, c.status);
        EXPECT_EQ(G_Ahrs.nLatAccel, c.lat);
        EXPECT_EQ(G_Ahrs.nLoadFactor, c.load);
        EXPECT_EQ(G_Ahrs.nStatusAge, c.age);
        // 40 is the freshness reload. The status tests count it down one step at a time and call
        // the AHRS stale once it has run out.
        EXPECT_EQ(G_Ahrs.nFresh, 40);
        EXPECT_EQ(G_Serial[kAhrsPort].nRxCount, 1u);
    }
    // 150 is the largest load factor among the cases, from the published example and the inverted
    // sentence. Each accepted sentence updates the stored maximum.
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvGMeterMax)), 150) << "a Dynon sentence always keeps the extremes";
}

TEST_F(AhrsTest, DynonRefusesWrongLengthsAndBadChecksums) {
    // Lengths of 52 and 54, and 53 bytes without CR LF, are all refused by the same length line.
    // Only a well-formed 53-byte line reaches the checksum.
    std::string badSum = kExample;
    badSum[50] = '5';   // A5 for A4
    struct Case { const char* name; std::string msg; const char* line; };
    const Case cases[] = {
        {"52 bytes", kExample.substr(1), "ParseDynonMsg() numChars:52, @"},
        {"54 bytes", "0" + kExample, "ParseDynonMsg() numChars:54, @"},
        {"53 bytes without CR LF", kExample.substr(0, 51) + "  ", "ParseDynonMsg() numChars:53, @"},
        {"bad checksum", badSum, "ERROR: Bad Dynon CRC @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G_Ahrs = {};
        G_Ahrs.nHeading = 1234;
        InitRamLog(0);
        Parse(c.msg, true);
        // The heading is seeded with 1234 so that any write by a refused message would show.
        EXPECT_EQ(G_Ahrs.nHeading, 1234) << "a refused message changes nothing";
        EXPECT_EQ(G_Ahrs.nFresh, 0);
        EXPECT_EQ(Count(RamLog(), c.line), 1) << RamLog();
    }
}

TEST_F(AhrsTest, DynonFramerHandsOverEachSentenceWithItsOwnCrLf) {
    // The 17-byte fragment is framed and then refused on its length. Because it is refused before
    // any checksum is tried, no CRC line appears. The last sentence sets the heading to 1230.
    UseDynon();
    // A sentence cut off at power-up, then two whole ones back to back.
    Feed("+15003EA0C701A4\r\n" + kExample + "00000000-025+02501230000+0000+042+00+11000000000131\r\n");
    ASSERT_EQ(g_framed.size(), 3u);
    EXPECT_EQ(g_framed[0].size(), 17u) << "the fragment is refused by its length";
    EXPECT_EQ(g_framed[1], kExample) << "exactly its 53 bytes, first character at position 0";
    EXPECT_EQ(g_framed[2].size(), 53u);
    EXPECT_EQ(G_Ahrs.nHeading, 1230);
    EXPECT_EQ(Count(RamLog(), "numChars:17"), 1);
    EXPECT_EQ(Count(RamLog(), "Bad Dynon CRC"), 0) << RamLog();
}

// ---- the binary frame -------------------------------------------------------------------

TEST_F(AhrsTest, XbowFramesScaleAsThePacketTableSays) {
    struct Case {
        const char* name;
        std::string frame;
        int32_t roll, pitch, heading, yaw, accelY, accelZ;
        uint32_t bits;
    };
    const Case cases[] = {
        // 5461 x 1800 / 2^15 = 299.98; -910 x 18000 / 2^15 = -499.9 -> -500
        // (toward minus infinity); yaw -16384 -> -900 -> 2700; 546 x 12000 /
        // 2^15 = 199.9; Y -328 -> -150.1 -> -151, negated 151; Z 2185 -> 1000.
        {"X1", kX1, 299, -500, 2700, 199, 151, 1000, 0},
        // -21845 -> -1199.99 -> -1200; 1820 x 18000 / 2^15 = 999.8 -> 999.
        {"power fail", kPowerFail, -1200, 999, 2700, 0, 0, 1000, 8},
        // 32750 -> 1799.0; -16366 -> -8990.1 -> -8991; yaw -18 -> -0.99 -> -1 -> 3599.
        {"remote mag error", kMagErrorFrame, 1799, -8991, 3599, 0, 0, 1000, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nType is preset to 1 and the age to 9 so the cases prove that a binary frame resets
        // both: the type goes to 0, and the age is cleared because bit 10 is clear.
        G_Ahrs = {};
        G_Ahrs.nType = 1;
        G_Ahrs.nStatusAge = 9;
        Parse(c.frame, false);
        EXPECT_EQ(G_Ahrs.nRoll, c.roll);
        EXPECT_EQ(G_Ahrs.nPitch, c.pitch);
        EXPECT_EQ(G_Ahrs.nHeading, c.heading);
        EXPECT_EQ(G_Ahrs.nYawRate, c.yaw);
        EXPECT_EQ(G_Ahrs.nAccelY, c.accelY);
        EXPECT_EQ(G_Ahrs.nAccelZ, c.accelZ);
        EXPECT_EQ(G_Ahrs.nModel, 500u);
        EXPECT_EQ(G_Ahrs.nStatus, c.bits);
        EXPECT_EQ(G_Ahrs.nType, 0u) << "a frame ends the Dynon status rules";
        EXPECT_EQ(G_Ahrs.nStatusAge, 0) << "bit 10 clear";
        EXPECT_EQ(G_Ahrs.nFresh, 40);
    }
    // Three frames give the model number once between them. After the last frame, the mag error
    // frame, bit 15 is active and bit 3 is cleared.
    EXPECT_EQ(Count(SysLogSectorText(), "AHRS Model Number: 500\n"), 1) << "printed once";
    EXPECT_EQ(G_AhrsBits[15].nActive, 1u);
    EXPECT_EQ(G_AhrsBits[3].nActive, 0u) << "bit 3 cleared with the last frame";
}

TEST_F(AhrsTest, XbowFiltersSettleAndBitThreeKeepsTheExtremes) {
    // Z 2185 (1000 mg): N closes a quarter of the gap each frame and stops 3
    // short of 256000, so 255997 >> 8 = 999 -> 99.9 -> 100. Y 151 mg: L stops
    // 15 short of 38656, 38641 >> 8 = 150.
    for (int i = 0; i < 100; ++i) Parse(kX1, false);
    EXPECT_EQ(G_Ahrs.nLoadFactor, 100);
    EXPECT_EQ(G_Ahrs.nLatAccel, 150);
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvGMeterMax)), 100);
    // Z 14999 settles at 1500 and is held at 999, but a POWER FAIL frame
    // keeps the extremes out of it.
    for (int i = 0; i < 100; ++i) Parse(kFullZ, false);
    EXPECT_EQ(G_Ahrs.nLoadFactor, 999);
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvGMeterMax)), 999);
    // The maximum is lowered to 100 while the load factor is still far above it. Any kept extreme
    // would therefore raise the maximum, so an unchanged 100 shows the POWER FAIL frame was kept
    // out.
    NvSetU32(kNvGMeterMax, 100);
    Parse(kPowerFail, false);
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvGMeterMax)), 100) << "bit 3 set: extremes untouched";
    // The first frame with a new low bit says so.
    EXPECT_NE(SysLogSectorText().find("AHRS: Lower bit(s) set, was:0x0000, now:0x0008 @"), std::string::npos);
}

// A status bit flickering at the AHRS's frame rate (25 frames a second,
// POWER FAIL in every other) for a minute: the line once. After more than
// 30 s without the bit, it is set again: once more.
TEST_F(AhrsTest, XbowLowBitFlickeringIsLoggedOnceAnEpisode) {
    // Each frame advances board time by 40 ms. With flicker on, every odd frame is POWER FAIL, so
    // the bit rises 750 times in 60 s.
    const auto frames = [](int n, bool flicker) {
        for (int i = 0; i < n; ++i) {
            Parse(flicker && i % 2 ? kPowerFail : kX1, false);
            DelayTicks(kTicksPerSecond / 25);
        }
    };
    const std::string line = "AHRS: Lower bit(s) set, was:0x0000, now:0x0008 @";
    frames(25 * 60, true);
    std::printf("POWER FAIL flickering: %d lines in 60 s\n", Count(SysLogSectorText(), line));
    EXPECT_EQ(Count(SysLogSectorText(), line), 1);
    // The RAM log gets every one of those 750 rises, and only the sector log is limited to one
    // line per episode.
    EXPECT_EQ(Count(RamLog(), line), 25 * 30);
    // 35 s without the bit is more than 30 s. Frame 1 of the next pair is POWER FAIL, which starts
    // a new episode and logs a second line.
    frames(25 * 35, false);
    frames(2, true);
    EXPECT_EQ(Count(SysLogSectorText(), line), 2);
}

TEST_F(AhrsTest, XbowRefusesBadChecksumsAndWrongLengths) {
    std::string bad = kX1;
    // The received sum becomes 05f9 against the calculated 05f8, and the log line shows both
    // values.
    bad[25] = static_cast<char>(0xF9);
    Parse(bad, false);
    Parse(kX1.substr(0, 25), false);
    EXPECT_EQ(G_Ahrs.nFresh, 0);
    EXPECT_EQ(Count(RamLog(), "ERROR: XBOW CRC, Msg:aa55, calc:05f8!=05f9 @"), 1) << RamLog();
    EXPECT_EQ(Count(RamLog(), "ParseXbow500Msg() numChars:25, @"), 1) << RamLog();
}

TEST_F(AhrsTest, XbowFramerResyncsOnItsOwnSyncPair) {
    UseXbow();
    struct Case { const char* name; std::string before; int lines; const char* line; };
    const Case cases[] = {
        {"three garbage bytes", std::string("\x00\x11\xaa", 3), 1, "Port:0, 4 tossed for resync eom:"},
        {"one garbage byte", std::string("\x01", 1), 1, "Port:0, 2 tossed for resync eom:"},
        {"back to back", "", 0, "tossed for resync"},
    };
    // One clean frame first puts the framer in step. After that, each case must still yield
    // exactly kX1, once, with the number of resync lines given in the case.
    Feed(kX1);   // in step
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRamLog(0);
        g_framed.clear();
        Feed(c.before + kX1);
        ASSERT_EQ(g_framed.size(), 1u);
        EXPECT_EQ(g_framed[0], kX1);
        EXPECT_EQ(Count(RamLog(), "tossed for resync"), c.lines) << RamLog();
        EXPECT_EQ(Count(RamLog(), c.line), c.lines) << RamLog();
    }
}

TEST_F(AhrsTest, XbowInputIsDiscardedWithTheDemoAhrs) {
    UseXbow();
    // Source 3 selects the demo AHRS. The received bytes are still taken out of the buffer, which
    // is why the read index catches up with the write index.
    G_NetStreamCfg[kStreamAhrs].DSRC = 3;
    Feed(kX1 + kX1);
    EXPECT_TRUE(g_framed.empty());
    EXPECT_EQ(G_SerialBuf[kAhrsPort].rx.nRd, G_SerialBuf[kAhrsPort].rx.nWr);
}

TEST_F(AhrsTest, DiagnosticLinesNameEachBitAndItsAge) {
    Parse(kMagErrorFrame, false);   // BIT 0x8000
    Parse(kExample, true);     // status digits 3 E A
    // 5 s plus 1000 ticks shows as 5s. Bit 0 was never set, so it shows "-". Index 16 is past the
    // table and gives an empty line.
    DelayTicks(5 * kTicksPerSecond + 1000);
    char line[64];
    FormatAhrsBitLine(15, line, sizeof line);
    EXPECT_STREQ(line, "15 REMOTE MAG ERROR           ACTIVE    5s");
    FormatAhrsBitLine(0, line, sizeof line);
    EXPECT_STREQ(line, " 0 HARD FAILURE               -");
    FormatAhrsBitLine(16, line, sizeof line);
    EXPECT_STREQ(line, "");
    // A buffer of 8 keeps 7 characters and the terminator.
    FormatAhrsBitLine(14, line, 8);
    EXPECT_STREQ(line, "14 MAG ") << "cut to the buffer";
    FormatDynonStatus(line, sizeof line);
    EXPECT_STREQ(line, "3EA");
    // Set for longer than the timer's wrap, and two wraps.
    for (const char* shown : {"ACTIVE 1205s", "ACTIVE 2405s"}) {
        for (int s = 0; s < 1200; ++s) {
            DelayTicks(kTicksPerSecond);
            G_UptimeSec += 1;   // as the 1 Hz interrupt counts them
            G_BoardSeconds += 1;
        }
        FormatAhrsBitLine(15, line, sizeof line);
        EXPECT_NE(std::string(line).find(shown), std::string::npos) << line;
    }
}

// ---- the pilot's adjustments ------------------------------------------------------------

TEST_F(AhrsTest, AdjustmentsWrapRollAndHeadingAndHoldPitch) {
    struct Case {
        const char* name;
        int32_t roll, pitch, heading, rollAdj, pitchAdj, hdgAdj;
        int32_t outRoll, outPitch, outHeading;
    };
    // Roll is in tenths and wraps into the range above -1800 up to 1800: 1790 + 20 = 1810 becomes
    // -1790, and 1800 itself stays. Heading wraps into 0..3599: 5 - 7300 = -7295, plus 3 x 3600,
    // is 3505. Pitch is in hundredths with its adjustment in tenths: 8900 + 200 is held at 9000,
    // and 100 - 150 = -50.
    const Case cases[] = {
        {"none", 100, 500, 900, 0, 0, 0, 100, 500, 900},
        {"roll across +180", 1790, 0, 0, 20, 0, 0, -1790, 0, 0},
        {"roll at +180", 1780, 0, 0, 20, 0, 0, 1800, 0, 0},
        {"roll across -180", -1790, 0, 0, -20, 0, 0, 1790, 0, 0},
        {"heading across north", 0, 0, 3590, 0, 0, 20, 0, 0, 10},
        {"heading back across north", 0, 0, 5, 0, 0, -20, 0, 0, 3585},
        {"heading far below", 0, 0, 5, 0, 0, -7300, 0, 0, 3505},
        {"pitch 89 + 2 holds at 90", 0, 8900, 0, 0, 20, 0, 0, 9000, 0},
        {"pitch -89 - 2 holds at -90", 0, -8900, 0, 0, -20, 0, 0, -9000, 0},
        {"pitch within", 0, 100, 0, 0, -15, 0, 0, -50, 0},
        {"damaged settings", 0, 0, 0, INT32_MAX, INT32_MIN, INT32_MIN, 847, -9000, 2752},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AhrsRecord a = {};
        a.nRoll = c.roll;
        a.nPitch = c.pitch;
        a.nHeading = c.heading;
        // The arguments go in the order SetAdjust takes them, pitch first, even though the cases
        // list roll first.
        SetAdjust(c.pitchAdj, c.rollAdj, c.hdgAdj);
        ApplyAttitudeAdjust(&a, AhrsClockSettings());
        EXPECT_EQ(a.nRoll, c.outRoll);
        EXPECT_EQ(a.nPitch, c.outPitch);
        EXPECT_EQ(a.nHeading, c.outHeading);
    }
}

}  // namespace
