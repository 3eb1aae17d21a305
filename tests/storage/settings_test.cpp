// SYSTEM.KVD through the key table, NVRAM.KVD, the configuration repair and
// the version upgrade of stored settings.
#include "storage/settings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/discrete.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "efis/ahrs.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "nav/navsrc.h"
#include "net/net.h"
#include "platform/monitor.h"
#include "storage/clockmem.h"
#include "storage/config.h"
#include "storage/datastore.h"
#include "storage/flash.h"
#include "storage/nvram.h"
#include "storage/upgrade.h"
#include "support/board_fixture.h"

namespace {

// Board fixture for the settings tests. It brings up the GUI, the system log and I2C after the
// base set-up, and offers helpers that write SYSTEM.KVD, apply it, write it back and pick values
// out of key files.
class SettingsTest : public BoardTest {
protected:
    // The base SetUp runs first because it restores the firmware globals and powers the board on a
    // new, erased flash file, so the GUI, log and I2C start from that state in every test.
    void SetUp() override {
        BoardTest::SetUp();
        GUI_Init();
        SysLogOpen();
        I2cInit();
    }
    // Text of the first system log sector, its records joined up to the first erased one.
    static std::string Log() { return SysLogSectorText(); }
    // The value of a key in a written file, or "<none>".
    static std::string Value(const std::string& file, const std::string& key) {
        // Only a match at the start of a line counts. For example, in "BACKVOLTS.MAX, 160" the key
        // "VOLTS.MAX" is found at offset 4, but the character before it is 'K', not a newline, so
        // the search moves on.
        size_t at = file.find(key + ", ");
        while (at != std::string::npos && at != 0 && file[at - 1] != '\n') at = file.find(key + ", ", at + 1);
        if (at == std::string::npos) return "<none>";
        size_t from = at + key.size() + 2;
        // With no newline after the value, find returns npos and substr takes the rest of the
        // file.
        return file.substr(from, file.find('\n', from) - from);
    }
    // Counts newline characters, so a last line without one is not counted.
    static int Lines(const std::string& file) {
        int n = 0;
        for (char c : file) n += c == '\n';
        return n;
    }
    // Passes 3, the same argument WrittenSystem gives WriteSettingKeys, so a round trip reads and
    // writes through one table; the ASSERT ends the helper if the read returns non-zero.
    static void ApplySystem(const std::string& text) {
        Put("SYSTEM.KVD", text);
        ASSERT_EQ(ReadConfigFile(kCfgSystem, kExtKvd), 0);
        ApplySettingKeys(3);
    }
    // A failed write is recorded, but the file's text is still returned to the caller.
    static std::string WrittenSystem() {
        EXPECT_EQ(writedatabyline(WriteSettingKeys(3), kCfgSystem, kExtKvd), 0);
        return Contents("SYSTEM.KVD");
    }
};

// ---- SYSTEM.KVD ---------------------------------------------------------------------

TEST_F(SettingsTest, EveryWrittenKeyRoundTrips) {
    struct Case { const char* key; const char* value; };
    const Case cases[] = {
        {"EFIS_INSTALLED", "2"},  {"AHRS_TYPE", "3"},        {"NET_AHRS_MODE", "2"},   {"ENGINE_INSTALLED", "1"},
        {"NET_ENG_MODE", "1"},    {"AIR_INSTALLED", "1"},    {"NET_AIR_MODE", "1"},    {"NET_WX_MODE", "2"},
        {"NET_ENABLE", "1"},      {"NET_IP_ADR_LOCAL", "-1062731510"},                  {"NET_IP_ADR_OTHER", "167772161"},
        {"NET_SERIAL_SHARE", "1"}, {"SERIAL1_FUNC", "2"},    {"SERIAL1_BAUD", "6"},    {"SERIAL2_FUNC", "3"},
        {"SERIAL2_BAUD", "5"},    {"SERIAL3_FUNC", "5"},     {"SERIAL3_BAUD", "9"},    {"SERIAL4_FUNC", "6"},
        {"SERIAL4_BAUD", "4"},    {"GPSNAV1_PORT", "1"},     {"GPSNAV2_PORT", "2"},    {"GPSNAV3_PORT", "5"},
        {"MAP_LATLON_PORT", "3"}, {"LOG_ENABLE", "7"},       {"INPUT_USAGE_1", "2"},   {"INPUT_USAGE_2", "4"},
        {"INPUT_USAGE_3", "1"},   {"INPUT_LABEL_1", "FUEL PUMP"}, {"INPUT_LABEL_2", "DOOR"}, {"INPUT_LABEL_3", "GEAR UP"},
        {"INPUT_LOGIC_1", "1"},   {"INPUT_LOGIC_2", "0"},    {"INPUT_LOGIC_3", "1"},   {"INPUT_TIMEOUT_1", "120"},
        {"INPUT_TIMEOUT_2", "30"}, {"INPUT_TIMEOUT_3", "5"}, {"INPUT_AUDIO_1", "1"},   {"INPUT_AUDIO_2", "2"},
        {"INPUT_AUDIO_3", "0"},   {"DEMO_FLAGS", "124"},     {"MAP_INSTALLED", "1"},
    };
    // Pins the count at 42, the line count checked at the end of this test and, plus five range
    // lines, in the range-key test.
    static_assert(sizeof cases / sizeof cases[0] == 42);
    std::string file;
    // Each case becomes one "KEY, value" line, the form Value parses.
    for (const Case& c : cases) file += std::string(c.key) + ", " + c.value + "\n";
    ApplySystem(file);
    // The file spells the address as a signed number, which wraps when held in 32 bits:
    // -1062731510 + 4294967296 = 3232235786 = 0xC0A8010A.
    EXPECT_EQ(G_NetIpLocal, 0xC0A8010Au) << "192.168.1.10 read back through the wrapping conversion";
    const std::string out = WrittenSystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Every value must come back as the same text, labels with blanks included.
        EXPECT_EQ(Value(out, c.key), c.value);
    }
    // In table order, the table keys first, then the non-zero range keys.
    EXPECT_EQ(out.find("EFIS_INSTALLED, "), 0u);
    EXPECT_LT(out.find("INPUT_AUDIO_3, "), out.find("DEMO_FLAGS, "));
    EXPECT_LT(out.find("DEMO_FLAGS, "), out.find("MAP_INSTALLED, "));
    // MAP_INSTALLED is applied to the map stream, not only kept as a key.
    EXPECT_EQ(G_NetStreamCfg[kStreamMap].INST, 1u) << "the key installs the moving map";
    // Older layout keys are read but never written. The trailing commas keep "NET_IP_ADR," from
    // matching NET_IP_ADR_LOCAL and "INPUT_1," from matching the longer input keys.
    for (const char* never : {"NET_IP_ADR,", "AHRS_AIDING", "BARO_UNITS", "INPUT_1,", "INPUT_2,", "INPUT_3,"})
        EXPECT_EQ(out.find(never), std::string::npos) << never;
    // 42 lines equals the table keys alone, so every range field here was zero and left out.
    EXPECT_EQ(Lines(out), 42) << "no range field set";
}

TEST_F(SettingsTest, RangeKeysAreExactAndZeroFieldsAreLeftOut) {
    // A field the file does not name keeps its value through the apply and is written back
    // (VOLTS.MIN below).
    G_InstCfg[kInstMainVolts].nMin = 100;   // a default the file does not name
    // The lower-case range key does not match, BACKVOLTS.MAX appears twice, and lower-case
    // net_enable still matches its table key. GREEN_HIGH and GREEN_LOW land in the yellow fields.
    ApplySystem("batvolts.MAX, 77\nBATVOLTS.RED_HIGH, 150\nVOLTS.GREEN_HIGH, 140\nVOLTS.GREEN_LOW, 120\n"
                "BACKVOLTS.MAX, 160\nBACKVOLTS.MAX, 999\nnet_enable, 1\n");
    EXPECT_EQ(G_InstCfg[kInstBattVolts].nMax, 0) << "range keys are exact";
    EXPECT_EQ(G_InstCfg[kInstBattVolts].nRedHigh, 150);
    EXPECT_EQ(G_InstCfg[kInstMainVolts].nYellowHigh, 140);
    EXPECT_EQ(G_InstCfg[kInstMainVolts].nYellowLow, 120);
    EXPECT_EQ(G_InstCfg[kInstMainVolts].nMin, 100);
    EXPECT_EQ(G_InstCfg[kInstAuxVolts].nMax, 160) << "the first pair of a range key wins";
    EXPECT_EQ(G_NetEnable, 1u) << "table keys ignore letter case";
    const std::string out = WrittenSystem();
    // Five non-zero range fields add a line each: BATVOLTS.RED_HIGH, VOLTS.YELLOW_HIGH,
    // VOLTS.YELLOW_LOW, VOLTS.MIN (the preset 100) and BACKVOLTS.MAX.
    EXPECT_EQ(Lines(out), 42 + 5);
    EXPECT_EQ(Value(out, "BATVOLTS.RED_HIGH"), "150");
    EXPECT_EQ(Value(out, "VOLTS.YELLOW_HIGH"), "140");
    EXPECT_EQ(Value(out, "BATVOLTS.MAX"), "<none>");
    // Range keys are written instrument by instrument: battery, then main, then auxiliary volts.
    EXPECT_LT(out.find("BATVOLTS."), out.find("VOLTS.YELLOW"));
    EXPECT_LT(out.find("VOLTS.MIN"), out.find("BACKVOLTS.MAX"));
}

TEST_F(SettingsTest, OlderLayoutKeysAreRead) {
    // Preset units of 4; the millibar key must add 2, giving 6.
    G_InstCfg[kInstAltitude].nUnits = 4;
    // INPUT_2 and INPUT_3 are older single keys that carry the label, NET_IP_ADR is the older
    // address key in its unsigned spelling, and BARO_UNITS takes a word.
    ApplySystem("INPUT_2, 12345678901\nINPUT_3,   FLAPS  \nNET_IP_ADR, 3232235786\nAHRS_AIDING, 1\n"
                "BARO_UNITS, MB\n");
    EXPECT_EQ(G_DiscreteIn.input[1].nMode, 1u);
    EXPECT_STREQ(G_DiscreteIn.input[1].szLabel, "1234567890") << "the copied blank took a character";
    EXPECT_STREQ(G_DiscreteIn.input[2].szLabel, "FLAPS  ") << "leading blanks go, trailing ones stay";
    // 3232235786 is the same word as the wrapped negative in the round-trip test.
    EXPECT_EQ(G_NetIpLocal, 0xC0A8010Au) << "an unsigned spelling wraps to the same word";
    EXPECT_EQ(G_AhrsState.nAiding, 1u);
    EXPECT_EQ(G_InstCfg[kInstAltitude].nUnits, 6) << "millibar bit added";
    ApplySystem("BARO_UNITS, IN\n");
    EXPECT_EQ(G_InstCfg[kInstAltitude].nUnits, 6) << "never cleared";
}

TEST_F(SettingsTest, DamagedSystemFileLoadsWithoutHarm) {
    // Inside RunApp, so a board stop raised during the read or repair is caught and returned
    // rather than escaping the test.
    RunApp([] {
        // Each line is damaged in a different way: CR LF ends, a comment, an unknown key, a
        // non-number, digits with trailing letters, a 200-character label, a number past 64 bits,
        // a key with no comma and a bare comma.
        std::string file = "NET_ENABLE, 1\r\n# comment\r\nUNKNOWN_KEY, 5\r\nLOG_ENABLE, abc\r\nSERIAL2_FUNC, 12x\r\n"
                           "INPUT_LABEL_1, " + std::string(200, 'Z') + "\r\nNET_IP_ADR_OTHER, 99999999999999999999\r\n"
                           "AIR_INSTALLED\r\n,\r\n";
        Put("SYSTEM.KVD", file);
        // FixConfig reads SYSTEM.KVD itself here; no separate apply is called.
        FixConfig();
    });
    EXPECT_EQ(G_NetEnable, 1u) << "CR LF line ends";
    EXPECT_EQ(G_DataStoreInterval, 5u) << "a bad number reads 0, which the repair makes 5";
    // "12x" keeps its leading digits.
    EXPECT_EQ(G_Serial[2].nFunction, 12u);
    EXPECT_EQ(std::strlen(G_DiscreteIn.input[0].szLabel), 11u);
    EXPECT_EQ(G_NetStreamCfg[kStreamAir].INST, 0u) << "a key without a value reads 0";
    EXPECT_EQ(G_NetStreamCfg[kStreamAhrs].INST, 0u) << "missing keys keep their zero";
}

// ---- repair -----------------------------------------------------------------------------

TEST_F(SettingsTest, FixConfigNormalisesStreamsPortsAndInputs) {
    // Pairs a file text with a check that runs after the repair of that text.
    struct Case {
        const char* name;
        std::string file;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"local air data from the network", "AIR_INSTALLED, 1\nNET_AIR_MODE, 2\n",
         [] {
             // Air data installed with network mode 2 ends with both install and source at 2.
             EXPECT_EQ(G_NetStreamCfg[kStreamAir].INST, 2u);
             EXPECT_EQ(G_NetStreamCfg[kStreamAir].DSRC, 2u);
         }},
        {"not installed", "ENGINE_INSTALLED, 0\nNET_ENG_MODE, 1\n",
         [] {
             EXPECT_EQ(G_NetStreamCfg[kStreamEngine].NET, 0u);
             // An engine that is not installed has its network use cleared and its source set to
             // all ones.
             EXPECT_EQ(G_NetStreamCfg[kStreamEngine].DSRC, 0xFFFFFFFFu);
         }},
        {"network-installed FADEC", "ENGINE_INSTALLED, 2\nNET_ENG_MODE, 1\n",
         [] { EXPECT_EQ(G_NetStreamCfg[kStreamEngine].DSRC, 1u); }},
        {"unknown installed value", "EFIS_INSTALLED, 7\n",
         [] {
             // An install value of 7 is brought back to 1, FileOk becomes 1, and serial port 0 is
             // given function 1.
             EXPECT_EQ(G_NetStreamCfg[kStreamAhrs].INST, 1u);
             EXPECT_EQ(G_NetStreamCfg[kStreamAhrs].FileOk, 1u);
             EXPECT_EQ(G_Serial[0].nFunction, 1u) << "own AHRS gets its port back";
         }},
        {"log interval and sharing", "LOG_ENABLE, 0\nNET_SERIAL_SHARE, 0\n",
         [] {
             // A log interval of 0 becomes 5, and serial sharing 0 becomes 1.
             EXPECT_EQ(G_DataStoreInterval, 5u);
             EXPECT_EQ(G_NetSerialShare, 1u);
         }},
        {"input usages", "INPUT_USAGE_1, 2\nINPUT_USAGE_2, 8\nINPUT_USAGE_3, 9\nINPUT_LABEL_1, OLD\n",
         [] {
             // Usage 2 replaces the file's label with its own text; usages 8 and 9 leave their
             // inputs at mode 0.
             EXPECT_STREQ(G_DiscreteIn.input[0].szLabel, "TANK3 XFR");
             EXPECT_EQ(G_DiscreteIn.input[1].nMode, 0u);
             EXPECT_EQ(G_DiscreteIn.input[2].nMode, 0u);
         }},
        {"port 1 at 57600", "SERIAL1_FUNC, 19\nSERIAL1_BAUD, 6\n", [] { EXPECT_EQ(G_Serial[1].nFunction, 2u); }},
        {"port 1 at 38400", "SERIAL1_FUNC, 2\nSERIAL1_BAUD, 5\n", [] { EXPECT_EQ(G_Serial[1].nFunction, 19u); }},
        {"battery limits fixed", "BATVOLTS.MAX, 150\nBATVOLTS.UNITS, 3\n",
         [] {
             // The file's maximum of 150 and units of 3 come out as 90 and 0, and the yellow-high,
             // minimum and audio fields, which the file does not name, are set as well.
             const InstCfg& c = G_InstCfg[kInstBattVolts];
             EXPECT_EQ(c.nMax, 90);
             EXPECT_EQ(c.nUnits, 0);
             EXPECT_EQ(c.nYellowHigh, 78);
             EXPECT_EQ(c.nMin, 67);
             EXPECT_EQ(c.nAudio, 1);
         }},
        // An address word outside the unit's numbers falls back to .175; a host number stands.
        {"network address word", "NET_IP_ADR_LOCAL, -1062731510\n",
         [] { EXPECT_EQ(std::vector<uint8_t>(G_OwnIp, G_OwnIp + 4), (std::vector<uint8_t>{192, 168, 0, 175})); }},
        {"network host number", "NET_IP_ADR_LOCAL, 177\n",
         [] { EXPECT_EQ(std::vector<uint8_t>(G_OwnIp, G_OwnIp + 4), (std::vector<uint8_t>{192, 168, 0, 177})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(G_NetStreamCfg, G_NetStreamCfg, 0);
        // Inputs, ports and the log interval are zeroed so the previous case's repair does not
        // carry over into this check.
        std::memset(&G_DiscreteIn, 0, sizeof G_DiscreteIn);
        std::memset(G_Serial, 0, sizeof G_Serial);
        G_DataStoreInterval = 0;
        // Run per case, so each case reads its own SYSTEM.KVD.
        RunApp([&] {
            Put("SYSTEM.KVD", c.file);
            FixConfig();
        });
        c.check();
    }
}

TEST_F(SettingsTest, DemoBitsSetTheDataSourcesAfterTheRepair) {
    RunApp([] {
        // The demo flags are applied after the repair, so they override the sources the repair
        // chose for the streams checked below.
        Put("SYSTEM.KVD", "AIR_INSTALLED, 1\nEFIS_INSTALLED, 1\nENGINE_INSTALLED, 1\nDEMO_FLAGS, 252\n");
        FixConfig();
    });
    for (int s : {kStreamAir, kStreamAhrs, kStreamAoa, kStreamEngine, kStreamNav1, kStreamNav1 + 1, kStreamNav1 + 2,
                  kStreamTraffic})
        EXPECT_EQ(G_NetStreamCfg[s].DSRC, 3u) << "stream " << s;
    EXPECT_EQ(G_NetStreamCfg[kStreamWx].DSRC, 0u);
    EXPECT_EQ(G_Serial[0].nFunction, 0u) << "a demo AHRS needs no port";

    // Cleared so the first run's sources do not carry into the second.
    std::memset(G_NetStreamCfg, 0, sizeof G_NetStreamCfg);
    RunApp([] {
        // With 16, only the engine source becomes 3 in the checks below.
        Put("SYSTEM.KVD", "AIR_INSTALLED, 1\nENGINE_INSTALLED, 1\nDEMO_FLAGS, 16\n");
        FixConfig();
    });
    EXPECT_EQ(G_NetStreamCfg[kStreamEngine].DSRC, 3u);
    EXPECT_EQ(G_NetStreamCfg[kStreamAir].DSRC, 0u) << "without its bit the repair's rule stands";
}

TEST_F(SettingsTest, AhrsTypeSurvivesARepairRoundTrip) {
    RunApp([] {
        Put("SYSTEM.KVD", "EFIS_INSTALLED, 1\nAHRS_TYPE, 3\n");
        FixConfig();
        // Checked inside the run, before WriteSystemKvd writes the file back.
        EXPECT_EQ(G_NetStreamCfg[kStreamAhrs].DSRC, 0u) << "the repair derives the input kind";
        EXPECT_EQ(G_Ahrs.nType, 3u);
        WriteSystemKvd();
    });
    // AHRS_TYPE 3 is still written even though the repair set the stream source to 0.
    EXPECT_EQ(Value(Contents("SYSTEM.KVD"), "AHRS_TYPE"), "3");
}

TEST_F(SettingsTest, SystemKvcIsRecreatedWhenMissingOrEmpty) {
    for (const char* state : {"missing", "empty"}) {
        SCOPED_TRACE(state);
        // Removed first so the missing case starts without the file; the empty case then writes
        // one holding a single newline.
        mon_tfsunlink("SYSTEM.KVC");
        if (std::string(state) == "empty") Put("SYSTEM.KVC", "\n");
        RunApp([] { RepairSystemKvc(); });
        EXPECT_NE(Contents("SYSTEM.KVC").find("BATVOLTS.NUM_CAL_PTS, "), std::string::npos);
    }
    // Logged by the missing case.
    EXPECT_NE(Log().find("SYSTEM.KVC not present...Creating\n"), std::string::npos);
    // Zeroed so the 2 below can only come from parsing the file.
    G_InstCal[kInstMainVolts].nNumPts = 0;
    Put("SYSTEM.KVC", "VOLTS.NUM_CAL_PTS, 2\nVOLTS.DISPLAY_VALUE_1, 0\nVOLTS.AD_VALUE_1, 0\n"
                      "VOLTS.DISPLAY_VALUE_2, 300\nVOLTS.AD_VALUE_2, 4000\n");
    RunApp([] { RepairSystemKvc(); });
    EXPECT_EQ(G_InstCal[kInstMainVolts].nNumPts, 2) << "a readable file is parsed";
}

// ---- NVRAM.KVD -----------------------------------------------------------------------

TEST_F(SettingsTest, NvramFileFormatsAndReadsBack) {
    RunApp([] {
        // ReadNVRam loads the image first, so fields not set below hold what it loaded.
        ReadNVRam();
        NvSetU32(kNvMajorRel, 7);
        NvSetU32(kNvMinorRel, 5);
        NvSetF32(kNvLastLatitude, 45.05f);
        NvSetF32(kNvLastLongitude, -0.5f);
        NvSetF32(kNvHobbsTime, 1234.56f);
        NvSetF64(kNvGalsUsed, 123.5);
        NvSetF64(kNvGalsRem, -2.5);
        NvSetU32(kNvCylGaugeType, 1);
        // -25 is stored as its 32-bit wrap and written back signed.
        NvSetU32(kNvPitchAdj, static_cast<uint32_t>(-25));
        // A single byte, written without the setters.
        G_NVRam[kNvApMinSpd] = 70;
        NvSetU16(kNvApGains, 11);        // lateral range
        NvSetU16(kNvApGains + 2, 22);    // lateral P
        WriteNVRamFile();
    });
    const std::string f = Contents("NVRAM.KVD");
    // 62 key lines in a fixed order, MAJOR_REL first and AP_PITCH_IRANGE last.
    EXPECT_EQ(Lines(f), 62);
    EXPECT_EQ(f.find("MAJOR_REL, 7\n"), 0u);
    EXPECT_EQ(f.substr(f.rfind("\nAP_PITCH_IRANGE")), "\nAP_PITCH_IRANGE, 0\n");
    // Hobbs time goes out in rounded tenths: 1234.56 × 10 = 12345.6, written as 12346. Gallons
    // round half away from zero to whole numbers: 123.5 gives 124 and -2.5 gives -3. Gauge type 1
    // is written as ENG.
    const std::pair<const char*, const char*> written[] = {
        {"LAST_LATITUDE", "45.0500"}, {"LAST_LONGITUDE", "-0.5000"}, {"HOBBS_TIME", "12346"},
        {"GALS_USED", "124"},          {"GALS_REM", "-3"},            {"CYL_GAUGE_TYPE", "ENG"},
        {"PITCH_ADJ", "-25"},          {"AP_MIN_SPD", "70"},          {"AP_LAT_PGAIN", "22"},
        {"AP_LAT_IRANGE", "11"},
    };
    for (const auto& [key, value] : written) EXPECT_EQ(Value(f, key), value) << key;

    // The image is cleared so each value read below comes from the file.
    std::memset(G_NVRam, 0, sizeof G_NVRam);
    RunApp([] {
        // BAR is not ENG, so it reads as 0. AP_MIN_SPD 300 exceeds a byte, admin_user and
        // ADMIN_USER name one key, AP_LAT_PGAIN 70000 exceeds 16 bits, and MAJOR_REL 9 shows that
        // the version is not applied.
        Put("NVRAM.KVD", "LAST_LATITUDE, 45.0500\nHOBBS_TIME, 12346\nCYL_GAUGE_TYPE, BAR\nAP_MIN_SPD, 300\n"
                         "admin_user, 1\nGALS_REM, 55\nAP_LAT_PGAIN, 70000\nMAJOR_REL, 9\nADMIN_USER, 2\n");
        ReadNVRamFile();
    });
    EXPECT_FLOAT_EQ(NvGetF32(kNvLastLatitude), 45.05f);
    // 12346 tenths read back as 1234.6.
    EXPECT_FLOAT_EQ(NvGetF32(kNvHobbsTime), 1234.6f);
    EXPECT_EQ(NvGetU32(kNvCylGaugeType), 0u);
    // 300 - 256 = 44.
    EXPECT_EQ(G_NVRam[kNvApMinSpd], 44) << "low 8 bits";
    EXPECT_EQ(NvGetU32(kNvAdminUser), 2u) << "letter case ignored; the last value wins";
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsRem), 55.0) << "tenths, as the image keeps them";
    // 70000 - 65536 = 4464.
    EXPECT_EQ(NvGetU16(kNvApGains + 2), 70000 & 0xFFFF);
    EXPECT_EQ(NvGetU32(kNvMajorRel), 0u) << "the administrator's read leaves the version";
}

// Values no position, fuel total or timer can take are set to the nearer end
// of their range with a log line, so nothing computed from them overflows.
TEST_F(SettingsTest, OutOfRangeValuesAreClampedAndLogged) {
    RunApp([] {
        SysLogOpen();
        // Each value lies outside its range except LAST_FLIGHT; TODAY_TIME is spelled as a NaN.
        Put("NVRAM.KVD", "LAST_LATITUDE, -1e30\nLAST_LONGITUDE, 32767\nGALS_REM, -2147483648\n"
                         "GALS_USED, 99999999999\nHOBBS_TIME, 2147483647\nTACH_TIME, -5\nTODAY_TIME, nan\n"
                         "LAST_FLIGHT, 17\n");
        ReadNVRamFile();
    });
    EXPECT_FLOAT_EQ(NvGetF32(kNvLastLatitude), -90.0f);
    EXPECT_FLOAT_EQ(NvGetF32(kNvLastLongitude), 180.0f);
    // -2147483648 clamps to -9999999, and 99999999999 clamps to 9999999.
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsRem), -9999999.0);
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsUsed), 9999999.0);
    // HOBBS_TIME 2147483647 clamps to 999999.9, and a tach time of -5 clamps to 0.
    EXPECT_FLOAT_EQ(NvGetF32(kNvHobbsTime), 999999.9f);
    EXPECT_FLOAT_EQ(NvGetF32(kNvTachTime), 0.0f);
    // 17 tenths read as 1.7.
    EXPECT_FLOAT_EQ(NvGetF32(kNvLastFlight), 1.7f) << "in range: kept";
    const std::string log = SysLogSectorText();
    // Each clamp logs the key, the text as read and the bound it was set to.
    for (const char* line : {"NVRAM.KVD: LAST_LONGITUDE 32767 set to 180\n", "NVRAM.KVD: LAST_LATITUDE -1e30 set to -90\n",
                             "NVRAM.KVD: GALS_REM -2147483648 set to -9999999\n", "NVRAM.KVD: TACH_TIME -5 set to 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("LAST_FLIGHT"), std::string::npos) << log;
}

TEST_F(SettingsTest, DegreesRoundAsAWhole) {
    // 45.99996 must give 46.0000, so the carry out of the fourth decimal reaches the whole
    // degrees; -0.00001 rounds to zero and is written without a minus sign.
    const std::pair<float, const char*> cases[] = {
        {45.99996f, "46.0000"}, {-45.99996f, "-46.0000"}, {-0.00001f, "0.0000"}, {-122.67686f, "-122.6769"}};
    for (const auto& [deg, text] : cases) {
        // The init-capture copies the structured binding, which a lambda cannot capture by name
        // before C++20.
        RunApp([deg = deg] {
            NvSetF32(kNvLastLatitude, deg);
            WriteNVRamFile();
        });
        EXPECT_EQ(Value(Contents("NVRAM.KVD"), "LAST_LATITUDE"), text) << deg;
    }
}

// Values no peer should have left in the image (NaN, infinities, beyond any
// range) are never formatted as they are: each line stays a well-formed number.
TEST_F(SettingsTest, NonFiniteImageValuesWriteWellFormedLines) {
    const float inf = std::numeric_limits<float>::infinity();
    // Degrees that are NaN, too large or infinite write 0.0000. Gallons that are NaN write 0, and
    // gallons beyond the 32-bit range write its nearer end.
    const struct { float deg; double gallons; const char* degText; const char* galText; } cases[] = {
        {std::nanf(""), std::nan(""), "0.0000", "0"},
        {1e30f, 1e300, "0.0000", "2147483647"},
        {-inf, -1e300, "0.0000", "-2147483648"},
    };
    for (const auto& c : cases) {
        // Captured by reference, since RunApp calls the lambda before it returns.
        RunApp([&c] {
            NvSetF32(kNvLastLatitude, c.deg);
            NvSetF64(kNvGalsUsed, c.gallons);
            WriteNVRamFile();
        });
        const std::string file = Contents("NVRAM.KVD");
        EXPECT_EQ(Value(file, "LAST_LATITUDE"), c.degText) << c.deg;
        EXPECT_EQ(Value(file, "GALS_USED"), c.galText) << c.gallons;
    }
}

TEST_F(SettingsTest, VersionLineAloneChangesNothing) {
    RunApp([] {
        ReadNVRam();
        NvSetU32(kNvScreenConfig, 4);
        // The copy of the image up to kNvWriteCount is taken after the screen setting changes.
        const std::vector<uint8_t> before(G_NVRam, G_NVRam + kNvWriteCount);
        // A file holding only the version line; as in the read-back test, MAJOR_REL is not
        // applied, so no byte may change.
        Put("NVRAM.KVD", "MAJOR_REL, 3\n");
        ReadNVRamFile();
        EXPECT_EQ(std::vector<uint8_t>(G_NVRam, G_NVRam + kNvWriteCount), before);
    });
}

// Both flash copies lost: the file brings back the user's settings, its
// version (so no upgrade resets them) and leaves the registers the image
// does not own as the chip held them.
TEST_F(SettingsTest, RestoreAfterTwoBadCopiesKeepsSettingsAndClockRecords) {
    // Clock registers set before the application runs; the restore must leave them as they are.
    board().rtcChip().SetReg(31, 90, board().Now());    // heading bug 90
    board().rtcChip().SetReg(51, 0x23, board().Now());  // knob functions
    RunApp([] {
        Put("NVRAM.KVD", "MAJOR_REL, 7\nMINOR_REL, 5\nBUG_FIX, 0\nSCREEN_CONFIG, 5\nROLL_ADJ, -7\nOAT_UNITS, 1\n");
        // Both flash sectors of the fresh board are still erased, so ReadNVRam takes its values
        // from NVRAM.KVD.
        ReadNVRam();   // both sectors blank
    });
    EXPECT_EQ(NvGetU32(kNvMajorRel), 7u);
    EXPECT_EQ(board().rtcChip().Reg(17, board().Now()), 5);
    // -7 is held as the byte 249.
    EXPECT_EQ(board().rtcChip().Reg(29, board().Now()), static_cast<uint8_t>(-7));
    EXPECT_EQ(board().rtcChip().Reg(31, board().Now()), 90) << "bug kept";
    EXPECT_EQ(board().rtcChip().Reg(51, board().Now()), 0x23) << "knob functions kept";

    RunApp([] {
        // The restored version equals the current one, so no upgrade runs; ReadNVClock then reads
        // the clock registers back into the image for the three checks below.
        UpgradeNvram();
        ReadNVClock();
    });
    EXPECT_EQ(Log().find("Upgrading Version"), std::string::npos);
    EXPECT_EQ(NvGetU32(kNvScreenConfig), 5u);
    EXPECT_EQ(NvGetU32(kNvRollAdj), static_cast<uint32_t>(-7));
    EXPECT_EQ(NvGetU32(kNvOatUnits), 1u);
}

// ---- upgrade ----------------------------------------------------------------------------

TEST_F(SettingsTest, LostImageTakesTheDefaults) {
    // These names are matched by the removals checked below; KEEP.KVD is matched by none.
    Put("OLD.ALX", "x");
    Put("SS103001.KVB", "x");
    Put("SCREEN1.KVB", "x");
    Put("KEEP.KVD", "x");
    // Set to 6 to show that the defaults overwrite it with 3.
    board().rtcChip().SetReg(17, 6, board().Now());
    RunApp([] {
        ReadNVRam();
        // Zeroing the image makes the stored version 0.00.00.
        std::memset(G_NVRam, 0, kNvWriteCount);
        UpgradeNvram();
    });
    const std::string log = Log();
    EXPECT_NE(log.find("NVRAM Version: V0.00.00\n"), std::string::npos);
    EXPECT_NE(log.find("Upgrading Version from 0.00.00 to 7.05.00\n"), std::string::npos);
    // From 0.00.00 the upgrade takes the defaults and runs no per-version step.
    EXPECT_EQ(log.find("VERSION "), std::string::npos) << "no version step";
    EXPECT_EQ(NvGetU32(kNvMajorRel), 7u);
    EXPECT_EQ(NvGetU32(kNvMinorRel), 5u);
    EXPECT_EQ(board().rtcChip().Reg(17, board().Now()), 3) << "clock-memory defaults";
    EXPECT_EQ(Value(Contents("NVRAM.KVD"), "MAJOR_REL"), "7");
    EXPECT_EQ(Value(Contents("NVRAM.KVD"), "MASTER_VOLUME"), "75") << "a new unit is heard";
    for (const char* gone : {"OLD.ALX", "SS103001.KVB", "SCREEN1.KVB"}) EXPECT_EQ(Contents(gone), "<missing>") << gone;
    EXPECT_EQ(Contents("KEEP.KVD"), "x");
    TfsStat st{};
    // mon_tfsstat returns 0 only for a file it finds, so a non-zero result means AALOADFX was not
    // created.
    EXPECT_NE(mon_tfsstat("AALOADFX", &st), 0);
}

TEST_F(SettingsTest, CurrentVersionRunsOnlyTheLoaderCheck) {
    // A patch script left over from a previous start.
    Put("AALOADFX", "echo\n");
    RunApp([] {
        ReadNVRam();
        NvSetU32(kNvMajorRel, 7);
        NvSetU32(kNvMinorRel, 5);
        UpgradeNvram();
    });
    EXPECT_EQ(Log().find("Upgrading"), std::string::npos);
    // With no upgrade, NVRAM.KVD is not written.
    EXPECT_EQ(Contents("NVRAM.KVD"), "<missing>");
    EXPECT_EQ(Contents("AALOADFX"), "<missing>") << "the patch script is removed after it ran";
}

TEST_F(SettingsTest, LoaderAwaitingItsPatchSchedulesTheScriptAndResets) {
    // KVLOADER.KVE is added with the flags string "eu"; the script checked below clears its update
    // flag.
    ASSERT_EQ(mon_tfsadd("KVLOADER.KVE", nullptr, "eu", reinterpret_cast<const uint8_t*>("L"), 1), 0);
    const platform::StopReason r = RunApp([] {
        // With the watchdog started, the reset ends the run as a board stop, and RunApp returns
        // its reason.
        InitWatchdog();
        ReadNVRam();
        NvSetU32(kNvMajorRel, 7);
        NvSetU32(kNvMinorRel, 5);
        UpgradeNvram();
    });
    EXPECT_EQ(r, platform::StopReason::WatchdogReset);
    EXPECT_EQ(Contents("AALOADFX"), "echo Running Upgrade Patch\n-tfs -feb cp KVLOADER.KVE KVLOADER.KVE\n");
    TfsStat st{};
    ASSERT_EQ(mon_tfsstat("AALOADFX", &st), 0);
    // The script is marked both executable and run at boot.
    EXPECT_EQ(st.flags, kTfsFlagExec | kTfsFlagBootRun);
    // What the monitor runs at boot takes the loader's update flag away.
    EXPECT_EQ(mon_docommand("-tfs -feb cp KVLOADER.KVE KVLOADER.KVE", 0), 0);
    ASSERT_EQ(mon_tfsstat("KVLOADER.KVE", &st), 0);
    EXPECT_EQ(st.flags & kTfsFlagUpdate, 0u);
}

TEST_F(SettingsTest, SixPointOneImageRunsTheLaterStepsInOrder) {
    // Set to 2 so the steps' clearing of register 47 can be seen.
    board().rtcChip().SetReg(47, 2, board().Now());
    RunApp([] {
        ReadNVRam();
        NvSetU32(kNvMajorRel, 6);
        NvSetU32(kNvMinorRel, 2);
        // Stored version 6.2.41: steps at or below it are skipped, and later ones run.
        NvSetU32(kNvBugFix, 41);
        G_NVRam[kNvLabel122] = 1;
        UpgradeNvram();
    });
    const std::string log = Log();
    std::vector<size_t> at;
    for (const char* v : {"6.2.45", "6.2.60", "7.1.3", "7.1.4", "7.3.5"}) {
        at.push_back(log.find(std::string("VERSION ") + v + " upgrades\n"));
        EXPECT_NE(at.back(), std::string::npos) << v;
    }
    // A missing line's npos would sort last, so the order check relies on the not-found checks in
    // the loop above.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_EQ(log.find("VERSION 6.2.40 "), std::string::npos) << "older than the stored version";
    EXPECT_NE(log.find("Upgrade Complete... Thank You\n"), std::string::npos);
    EXPECT_EQ(NvGetU32(kNvMajorRel), 7u);
    EXPECT_EQ(NvGetU32(kNvMinorRel), 5u);
    EXPECT_EQ(NvGetU32(52), 18000u);
    // 38 bytes past the start of the gains block; it must hold 500 after the steps and be written
    // out as 500.
    EXPECT_EQ(NvGetU16(kNvApGains + 8 * 4 + 6), 500) << "AP_PITCH_DGAIN";
    EXPECT_EQ(G_NVRam[kNvLabel122], 0);
    EXPECT_EQ(board().rtcChip().Reg(47, board().Now()), 0);
    EXPECT_EQ(board().rtcChip().Reg(11, board().Now()) & 8, 8) << "knob push-select for a 6.x image";
    EXPECT_EQ(Value(Contents("NVRAM.KVD"), "AP_PITCH_DGAIN"), "500");
}

TEST_F(SettingsTest, MonitorRemovesByWildcard) {
    for (const char* n : {"A.ALX", "B.ALH", "C.ALD", "SS0101.KVB", "SCREENX.KVB", "SSX.KVD"}) Put(n, "x");
    // Two patterns in one command remove A.ALX and B.ALH; C.ALD matches neither.
    EXPECT_EQ(mon_docommand("tfs rm *.ALX *.ALH", 0), 0);
    // SS*.KVB removes SS0101.KVB but not SCREENX.KVB, which lacks the SS prefix, nor SSX.KVD.
    EXPECT_EQ(mon_docommand("tfs rm SS*.KVB", 0), 0);
    EXPECT_EQ(mon_docommand("tfs rm NOTHING*", 0), 0) << "no match is no error";
    EXPECT_NE(mon_docommand("tfs frobnicate", 0), 0);
    std::string left;
    TfsStat st{};
    // Lists by index until mon_tfslist returns non-zero, giving the names in listing order, each
    // followed by a blank.
    for (int i = 0; mon_tfslist(i, &st) == 0; ++i) left += std::string(st.name) + " ";
    EXPECT_EQ(left, "C.ALD SCREENX.KVB SSX.KVD ");
}

}  // namespace
