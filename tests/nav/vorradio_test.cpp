// The navigation radio: its sentences through the port's parse callback into
// the radio record, the merge into a radio slot (deviation, course, radial,
// frequencies, station), the ageing and clear rule, and the course sent back.
// Sentences come from the radio peer, written from the radio's published
// serial interface, whose worked examples it reproduces.
#include "nav/vorradio.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"
#include "peers/sl30_peer.h"
#include "support/board_fixture.h"
#include "ui/knob.h"

namespace {

// Declared one by one, so that another file's helper of the same name in a
// program built as one unit is an error, not a silent substitute.
using sl30_peer::Cdi;
using sl30_peer::Obs;
using sl30_peer::Radial;
using sl30_peer::StandbyRadial;
using sl30_peer::Ident;
using sl30_peer::Freq;
using sl30_peer::Status;
using sl30_peer::DecodeSetObs;
using sl30_peer::kFrom;
using sl30_peer::kTo;
using sl30_peer::kNavSuper;
using sl30_peer::kNavValid;

// Serial port index of the radio. SetUp writes it into slot 0's port entry, and every feed and
// merge below uses it, so slot 0 is the radio slot throughout.
constexpr uint32_t kRadioPort = 2;

class VorRadioTest : public BoardTest {
protected:
    // The port binding and that port's function are set before SetNavSrcKinds is called. The
    // transmit ring's write index is noted last, so bytes sent by earlier tests in the same
    // process stay out of Sent().
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        SysLogOpen();
        InitRamLog(0);
        InitNavSrc();
        ClearVorRadio();
        G_NavSrc.hdr.nPort[0] = kRadioPort;
        G_Serial[kRadioPort].nFunction = 4;
        SetNavSrcKinds();
        s_txStart = G_SerialBuf[kRadioPort].tx.nWr;
    }
    // The port defaults to the radio's; the refusal table passes another port to reach the
    // other-port counter.
    static void Feed(const std::string& s, uint32_t port = kRadioPort) {
        std::vector<uint8_t> exact(s.begin(), s.end());   // nothing beyond the length to read
        ParseVorMsg(exact.data(), static_cast<int32_t>(exact.size()), port);
    }
    static inline int32_t s_txStart = 0;   // what earlier cases in this process sent
    static NavSrcRec& Slot() { return G_NavSrc.rec[0]; }
    static void Merge() { UpdateNavSrc(kRadioPort); }
    // Converts seconds to board ticks, truncating toward zero, and lets the OS timer run that far.
    static void Wait(double seconds) { DelayTicks(static_cast<uint32_t>(seconds * kTicksPerSecond)); }
    // Reads the transmit ring as one straight run, from the index noted in SetUp up to the current
    // write index.
    static std::string Sent() {
        const SerialRing& tx = G_SerialBuf[kRadioPort].tx;
        return std::string(reinterpret_cast<const char*>(tx.abRing) + s_txStart, static_cast<size_t>(tx.nWr - s_txStart));
    }
    static std::string RamLog() { return RamLogText(); }
    static int Count(const std::string& text, const std::string& what) { return static_cast<int>(CountOf(text, what)); }
};

// A VOR 110.30 ABQ, course 090, on the 090 radial (FROM the station is the
// radial itself), needle half right, TO, the standby VOR's radial 225.0.
const std::string kNav = Cdi(50, 0, kNavValid | kNavSuper | kTo);
// Obs takes whole degrees, while Radial and StandbyRadial take tenths, so 900 is the 090.0 radial
// and 2250 is 225.0. Status takes the active and then the standby frequency in hundredths of a
// megahertz: 110.30 and 113.90.
const std::string kCrs = Obs(90);
const std::string kSecond = Radial(900);
const std::string kFreq2 = StandbyRadial(2250);
const std::string kStation = Ident("ABQ");
const std::string kFreq = Status(11030, 11390);

// A free function with the port fixed, so the capture-less lambdas in the tests can feed a whole
// batch.
void FeedAll(const std::vector<std::string>& sentences) {
    for (const std::string& s : sentences) {
        std::vector<uint8_t> exact(s.begin(), s.end());
        ParseVorMsg(exact.data(), static_cast<int32_t>(exact.size()), kRadioPort);
    }
}

// The peer's encoders must reproduce the interface's worked sentences byte for byte before any
// test below relies on them. DecodeSetObs reads the course back out of a sent sentence and gives
// -1 for one it refuses.
TEST(Sl30Peer, WritesTheInterfacesWorkedExamples) {
    EXPECT_EQ(Cdi(50, -25, kNavValid | kNavSuper | kTo), "$PMRRV2132>7<8;1\r\n");
    EXPECT_EQ(Cdi(-20, 40, 0xF2), "$PMRRV21><28?2;8\r\n");
    EXPECT_EQ(Obs(90), "$PMRRV22V09053\r\n");
    EXPECT_EQ(Radial(2703), "$PMRRV23V270387\r\n");
    EXPECT_EQ(StandbyRadial(0, false), "$PMRRV240000056\r\n");
    EXPECT_EQ(Ident("ABQ"), "$PMRRV25VABQ  =1\r\n");
    EXPECT_EQ(Status(11030, 11390), "$PMRRV28><ATN<7\r\n");
    EXPECT_EQ(sl30_peer::Sentence("34125"), "$PMRRV34125??\r\n");
    EXPECT_EQ(DecodeSetObs("$PMRRV34125??\r\n"), 125);
    EXPECT_EQ(DecodeSetObs("$PMRRV34125FF\r\n"), 125) << "ordinary hex";
    EXPECT_EQ(DecodeSetObs("$PMRRV3409000\r\n"), 90);
    EXPECT_EQ(DecodeSetObs("$PMRRV3409001\r\n"), -1);
}

// Each case starts from an empty slot and radio record, feeds its sentences in order, merges once
// and compares every merged field, so a field that no sentence of the case sets must come out
// zero.
TEST_F(VorRadioTest, SentencesIntoTheRadioSlot) {
    struct Case {
        const char* name;
        std::vector<std::string> sentences;
        int cdi, vertDev, obs, radial, active, standby, radial2, active2;
        const char* station;
        uint8_t flagsA, flagsB;
    };
    // The second flag byte carries these two whenever the CDI sentence has NAV valid and the
    // superflag. The radial, standby radial and station bits are added only by their own valid
    // sentences.
    const uint8_t kNavBits = kNavRadioCdiValid | kNavRadioArinc;   // NAV valid and its superflag
    const Case cases[] = {
        {"all six messages", {kNav, kCrs, kSecond, kFreq2, kStation, kFreq}, 50, 0, 90, 900, 11030, 11390, 2250, 0,
         "ABQ", kNavRadioValid | kNavRadioTo,
         static_cast<uint8_t>(kNavBits | kNavRadioRadialValid | kNavRadioRadial2Valid | kNavRadioStationValid)},
        {"21 and 22 only: no radial, frequencies or station", {kNav, kCrs}, 50, 0, 90, 0, 0, 0, 0, 0, "",
         kNavRadioValid | kNavRadioTo, kNavBits},
        {"FROM, pegged left past full scale, radial 198.0 as sent",
         {Cdi(-127, 0, kNavValid | kNavSuper | kFrom), Obs(200), Radial(1980)}, -100, 0, 200, 1980, 0, 0, 0, 0, "",
         kNavRadioValid | kNavRadioFrom, static_cast<uint8_t>(kNavBits | kNavRadioRadialValid)},
        {"flagged: no NAV, radial and identifier invalid", {Cdi(0, 0, 0), kCrs, Radial(900, false), Ident("ABQ", false)},
         0, 0, 90, 0, 0, 0, 0, 0, "", kNavRadioValid, 0},
        {"localizer with glideslope, 40 % up (below the path): the OBS stays", {Cdi(10, -40, 0xF2), kCrs}, 10, -40, 0, 0, 0, 0, 0, 0, "",
         kNavRadioValid | kNavRadioLoc | kNavRadioGsPresent | kNavRadioGsValid, kNavBits},
        {"OBS flagged invalid is not taken", {kNav, Obs(90, false)}, 50, 0, 0, 0, 0, 0, 0, 0, "",
         kNavRadioValid | kNavRadioTo, kNavBits},
    };
    // InitNavSrc wipes the port binding, so it is set again before the merge, and ClearVorRadio
    // drops the previous case's messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitNavSrc();
        G_NavSrc.hdr.nPort[0] = kRadioPort;
        ClearVorRadio();
        FeedAll(c.sentences);
        Merge();
        const NavSrcRec& s = Slot();
        // The slot's type is 2 in every case, the flagged one included.
        EXPECT_EQ(s.nType, 2);
        // In the -127 case the slot holds -100, so the merge limits the needle to full scale. In
        // the localizer case the OBS stays 0 even though a course sentence was fed.
        EXPECT_EQ(int{s.nCdi}, c.cdi);
        EXPECT_EQ(int{s.nVertDev}, c.vertDev);
        EXPECT_EQ(int{s.nObs}, c.obs);
        EXPECT_EQ(int{s.nRadial}, c.radial);
        EXPECT_EQ(int{s.nActiveFreq}, c.active);
        EXPECT_EQ(int{s.nStandbyFreq}, c.standby);
        EXPECT_EQ(int{s.nRadial2}, c.radial2);
        EXPECT_EQ(int{s.nActiveFreq2}, c.active2);
        EXPECT_STREQ(s.szStation, c.station);
        EXPECT_EQ(s.nRadioFlagsA, c.flagsA);
        EXPECT_EQ(s.nRadioFlagsB, c.flagsB);
        EXPECT_EQ(G_Serial[kRadioPort].nRxCount, 0u) << "the merge took the new message";
    }
}

// Every line in the table must raise exactly its own counter, leave the stored messages byte for
// byte as they were, and leave the course unset.
TEST_F(VorRadioTest, BrokenSentencesAreRefusedAndCounted) {
    std::string flipped = Obs(90);
    // Index 9 is the last course digit, so the checksum still belongs to 090.
    flipped[9] = '1';   // 091 under 090's checksum
    // Padding with kVorMaxSentence - 14 zeros makes the framed sentence longer than the parser's
    // limit, while its message ID stays a known one.
    std::string longLine = sl30_peer::Sentence("22V090" + std::string(kVorMaxSentence - 14, '0'));
    // Only the active-frequency character is out of range. The standby frequency and the mode
    // letter are well formed, so the field check alone refuses the line.
    const std::string band = sl30_peer::Sentence("28" + std::string(1, static_cast<char>(107 - 0x30)) + "V" + Freq(11390) + "N");
    const std::string step25 = sl30_peer::Sentence("28>1" + Freq(11390) + "N");   // 110.025: no NAV channel
    // A pointer to the counting member lets one loop check a different counter for each case.
    const struct { const char* name; std::string line; uint32_t port; uint32_t VorRadioRec::*counter; } cases[] = {
        {"checksum of another sentence", flipped, kRadioPort, &VorRadioRec::nBadCrc},
        {"lower-case hex is neither form", "$PMRRV2132>7<8b1\r\n", kRadioPort, &VorRadioRec::nBadCrc},
        {"no checksum", "$PMRRV22\r\n", kRadioPort, &VorRadioRec::nBadFrame},
        {"a COM-class sentence", "$PMRRC" + Obs(90).substr(6), kRadioPort, &VorRadioRec::nBadFrame},
        {"over 25 bytes", longLine, kRadioPort, &VorRadioRec::nTooLong},
        {"a message this unit does not read", sl30_peer::Sentence("300205R"), kRadioPort, &VorRadioRec::nUnknownId},
        {"one character short", sl30_peer::Sentence("22V09"), kRadioPort, &VorRadioRec::nBadLength},
        {"valid flag neither V nor 0", sl30_peer::Sentence("22X090"), kRadioPort, &VorRadioRec::nBadField},
        {"course 360", Obs(360), kRadioPort, &VorRadioRec::nBadField},
        {"radial with a blank", sl30_peer::Sentence("23V 270"), kRadioPort, &VorRadioRec::nBadField},
        {"frequency below the band", band, kRadioPort, &VorRadioRec::nBadField},
        {"frequency off the 50 kHz steps", step25, kRadioPort, &VorRadioRec::nBadField},
        {"receiver mode neither N nor M", sl30_peer::Sentence("28><ATX"), kRadioPort, &VorRadioRec::nBadField},
        {"identifier in lower case", sl30_peer::Sentence("25Vabq  "), kRadioPort, &VorRadioRec::nBadField},
        {"a port that is no radio source", kCrs, 3, &VorRadioRec::nOtherPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole record is copied, so one counter and the message buffer can both be compared
        // against their state before this line.
        const VorRadioRec before = G_VorRadio;
        Feed(c.line, c.port);
        EXPECT_EQ(G_VorRadio.*c.counter, before.*c.counter + 1);
        EXPECT_EQ(std::memcmp(G_VorRadio.msg, before.msg, sizeof before.msg), 0) << "no message taken";
        EXPECT_EQ(G_VorRadio.nObs, 0);
        EXPECT_EQ(G_Serial[kRadioPort].nRxCount, 0u);
    }
    // Upper-case hex digits in the checksum are taken, unlike the lower-case case in the table.
    Feed("$PMRRV2132>7<8B1\r\n");
    EXPECT_EQ(G_VorRadio.nFlags, 0xC8) << "a checksum in ordinary hex is taken too";
    Feed(kCrs);
    // A good sentence after all the refusals is still parsed, so no refusal leaves the parser
    // stuck.
    EXPECT_EQ(G_VorRadio.nObs, 90) << "a good one after them";
}

TEST_F(VorRadioTest, SilentRadioTimesOutThenClearsInsideItsSlot) {
    // A sentinel in the next slot's first byte shows whether the clear wrote past the radio slot.
    G_NavSrc.rec[1].reserved0 = 0xA5;   // the next slot's first byte, right after the radio part
    // Each step optionally feeds all six sentences, merges, and then advances 0.3 s, so 3 s is ten
    // steps.
    auto run = [](double seconds, bool feed) {
        for (double t = 0; t < seconds; t += 0.3) {
            if (feed) FeedAll({kNav, kCrs, kSecond, kFreq2, kStation, kFreq});
            Merge();
            Wait(0.3);
        }
    };
    run(3, true);
    ASSERT_TRUE(Slot().nRadioFlagsA & kNavRadioValid);
    ASSERT_STREQ(Slot().szStation, "ABQ");
    // After 10.5 s of silence, each of the six message IDs has logged exactly one timeout and the
    // slot is invalid. Its values are still kept, because the clear waits for a longer run of
    // invalid data.
    run(10.5, false);
    const std::string log = SysLogSectorText();
    for (const char* id : {"V21", "V22", "V23", "V24", "V25", "V28"})
        EXPECT_EQ(Count(log, std::string("SL30, ") + id + ": Message Timeout @"), 1) << id;
    EXPECT_FALSE(Slot().nRadioFlagsA & kNavRadioValid);
    EXPECT_EQ(Count(RamLog(), "SL-30: MemSet @"), 0) << "not before 10 s of invalid data";
    EXPECT_EQ(int{Slot().nObs}, 90) << "kept until the clear";
    // A second 10.5 s passes that mark. The slot is cleared once, station and course included, and
    // its type is kept.
    run(10.5, false);
    EXPECT_EQ(Count(RamLog(), "SL-30: MemSet @"), 1);
    EXPECT_EQ(Slot().szStation[0], 0);
    EXPECT_EQ(int{Slot().nObs}, 0);
    EXPECT_EQ(G_NavSrc.rec[1].reserved0, 0xA5) << "the clear stops at the slot's end";
    EXPECT_EQ(Slot().nType, 2);
    // Twelve more silent seconds add neither a clear nor a timeout line, since the slot was never
    // valid again.
    run(12, false);
    EXPECT_EQ(Count(RamLog(), "SL-30: MemSet @"), 1) << "never valid since: not cleared again";
    EXPECT_EQ(Count(SysLogSectorText(), "Message Timeout @"), 6) << "one line per silence";

    // Only the missing message ages while the others keep coming.
    run(3, true);
    // Feeding only the CDI and course sentences for 11 s keeps the slot valid while the identifier
    // and status messages time out on their own. V25's timeout count rises to 2, and V21's stays
    // at 1.
    for (double t = 0; t < 11; t += 0.3) {
        FeedAll({kNav, kCrs});
        Merge();
        Wait(0.3);
    }
    EXPECT_TRUE(Slot().nRadioFlagsA & kNavRadioValid);
    EXPECT_FALSE(Slot().nRadioFlagsB & kNavRadioStationValid) << "V25 aged";
    EXPECT_EQ(+Slot().nActiveFreq, 0) << "V28 aged";
    EXPECT_EQ(Count(SysLogSectorText(), "SL30, V21: Message Timeout @"), 1);
    EXPECT_EQ(Count(SysLogSectorText(), "SL30, V25: Message Timeout @"), 2);
}

// The knob's course on the radio slot goes out at once; while the radio still
// reports its old course the merge sends it again, at most every 0.1 s; once
// the radio has it, nothing more goes out.
TEST_F(VorRadioTest, CourseSentToTheRadioAtMostEveryTenthOfASecond) {
    // The radio first reports course 090, so the knob's step of 5 on slot 0 gives 095, which is
    // sent at once as one set-course sentence.
    FeedAll({kNav, kCrs});
    Merge();
    G_NavSrc.hdr.nCrsSlot = 0;
    AdjustNavCourse(5, 0);
    const std::string obs095 = sl30_peer::Sentence("34095");
    ASSERT_EQ(Sent(), obs095);
    EXPECT_EQ(DecodeSetObs(obs095), 95);
    // The override is nonzero while the knob's course is held in place of the radio's report; it
    // returns to 0 further down.
    EXPECT_EQ(Slot().nCrsOverride, 2);
    // Fifty merges 0.02 s apart span 1 s. Resending at most every 0.1 s allows about ten resends
    // plus the knob's own, and the bounds of 9 and 11 leave room for tick rounding.
    for (double t = 0; t < 1.0; t += 0.02) {   // the radio keeps saying 090
        Feed(kCrs);
        Merge();
        Wait(0.02);
    }
    const std::string sent = Sent();
    const int sends = Count(sent, obs095);
    // Comparing the total size with the number of copies proves that nothing but the course
    // sentence went out.
    EXPECT_EQ(sent.size(), obs095.size() * static_cast<size_t>(sends)) << "only the course message";
    EXPECT_GE(sends, 9);
    EXPECT_LE(sends, 11) << "1 s at most every 0.1 s, and the knob's own";
    EXPECT_EQ(int{Slot().nObs}, 95) << "the user's course, not the radio's";

    // Once the radio echoes 095, further merges send nothing.
    const size_t before = Sent().size();
    for (double t = 0; t < 0.5; t += 0.02) {
        Feed(Obs(95));
        Merge();
        Wait(0.02);
    }
    EXPECT_EQ(Sent().size(), before) << "the radio reports 095: nothing more to send";

    // Three seconds on, a course the radio sets itself ends the override: the slot takes 100 and
    // nothing is sent back.
    Wait(3);
    Feed(Obs(100));   // the radio's own knob
    Merge();
    EXPECT_EQ(Slot().nCrsOverride, 0) << "3 s after the change";
    EXPECT_EQ(int{Slot().nObs}, 100);
    EXPECT_EQ(Sent().size(), before);
}

}  // namespace
