// The settings image in flash sectors 62 and 63.
#include "storage/nvram.h"

#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/irq.h"
#include "core/ostimer.h"
#include "core/serial.h"
#include "core/spi.h"
#include "core/syslog.h"
#include "platform/hw.h"
#include "platform/monitor.h"
#include "storage/flash.h"
#include "support/board_fixture.h"

namespace {

using platform::StopReason;

uint32_t Base(int sector) { return static_cast<uint32_t>(sector) * kFlashSectorBytes; }
uint32_t Slot(int sector, int slot) { return Base(sector) + kNvSlotFirst + static_cast<uint32_t>(slot) * kNvSlotBytes; }

uint32_t Word(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, FlashPtr(address, 4), 4);
    return w;
}

bool SlotErased(int sector, int slot) {
    const uint8_t* p = FlashPtr(Slot(sector, slot), kNVRamSize);
    for (uint32_t i = 0; i < kNVRamSize; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

class NvramTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        SysLogOpen();
    }
    static std::string Log() {
        std::string out;
        for (uint32_t r = 0; r < kSysLogRecords; ++r) {
            const char* p = reinterpret_cast<const char*>(FlashPtr(Base(kSysLogSectorA) + r * 64, 64));
            if (static_cast<uint8_t>(p[0]) == 0xFF) break;
            out += std::string(p, strnlen(p, 64));
        }
        return out;
    }
    // A boot's load: the image in RAM forgotten, read again from flash.
    static void Reload() {
        std::memset(G_NVRam, 0xAA, sizeof G_NVRam);
        ReadNVRam();
    }
};

TEST_F(NvramTest, FreshSectorsAreRestoredIntoBoth) {
    ReadNVRam();
    EXPECT_NE(Log().find("ERROR: ReadNVRam() Bad CRCs, Restoring from file\n"), std::string::npos);
    EXPECT_EQ(G_NVRamSector, 63u);
    // The restore's first forced write went to sector 62 slot 1, the second to 63 slot 1.
    EXPECT_EQ(Word(Base(62)), 0xFFFFFFFEu);
    EXPECT_EQ(Word(Base(63)), 0xFFFFFFFEu);
    EXPECT_FALSE(SlotErased(62, 1));
    EXPECT_FALSE(SlotErased(63, 1));
    EXPECT_EQ(Word(Base(62) + 4), Base(62) + kNvSlotFirst);   // headers written
    EXPECT_EQ(Word(Base(63) + 4 + 31 * 4), Slot(63, 31));
    EXPECT_NE(Log().find("Reading NVRAM_63 writes:2, errors:0\n"), std::string::npos);

    EXPECT_EQ(WriteNVRam(0), 0);   // nothing changed: nothing written
    EXPECT_TRUE(SlotErased(62, 2));
    NvSetU32(kNvDimPercent, 70);
    EXPECT_EQ(WriteNVRam(0), 0);
    EXPECT_FALSE(SlotErased(62, 2));
    EXPECT_EQ(WriteNVRam(0), 0);
    EXPECT_TRUE(SlotErased(63, 2));
    EXPECT_EQ(WriteNVRam(1), 0);   // forced
    EXPECT_FALSE(SlotErased(63, 2));
}

TEST_F(NvramTest, SavedImageSurvivesAPowerCycle) {
    ReadNVRam();
    NvSetU32(kNvAdminUser, 1);
    NvSetU32(kNvSerialDebugOn, 1);
    NvSetU32(kNvScreenConfig, 5);
    NvSetF64(kNvGalsRem, 456.5);   // tenths of a gallon
    NvSetF64(kNvGalsUsed, -12.5);
    ASSERT_EQ(WriteNVRam(1), 0);
    uint32_t writes = NvGetU32(kNvWriteCount);
    ReopenFlash();
    board().PowerOn();
    Reload();
    EXPECT_EQ(G_NVRamSector, 62u);
    EXPECT_EQ(NvGetU32(kNvScreenConfig), 5u);
    EXPECT_EQ(NvGetU32(kNvSerialDebugOn), 1u);
    EXPECT_EQ(NvGetF64(kNvGalsRem), 456.5);
    EXPECT_EQ(NvGetU32(kNvWriteCount), writes);
    EXPECT_NE(Log().find("Init Fuel Comp: galsRem:457, galsUsed:-13\n"), std::string::npos);
}

TEST_F(NvramTest, LoadTimeChecks) {
    ReadNVRam();
    NvSetU32(kNvAdminUser, 0);
    NvSetU32(kNvSerialDebugOn, 1);
    G_NVRam[kNvLabel122] = 7;
    ASSERT_EQ(WriteNVRam(1), 0);
    Reload();
    EXPECT_EQ(NvGetU32(kNvSerialDebugOn), 0u);
    EXPECT_EQ(G_NVRam[kNvLabel122], 0);
}

// The stored copy decoded without the firmware's own code: zlib's CRC and
// doubles with their high word first.
TEST_F(NvramTest, StoredCopyDecodesIndependently) {
    ReadNVRam();
    NvSetF64(kNvGalsUsed, 123.4);
    NvSetF32(kNvLastLatitude, 45.05f);
    G_NVRam[kNvApGains + 1] = 0x12;   // odd offsets are plain bytes
    ASSERT_EQ(WriteNVRam(1), 0);
    const uint8_t* copy = FlashPtr(Slot(62, 2), kNVRamSize);
    EXPECT_EQ(crc32(0, copy, 984), Word(Slot(62, 2) + 984));
    double d = 123.4;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    EXPECT_EQ(Word(Slot(62, 2) + 148), static_cast<uint32_t>(bits >> 32));
    EXPECT_EQ(Word(Slot(62, 2) + 152), static_cast<uint32_t>(bits));
    float lat;
    std::memcpy(&lat, copy + 44, 4);
    EXPECT_EQ(lat, 45.05f);
    EXPECT_EQ(copy[kNvApGains + 1], 0x12);
    EXPECT_EQ(Word(Slot(62, 2) + kNvWriteStamp) != 0, true);
}

TEST_F(NvramTest, SlotsRotateAndSectorsReset) {
    ReadNVRam();   // 62 and 63 at slot 1
    for (int slot = 2; slot <= 31; ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(WriteNVRam(1), 0);
        EXPECT_EQ(G_NVRamSector, 62u);
        ASSERT_EQ(WriteNVRam(1), 0);
        EXPECT_EQ(G_NVRamSector, 63u);
        EXPECT_EQ(Word(Base(62)), ~((1u << slot) - 1));
    }
    EXPECT_EQ(Word(Base(62)), 0x80000000u);
    uint32_t erases = NvGetU32(kNvEraseCount);
    // The 32nd write into a full sector resets it and uses slot 0: held
    // while the erase that the write before started goes on beside the loop.
    ASSERT_EQ(WriteNVRam(1), 0);
    EXPECT_EQ(Word(Base(62)), 0x80000000u);
    SettleNVRam();
    EXPECT_EQ(NvGetU32(kNvEraseCount), erases + 1);
    EXPECT_EQ(Word(Base(62)), 0xFFFFFFFFu);
    EXPECT_FALSE(SlotErased(62, 0));
    EXPECT_TRUE(SlotErased(62, 1));
    // The slot-0 copy is the newest and loads.
    uint32_t writes = NvGetU32(kNvWriteCount);
    Reload();
    EXPECT_EQ(G_NVRamSector, 62u);
    EXPECT_EQ(NvGetU32(kNvWriteCount), writes);
    ASSERT_EQ(WriteNVRam(1), 0);   // 63 is full too
    ASSERT_EQ(WriteNVRam(1), 0);   // 62 goes on with slot 1
    EXPECT_EQ(Word(Base(62)), 0xFFFFFFFEu);
}

TEST_F(NvramTest, EqualCountsTakeSector63) {
    ReadNVRam();
    // Two copies with the same write count: make 62's newer copy match 63's.
    ASSERT_EQ(WriteNVRam(1), 0);   // 62 slot 2, count 3
    std::memcpy(G_NVRam, FlashPtr(Slot(62, 2), kNVRamSize), kNVRamSize);
    NvSetU32(kNvScreenConfig, 8);
    NvSetU32(kNvCrc, static_cast<uint32_t>(crc32(0, G_NVRam, 984)));
    ASSERT_EQ(FlashWrite(Slot(63, 2), G_NVRam, kNVRamSize), 0);
    uint32_t bitmap = 0xFFFFFFFC;
    ASSERT_EQ(FlashWrite(Base(63), &bitmap, 4), 0);
    Reload();
    EXPECT_EQ(G_NVRamSector, 63u);
    EXPECT_EQ(NvGetU32(kNvScreenConfig), 8u);
}

TEST_F(NvramTest, PowerCutDuringAWriteLoadsTheOlderCopy) {
    ReadNVRam();
    NvSetU32(kNvScreenConfig, 4);
    ASSERT_EQ(WriteNVRam(1), 0);   // 62, the good older copy
    NvSetU32(kNvScreenConfig, 6);
    board().flash().ArmPowerCut(0);   // the slot write into 63 is torn
    EXPECT_EQ(RunApp([] { WriteNVRam(1); }), StopReason::PowerOff);
    board().flash().ArmPowerCut(-1);
    ReopenFlash();
    board().PowerOn();
    Reload();
    EXPECT_EQ(G_NVRamSector, 62u);
    EXPECT_EQ(NvGetU32(kNvScreenConfig), 4u);
}

TEST_F(NvramTest, DamagedFlashIsRepairedAndCounted) {
    ReadNVRam();
    NvSetU32(kNvScreenConfig, 2);
    ASSERT_EQ(WriteNVRam(1), 0);   // 62 slot 2
    ASSERT_EQ(WriteNVRam(1), 0);   // 63 slot 2
    uint32_t errors = NvGetU32(kNvErrorCount);

    // A damaged slot-address word is not followed.
    uint32_t bad = 0;
    ASSERT_EQ(FlashWrite(Base(63) + 4 + 2 * 4, &bad, 4), 0);
    Reload();
    EXPECT_EQ(G_NVRamSector, 63u);
    EXPECT_EQ(NvGetU32(kNvScreenConfig), 2u);
    EXPECT_EQ(NvGetU32(kNvErrorCount), errors);

    // A bad bitmap in 63: the sector is reset and the copy of 62 loads, one error counted.
    uint32_t bitmap = 0xFFFFFF0F & 0xFFFFFFFC;
    ASSERT_EQ(FlashWrite(Base(63), &bitmap, 4), 0);
    Reload();
    EXPECT_NE(Log().find("ERROR: ReadNVRam S63 Bad Index: 0xFFFFFFFF\n"), std::string::npos);
    EXPECT_EQ(G_NVRamSector, 62u);
    EXPECT_EQ(NvGetU32(kNvErrorCount), errors + 1);
    EXPECT_EQ(Word(Base(63)), 0xFFFFFFFFu);
    EXPECT_TRUE(SlotErased(63, 2));

    // A corrupted CRC on 62 while 63 is empty after its reset: no good copy left.
    uint8_t zero = 0;
    ASSERT_EQ(FlashWrite(Slot(62, 2) + kNvScreenConfig, &zero, 1), 0);
    Reload();
    EXPECT_NE(Log().find("Restoring from file"), std::string::npos);
    EXPECT_EQ(G_NVRamSector, 63u);

    // A failed slot write is logged, counted and retried in slot 0 of the reset sector.
    ReadNVRam();
    errors = NvGetU32(kNvErrorCount);
    board().flash().FailNext(1);
    EXPECT_EQ(WriteNVRam(1), 0);
    EXPECT_NE(Log().find("ERROR:  flashwrite(62) returned -1\n"), std::string::npos);
    EXPECT_EQ(NvGetU32(kNvErrorCount), errors + 1);
    EXPECT_FALSE(SlotErased(62, 0));
    Reload();
    EXPECT_EQ(G_NVRamSector, 62u);   // the retried copy is good
    EXPECT_EQ(NvGetU32(kNvErrorCount), errors + 1);
}

// The settings written as the main loop writes them, while serial input never
// stops: a GPS at 4,800 bps on port 0, and 115,200 bps on port 3 (an on-chip
// UART) and port 4 (the dual UART, which the tick polls every 4 ms).
class NvramBesideTheLoopTest : public NvramTest {
protected:
    struct Port {
        uint32_t port, baud;
        uint64_t fed, received;
    };
    void SetUp() override {
        NvramTest::SetUp();
        InitOsTimer();
        InstallHandlers();
        IrqStateInit();
        InitSsp();
        HwWrite32(OSMR0, ReadOsTimer() + kTickTicks);
        HwWrite32(OIER, HwRead32(OIER) | 1);
        IntEnable(kIntOsTimer0);
        for (Port& p : ports_) {
            G_Serial[p.port].nFunction = 2;
            SetSerialBaud(p.port, p.baud);
        }
    }
    // Keeps each port's line busy and takes what the firmware received.
    void ServePorts(bool feed) {
        static const std::string kText = [] {
            std::string t;
            while (t.size() < 256) t += "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
            return t;
        }();
        for (Port& p : ports_) {
            if (feed && board().SerialInput(static_cast<int>(p.port), kText.data(), static_cast<int>(kText.size())))
                p.fed += kText.size();
            SerialRing& r = G_SerialBuf[p.port].rx;
            p.received += static_cast<uint32_t>(r.nWr - r.nRd + kSerialRingSize) % kSerialRingSize;
            r.nRd = r.nWr;
        }
    }
    // The loop's share for `seconds`: passes of about 1 ms, each serving the
    // ports and the erase, and a changed image written every `interval`
    // seconds. The longest pass, in seconds.
    double Fly(double seconds, double interval) {
        const uint64_t end = board().Now() + static_cast<uint64_t>(seconds * kTicksPerSecond);
        uint64_t nextWrite = board().Now() + static_cast<uint64_t>(interval * kTicksPerSecond);
        uint64_t longest = 0;
        while (board().Now() < end) {
            const uint64_t start = board().Now();
            ServePorts(true);
            if (board().Now() >= nextWrite) {
                nextWrite += static_cast<uint64_t>(interval * kTicksPerSecond);
                NvSetU32(kNvDimPercent, NvGetU32(kNvDimPercent) + 1);
                WriteNVRam(0);
            }
            ServeFlashErase();
            DelayTicks(kTicksPerMs);
            longest = std::max(longest, board().Now() - start);
        }
        // What is still on its way comes in.
        for (int i = 0; i < 1000; ++i) {
            ServePorts(false);
            DelayTicks(kTicksPerMs * 50);
        }
        return static_cast<double>(longest) / kTicksPerSecond;
    }
    void ExpectNoCharacterLost() const {
        for (const Port& p : ports_) {
            SCOPED_TRACE(p.port);
            EXPECT_EQ(p.fed - p.received, 0u) << "characters lost";
        }
    }
    Port ports_[3] = {{0, 6, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}};
};

// Two sector changes: the writes that take a reset sector find it ready, so
// no pass waits for an erase and no receive FIFO overruns.
TEST_F(NvramBesideTheLoopTest, SectorChangesStallNoPassAndLoseNoCharacter) {
    ReadNVRam();   // both sectors at slot 1
    for (int i = 0; i < 59; ++i) ASSERT_EQ(WriteNVRam(1), 0);
    ASSERT_EQ(Word(Base(62)), 0x80000000u);   // full; 63 has one slot left
    const uint32_t erases = NvGetU32(kNvEraseCount);
    const uint32_t errors = NvGetU32(kNvErrorCount);
    // Six writes 8 s apart: 63 full, 62 reset, 63 reset, then slots 1, 1, 2.
    const double longest = Fly(49, 8);
    RecordProperty("longest_pass_ms", std::to_string(longest * 1000));
    EXPECT_LT(longest, 0.005) << "a pass waited for an erase";
    for (const Port& p : ports_) EXPECT_GT(p.fed, 20000u) << p.port;
    ExpectNoCharacterLost();
    EXPECT_EQ(board().uart(0).Overruns() + board().uart(3).Overruns() + board().duart().RxOverruns(1), 0u);
    // The same sectors, slots and counters as resets made inside the writes.
    EXPECT_EQ(NvGetU32(kNvEraseCount), erases + 2);
    EXPECT_EQ(NvGetU32(kNvErrorCount), errors);
    EXPECT_EQ(NvGetU32(kNvWriteCount), 2u + 59 + 6);
    EXPECT_EQ(Word(Base(62)), 0xFFFFFFFCu);
    EXPECT_EQ(Word(Base(63)), 0xFFFFFFFEu);
    EXPECT_FALSE(SlotErased(62, 0));
    EXPECT_FALSE(SlotErased(63, 0));
    EXPECT_TRUE(SlotErased(62, 3));
    const uint32_t dim = NvGetU32(kNvDimPercent);
    Reload();
    EXPECT_EQ(G_NVRamSector, 62u);
    EXPECT_EQ(NvGetU32(kNvDimPercent), dim);
}

// Writes that come while a sector is erased beside the loop (a partner's baro
// or bug, the fuel computer, twice a second here): each is held and made once
// the sector is ready, so no pass waits out the rest of the erase, no
// character is lost, and the image in flash is the newest at the end.
TEST_F(NvramBesideTheLoopTest, WritesDuringTheEraseAreHeldNotWaitedFor) {
    ReadNVRam();   // both sectors at slot 1
    for (int i = 0; i < 60; ++i) ASSERT_EQ(WriteNVRam(1), 0);   // both full: 62's erase starts
    const uint32_t erases = NvGetU32(kNvEraseCount);
    const double longest = Fly(12, 0.5);
    RecordProperty("longest_pass_ms", std::to_string(longest * 1000));
    EXPECT_LT(longest, 0.005) << "a pass waited for an erase";
    ExpectNoCharacterLost();
    EXPECT_EQ(NvGetU32(kNvEraseCount), erases + 2) << "both sectors reset, each once";
    const uint32_t dim = NvGetU32(kNvDimPercent);
    SettleNVRam();
    Reload();
    EXPECT_EQ(NvGetU32(kNvDimPercent), dim);
}

// A power cut anywhere in the reset made ahead: the sector that holds the
// newest copy was never touched, and the torn one is prepared again.
TEST_F(NvramTest, PowerCutDuringTheResetAheadLoadsTheNewestCopy) {
    struct Case { const char* name; bool (*reached)(platform::Board&); };
    const Case cases[] = {
        {"after the first slice", [](platform::Board& b) { return b.flash().EraseDone() > 0; }},
        {"half erased", [](platform::Board& b) { return b.flash().EraseDone() >= platform::Flash::kEraseTicks / 2; }},
        {"erased, the header written, slot 0 free",
         [](platform::Board&) { return Word(Base(62)) == 0xFFFFFFFFu && Word(Base(62) + 4) == Base(62) + kNvSlotFirst; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mon_flasherase(62), 0);
        ASSERT_EQ(mon_flasherase(63), 0);
        ReadNVRam();
        NvSetU32(kNvScreenConfig, 3);
        for (int i = 0; i < 60; ++i) ASSERT_EQ(WriteNVRam(1), 0);   // 62 full and left behind: its reset starts
        const uint32_t writes = NvGetU32(kNvWriteCount);
        ASSERT_TRUE(ServeErasesUntil(c.reached));
        ReopenFlash();
        board().PowerOn();
        Reload();
        EXPECT_EQ(G_NVRamSector, 63u);
        EXPECT_EQ(NvGetU32(kNvScreenConfig), 3u);
        EXPECT_EQ(NvGetU32(kNvWriteCount), writes);
        NvSetU32(kNvScreenConfig, 4);
        ASSERT_EQ(WriteNVRam(1), 0);
        Reload();
        EXPECT_EQ(G_NVRamSector, 62u);
        EXPECT_EQ(NvGetU32(kNvScreenConfig), 4u);
    }
}

TEST(TargetDoubleTest, HighWordFirst) {
    TargetDouble t = ToTargetDouble(1.0);
    EXPECT_EQ(t.nHigh, 0x3FF00000u);
    EXPECT_EQ(t.nLow, 0u);
    EXPECT_EQ(FromTargetDouble(ToTargetDouble(-2.75)), -2.75);
}

}  // namespace
