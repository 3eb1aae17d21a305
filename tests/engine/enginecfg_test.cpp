// ENGINE.KVD and ENGINE.KVC: keys, defaults, consistency rules, round trips
// and damaged files.
#include "engine/enginecfg.h"

#include <cmath>
#include <functional>
#include <random>

#include "core/boot.h"
#include "engine/pulse.h"
#include "engine_fixture.h"
#include "storage/config.h"
#include "storage/tfs.h"

namespace {

class EngineCfgTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Each test starts from an all-zero instrument table so that a field a case never sets
        // reads 0 and is not left over from the fixture or an earlier test.
        std::memset(G_InstCfg, 0, sizeof G_InstCfg);
    }
    // Writes the text as ENGINE.KVD in the test file system and then runs the real loader, so each
    // case goes through file reading, key parsing and the consistency rules together.
    void Load(const std::string& kvd) {
        Put("ENGINE.KVD", kvd);
        LoadEngineSettings();
    }
    // No range check on the index: callers pass instrument constants or slot numbers that the
    // table holds.
    static InstCfg& Cfg(int32_t inst) { return G_InstCfg[inst]; }
};

TEST_F(EngineCfgTest, KeysDefaultsAndRules) {
    struct Case {
        const char* name;
        std::string kvd;
        std::function<void()> check;
    };
    // Each case loads a one- or few-line file into a fresh table and then checks only the fields
    // it names. Keys match without regard to case, but ENGINE_TYPE values must match exactly.
    const Case cases[] = {
        {"type key ignores case", "engine_type, ROTAX_912\n", [] { EXPECT_EQ(G_EngInfo.nEngineType, 2); }},
        {"type value counts case", "ENGINE_TYPE, rotax_912\n", [] { EXPECT_EQ(G_EngInfo.nEngineType, 0); }},
        {"alias name", "ENGINE_TYPE, LYC_6CYL\n", [] { EXPECT_EQ(G_EngInfo.nEngineType, 1); }},
        {"pulses 0 become 2", "RPM.PULSES_PER_2REVS, 0\n", [] { EXPECT_EQ(Cfg(kInstRpm).nShiftAdj, 2); }},
        {"injector delay 5", "FUEL_FLOW.INJ_DELAY, 5\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nScaleFctr, 1000); }},
        {"injector delay 2500", "FUEL_FLOW.INJ_DELAY, 2500\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nScaleFctr, 1000); }},
        {"injector delay 11", "FUEL_FLOW.INJ_DELAY, 11\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nScaleFctr, 11); }},
        {"injector delay 2000", "FUEL_FLOW.INJ_DELAY, 2000\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nScaleFctr, 2000); }},
        {"unknown flow sensor type is the flow sensor", "FUEL_FLOW.SENSOR_TYPE, 2\n",
         [] { EXPECT_EQ(Cfg(kInstFuelFlow).nGaugeType, 0); }},
        {"injector timing kept", "FUEL_FLOW.SENSOR_TYPE, 1\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nGaugeType, 1); }},
        {"K factor 0 becomes 680", "FUEL_FLOW.K_FACTOR, 0\n", [] { EXPECT_EQ(Cfg(kInstFuelFlow).nShiftAdj, 680); }},
        {"both currents on: Hall off", "AMPS_SHUNT.ENABLE, 1\nAMPS_HALL.ENABLE, 1\n",
         [] { EXPECT_EQ(Cfg(kInstAmpsShunt).nEnable, 1); EXPECT_EQ(Cfg(kInstAmpsHall).nEnable, 0); }},
        {"both currents 2", "AMPS_SHUNT.ENABLE, 2\nAMPS_HALL.ENABLE, 2\n",
         [] { EXPECT_EQ(Cfg(kInstAmpsShunt).nEnable, 1); EXPECT_EQ(Cfg(kInstAmpsHall).nEnable, 2); }},
        {"green keys and a later override", "OIL_PSI.YELLOW_HIGH, 90\nOIL_PSI.GREEN_HIGH, 80\nOIL_PSI.GREEN_LOW, 30\n",
         [] { EXPECT_EQ(Cfg(16).nYellowHigh, 80); EXPECT_EQ(Cfg(16).nYellowLow, 30); }},
        {"fuel units follow the flow", "FUEL_FLOW.UNITS, 2\nFUEL_COMP.GAUGE_TYPE, 5\n",
         [] {
             // FUEL_FLOW.UNITS reaches the fuel computer and slot 21 too, even though neither has
             // its own UNITS line in the file.
             EXPECT_EQ(Cfg(kInstFuelComp).nUnits, 2);
             EXPECT_EQ(Cfg(21).nUnits, 2);
             EXPECT_EQ(Cfg(kInstFuelComp).nGaugeType, 9);
         }},
        {"probe gauge types clamped", "EGT_1.GAUGE_TYPE, -4\nCHT_1.GAUGE_TYPE, 3\n",
         [] { EXPECT_EQ(Cfg(kInstEgt1).nGaugeType, 1); EXPECT_EQ(Cfg(kInstCht1).nGaugeType, 1); }},
        {"EGT limits copied, not ENABLE", "EGT_1.RED_HIGH, 1650\nEGT_1.ENABLE, 1\nEGT_3.ENABLE, 0\n",
         [] { EXPECT_EQ(Cfg(28).nRedHigh, 1650); EXPECT_EQ(Cfg(28).nEnable, 0); }},
        {"Subaru silences every probe", "ENGINE_TYPE, SUBARU_6CYL\nEGT_1.ENABLE, 1\nEGT_1.AUDIO, 1\nCHT_4.ENABLE, 1\n",
         [] {
             // ORing enable with audio makes one check cover both fields for every probe from
             // EGT_1 through CHT_6; the index is streamed so a failure names the slot.
             for (int32_t i = kInstEgt1; i <= kInstCht6; ++i) EXPECT_EQ(Cfg(i).nEnable | Cfg(i).nAudio, 0) << i;
         }},
        {"trims always 0..1000", "FLAP_ANG.MAX, 77\nELEV_TRIM.MIN, -5\n",
         [] { EXPECT_EQ(Cfg(kInstFlapAng).nMax, 1000); EXPECT_EQ(Cfg(kInstElevTrim).nMin, 0); }},
        {"bad numbers", "OIL_TEMP.MAX, 12abc\nOIL_TEMP.MIN,\nOIL_TEMP.RED_HIGH, 99999999999\nOIL_TEMP.RED_LOW, x\n",
         [] {
             // The number parser keeps a leading run of digits ("12abc" gives 12), reads an empty
             // or non-numeric value as 0 and saturates a value too large for 32 bits at INT32_MAX.
             EXPECT_EQ(Cfg(17).nMax, 12);
             EXPECT_EQ(Cfg(17).nMin, 0);
             EXPECT_EQ(Cfg(17).nRedHigh, INT32_MAX);
             EXPECT_EQ(Cfg(17).nRedLow, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is cleared again inside the loop because the fixture's SetUp runs once for the
        // whole case list.
        std::memset(G_InstCfg, 0, sizeof G_InstCfg);
        // Type 5 is planted before each load: the first three cases then show that a parsed name
        // replaces it, and that an unmatched name ("rotax_912") gives 0 rather than keeping 5.
        G_EngInfo.nEngineType = 5;
        Load(c.kvd);
        c.check();
    }
    // The file existed in every case, so the engine stream is expected to report it found.
    EXPECT_EQ(G_NetStreamCfg[kStreamEngine].FileOk, 1u);
}

// A pulse code no pickup gives is held where the file is read, so that the
// RPM set-up that follows works with numbers it can hold.
TEST_F(EngineCfgTest, PulseCodesBeyondAPickupAreHeldWithALogLine) {
    // code is the nShiftAdj the loader must store; init is a fragment of the line InitRpm must
    // then log.
    struct Case {
        const char* value;
        int32_t code;
        const char* line;   // nullptr: taken as it is, silently
        const char* init;
    };
    // 250 is the largest value taken silently. Larger values are held at 250 and negative ones at
    // 2, each with a log line. 99999999999 saturates to 2147483647 before the range check, so that
    // is the number the line reports.
    const Case cases[] = {
        {"250", 250, nullptr, "RPM Init: PPRev:125.0, MinPulse:960us, MaxPulse:8000us\n"},
        {"251", 250, "RPM.PULSES_PER_2REVS 251 out of range, using 250\n", "RPM Init: PPRev:125.0,"},
        {"1073741824", 250, "RPM.PULSES_PER_2REVS 1073741824 out of range, using 250\n", "RPM Init: PPRev:125.0,"},
        {"99999999999", 250, "RPM.PULSES_PER_2REVS 2147483647 out of range, using 250\n", "RPM Init: PPRev:125.0,"},
        {"-7", 2, "RPM.PULSES_PER_2REVS -7 out of range, using 2\n", "RPM Init: PPRev:2.0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Only the log written from here on is searched, so a line from an earlier case cannot
        // satisfy a later one.
        const size_t before = Log().size();
        Load(std::string("RPM.PULSES_PER_2REVS, ") + c.value + "\n");
        EXPECT_EQ(Cfg(kInstRpm).nShiftAdj, c.code);
        InitRpm();
        const std::string log = Log().substr(before);
        if (c.line) EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else EXPECT_EQ(log.find("out of range"), std::string::npos) << log;
        EXPECT_NE(log.find(c.init), std::string::npos) << log;
        // The averaging length follows the stored code: 8 samples at 2, 500 at 250 (every other
        // case here ends at 250).
        EXPECT_EQ(G_RpmPulse.avg.nLen, c.code == 2 ? 8 : 500);
    }
}

TEST_F(EngineCfgTest, MissingFileKeepsTheTypeAndStillAppliesTheRules) {
    G_EngInfo.nEngineType = 3;
    // No Put in this test, so ENGINE.KVD is absent and the loader takes its error path.
    LoadEngineSettings();
    EXPECT_EQ(G_EngInfo.nEngineType, 3);
    EXPECT_EQ(G_NetStreamCfg[kStreamEngine].FileOk, 0u);
    // The rules still run with no file: the K factor default of 680 and the trim maximum of 1000
    // appear in the zeroed table.
    EXPECT_EQ(Cfg(kInstFuelFlow).nShiftAdj, 680);
    EXPECT_EQ(Cfg(kInstFlapAng).nMax, 1000);
    EXPECT_NE(Log().find("TFS ERROR: ENGINE.KVD"), std::string::npos);
}

TEST_F(EngineCfgTest, WrittenFileReadsBackTheSameSettings) {
    Load("ENGINE_TYPE, JABIRU_6CYL\n"
         "FUEL_COMP.GREEN_LOW, 120\nFUEL_COMP.RED_LOW, 50\nFUEL_COMP.CROSSCHECK_LIMIT, 30\nFUEL_COMP.ENABLE, 1\n"
         "RPM.MAX, 2800\nRPM.RED_HIGH, 2700\nRPM.YELLOW_MID_TOP, 2200\nRPM.YELLOW_MID_BOT, 1900\n"
         "RPM.PULSES_PER_2REVS, 3\nFUEL_FLOW.K_FACTOR, 700\nFUEL_FLOW.SENSOR_TYPE, 1\nFUEL_FLOW.UNITS, 1\n"
         "OIL_PSI.MAX, 100\nOIL_PSI.GREEN_HIGH, 80\nOIL_PSI.GREEN_LOW, 30\nOIL_PSI.RED_LOW, 10\n"
         "TIT_1.ENABLE, 1\nTIT_1.MAX, 1800\nEGT_1.MAX, 1700\nEGT_1.ENABLE, 1\nCHT_1.MAX, 500\n");
    // An all-zero table used to wipe the settings before the reload, so every field compared later
    // must come from the written file.
    const InstCfg first[kInstruments] = {};
    InstCfg saved[kInstruments];
    std::memcpy(saved, G_InstCfg, sizeof saved);
    const int32_t type = G_EngInfo.nEngineType;
    ASSERT_EQ(SaveEngineSettings(), 0);
    const std::string written = Contents("ENGINE.KVD");
    // rfind with position 0 succeeds only at the start, so this checks that the file begins with
    // the type line followed by the fuel-computer keys in this order.
    EXPECT_EQ(written.rfind("ENGINE_TYPE, JABIRU_6CYL\nFUEL_COMP.GREEN_LOW, 120\nFUEL_COMP.RED_LOW, 50\n", 0), 0u);
    EXPECT_NE(written.find("RPM.YELLOW_MID_TOP, 2200\nRPM.YELLOW_MID_BOT, 1900\nRPM.PULSES_PER_2REVS, 3\n"),
              std::string::npos);
    EXPECT_NE(written.find("FUEL_FLOW.K_FACTOR, 700\n"), std::string::npos);
    // Zero fields are left out to keep the file short, but UNITS is written even when it is 0.
    EXPECT_NE(written.find("OIL_TEMP.UNITS, 0\n"), std::string::npos) << "UNITS is always written";
    EXPECT_EQ(written.find("OIL_TEMP.MAX"), std::string::npos) << "zero fields are not";

    std::memcpy(G_InstCfg, first, sizeof G_InstCfg);
    G_EngInfo.nEngineType = 0;
    LoadEngineSettings();
    EXPECT_EQ(G_EngInfo.nEngineType, type);
    // Each instrument record is compared byte for byte from the fuel computer to the end of the
    // table; the trace names the instrument that differs.
    for (int32_t i = kInstFuelComp; i < kInstruments; ++i) {
        SCOPED_TRACE(InstrumentNames[i]);
        EXPECT_EQ(std::memcmp(&G_InstCfg[i], &saved[i], sizeof(InstCfg)), 0);
    }
    ASSERT_EQ(SaveEngineSettings(), 0);
    // Writing what was just read must give the same bytes, so key order and number formatting are
    // stable.
    EXPECT_EQ(Contents("ENGINE.KVD"), written) << "a second write gives the same file";
}

// Type 12 is outside the known names. Formatting writes it as STD_4CYL and also resets the stored
// type to 0, so memory and file agree.
TEST_F(EngineCfgTest, UnknownStoredTypeIsWrittenAsStd4) {
    G_EngInfo.nEngineType = 12;
    ASSERT_GT(FormatEngineSettings(), 0);
    EXPECT_STREQ(G_CfgValue[0], "STD_4CYL");
    EXPECT_EQ(G_EngInfo.nEngineType, 0);
}

TEST_F(EngineCfgTest, CalibrationFileRoundTripAndDamage) {
    G_InstCal[kInstManifold] = {};
    // Three points with display/A-D pairs (0,100), (150,2000) and (300,4000). Segment 1 slope is
    // (300-150)/(4000-2000) = 0.075, which the reload below must reproduce.
    G_InstCal[kInstManifold].nNumPts = 3;
    G_InstCal[kInstManifold].nTempCalAd = 2000;
    G_InstCal[kInstManifold].nHiTempSlope = 5;
    G_InstCal[kInstManifold].point[0] = {0, 100};
    G_InstCal[kInstManifold].point[1] = {150, 2000};
    G_InstCal[kInstManifold].point[2] = {300, 4000};
    CalcInstCalSlopes(kInstManifold);
    // A count above what a record holds: the file keeps the 30 as written but holds only 24 A/D
    // values, and the reload reads the count back as 24.
    G_InstCal[kInstFlapAng].nNumPts = 30;
    ASSERT_EQ(SaveEngineCal(), 0);
    const std::string written = Contents("ENGINE.KVC");
    EXPECT_EQ(written.rfind("MANIFOLD.NUM_CAL_PTS, 3\nMANIFOLD.TEMP_CAL_AD_VALUE, 2000\nMANIFOLD.HI_TEMP_SLOPE, 5\n"
                            "MANIFOLD.LOW_TEMP_SLOPE, 0\nMANIFOLD.DISPLAY_VALUE_1, 0\nMANIFOLD.AD_VALUE_1, 100\n",
                            0),
              0u);
    EXPECT_NE(written.find("FLAP_ANG.NUM_CAL_PTS, 30\n"), std::string::npos);
    EXPECT_NE(written.find("FLAP_ANG.AD_VALUE_24, 0\n"), std::string::npos);
    EXPECT_EQ(written.find("FLAP_ANG.AD_VALUE_25"), std::string::npos);
    // Tank calibration is not written to this file.
    EXPECT_EQ(written.find("TANK_1"), std::string::npos);

    const InstCal kept = G_InstCal[kInstManifold];
    std::memset(G_InstCal, 0, sizeof G_InstCal);
    LoadEngineCal();
    // The whole record, slopes included, must come back identical, so LoadEngineCal recomputes the
    // slopes from the points just as CalcInstCalSlopes did.
    EXPECT_EQ(std::memcmp(&G_InstCal[kInstManifold], &kept, sizeof kept), 0);
    EXPECT_FLOAT_EQ(G_InstCal[kInstManifold].segment[1].fSlope, 0.075f);
    EXPECT_EQ(G_InstCal[kInstFlapAng].nNumPts, 24);

    // Equal A/D points, too many points, a count below 2 and numbers out of range.
    Put("ENGINE.KVC", "MANIFOLD.NUM_CAL_PTS, 2\nMANIFOLD.AD_VALUE_1, 7\nMANIFOLD.AD_VALUE_2, 7\n"
                      "MANIFOLD.DISPLAY_VALUE_2, 9\nOIL_PSI.NUM_CAL_PTS, 99999\nOIL_TEMP.NUM_CAL_PTS, -1\n"
                      "CARB_TEMP.NUM_CAL_PTS, 2\nCARB_TEMP.AD_VALUE_2, -99999999999\n");
    LoadEngineCal();
    // The OIL_PSI count of 99999 is expected at slot 16 as 24. OIL_TEMP's -1 at slot 17 becomes 2.
    // CARB_TEMP's A/D value at slot 18 saturates to INT32_MIN.
    EXPECT_EQ(G_InstCal[16].nNumPts, 24);
    EXPECT_EQ(G_InstCal[17].nNumPts, 2);
    EXPECT_EQ(G_InstCal[18].point[1].nAd, INT32_MIN);
    for (int32_t inst : {kInstManifold, 16, 17, 18}) {
        // Every segment, not only those within the count, must have a finite slope; the equal A/D
        // values 7 and 7 for MANIFOLD would otherwise divide by zero.
        for (const CalSegment& s : G_InstCal[inst].segment) EXPECT_TRUE(std::isfinite(s.fSlope)) << inst;
    }
}

// Random and truncated files under the sanitizers: loading never faults and
// leaves every count and conversion bounded.
TEST_F(EngineCfgTest, RandomAndTruncatedFilesLoadWithoutHarm) {
    // Fixed seed: each run builds the same 2000 files, so a failure can be repeated.
    std::mt19937 rng(5100);
    const char* const keys[] = {"ENGINE_TYPE", "RPM.PULSES_PER_2REVS", "FUEL_FLOW.INJ_DELAY", "AMPS_HALL.ENABLE",
                                "EGT_1.GAUGE_TYPE", "MANIFOLD.NUM_CAL_PTS", "MANIFOLD.AD_VALUE_1",
                                "MANIFOLD.AD_VALUE_2", "MANIFOLD.DISPLAY_VALUE_2", "OIL_PSI.NUM_CAL_PTS",
                                "TIT_2.ENABLE", "FUEL_COMP.GREEN_LOW"};
    const char* const values[] = {"0", "-1", "2147483647", "-2147483648", "99999999999", "", "abc",
                                  "ROTAX_914", "M14_9CYL", "24", "25", " 7"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int lines = static_cast<int>(rng() % 40);
        for (int i = 0; i < lines; ++i) {
            // One line in four is raw bytes of any value, including NUL and newline. The rest pair
            // a real key with a hostile value.
            switch (rng() % 4) {
            case 0: {   // raw bytes
                const int n = static_cast<int>(rng() % 120);
                for (int k = 0; k < n; ++k) text += static_cast<char>(rng() % 256);
                text += '\n';
                break;
            }
            default:
                text += keys[rng() % std::size(keys)];
                text += ", ";
                text += values[rng() % std::size(values)];
                text += '\n';
            }
        }
        // Keeps between 1 and all of the characters, so most files end part-way through a line.
        text.resize(text.empty() ? 0 : rng() % text.size() + 1);   // cut anywhere
        // A round that made no lines still writes a one-byte file with no known key.
        if (text.empty()) text = "X";
        TFS_Defrag(0);   // replaced files leave dead space
        // Odd rounds damage the settings file and even rounds the calibration file; each is loaded
        // right after it is written.
        Put(round % 2 ? "ENGINE.KVD" : "ENGINE.KVC", text);
        if (round % 2) LoadEngineSettings();
        else LoadEngineCal();
        ASSERT_GE(G_EngInfo.nEngineType, 0);
        ASSERT_LT(G_EngInfo.nEngineType, kEngineTypes);
        ASSERT_GE(G_InstCal[kInstManifold].nNumPts, 2);
        ASSERT_LE(G_InstCal[kInstManifold].nNumPts, kCalPoints);
        int32_t value = 0;
        // A random 12-bit A/D value (0 to 4095) goes through whatever slopes the damaged file
        // left, so any bad count or slope is used at once.
        ConvertInstAd(kInstManifold, static_cast<int32_t>(rng() % 4096), true, &value);
        // Formats the loaded settings into the log, so a type or count left out of range would
        // show up in that output.
        LogEngineInfo();
    }
}

}  // namespace
