// The battery monitor, one call per 50 ms frame in board time: the grace
// period, the count-downs, confirmation, low battery, line power returning
// and the ordered switch-off through the power-off line.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/alarm.h"
#include "core/battery.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "efis/airdata.h"
#include "engine/engine.h"
#include "engine/instrument.h"
#include "platform/hw.h"
#include "storage/datastore.h"
#include "storage/flash.h"
#include "storage/nvram.h"
#include "support/board_fixture.h"
#include "support/registers.h"
#include "ui/statusbar.h"

namespace {

using platform::StopReason;
constexpr uint32_t kFrameTicks = kTicksPerSecond / 20;

class BatteryTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        RunApp([] {
            InitOsTimer();
            SysLogOpen();
            I2cInit();
            HwWrite32(GPDR0, HwRead32(GPDR0) | 1u << 5);
        });
        NvSetU32(kNvDimPercent, 80);
        G_InstReading[kInstBattVolts].nValue = 125;
        G_InstCfg[kInstBattVolts].nYellowLow = 115;
        G_InstCfg[kInstBattVolts].nRedLow = 105;
        Supplies(true);
    }
    static void Supplies(bool on) {
        G_InstAd[kInstMainVolts].nAdValue = on ? 14000 : 200;
        G_InstAd[kInstAuxVolts].nAdValue = on ? 12200 : 200;
    }
    static void Flying(bool flying) {
        G_AirData.nFresh = flying ? 40 : 0;
        G_AirData.nIas = flying ? 1000 : 0;
        G_InstReading[kInstAirspeed].nValue = flying ? 1000 : 0;
    }
    // `n` frames; how the board stopped (None when they all ran).
    StopReason Frames(int n) {
        return RunApp([n] {
            for (int i = 0; i < n; ++i) {
                DelayTicks(kFrameTicks);
                G_AirData.nFresh = G_AirData.nFresh > 0 ? 40 : 0;   // fresh data keep arriving
                CheckBattery();
            }
        });
    }
    static std::string Log() { return SysLogSectorText(); }
    static bool Logged(const char* text) { return Log().find(text) != std::string::npos; }
    void SetFieldAltitude(int16_t alt) {
        const uint8_t b[2] = {static_cast<uint8_t>(alt), static_cast<uint8_t>(alt >> 8)};
        RunApp([&] { WriteClockMem(b, kRegFieldAlt, 2); });
    }
    int16_t FieldAltitude() {
        uint8_t b[2] = {};
        RunApp([&] { ReadClockMem(b, kRegFieldAlt, 2); });
        return static_cast<int16_t>(b[0] | b[1] << 8);
    }
    void RunGroundSwitchOff(int16_t stored, int16_t kept, const char* line) {
        SetFieldAltitude(stored);
        G_AirData.nBaroAlt = 1234;
        G_AirData.nBaroSetting = 29921;
        Supplies(false);
        ASSERT_EQ(Frames(41), StopReason::None);
        EXPECT_EQ(G_BatState, 0u) << "2 s of grace";
        EXPECT_EQ(NvGetU32(kNvDimPercent), 50u) << "backlight limited";
        ASSERT_EQ(Frames(1), StopReason::None);
        EXPECT_EQ(G_BatState, 1u);
        EXPECT_TRUE(Logged("ON BAT PWR 12.5V @"));
        ASSERT_EQ(Frames(1), StopReason::None);
        EXPECT_STREQ(G_BatWarnText, "WARNING POWERING DOWN IN 30 SEC, PRESS ANY KEY TO CONTINUE  ");
        EXPECT_EQ(G_StatusMsg.bShown, 1u);
        ASSERT_EQ(Frames(598), StopReason::None);
        EXPECT_STREQ(G_BatWarnText, "WARNING POWERING DOWN IN 0 SEC, PRESS ANY KEY TO CONTINUE  ");
        EXPECT_EQ(G_BatState, 1u);
        const uint64_t before = board().Now();
        EXPECT_EQ(Frames(2), StopReason::PowerOff);
        EXPECT_TRUE(board().gpio().Level(19));
        const double took = static_cast<double>(board().Now() - before) / kTicksPerSecond;
        EXPECT_GT(took, 0.2) << "the shutdown lines are spaced by 75 ms";
        EXPECT_LT(took, 0.5);
        EXPECT_TRUE(Logged("BAT NO AUTH SHUTDOWN 12.5V @"));
        EXPECT_TRUE(Logged(line));
        EXPECT_TRUE(Logged("*** SYSTEM SHUTDOWN "));
        EXPECT_TRUE(Logged("======================================================\n\n"));
        EXPECT_EQ(FieldAltitude(), kept);
    }
};

// Supplies cut on the ground: 2 s of grace, a 30 s count-down, then the
// switch-off with the field altitude saved when none is stored.
TEST_F(BatteryTest, GroundSwitchOffSavesAnUnsetFieldAltitude) {
    RunGroundSwitchOff(0x7FFF, 1234, "BARO: Saving Field: Alt=1234, Baro=29921");
}

TEST_F(BatteryTest, GroundSwitchOffKeepsAStoredFieldAltitude) {
    RunGroundSwitchOff(500, 500, "BARO: Retaining Field: Alt=500");
}

TEST_F(BatteryTest, KeyConfirmsThenGroundTimeOutCountsDownAgainFromThirty) {
    G_EngFresh = 40;   // engine data fresh, engine stopped
    Supplies(false);
    ASSERT_EQ(Frames(42 + 100), StopReason::None);
    ASSERT_EQ(G_BatState, 1u);
    G_BatState = 3;   // what the key scanner does on any key
    ASSERT_EQ(Frames(1), StopReason::None);
    EXPECT_TRUE(Logged("BAT OP USER AUTH 12.5V @"));
    EXPECT_EQ(G_BatWarnShown, 0u);
    EXPECT_EQ(G_StatusMsg.bShown, 0u);
    // About 300 s on the ground: back to the count-down, which starts at 30 s.
    const auto keepFresh = [] { G_EngFresh = 40; };
    RunApp(keepFresh);
    ASSERT_EQ(Frames(20 * 295), StopReason::None);
    EXPECT_EQ(G_BatState, 3u);
    ASSERT_EQ(Frames(20 * 6), StopReason::None);
    EXPECT_EQ(G_BatState, 1u);
    EXPECT_STREQ(G_BatWarnText, "WARNING POWERING DOWN IN 29 SEC, PRESS ANY KEY TO CONTINUE  ");
}

TEST_F(BatteryTest, ConfirmedWithoutFreshDataCountsDownAfterFiveSeconds) {
    Supplies(false);
    ASSERT_EQ(Frames(43), StopReason::None);
    G_BatState = 3;
    ASSERT_EQ(Frames(20 * 5), StopReason::None);
    EXPECT_EQ(G_BatState, 3u);
    ASSERT_EQ(Frames(2), StopReason::None);
    EXPECT_EQ(G_BatState, 1u);
}

TEST_F(BatteryTest, InFlightKeepsRunningUntilTheBatteryIsLow) {
    Flying(true);
    Supplies(false);
    ASSERT_EQ(Frames(42), StopReason::None);
    EXPECT_EQ(G_BatState, 3u) << "flying: no count-down";
    G_InstReading[kInstBattVolts].nValue = 0;   // no reading is not a low battery
    ASSERT_EQ(Frames(20 * 10), StopReason::None);
    EXPECT_EQ(G_BatState, 3u);
    G_InstReading[kInstBattVolts].nValue = 67;
    ASSERT_EQ(Frames(2), StopReason::None);
    EXPECT_EQ(G_BatState, 4u);
    EXPECT_STREQ(G_BatWarnText, "WARNING!  LOW BATTERY, POWERING DOWN IN 30 SECONDS.");
    G_BatState = 3 + 1;   // a key does not cancel it: the scanner moves only state 1
    EXPECT_EQ(Frames(601), StopReason::PowerOff);
    EXPECT_TRUE(Logged("BAT LOW BAT SHUTDOWN 6.7V @"));
}

TEST_F(BatteryTest, LinePowerReturningRestoresTheBacklightAndClearsTheWarning) {
    Supplies(false);
    ASSERT_EQ(Frames(60), StopReason::None);
    ASSERT_EQ(G_BatState, 1u);
    EXPECT_NE(G_BatLevel, 0u);
    Supplies(true);
    ASSERT_EQ(Frames(1), StopReason::None);
    EXPECT_EQ(G_BatState, 0u);
    EXPECT_EQ(G_BatLevel, 0u);
    EXPECT_EQ(NvGetU32(kNvDimPercent), 80u);
    EXPECT_EQ(G_BatWarnShown, 0u);
    EXPECT_EQ(G_StatusMsg.bShown, 0u);
    EXPECT_TRUE(Logged("Resuming line power at "));
    // Lost again: a fresh grace period.
    Supplies(false);
    ASSERT_EQ(Frames(41), StopReason::None);
    EXPECT_EQ(G_BatState, 0u);
}

TEST_F(BatteryTest, IconLevelFromBatteryVolts) {
    Supplies(false);
    struct Case { int32_t volts; uint32_t level; };
    const Case cases[] = {{126, 4}, {125, 3}, {116, 3}, {115, 2}, {106, 2}, {105, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        G_InstReading[kInstBattVolts].nValue = c.volts;
        ASSERT_EQ(Frames(1), StopReason::None);
        EXPECT_EQ(G_BatLevel, c.level);
    }
}

TEST_F(BatteryTest, ConfirmationAcknowledgesTheMainVoltsAlarm) {
    G_InstCfg[kInstMainVolts] = InstCfg{};
    G_InstCfg[kInstMainVolts].nEnable = 1;
    G_InstCfg[kInstMainVolts].nAudio = 1;
    RunApp([] { AlarmInit(); });
    Supplies(false);
    ASSERT_EQ(Frames(43), StopReason::None);
    G_AlarmTable[kInstMainVolts].nActive = 1;
    RunApp([] { AlarmRaise(kInstMainVolts); });
    ASSERT_TRUE(board().gpio().Level(5));
    G_BatState = 3;   // a key
    ASSERT_EQ(Frames(1), StopReason::None);
    EXPECT_EQ(G_AlarmCur, -1);
    EXPECT_FALSE(board().gpio().Level(5));
    EXPECT_EQ(G_AlarmTable[kInstMainVolts].nRaiseStamp, 0u);
}

// ---- the switch-off and what is held for the erases -----------------------------

// The lines from the supplies' loss to the power-off, each one record.
const char* const kSwitchOffLines[] = {
    "ON BAT PWR 12.5V @", "BAT NO AUTH SHUTDOWN 12.5V @", "BARO: Saving Field: Alt=1234",
    "*** SYSTEM SHUTDOWN ", "======================================================\n\n",
};
constexpr uint32_t kSwitchOffLineCount = sizeof kSwitchOffLines / sizeof kSwitchOffLines[0];

std::string LogRecord(platform::Board& b, uint32_t sector, uint32_t record) {
    const char* p = reinterpret_cast<const char*>(b.flash().Data() + sector * kFlashSectorBytes + record * kSysLogRecordBytes);
    return static_cast<uint8_t>(p[0]) == 0xFF ? std::string() : std::string(p, strnlen(p, kSysLogRecordBytes));
}

// Sector 60's records, then 61's.
std::string BothLogSectors(platform::Board& b) {
    std::string out;
    for (uint32_t sector : {kSysLogSectorA, kSysLogSectorB})
        for (uint32_t r = 0; r < kSysLogRecords; ++r) out += LogRecord(b, sector, r);
    return out;
}

// Each switch-off line once, in order; where the last one ends.
size_t ExpectSwitchOffLines(const std::string& log) {
    size_t at = 0;
    for (const char* line : kSwitchOffLines) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        if (found == std::string::npos) return at;
        EXPECT_EQ(log.find(line, found + 1), std::string::npos) << "twice: " << line;
        at = found + 1;
    }
    return at;
}

class SwitchOffTest : public BatteryTest {
protected:
    // A unit on a new flash whose system log's sector 60 holds `oldIn60`
    // records and 61 is full of older lines; the settings' erase (with a
    // write held for it) and the data-log ring's (with a record held) are
    // queued, in that order.
    void StartUnit(uint32_t oldIn60) {
        board().CloseFlash();
        std::remove(flashPath_.c_str());
        ASSERT_TRUE(board().OpenFlash(flashPath_.c_str()));
        board().PowerOn();
        FreshApplication();
        uint8_t* flash = board().flash().Data();
        LayOldSysLog(board(), oldIn60);
        DataStoreRec old{};
        old.nChan[62 - 2] = 7;
        for (uint32_t r = 0; r < kDataStoreRecsPerSec - 1; ++r)
            std::memcpy(flash + kDataStoreBase + r * kDataStoreRecBytes, &old, sizeof old);
        std::memcpy(flash + kDataStoreBase + kFlashSectorBytes, &old, sizeof old);   // ring sector 1 in use
        ASSERT_EQ(RunApp([] {
                      InitOsTimer();
                      ReadNVRam();
                      for (int i = 0; i < 60; ++i) WriteNVRam(1);   // 62's erase queued
                      NvSetU32(kNvScreenConfig, 9);
                      WriteNVRam(1);                                 // held for it
                      DataStoreInit();
                      G_AirData.nBaroSetting = 2992;
                      DataStoreRecord();   // the last slot of ring sector 0: 1's erase queued
                      G_AirData.nBaroSetting = 2993;
                      DataStoreRecord();   // held for it
                      SysLogOpen();
                      I2cInit();
                      HwWrite32(GPDR0, HwRead32(GPDR0) | 1u << 5);
                  }),
                  StopReason::None);
        ASSERT_TRUE(FlashErasePending(kNvSectorA));
        ASSERT_TRUE(FlashErasePending(kDataStoreSector0 + 1));
        NvSetU32(kNvDimPercent, 80);
        G_InstReading[kInstBattVolts].nValue = 125;
        G_InstCfg[kInstBattVolts].nYellowLow = 115;
        G_InstCfg[kInstBattVolts].nRedLow = 105;
        SetFieldAltitude(0x7FFF);
        G_AirData.nBaroAlt = 1234;
    }
    // Supplies lost on the ground until the unit switches itself off; how
    // long the switch-off took, in seconds.
    double SwitchOff() {
        Supplies(false);
        while (G_BatState != 2) {
            EXPECT_EQ(Frames(1), StopReason::None);
            if (HasFatalFailure() || G_BatCount > 1000) return 0;
        }
        const uint64_t start = board().Now() + kFrameTicks;
        EXPECT_EQ(Frames(1), StopReason::PowerOff);
        EXPECT_TRUE(board().gpio().Level(19));
        return static_cast<double>(board().Now() - start) / kTicksPerSecond;
    }
};

// The log laid so that 60 fills at a chosen line of the switch-off, 61 full
// of older lines, the settings' and the ring's erases queued ahead of the
// log's: at the power-off every line is in flash once and in order, the held
// settings write and data-log record are written, and the next start goes on
// after the lines, with 60 whole.
TEST_F(SwitchOffTest, EveryLineAndWhatIsHeldReachFlashAndTheNextStartKeepsThem) {
    double longest = 0;
    const char* const names[] = {"", "BAT NO AUTH SHUTDOWN", "BARO", "SYSTEM SHUTDOWN", "the separator", "after the lines"};
    static_assert(sizeof names / sizeof names[0] == kSwitchOffLineCount + 1);
    for (uint32_t fillsAt = 1; fillsAt <= kSwitchOffLineCount; ++fillsAt) {
        const std::string name = names[fillsAt];
        SCOPED_TRACE("60 fills at " + name);
        // The start's separator, then the lines: line i goes to record
        // oldIn60 + 1 + i, and line fillsAt to 60's last.
        const uint32_t oldIn60 = kSysLogRecords - 2 - fillsAt;
        StartUnit(oldIn60);
        if (HasFatalFailure()) return;
        const double took = SwitchOff();
        longest = took > longest ? took : longest;

        ExpectSwitchOffLines(BothLogSectors(board()));
        EXPECT_FALSE(FlashErasePending(kSysLogSectorB));
        const DataStorePos held{1, 0, kDataStoreBase + kFlashSectorBytes};
        EXPECT_EQ(DataStoreAt(&held)->nChan[62 - 2], 2993) << "the held data-log record";

        PowerCut();
        ASSERT_EQ(RunApp([] {
                      InitOsTimer();
                      SysLogOpen();
                      ReadNVRam();
                  }),
                  StopReason::None);
        EXPECT_EQ(NvGetU32(kNvScreenConfig), 9u) << "the held settings write";
        const std::string log = BothLogSectors(board());
        const size_t next = log.rfind("\n\n======================================================\n\n");
        ASSERT_NE(next, std::string::npos);
        EXPECT_GT(next, ExpectSwitchOffLines(log.substr(0, next))) << "the next start goes on after the switch-off";
        EXPECT_EQ(CountOf(log, "old 60/"), oldIn60) << "the newest sector was erased";
    }
    std::printf("longest switch-off %.2f s\n", longest);
    EXPECT_LT(longest, 4.0);
}

}  // namespace
