// NMEA GPS input and its merge into a source slot, driven through the parse
// callback with sentences from published examples (checksums recomputed by
// the peer) and by the main loop's merge calls in virtual time.
#include "nav/nmea.h"

#include <cstring>
#include <string>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "peers/nmea_peer.h"
#include "peers/sl30_peer.h"
#include "ui/knob.h"
#include "support/board_fixture.h"
#include "support/long_flight.h"

namespace {

using nmea_peer::Sentence;

// Port the tests treat as the GPS. Feed hands it to the parser and Merge to UpdateNavSrc, and
// SetUp points source slot 0 at it, so a sentence fed here shows up in G_NmeaGps[0] and, after a
// merge, in G_NavSrc.rec[0].
constexpr uint32_t kGpsPort = 3;

// Fixture whose helpers follow the firmware's input path: Feed runs one whole sentence through the
// parse callback, Merge runs the main loop's merge for the GPS port, and Wait advances virtual
// time so timeouts and once-a-second reports can be reached.
class NmeaTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        SysLogOpen();
        InitRamLog(0);
        // InitNavSrc resets the header, so slot 0's port must be set after this call; set before
        // it, nPort[0] would be overwritten with its start value.
        InitNavSrc();
        // Fresh records also when every case runs in one process.
        std::memset(G_NmeaGps, 0, sizeof G_NmeaGps);
        // The counters and GPS records are globals that outlive a single case, so they are zeroed
        // here; G_NmeaCrcErrors and G_NmeaFieldErrors are not, which is why the error tests read
        // them before and after.
        std::memset(G_NavInvalidCount, 0, sizeof G_NavInvalidCount);
        std::memset(G_NavValidCount, 0, sizeof G_NavValidCount);
        G_NavSrc.hdr.nPort[0] = kGpsPort;
        // Function 2 marks the port as a GPS; RadioSentencesPassedToRadioPortsOnly relies on this
        // to tell GPS ports from radio ports.
        G_Serial[kGpsPort].nFunction = 2;
    }
    // Parses a copy because ParseNmeaMsg takes a non-const byte pointer; the shared sentence
    // constants stay as written whatever the parser does to its buffer.
    static void Feed(const std::string& s) {
        std::string copy = s;
        ParseNmeaMsg(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()), kGpsPort);
    }
    static const NmeaGpsRec& Rec() { return G_NmeaGps[0]; }
    static NavSrcRec& Slot() { return G_NavSrc.rec[0]; }
    static void Merge() { UpdateNavSrc(kGpsPort); }
    // Converts seconds to OS-timer ticks, truncating any fraction of a tick.
    static void Wait(double seconds) { DelayTicks(static_cast<uint32_t>(seconds * kTicksPerSecond)); }
    static std::string RamLog() { return RamLogText(); }
    static int Count(const std::string& text, const std::string& what) { return static_cast<int>(CountOf(text, what)); }
};

// Sentence adds the checksum and line end, so these parse as good; each refusal test changes a
// copy after the checksum has been computed.
const std::string kRmc = Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
const std::string kGga = Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kRmb = Sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V");
const std::string kApb = Sentence("GPAPB,A,A,0.10,R,N,V,V,011,M,DEST,011,M,011,M");
const std::string kBod = Sentence("GPBOD,099.3,T,105.6,M,POINTB,");

TEST_F(NmeaTest, ChecksumsAndTalkers) {
    struct Case { const char* name; std::string line; uint32_t NmeaRmc::*got; bool accepted; };
    std::string flipped = kRmc;
    // The ternary always changes the character whatever it was, so the stored checksum no longer
    // matches the body.
    flipped[20] = flipped[20] == '1' ? '2' : '1';
    // Body cut at the '*' with CR LF added: no checksum at all.
    std::string noSum = kRmc.substr(0, kRmc.find('*')) + "\r\n";
    // Keeps the '*' and its first hex digit only, with no line end after it.
    std::string oneDigit = kRmc.substr(0, kRmc.find('*') + 2);   // "*6" and nothing after it
    // NMEA lines are usually limited to 82 bytes; this one is longer, and the parser must still
    // accept it.
    const std::string hemisphere =   // 84 bytes with CR LF: eight decimals of minutes
        Sentence("GPRMC,195959.00,A,1541.31258893,N,05130.51204125,W,0.26,147.44,140120,16.9,W,D");
    const struct { const char* name; std::string line; bool accepted; } cases[] = {
        {"the classic RMC", kRmc, true},
        {"a flipped character", flipped, false},
        {"no checksum", noSum, false},
        {"one checksum digit at the end of the line", oneDigit, false},
        {"GN talker", Sentence("GNRMC,171926.00,A,4404.14063,N,12118.85478,W,0.117,,180315,,,A"), true},
        {"84 bytes", hemisphere, true},
        {"lower-case talker is no talker", Sentence("gpRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
    };
    // Guards the premise of the "84 bytes" case, so an edit to the literal cannot quietly turn it
    // into an ordinary-length test.
    ASSERT_EQ(hemisphere.size(), 84u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty record and a zero receive count, so both expectations
        // depend on this line alone.
        std::memset(&G_NmeaGps[0], 0, sizeof G_NmeaGps[0]);
        G_Serial[kGpsPort].nRxCount = 0;
        Feed(c.line);
        EXPECT_EQ(Rec().rmc.bReceived, c.accepted ? 1u : 0u);
        EXPECT_EQ(G_Serial[kGpsPort].nRxCount, c.accepted ? 1u : 0u) << "data seen only after a parser ran";
    }
    Feed(hemisphere);
    // 1541.31258893 is 15 degrees plus 41.31258893/60, giving 15.688543. The record holds the
    // magnitude even for W; the sign comes from the merge, as fWptLon shows in
    // MergeOfThePublishedExample.
    EXPECT_NEAR(Rec().rmc.fLat, 15.688543, 1e-5);
    EXPECT_NEAR(Rec().rmc.fLon, 51.508534, 1e-5);
    EXPECT_EQ(Rec().rmc.cMode, 'D');
}

TEST_F(NmeaTest, FieldsOfThePublishedExamples) {
    for (const std::string& s : {kRmc, kGga, kRmb, kApb, kBod}) Feed(s);
    const NmeaGpsRec& r = Rec();
    // ddmm.mmm to degrees: 48 + 7.038/60 = 48.1173.
    EXPECT_NEAR(r.rmc.fLat, 48.1173, 1e-5);
    EXPECT_NEAR(r.rmc.fLon, 11.516667, 1e-5);
    EXPECT_FLOAT_EQ(r.rmc.fSpeed, 22.4f);
    EXPECT_EQ(r.rmc.cVarEw, 'W');
    // Without a mode field, the mode is taken from the status letter.
    EXPECT_EQ(r.rmc.cMode, 'A') << "no mode field, status A";
    EXPECT_EQ(r.gga.nQuality, 1);
    EXPECT_EQ(r.gga.cAltUnit, 'M');
    EXPECT_STREQ(r.rmb.szDest, "004");
    EXPECT_NEAR(r.rmb.fDestLat, 49.287333, 1e-5);
    EXPECT_NEAR(r.rmb.fDestLon, 123.1595, 1e-4);
    EXPECT_EQ(r.rmb.cNs, 'N');
    EXPECT_EQ(r.rmb.cEw, 'W');
    EXPECT_STREQ(r.apb.szDest, "DEST");
    EXPECT_FLOAT_EQ(r.apb.fBrgOrigDest, 11.0f);
    EXPECT_STREQ(r.bod.szDest, "POINTB");
    EXPECT_STREQ(r.bod.szOrigin, "---") << "an empty text field";
    // The published BOD with its wrong checksum is refused.
    std::memset(&G_NmeaGps[0].bod, 0, sizeof G_NmeaGps[0].bod);
    // Written by hand, not through Sentence, to keep the checksum that the published example
    // carries.
    Feed("$GPBOD,099.3,T,105.6,M,POINTB,*01\r\n");
    EXPECT_EQ(Rec().bod.bReceived, 0u);
}

TEST_F(NmeaTest, ModesReadByTheirField) {
    struct Case { const char* name; std::string line; bool rmc; bool stored; uint8_t mode; };
    // Each case says whether it is an RMC or RMB, whether it is stored and which mode it leaves;
    // an RMC with no mode field and status V is still stored, with mode 'N'.
    const Case cases[] = {
        {"RMC 2.3 mode N", Sentence("GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,,,N"), true, false, 0},
        {"RMC 4.1 mode N, status V after it", Sentence("GNRMC,,V,,,,,,,,,,N,V"), true, false, 0},
        {"RMC 4.1 mode A, status V", Sentence("GNRMC,,A,4404.1,N,12118.8,W,0.1,,180315,,,A,V"), true, true, 'A'},
        {"RMC without a mode field, status V", Sentence("GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,003.1,W"), true, true, 'N'},
        {"RMB mode N", Sentence("GPRMB,,,,,,,,,,,,,,N"), false, false, 0},
        {"RMB mode D", Sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V,D"), false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&G_NmeaGps[0], 0, sizeof G_NmeaGps[0]);
        Feed(c.line);
        // A refused sentence must leave cMode at the zero the memset left.
        if (c.rmc) {
            EXPECT_EQ(Rec().rmc.bReceived, c.stored ? 1u : 0u);
            EXPECT_EQ(Rec().rmc.cMode, c.mode);
        } else {
            EXPECT_EQ(Rec().rmb.bReceived, c.stored ? 1u : 0u);
        }
    }
}

// Every error counted; the RAM log told at most once a second, the system
// log once an episode (the episodes themselves: navlog_test.cpp).
TEST_F(NmeaTest, ChecksumErrorsReportedOnceASecond) {
    std::string bad = kRmb;
    // Alters the first checksum digit; the ternary guarantees it changes.
    bad[bad.find('*') + 1] = bad[bad.find('*') + 1] == '0' ? '1' : '0';
    // Moves past the first second so the first error falls in a new reporting window.
    Wait(1.1);
    const uint32_t before = G_NmeaCrcErrors;
    // Report lines carry the running error total, so each expected line is built from the count
    // taken just before.
    auto line = [before](uint32_t n) { return "MSG_ERR:" + std::to_string(before + n) + " NMEA RMB CRC @"; };
    Feed(bad);
    Feed(bad);
    EXPECT_EQ(G_NmeaCrcErrors, before + 2);
    EXPECT_EQ(Count(SysLogSectorText(), line(1)), 1);
    EXPECT_EQ(Count(RamLog(), line(1)), 1);
    EXPECT_EQ(Count(RamLog(), "MSG_ERR:" + std::to_string(before + 2)), 0)
        << "the second within the second is not reported";
    // A new second: the RAM log reports again, but the system log sees the same episode and stays
    // quiet.
    Wait(1.1);
    Feed(bad);
    EXPECT_EQ(Count(RamLog(), line(3)), 1);
    EXPECT_EQ(Count(SysLogSectorText(), line(3)), 0) << "the same episode";
}

// Bursts of bad sentences a long quiet apart, the last two 1,170 and 1,190 s
// after the one before, the first 1,165.5 s after the start: within a second
// of one wrap of the OS-timer count, where a count stamp would look recent.
// Each burst reports its first error to the RAM log.
TEST_F(NmeaTest, ChecksumBurstsAWrapApartEachReported) {
    std::string bad = kRmb;
    bad[bad.find('*') + 1] = bad[bad.find('*') + 1] == '0' ? '1' : '0';
    const uint32_t before = G_NmeaCrcErrors;
    uint32_t n = 0;
    // Gaps are added cumulatively; n counts every bad sentence so far, so each burst's first error
    // carries total before + n - 1.
    for (double gap : {0.0, 1165.5, 1170.0, 1190.0}) {
        SCOPED_TRACE(gap);
        PassBoardTime(board(), gap);
        Feed(bad);
        Feed(bad);
        n += 2;
        EXPECT_EQ(Count(RamLog(), "MSG_ERR:" + std::to_string(before + n - 1) + " NMEA RMB CRC @"), 1);
        EXPECT_EQ(Count(RamLog(), "MSG_ERR:" + std::to_string(before + n) + " "), 0) << "its second error held";
    }
}

TEST_F(NmeaTest, RouteFromTwoRteSentencesAndWpl) {
    // Part 1 of 2 carries three identifiers and part 2 two, so the route counts five.
    Feed(Sentence("GPRTE,2,1,c,0,PBRCPK,PBRTO,PTELGR"));
    Feed(Sentence("GPRTE,2,2,c,0,PPLAND,LONGNAME9"));
    EXPECT_EQ(Rec().route.nCount, 5u);
    EXPECT_STREQ(Rec().route.entry[4].szIdent, "LONGNAM") << "seven characters at most";
    const char* wpl[] = {"GPWPL,4917.16,N,12310.64,W,PBRCPK", "GPWPL,4918.00,N,12311.00,W,PBRTO",
                         "GPWPL,4919.00,N,12312.00,W,003", "GPWPL,4920.00,N,12313.00,W,PTELGR",
                         "GPWPL,4921.00,N,12314.00,W,PPLAND"};
    // 003 is not a route identifier, so only four waypoints fill.
    for (const char* w : wpl) Feed(Sentence(w));
    EXPECT_EQ(Rec().route.nFilled, 4u) << "003 is not in the route";
    EXPECT_EQ(Rec().route.bComplete, 0u);
    // The truncated identifier matches the stored LONGNAM, which fills the fifth and last entry.
    Feed(Sentence("GPWPL,4922.00,N,12315.00,W,LONGNAM"));
    EXPECT_EQ(Rec().route.bComplete, 1u);

    // A route of 31 identifiers in one sentence: the slot keeps 15.
    std::string body = "GPRTE,1,1,c,R2";
    // R2 is the route name, followed by 33 identifiers W0 to W32; the record counts 31 of them.
    for (int i = 0; i < 33; ++i) body += ",W" + std::to_string(i);
    Feed(Sentence(body));
    EXPECT_EQ(Rec().route.nCount, 31u);
    EXPECT_EQ(Rec().route.bIdChanged, 1u);
    // The merge runs on a new RMC, as in every merge test here.
    Feed(kRmc);
    Merge();
    EXPECT_EQ(Slot().nRouteCount, 15);
    EXPECT_STREQ(Slot().route[14].szIdent, "W14");
}

TEST_F(NmeaTest, RadioSentencesPassedToRadioPortsOnly) {
    G_Serial[2].nFunction = 4;   // a navigation radio
    G_Serial[4].nFunction = 2;   // another GPS
    // A radio's CDI sentence arriving on the GPS port; a copy with one checksum character altered
    // should not be forwarded.
    const std::string good = sl30_peer::Cdi(50, -25, 0xC8);   // checksum ";1"
    std::string bad = good;
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
    Feed(bad);
    Feed(good);
    // Reads the transmit ring from its start to nWr, so this depends on nothing having been queued
    // on those ports earlier in the case.
    auto queued = [](uint32_t p) {
        const SerialRing& tx = G_SerialBuf[p].tx;
        return std::string(reinterpret_cast<const char*>(tx.abRing), static_cast<size_t>(tx.nWr));
    };
    EXPECT_EQ(queued(2), good) << "only the good sentence, once";
    EXPECT_EQ(queued(4), "");
}

// ---- the merge --------------------------------------------------------------

TEST_F(NmeaTest, MergeOfThePublishedExample) {
    Feed(kRmc);
    Feed(kGga);
    Merge();
    const NavSrcRec& s = Slot();
    EXPECT_EQ(s.bInUse, 1);
    EXPECT_EQ(s.nType, 1);
    EXPECT_NEAR(s.fLat, 48.1173, 1e-5);
    EXPECT_NEAR(s.fLon, 11.51667, 1e-5);
    // Track, speed and variation are held in tenths: 84.4 degrees is 844, and magnetic is 84.4 +
    // 3.1 west = 87.5, so 875.
    EXPECT_EQ(int{s.nTrackTrue}, 844);
    EXPECT_EQ(int{s.nTrackMag}, 875);
    EXPECT_EQ(int{s.nMagVar}, 31);
    EXPECT_EQ(int{s.nGroundSpeed}, 224);
    // 545.4 m / 0.3048 = 1789.4 ft, truncated to whole feet.
    EXPECT_EQ(int{s.nGpsAltitude}, 1789);
    EXPECT_TRUE(s.nGpsFlagsA & kNavGpsValid);
    EXPECT_TRUE(s.nGpsFlagsB & kNavGpsFix);
    EXPECT_TRUE(s.nGpsFlagsB & kNavGpsOwnPos);
    EXPECT_EQ(int{s.nTimeToWpt}, -1) << "no waypoint position";
    EXPECT_EQ(G_Serial[kGpsPort].nRxCount, 0u) << "the merge consumed the new message";

    // With the waypoint: the RMB of the same example.
    Feed(kRmb);
    Feed(kRmc);
    Merge();
    // Cross-track 0.66 NM left becomes -66, in hundredths, negative for left; range 1.3 NM becomes
    // 13 tenths.
    EXPECT_EQ(int{Slot().nCrossTrack}, -66);
    EXPECT_EQ(int{Slot().nDistance}, 13);
    EXPECT_EQ(int{Slot().nDistanceCopy}, 13);
    EXPECT_EQ(int{Slot().nBearing}, 556) << "52.5 + 3.1 variation";
    EXPECT_NEAR(Slot().fWptLon, -123.1595, 1e-4);
    EXPECT_STREQ(Slot().szWaypoint, "004");
    // 4,502.3 NM (great circle, computed outside) at 22.4 kt.
    EXPECT_NEAR(Slot().nTimeToWpt, 4502.33 * 3600 / 22.4, 2);
}

TEST_F(NmeaTest, FixFromGgaQualityOrRmcMode) {
    struct Case { const char* name; const char* gga; const char* rmcMode; bool fix; int altitude; };
    // Fix comes from GGA quality 1, 2 or 8, or without GGA from RMC modes A, D, E or F; GGA
    // quality 6 and 0 and RMC mode M give none. Altitude is set only with a GGA fix, and otherwise
    // holds 0x7FFF.
    const Case cases[] = {
        {"GGA 1", "1", "A", true, 1789}, {"GGA 2", "2", "A", true, 1789}, {"GGA 6 estimated", "6", "A", false, 0x7FFF},
        {"GGA 8", "8", "A", true, 1789}, {"GGA 0", "0", "A", false, 0x7FFF},
        {"RMC A", nullptr, "A", true, 0x7FFF}, {"RMC D", nullptr, "D", true, 0x7FFF},
        {"RMC E", nullptr, "E", true, 0x7FFF}, {"RMC F", nullptr, "F", true, 0x7FFF},
        {"RMC M", nullptr, "M", false, 0x7FFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&G_NmeaGps[0], 0, sizeof G_NmeaGps[0]);
        Feed(Sentence(std::string("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,") + c.rmcMode));
        if (c.gga)
            Feed(Sentence(std::string("GPGGA,123519,4807.038,N,01131.000,E,") + c.gga + ",08,0.9,545.4,M,46.9,M,,"));
        Merge();
        EXPECT_EQ((Slot().nGpsFlagsB & kNavGpsFix) != 0, c.fix);
        EXPECT_EQ(int{Slot().nGpsAltitude}, c.altitude);
    }
    Feed(kRmc);
    // 12,000 m is 39,370 ft, above the range the slot field can hold.
    Feed(Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,12000.0,M,46.9,M,,"));
    Merge();
    EXPECT_EQ(int{Slot().nGpsAltitude}, 0x7FFE) << "39,370 ft clamped below the 'none' value";
}

TEST_F(NmeaTest, StoppedRmcTimesOutThenClearsOnce) {
    // Phase bits set to terminal, which fixes the slot's CDI full scale at 100 hundredths.
    G_NavSrc.hdr.nFlags0 = static_cast<uint8_t>(1u << kNavHdrPhaseShift);   // terminal: CDI 1.00 NM
    // Each 0.3 s step optionally feeds an RMC, then merges and waits, so a feed-less run shows the
    // merge seeing time pass with no new data.
    auto run = [](double seconds, bool feed) {
        for (double t = 0; t < seconds; t += 0.3) {
            if (feed) Feed(kRmc);
            Merge();
            Wait(0.3);
        }
    };
    run(3, true);
    ASSERT_TRUE(Slot().nGpsFlagsA & kNavGpsValid);
    // Without RMCs the timeout is logged and the valid flag drops, but the slot is not yet
    // cleared.
    run(10.5, false);
    const std::string log = SysLogSectorText();
    EXPECT_EQ(Count(log, "GPS NMEA: RMC Message Timeout @"), 1);
    EXPECT_EQ(Count(log, "GPS NMEA: dataValid:0, RMC:0 @"), 1);
    EXPECT_FALSE(Slot().nGpsFlagsA & kNavGpsValid);
    EXPECT_EQ(Count(RamLog(), "GPS NMEA: MemSet @"), 0) << "not before 10 s of invalid data";
    run(10.5, false);
    EXPECT_EQ(Count(RamLog(), "GPS NMEA: MemSet @"), 1);
    EXPECT_EQ(Slot().nCdiFullScale, 100) << "a cleared slot keeps its CDI scale";
    EXPECT_EQ(Slot().nGroundSpeed, 0);
    run(15, false);
    EXPECT_EQ(Count(RamLog(), "GPS NMEA: MemSet @"), 1) << "never valid since: not cleared again";

    // A second loss after a valid spell also waits its 10 s.
    run(30, true);
    run(9.5, false);
    EXPECT_EQ(Count(RamLog(), "GPS NMEA: MemSet @"), 1) << "the old invalid run does not count";
    run(11, false);
    EXPECT_EQ(Count(RamLog(), "GPS NMEA: MemSet @"), 2);
}

TEST_F(NmeaTest, DesiredTrackSourcesAndCourseOverride) {
    // BOD's identifier "-----" falls through to RMB; DTK wraps into 0..3599.
    Feed(kRmc);
    Feed(kRmb);
    // 358.0 true + 3.1 west = 361.1, i.e. 3611 tenths, which wraps to 11; the course in whole
    // degrees is then 1.
    Feed(Sentence("GPBOD,358.0,T,,M,-----,"));
    Merge();
    EXPECT_STREQ(Slot().szWaypoint, "004");
    EXPECT_EQ(int{Slot().nDesiredTrack}, 11) << "358.0 true + 3.1 west, wrapped";
    EXPECT_EQ(int{Slot().nCourse}, 1);
    EXPECT_TRUE(Slot().nGpsFlagsA & kNavGpsDtkValid);

    Feed(Sentence("GPBOD,,T,,M,-----,"));
    // With BOD and RMB both dashed, the waypoint comes from APB.
    Feed(Sentence("GPRMB,A,0.66,L,003,-----,4917.24,N,12309.57,W,001.3,052.5,000.5,V"));
    Feed(kApb);
    Feed(kRmc);
    Merge();
    EXPECT_STREQ(Slot().szWaypoint, "DEST") << "BOD and RMB dashed: APB";

    // The user's course holds for 3 s, then the GPS's again.
    Slot().nCourse = 200;
    Slot().nCrsOverride = 1;
    // The override is stamped now; the merge honours it while the stamp is under 3 s old, and
    // desired track becomes course × 10.
    Slot().nCrsStamp = ReadOsTimer();
    Feed(kRmc);
    Merge();
    EXPECT_EQ(int{Slot().nDesiredTrack}, 2000);
    // 3.2 s is past the 3 s hold, so the next merge drops the override.
    Wait(3.2);
    Feed(kRmc);
    Merge();
    EXPECT_EQ(Slot().nCrsOverride, 0);
    EXPECT_NE(int{Slot().nDesiredTrack}, 2000);
}

// $PGRMH comes before BOD for the desired track (whole degrees, the RMC's
// 3.1 degrees west added in tenths, wrapped) and, with status A, gives the
// two vertical-guidance bytes followed by "d".
TEST_F(NmeaTest, VerticalNavigationSentence) {
    struct Case { const char* name; const char* rmh; int dtk, course; uint8_t vert[4]; };
    // 123 + 3.1 = 126.1, so 1261 tenths and course 126; -2 is stored as the byte 0xFE. For 359 +
    // 3.1 = 362.1, 3621 - 3600 = 21.
    const Case cases[] = {
        {"status A", "PGRMH,A,123,45,-2,0,0,0,0", 1261, 126, {45, 0xFE, 'd', 0}},
        {"status V: no vertical guidance", "PGRMH,V,123,45,-2,0,0,0,0", 1261, 126, {0, 0, 0, 0}},
        {"359 + 3.1 wraps", "PGRMH,A,359,10,20,0,0,0,0", 21, 2, {10, 20, 'd', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&G_NmeaGps[0], 0, sizeof G_NmeaGps[0]);
        // The slot persists between cases, so its GPS part is cleared to keep the previous case's
        // vertical bytes out.
        ClearNavPart(0, kNavGpsPartAt, kNavGpsPartBytes);
        // RMH comes after BOD, yet its track wins, so precedence does not depend on arrival order.
        for (const std::string& s : {kRmc, kRmb, kBod, Sentence(c.rmh)}) Feed(s);
        EXPECT_EQ(Rec().rmh.bReceived, 1u);
        Merge();
        EXPECT_EQ(int{Slot().nDesiredTrack}, c.dtk) << "not BOD's 105.6";
        EXPECT_EQ(int{Slot().nCourse}, c.course);
        EXPECT_TRUE(Slot().nGpsFlagsA & kNavGpsDtkValid);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Slot().abVertGuide[i], c.vert[i]) << i;
        const bool vertical = c.vert[2] == 'd';
        EXPECT_EQ(Slot().nGpsFlagsA & kNavGpsVertical, vertical ? kNavGpsVertical : 0);
        EXPECT_EQ(Slot().nGpsFlagsB & kNavGpsVertValid, vertical ? kNavGpsVertValid : 0);
    }
}

TEST_F(NmeaTest, RadioPartClearStaysInsideItsSlot) {
    // Sentinels on both sides of the cleared ranges: the first byte of the next slot and the last
    // byte of the table.
    G_NavSrc.rec[1].reserved0 = 0xA5;
    G_NavSrc.reserved = 0x5A;
    std::memset(&G_NavSrc.rec[0].nRadioFlagsA, 0x11, kNavRadioPartBytes);
    ClearNavPart(0, kNavRadioPartAt, kNavRadioPartBytes);
    // Slot 4 is the last record, so clearing its radio part runs closest to the table's end.
    ClearNavPart(4, kNavRadioPartAt, kNavRadioPartBytes);
    EXPECT_EQ(G_NavSrc.rec[0].szStation[8], 0);
    EXPECT_EQ(G_NavSrc.rec[1].reserved0, 0xA5) << "the next slot's first byte";
    EXPECT_EQ(G_NavSrc.reserved, 0x5A) << "the table's last byte";
}

}  // namespace

namespace {

// The knob's course on a GPS slot steers its desired track; on a radio slot
// it is the OBS, sent to the radio.
TEST_F(NmeaTest, KnobCourseOnGpsAndRadioSlots) {
    Feed(kRmc);
    Feed(kBod);
    Merge();
    G_NavSrc.hdr.nCrsSlot = 0;
    const int course = Slot().nCourse;
    // -15 degrees wraps through 0: adding 345 mod 360 is the same thing as subtracting 15.
    AdjustNavCourse(-15, 0);
    EXPECT_EQ(Slot().nCrsOverride, 1);
    EXPECT_EQ(int{Slot().nCourse}, (course + 345) % 360);
    Feed(kRmc);   // the merge takes it with the GPS's next sentence
    // FollowCourse merges the pending RMC, which carries the overridden course into the desired
    // track.
    FollowCourse();
    EXPECT_EQ(int{Slot().nDesiredTrack}, (course + 345) % 360 * 10);
    AdjustNavCourse(370, 1);
    EXPECT_EQ(int{Slot().nCourse}, 10) << "wrapped";

    G_NavSrc.hdr.nPort[1] = 2;
    G_Serial[2].nFunction = 4;
    G_NavSrc.rec[1].nType = 2;
    // 355 + 7 = 362 wraps to 2; override 2 marks a radio course, and the new OBS goes to the
    // radio's port.
    G_NavSrc.rec[1].nObs = 355;
    G_NavSrc.hdr.nCrsSlot = 1;
    const SerialRing& tx = G_SerialBuf[2].tx;
    // The OBS sentence is checked as everything queued on port 2 after this point.
    const int32_t before = tx.nWr;
    AdjustNavCourse(7, 0);
    EXPECT_EQ(int{G_NavSrc.rec[1].nObs}, 2);
    EXPECT_EQ(G_NavSrc.rec[1].nCrsOverride, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tx.abRing) + before, static_cast<size_t>(tx.nWr - before)),
              sl30_peer::Sentence("34002"));
}

}  // namespace

// Fields that are no number in their range ("nan", exponents, overflows,
// a latitude beyond 90) refuse the whole sentence: the area, its received
// flag and the slot's own position stay as the last good sentence left them.
TEST_F(NmeaTest, HostileNumbersRefuseTheSentence) {
    Feed(kRmc);
    Feed(kGga);
    Merge();
    ASSERT_TRUE(Slot().nGpsFlagsB & kNavGpsOwnPos);
    const struct { const char* name; std::string line; } cases[] = {
        {"latitude 45nan", Sentence("GPRMC,120000,A,45nan,N,12240.000,W,120.0,090.0,010524,015.0,E,A")},
        {"latitude 451e23", Sentence("GPRMC,120000,A,451e23,N,12240.000,W,120.0,090.0,010524,015.0,E,A")},
        {"latitude 9130.000", Sentence("GPRMC,120000,A,9130.000,N,12240.000,W,120.0,090.0,010524,015.0,E,A")},
        {"longitude inf", Sentence("GPRMC,120000,A,4807.038,N,inf,W,120.0,090.0,010524,015.0,E,A")},
        {"speed nan", Sentence("GPRMC,120000,A,4807.038,N,01131.000,E,nan,084.4,230394,003.1,W")},
        {"speed 1e40", Sentence("GPRMC,120000,A,4807.038,N,01131.000,E,1e40,084.4,230394,003.1,W")},
        {"speed 99999999999", Sentence("GPRMC,120000,A,4807.038,N,01131.000,E,99999999999,084.4,230394,003.1,W")},
        {"track -inf", Sentence("GPRMC,120000,A,4807.038,N,01131.000,E,022.4,-inf,230394,003.1,W")},
        {"hex speed", Sentence("GPRMC,120000,A,4807.038,N,01131.000,E,0x10,084.4,230394,003.1,W")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = G_NmeaFieldErrors;
        Feed(c.line);
        EXPECT_EQ(G_NmeaFieldErrors, before + 1);
        // The earlier merge consumed the good RMC, so a refused sentence leaves nothing new to
        // merge.
        EXPECT_EQ(G_Serial[kGpsPort].nRxCount, 0u) << "nothing new for the merge";
        EXPECT_NEAR(Rec().rmc.fLat, 48.1173, 1e-5);
        EXPECT_FLOAT_EQ(Rec().rmc.fSpeed, 22.4f);
        Merge();
        EXPECT_NEAR(Slot().fLat, 48.1173, 1e-5);
        EXPECT_EQ(int{Slot().nGroundSpeed}, 224);
    }
    // The other sentence types, each with one hostile field.
    const struct { const char* name; std::string line; uint32_t* received; } others[] = {
        {"GGA latitude nan", Sentence("GPGGA,123519,48nan,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), &G_NmeaGps[0].gga.bReceived},
        {"GGA altitude 1e40", Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,1e40,M,46.9,M,,"), &G_NmeaGps[0].gga.bReceived},
        {"GGA quality 99999999999", Sentence("GPGGA,123519,4807.038,N,01131.000,E,99999999999,08,0.9,545.4,M,46.9,M,,"), &G_NmeaGps[0].gga.bReceived},
        {"RMB range inf", Sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,inf,052.5,000.5,V"), &G_NmeaGps[0].rmb.bReceived},
        {"RMB destination 4917e30", Sentence("GPRMB,A,0.66,L,003,004,4917e30,N,12309.57,W,001.3,052.5,000.5,V"), &G_NmeaGps[0].rmb.bReceived},
        {"BOD bearing nan", Sentence("GPBOD,nan,T,105.6,M,POINTB,"), &G_NmeaGps[0].bod.bReceived},
        {"APB bearing 1e40", Sentence("GPAPB,A,A,0.10,R,N,V,V,1e40,M,DEST,011,M,011,M"), &G_NmeaGps[0].apb.bReceived},
        {"RMH desired track 99999999999", Sentence("PGRMH,A,99999999999,0,0,0,0,0,0"), &G_NmeaGps[0].rmh.bReceived},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        *c.received = 0;
        Feed(c.line);
        EXPECT_EQ(*c.received, 0u);
    }
    // Reported to the RAM log once a second, never to the flash log.
    EXPECT_EQ(Count(RamLog(), "MSG_ERR:"), 1);
    EXPECT_EQ(SysLogSectorText().find("field"), std::string::npos);
}
