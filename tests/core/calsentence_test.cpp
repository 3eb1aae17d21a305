// Calibration sentences fed through a serial port: answers, stored points,
// saved files and rejected sentences.
#include "core/calsentence.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/adc.h"
#include "core/framers.h"
#include "core/irq.h"
#include "core/serial.h"
#include "efis/airdata.h"
#include "engine/enginecfg.h"
#include "engine/engine_fixture.h"
#include "nav/navsrc.h"
#include "platform/hw.h"
#include "storage/config.h"

namespace {

// Index into G_Serial and into the board's serial lines; every test here feeds and reads this one
// port.
constexpr uint32_t kCalPort = 3;
constexpr int kInManifold = 4;   // engine converter input of the manifold sender

// "$body*HH\r\n" with the XOR sum worked out here, apart from the firmware's.
std::string Sentence(const std::string& body) {
    // XOR of every body byte, the part between the dollar and the star, so expected checksums do
    // not depend on the firmware's own routine. For example, body "A" is 0x41, which gives
    // "$A*41\r\n".
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    // %02X always gives two upper-case hex digits, and the tail is five characters: star, two
    // digits, CR and LF.
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Builds on the engine fixture, starts the timer-0 tick and the RAM log, and wires the port the
// way the air-data calibration page does. Sentences therefore pass through the real framer and
// parser.
class CalSentenceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        InstallHandlers();
        IrqStateInit();
        InitRamLog(0);
        // Sets match register 0 one tick ahead before enabling its interrupt in OIER and in the
        // controller, so the first tick falls one period from now.
        HwWrite32(OSMR0, ReadOsTimer() + kTickTicks);
        HwWrite32(OIER, HwRead32(OIER) | 1);
        IntEnable(kIntOsTimer0);
        // As the air-data calibration page sets the port up.
        G_Serial[kCalPort].nFunction = 7;
        // NmeaResync cuts the received bytes into sentences and hands each one to
        // ParseCalSentence; Feed calls the framer directly, as the main loop would.
        G_Serial[kCalPort].fpFrame = NmeaResync;
        G_Serial[kCalPort].fpMsgParse = ParseCalSentence;
        SetSerialBaud(kCalPort, 5);
    }
    // Sends the bytes on the port's line and runs the main loop's serial work
    // until they and any answer have passed at 9,600 bit/s.
    void Feed(const std::string& bytes) {
        // Zeroed here so that a count of 1 after a feed means exactly this feed's sentence was
        // parsed.
        G_Serial[kCalPort].nRxCount = 0;
        ASSERT_TRUE(board().SerialInput(kCalPort, bytes.data(), static_cast<int>(bytes.size())));
        // Allows the bytes plus 100 spare character times. For example, a 40-byte sentence gets
        // 140 characters' worth of board time, which leaves room for any answer to go out.
        const uint64_t end = board().Now() + (bytes.size() + 100) * SerialTicksPerChar(5);
        while (board().Now() < end) {
            SerialPort& p = G_Serial[kCalPort];
            // The flag is cleared before framing, so a byte that lands during framing sets it
            // again instead of being missed.
            if (p.bRxPending) {
                p.bRxPending = 0;
                p.fpFrame(kCalPort);
            }
            // Each time the port reports it can take more, one transmit step runs; this is how
            // answers reach SerialOut.
            if (p.bTxReady) {
                p.bTxReady = 0;
                SerialTxService(kCalPort);
            }
            // Hands control to the board so that Now() moves toward end; without it the loop would
            // never finish.
            HwIdle();
        }
    }
    // Returns everything sent on the port since the test began; callers take a substring from an
    // earlier size to isolate one answer.
    std::string Answers() { return SerialOut(kCalPort); }
    static bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }
    // Settles the manifold input's filter on an A/D value.
    void SetManifoldAd(uint16_t ad) {
        board().engineAdc().SetInput(kInManifold, -1, ad);
        SetAdcChannelMode(kInstManifold);
        UpdateInstReading(kInstManifold);
        G_InstAd[kInstManifold].nFiltAcc = ad << G_InstAd[kInstManifold].nFiltScale;
        UpdateInstReading(kInstManifold);
    }
};

TEST_F(CalSentenceTest, GetAnswersWithTheValueAndItsChecksum) {
    std::vector<std::pair<int32_t, int32_t>> points;
    // Point i has display i*100 and A/D i*10, so DISPLAY_VALUE_3 reads 300 and AD_VALUE_2 reads
    // 20.
    for (int i = 1; i <= kCalPoints; ++i) points.emplace_back(i * 100, i * 10);
    SetCurve(kInstAltitude, points);
    InstCal& cal = G_InstCal[kInstAltitude];
    cal.nTempCalAd = 1234;
    cal.nHiTempSlope = 7;
    cal.nLowTempSlope = -3;
    G_InstReading[kInstAltitude].nValue = 4500;
    G_InstAd[kInstAltitude].nAdValue = 900;
    G_InstAd[kInstAltitude].nTempCorr = 40;

    struct Case {
        const char* key;
        int value;
    };
    // AD_VAL_RAW is nAdValue less nTempCorr, 900 - 40 = 860, while AD_VAL_TC reports nAdValue as
    // it stands.
    const Case cases[] = {
        {"ALTITUDE.NUM_CAL_PTS", 24},
        {"ALTITUDE.DISPLAY_VALUE", 4500},      // the live reading
        {"ALTITUDE.DISPLAY_VALUE_3", 300},
        {"ALTITUDE.DISPLAY_VALUE_0", 100},     // below 1 reads point 1
        {"ALTITUDE.DISPLAY_VALUE_99", 2400},   // above 24 reads point 24
        {"ALTITUDE.AD_VALUE_2", 20},
        {"ALTITUDE.AD_VAL_RAW", 860},
        {"ALTITUDE.AD_VAL_TC", 900},
        {"ALTITUDE.TEMP_CAL_AD_VALUE", 1234},
        {"ALTITUDE.HI_TEMP_SLOPE", 7},
        {"ALTITUDE.LOW_TEMP_SLOPE", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Earlier answers stay in the output, so only what follows this point is compared.
        const size_t before = Answers().size();
        Feed(Sentence(std::string("NRVCAL,") + c.key + ",GET,"));
        // A GET is answered with the same key, VAL in place of GET and the value, checksummed the
        // same way.
        const std::string answer = Sentence(std::string("NRVCAL,") + c.key + ",VAL," + std::to_string(c.value));
        EXPECT_EQ(Answers().substr(before), answer);
        EXPECT_EQ(G_Serial[kCalPort].nRxCount, 1u);
    }
    // Logged with a line end of its own, not the sentence's CR LF.
    const std::string sent = Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,VAL,24");
    EXPECT_TRUE(Logged("NRVCAL Sending:" + sent.substr(0, sent.size() - 2) + "\n")) << Log();
}

TEST_F(CalSentenceTest, SetStoresCalibrationKeysOfEveryFile) {
    SetCurve(kInstManifold, {{0, 100}, {50, 200}, {100, 300}});
    SetCurve(kInstAltitude, {{-1000, 10}, {0, 20}});
    SetCurve(kInstBattVolts, {{0, 0}, {160, 4000}});
    G_InstCal[kInstAltitude].nTempCalAd = 55;
    struct Case {
        const char* sentence;
        int32_t inst;
        const int32_t* field;
        int32_t value;
    };
    const Case cases[] = {
        {"NRVCAL,ALTITUDE.NUM_CAL_PTS,SET,23", kInstAltitude, &G_InstCal[kInstAltitude].nNumPts, 23},
        {"NRVCAL,ALTITUDE.DISPLAY_VALUE_1,SET,-1000", kInstAltitude, &G_InstCal[kInstAltitude].point[0].nDisplay, -1000},
        {"NRVCAL,MANIFOLD.AD_VALUE_3,SET,333", kInstManifold, &G_InstCal[kInstManifold].point[2].nAd, 333},
        {"NRVCAL,BATVOLTS.DISPLAY_VALUE_2,SET,150", kInstBattVolts, &G_InstCal[kInstBattVolts].point[1].nDisplay, 150},
        {"NRVCAL,ALTITUDE.TEMP_CAL_AD_VALUE,SET,", kInstAltitude, &G_InstCal[kInstAltitude].nTempCalAd, 0},  // "0000"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        Feed(Sentence(c.sentence));
        EXPECT_EQ(*c.field, c.value);
        EXPECT_EQ(G_Serial[kCalPort].nRxCount, 1u);
    }
    // The empty SET leaves "0000" in the first slot of the shared value table, and that text is
    // stored as 0.
    EXPECT_EQ(std::string(G_CfgValue[0]), "0000");
    // The segments follow the new point.
    EXPECT_FLOAT_EQ(G_InstCal[kInstManifold].segment[1].fSlope, 50.0f / 133.0f);
    EXPECT_EQ(Answers(), "") << "SET answers nothing";
}

TEST_F(CalSentenceTest, RecStoresTheLiveAdValueOnlyForAdFields) {
    SetCurve(kInstManifold, {{0, 100}, {50, 200}, {100, 300}});
    SetManifoldAd(2500);
    G_InstAd[kInstManifold].nTempCorr = 20;
    G_InstAd[kInstSensorTemp].nAdValue = 777;
    // The live value is the filtered A/D less the temperature correction, the same quantity that
    // AD_VAL_RAW reports.
    const int32_t live = G_InstAd[kInstManifold].nAdValue - 20;
    // Keeps the live value well clear of the curve's A/D points of 100 to 300, so a stored REC
    // cannot match one by chance.
    ASSERT_GT(live, 1000);

    Feed(Sentence("NRVCAL,MANIFOLD.AD_VALUE_2,REC,"));
    EXPECT_EQ(G_InstCal[kInstManifold].point[1].nAd, live);
    Feed(Sentence("NRVCAL,MANIFOLD.TEMP_CAL_AD_VALUE,REC,"));
    EXPECT_EQ(G_InstCal[kInstManifold].nTempCalAd, 777) << "the sensor temperature is the reference";

    // A value left in the shared table by an earlier SET is not re-applied.
    Feed(Sentence("NRVCAL,MANIFOLD.DISPLAY_VALUE_3,SET,99"));
    // A byte copy taken after the SET. Each REC on a field other than an A/D field must leave the
    // whole record untouched, including the 99 just set.
    const InstCal before = G_InstCal[kInstManifold];
    for (const char* key : {"MANIFOLD.NUM_CAL_PTS", "MANIFOLD.DISPLAY_VALUE_3", "MANIFOLD.AD_VAL_RAW"}) {
        SCOPED_TRACE(key);
        Feed(Sentence(std::string("NRVCAL,") + key + ",REC,"));
        EXPECT_EQ(std::memcmp(&before, &G_InstCal[kInstManifold], sizeof before), 0);
    }
    EXPECT_EQ(G_InstCal[kInstManifold].nNumPts, 3);
    EXPECT_TRUE(Logged("NRVCAL: Invalid Rec option\n"));
}

TEST_F(CalSentenceTest, SaveWritesTheNamedFiles) {
    Feed(Sentence("NRVCAL,MANIFOLD.NUM_CAL_PTS,SET,2"));
    Feed(Sentence("NRVCAL,MANIFOLD.AD_VALUE_2,SET,4321"));
    // SAVE ENGINE writes the calibration to ENGINE.KVC and the engine settings to ENGINE.KVD.
    Feed(Sentence("NRVCAL,ENGINE,SAVE,"));
    EXPECT_NE(Contents("ENGINE.KVC").find("MANIFOLD.AD_VALUE_2, 4321\n"), std::string::npos) << Contents("ENGINE.KVC");
    EXPECT_NE(Contents("ENGINE.KVD"), "<missing>");
    // The new file reads back into the calibration.
    G_InstCal[kInstManifold] = {};
    LoadEngineCal();
    EXPECT_EQ(G_InstCal[kInstManifold].point[1].nAd, 4321);

    for (const char* file : {"EGTCHT", "TANKS"}) {
        SCOPED_TRACE(file);
        // The engine files are removed before each save, so their presence afterwards shows that
        // this save wrote them.
        mon_tfsunlink("ENGINE.KVD");
        mon_tfsunlink("ENGINE.KVC");
        const std::string own = std::string(file) + ".KVC";
        mon_tfsunlink(own.c_str());
        Feed(Sentence(std::string("NRVCAL,") + file + ",SAVE,"));
        EXPECT_NE(Contents("ENGINE.KVD"), "<missing>") << "the engine settings go with it";
        EXPECT_EQ(Contents("ENGINE.KVC"), "<missing>");
        EXPECT_NE(Contents(own.c_str()), "<missing>") << "its own calibration file";
    }

    Feed(Sentence("NRVCAL,CHKLST,SAVE,"));
    EXPECT_TRUE(Logged("NRVCAL: Unknown File: CHKLST\n")) << Log();
    // A snapshot of the log, used to show that the unknown name appends nothing.
    const std::string log = Log();
    Feed(Sentence("NRVCAL,NOSUCHFILE,SAVE,"));
    EXPECT_EQ(Log(), log) << "a name outside the list is ignored";
    EXPECT_EQ(G_Serial[kCalPort].nRxCount, 1u);
}

// A SET changes the calibration in memory only; SAVE "AIRDATA" writes both
// air-data files, which read back into the curve and the airspeed limits.
TEST_F(CalSentenceTest, SetStoresNothingAndSaveAirdataWritesItsFiles) {
    Feed(Sentence("NRVCAL,VOLTS.NUM_CAL_PTS,SET,3"));
    EXPECT_EQ(G_InstCal[kInstMainVolts].nNumPts, 3);
    // A SET alone writes neither file and logs no rewrite.
    for (const char* file : {"SYSTEM.KVC", "AIRDATA.KVC"}) EXPECT_EQ(Contents(file), "<missing>") << file;
    EXPECT_FALSE(Logged("Rewriting AIRDATA.KVC"));

    Feed(Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,SET,2"));
    Feed(Sentence("NRVCAL,ALTITUDE.DISPLAY_VALUE_2,SET,12000"));
    Feed(Sentence("NRVCAL,ALTITUDE.AD_VALUE_2,SET,3456"));
    // Changed in memory so the saved KVD can be checked for the airspeed settings.
    G_AirspeedCfg.nVne = 171;
    EXPECT_EQ(Contents("AIRDATA.KVC"), "<missing>");
    Feed(Sentence("NRVCAL,AIRDATA,SAVE,"));
    const std::string kvc = Contents("AIRDATA.KVC");
    EXPECT_NE(kvc.find("ALTITUDE.DISPLAY_VALUE_2, 12000\n"), std::string::npos) << kvc;
    EXPECT_NE(kvc.find("ALTITUDE.AD_VALUE_2, 3456\n"), std::string::npos) << kvc;
    EXPECT_EQ(kvc.find("VOLTS."), std::string::npos) << "the voltages live in SYSTEM.KVC";
    EXPECT_NE(Contents("AIRDATA.KVD").find("AIRSPEED.VNE, 171\n"), std::string::npos) << Contents("AIRDATA.KVD");
    G_InstCal[kInstAltitude] = {};
    LoadAirdataCal();
    EXPECT_EQ(G_InstCal[kInstAltitude].point[1].nDisplay, 12000);
    EXPECT_EQ(G_InstCal[kInstAltitude].point[1].nAd, 3456);
}

TEST_F(CalSentenceTest, RejectedSentencesAreLoggedAndChangeNothing) {
    SetCurve(kInstAltitude, {{-1000, 10}, {0, 20}});
    std::string wrongSum = Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,SET,5");
    // Flips the low bit of the second checksum digit, the character just before CR LF, so the sum
    // no longer matches.
    wrongSum[wrongSum.size() - 3] ^= 1;
    const std::string noSum = "$NRVCAL,ALTITUDE.NUM_CAL_PTS,SET,5\r\n";
    // A 34-character body plus 43 ones, with the dollar and the five-character tail, makes 83
    // characters, one over the 82 allowed.
    const std::string tooLong = Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,SET,5," + std::string(43, '1'));
    ASSERT_EQ(tooLong.size(), 83u);
    auto Invalid = [](const std::string& bytes) {
        // The log line quotes the first 8 bytes and the full length of the rejected sentence.
        return "NRVCAL INVALID MSG:" + bytes.substr(0, 8) + ", " + std::to_string(bytes.size()) + " chars\n";
    };
    const std::string longKey = "ALTITUDE.DISPLAY_VALUE_1" + std::string(8, '0') + "2";   // 33 characters
    struct Case {
        const char* name;
        std::string bytes;
        std::string log;
    };
    // The key-too-long line is matched as a substring of the log, so it needs no line end.
    const Case cases[] = {
        {"other sentence", Sentence("GPGGA,1,2"), "NRVCAL UNKNOWN MSG:$GPGGA,\n"},
        {"wrong checksum", wrongSum, Invalid(wrongSum)},
        {"no checksum", noSum, Invalid(noSum)},
        {"over 82 characters", tooLong, Invalid(tooLong)},
        {"empty key", Sentence("NRVCAL,,SET,5"), "NRVCAL: NULL CAL_FIELD\n"},
        {"unknown action", Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,PUT,5"), "NRVCAL: UKNOWN ACTION PUT\n"},
        {"missing action", Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS"), "NRVCAL: UKNOWN ACTION \n"},
        {"key longer than 31", Sentence("NRVCAL," + longKey + ",SET,5"), "NRVCAL: KEY TOO LONG ALTITUDE.DISPLAY_VALUE_1000000"},
        {"unknown instrument", Sentence("NRVCAL,ALTITUDEX.NUM_CAL_PTS,GET,"), "NRVCAL: No InstId:-1 Str:ALTITUDEX\n"},
        {"no instrument", Sentence("NRVCAL,.AD_VALUE_1,REC,"), "NRVCAL: strtok failed\n"},
        {"no field", Sentence("NRVCAL,ALTITUDE,GET,"), "NRVCAL: Invalid Rec option\n"},
        {"unknown field", Sentence("NRVCAL,ALTITUDE.COLOUR,GET,"), "NRVCAL: Unknown Field COLOUR\n"},
    };
    // Every case is compared with this copy, so no rejected sentence may change any byte of the
    // altitude record.
    const InstCal before = G_InstCal[kInstAltitude];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayTicks(31 * kTicksPerSecond);   // each line once an episode: a new one
        Feed(c.bytes);
        EXPECT_TRUE(Logged(c.log)) << Log();
        EXPECT_EQ(std::memcmp(&before, &G_InstCal[kInstAltitude], sizeof before), 0);
        EXPECT_EQ(G_Serial[kCalPort].nRxCount, 1u);
    }
    EXPECT_EQ(Answers(), "") << "no error answers";
    // A VAL (an answer coming back) is taken and does nothing.
    Feed(Sentence("NRVCAL,ALTITUDE.NUM_CAL_PTS,VAL,9"));
    // The count is still the 2 points SetCurve gave, so the VAL did not store its 9.
    EXPECT_EQ(G_InstCal[kInstAltitude].nNumPts, 2);
    EXPECT_EQ(G_Serial[kCalPort].nRxCount, 1u);
}

// What talks on the port at its own pace for a minute: another device's
// sentences twice a second, a tool polling a value twice a second. The tool
// is answered each time; each line is written once. After more than 30 s of
// quiet, once more.
TEST_F(CalSentenceTest, SentencesRepeatedAtTheSendersPaceAreLoggedOnceAnEpisode) {
    const struct {
        const char* name;
        std::string bytes;
        const char* line;
        size_t answers;
    } cases[] = {
        {"a GPS on the port", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
         "NRVCAL UNKNOWN MSG:$GPGGA,\n", 0},
        {"a tool polling a value", Sentence("NRVCAL,ALTITUDE.AD_VAL_RAW,GET,"), "NRVCAL Sending:$NRVCAL,ALTITUDE.AD_VAL_RAW,VAL,",
         120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t answered = Answers().size();
        // Each send starts half a second after the previous one whatever Feed took, so 120 sends
        // span 60 s of board time.
        const auto send = [&](int times) {
            for (int i = 0; i < times; ++i) {
                const uint64_t next = board().Now() + kTicksPerSecond / 2;
                Feed(c.bytes);
                DelayTicks(static_cast<uint32_t>(next - board().Now()));
            }
        };
        // Prints how many log lines the minute produced, with the expected line cut at its line
        // end.
        send(120);
        std::printf("%s: \"%.*s\" %zu lines in 60 s\n", c.name, static_cast<int>(std::strcspn(c.line, "\n")), c.line,
                    CountOf(Log(), c.line));
        EXPECT_EQ(CountOf(Log(), c.line), 1u);
        // The polling tool gets one answer per request, 120 in all, while the GPS sentences get
        // none.
        EXPECT_EQ(CountOf(Answers().substr(answered), "$NRVCAL,"), c.answers);
        // More than 30 s of quiet ends the episode, so the next sentence is logged again.
        DelayTicks(31 * kTicksPerSecond);
        send(1);
        EXPECT_EQ(CountOf(Log(), c.line), 2u);
    }
}

TEST(NmeaChecksum, CheckAndSet) {
    struct Case {
        const char* name;
        std::string text;
        int32_t ok;
    };
    // The body is 6 + 70 = 76 characters; with the dollar and the five-character tail that makes
    // exactly 82.
    const std::string full = Sentence("GPXXX," + std::string(82 - 12, 'A'));   // exactly 82 characters
    ASSERT_EQ(full.size(), 82u);
    const Case cases[] = {
        {"good", Sentence("GPGGA,1"), 1},
        {"lower-case digits", "$GPGGA,1*" + std::string(Sentence("GPGGA,1")).substr(9, 2) + "\r\n", 1},
        {"82 characters", full, 1},
        {"83 characters", Sentence("GPXXX," + std::string(82 - 11, 'A')), 0},
        {"no dollar", Sentence("GPGGA,1").substr(1), 0},
        {"one digit", "$A*4", 0},
        {"not hexadecimal", "$A*4G\r\n", 0},
        {"sum ends at the star", "$A*41,B\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NmeaCheckCrc(c.text.data(), static_cast<int32_t>(c.text.size())), c.ok);
    }
    std::string lower = Sentence("GPGGA,1");
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Lower-casing the body changes its XOR, so the checksum sent with it no longer matches.
    EXPECT_EQ(NmeaCheckCrc(lower.data(), static_cast<int32_t>(lower.size())), 0) << "the body counts as sent";

    // NmeaSetCrc writes the two digits over "hh" and returns the sum; the expected value is read
    // from the digits just before CR LF.
    char out[] = "$NRVCAL,X,VAL,1*hh\r\n";
    const std::string want = Sentence("NRVCAL,X,VAL,1");
    EXPECT_EQ(NmeaSetCrc(out, static_cast<int32_t>(sizeof out - 1)), std::stoi(want.substr(want.size() - 4, 2), nullptr, 16));
    EXPECT_EQ(std::string(out), want);
    // Only one character follows the star, so nothing is written and 0 is returned.
    char noRoom[] = "$A*h";
    EXPECT_EQ(NmeaSetCrc(noRoom, 4), 0);
    EXPECT_STREQ(noRoom, "$A*h");
    // Without a leading dollar, the buffer is left as it was and 0 is returned.
    char noDollar[] = "A*hh";
    EXPECT_EQ(NmeaSetCrc(noDollar, 4), 0);
    EXPECT_STREQ(noDollar, "A*hh");
}

}  // namespace
