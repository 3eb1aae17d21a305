// Aviation-format GPS input into its slot, and the unit's aviation output
// read back by an independent decoder.
#include "nav/aviation.h"

#include <cstring>
#include <string>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "peers/aviation_peer.h"
#include "support/board_fixture.h"

namespace {

// Serial port index that slot 1 is wired to in SetUp; Feed, UpdateNavSrc and the G_Serial setup
// all use this same index.
constexpr uint32_t kAviationPort = 2;

class AviationTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        SysLogOpen();
        InitRamLog(0);
        InitNavSrc();
        // The aviation GPS record and the valid/invalid counters are zeroed so that no earlier
        // test's data or pass counts carry into this one.
        std::memset(G_AvtnGps, 0, sizeof G_AvtnGps);
        std::memset(G_NavValidCount, 0, sizeof G_NavValidCount);
        std::memset(G_NavInvalidCount, 0, sizeof G_NavInvalidCount);
        G_NavSrc.hdr.nPort[1] = kAviationPort;
        G_Serial[kAviationPort].nFunction = 22;
    }
    // Parses a copy because ParseAvaiationMsg takes a mutable byte pointer, which keeps the shared
    // kMessage unchanged for the next test.
    static void Feed(const std::string& m) {
        std::string copy = m;
        ParseAvaiationMsg(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), kAviationPort);
    }
    static NavSrcRec& Slot() { return G_NavSrc.rec[1]; }
};

const std::string kMessage = aviation_peer::Message(
    {"z01500", "A N 45 1830", "B W 093 1200", "C275", "D142", "E00235", "GL0045", "I2710", "KKMSP ", "L2695",
     "QE020", "S-----"});

TEST_F(AviationTest, RecordIntoTheSlot) {
    Feed(kMessage);
    EXPECT_EQ(G_Serial[kAviationPort].nRxCount, 1u);
    // Feed only parses the message; this merge is what fills Slot().
    UpdateNavSrc(kAviationPort);
    const NavSrcRec& s = Slot();
    EXPECT_TRUE(s.nGpsFlagsA & kNavGpsValid);
    EXPECT_TRUE(s.nGpsFlagsB & kNavGpsFix);
    EXPECT_TRUE(s.nGpsFlagsB & kNavGpsOwnPos);
    EXPECT_NEAR(s.fLat, 45.305, 1e-5);     // 45 degrees 18.30 minutes
    EXPECT_NEAR(s.fLon, -93.2, 1e-5);
    EXPECT_EQ(int{s.nTrackMag}, 2750);
    EXPECT_EQ(int{s.nMagVar}, -20) << "east is negative";
    EXPECT_EQ(int{s.nTrackTrue}, 2770);
    EXPECT_EQ(int{s.nGroundSpeed}, 1420);
    EXPECT_EQ(int{s.nDistance}, 235);
    EXPECT_EQ(int{s.nCrossTrack}, -45) << "steer left";
    EXPECT_EQ(int{s.nDesiredTrack}, 2710);
    EXPECT_EQ(int{s.nCourse}, 271);
    EXPECT_EQ(int{s.nBearing}, 2695);
    EXPECT_STREQ(s.szWaypoint, "KMSP");
    EXPECT_EQ(int{s.nTimeToWpt}, 596) << "23.5 NM at 142 kt";

    // A navigator flagging its data: no fix. Silence: invalid after 10 s,
    // cleared after six invalid passes.
    Feed(aviation_peer::Message({"A N 45 1830", "B W 093 1200", "S----N"}));
    UpdateNavSrc(kAviationPort);
    EXPECT_FALSE(Slot().nGpsFlagsB & kNavGpsFix);
    // The wait runs one second past the timeout, so the passes that follow see the message as
    // stale.
    DelayTicks(kNavTimeoutTicks + kTicksPerSecond);
    for (int i = 0; i < 5; ++i) UpdateNavSrc(kAviationPort);
    EXPECT_FALSE(Slot().nGpsFlagsA & kNavGpsValid);
    EXPECT_NE(Slot().nGroundSpeed, 0) << "five invalid passes keep the data";
    UpdateNavSrc(kAviationPort);
    EXPECT_EQ(Slot().nGroundSpeed, 0) << "the sixth clears it";
    const std::string log = SysLogSectorText();
    EXPECT_NE(log.find("GPS AVIATION: Message Timeout @"), std::string::npos);
    EXPECT_NE(log.find("GPS AVIATION: Data Invalid @"), std::string::npos);
    bool memset = false;
    // The MemSet line is searched in the RAM log rather than the syslog sector, one line at a
    // time.
    for (uint32_t i = 0; i < G_RamLog.nCount; ++i) memset = memset || std::strstr(G_RamLog.szLine[i], "GPS AVAIATION: MemSet @");
    EXPECT_TRUE(memset);
}

TEST_F(AviationTest, OutputDecodesToTheSlot) {
    Feed(kMessage);
    UpdateNavSrc(kAviationPort);
    uint8_t buf[160];
    // Builds output from slot 1, which was filled from kMessage above, so every decoded item
    // should give back its input text.
    const int32_t n = AvtnBuildOutput(1, buf, sizeof buf);
    const auto items = aviation_peer::Decode(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.at('A'), " N 45 1830");
    EXPECT_EQ(items.at('B'), " W 093 1200");
    EXPECT_EQ(items.at('C'), "275");
    EXPECT_EQ(items.at('D'), "142");
    EXPECT_EQ(items.at('E'), "00235");
    EXPECT_EQ(items.at('G'), "L0045");
    EXPECT_EQ(items.at('I'), "2710");
    EXPECT_EQ(items.at('K'), "KMSP ");
    EXPECT_EQ(items.at('L'), "2695");
    EXPECT_EQ(items.at('Q'), "E020");

    // Function 14 and 22 ports send it from the main loop's second.
    G_NavSrc.hdr.nCrsSlot = 1;
    // Writes to port 3's transmit ring from the slot chosen by nCrsSlot. The check below reads the
    // ring from its start up to nWr, so the ring must be empty beforehand.
    SendAviationOutput(3);
    const SerialRing& tx = G_SerialBuf[3].tx;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tx.abRing), static_cast<size_t>(tx.nWr)),
              std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
}

}  // namespace

// An item whose number lies outside its range (or overflows any integer)
// refuses the record: the slot keeps the last good one.
TEST_F(AviationTest, OutOfRangeItemsRefuseTheRecord) {
    Feed(kMessage);
    UpdateNavSrc(kAviationPort);
    ASSERT_EQ(int{Slot().nTrackMag}, 2750);
    // Each item breaks one limit: a value too large for any integer, a track of 361, latitude 91,
    // 99.99 minutes, longitude 181, or a bearing of 360.1.
    for (const char* item : {"C9999999999999", "C361", "D99999999999", "A N 91 0000", "A N 45 9999", "B W 181 0000",
                             "QE99999999999", "GL99999999999", "I99999999", "L3601"}) {
        SCOPED_TRACE(item);
        // The receive count is zeroed so the check below shows that a refused record is not
        // counted as received.
        G_Serial[kAviationPort].nRxCount = 0;
        const uint32_t before = G_AvtnItemErrors;
        Feed(aviation_peer::Message({"A N 45 1830", "B W 093 1200", "C100", "D100", item, "S-----"}));
        EXPECT_EQ(G_AvtnItemErrors, before + 1);
        EXPECT_EQ(G_Serial[kAviationPort].nRxCount, 0u);
        UpdateNavSrc(kAviationPort);
        // The slot still holds kMessage's values, because the refused record never replaces them.
        EXPECT_EQ(int{Slot().nTrackMag}, 2750);
        EXPECT_EQ(int{Slot().nGroundSpeed}, 1420);
    }
}
