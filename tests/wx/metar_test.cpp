// METAR reports: decoding tables from hand-written reports, and a set indexed
// and marked on the airports of a generated map card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ostimer.h"
#include "core/syslog.h"
#include "map/map.h"
#include "map/mapqueue.h"
#include "map/records.h"
#include "map/map_fixture.h"
#include "wx/metar.h"
#include "wx/products.h"
#include "wx/text_product.h"
#include "wx/wx.h"

namespace {

// The report is zero-initialised, so any field the decoder does not fill reads as an empty string
// or zero. Only the text up to its first nul reaches the decoder.
WxMetarReport Decode(const std::string& text) {
    WxMetarReport r{};
    WxMetarDecode(text.c_str(), &r);
    return r;
}

// On a board: a damaged report's lines are held by the board's timer.
class MetarDecode : public BoardTest {};

// bvis is checked as hundredths of a statute mile. For example, "1 1/2SM" is 100 + 50 = 150, and
// "M1/4SM" is 25. The four-digit form "9999" is expected as 9999 × 100 = 999900.
TEST_F(MetarDecode, VisibilityWords) {
    const struct {
        const char* visi;
        uint32_t bvis;
    } cases[] = {
        {"10SM", 1000}, {"1/2SM", 50}, {"M1/4SM", 25}, {"P6SM", 99999}, {"CAVOK", 100000},
        {"1 1/2SM", 150}, {"2 3/4SM", 275}, {"3SM", 300}, {"9999", 999900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visi);
        // The visibility sits between the wind and the clouds, so each case also proves that the
        // group swallows neither the cloud nor the temperature group.
        const WxMetarReport r = Decode(std::string("METAR KPDX 121853Z 27012KT ") + c.visi + " BKN040 15/03 A3001");
        EXPECT_STREQ(r.visi, c.visi);
        EXPECT_EQ(r.bvis, c.bvis);
        EXPECT_STREQ(r.clds, "BKN040");
        EXPECT_STREQ(r.temp, "15/03");
    }
}

// The table pins the category edges. For ceilings, 500 ft is LIFR, 800 and 1000 are IFR, 1100 and
// 3000 are MVFR, and 3100 sets no category bit. For visibility, 100 (1 SM) is LIFR, 300 is IFR,
// and 301 and 500 are MVFR. A report without clouds gets a ceiling of 99999, while FEW250 and CLR
// give 100000.
TEST_F(MetarDecode, CeilingsAndCategories) {
    const struct {
        const char* groups;
        uint32_t clng;
        uint32_t flags;
    } cases[] = {
        {"10SM BKN008 OVC015", 800, kMetarIfr | kMetarVfr | kMetarBoth},
        {"10SM FEW250", 100000, kMetarVfr | kMetarBoth},
        {"10SM", 99999, kMetarVfr},                                  // no clouds: never both
        {"10SM BKN005", 500, kMetarLifr | kMetarVfr | kMetarBoth},
        {"10SM OVC010", 1000, kMetarIfr | kMetarVfr | kMetarBoth},
        {"10SM BKN011", 1100, kMetarMvfr | kMetarVfr | kMetarBoth},
        {"10SM BKN030", 3000, kMetarMvfr | kMetarVfr | kMetarBoth},
        {"10SM BKN031", 3100, kMetarVfr | kMetarBoth},
        {"10SM CLR", 100000, kMetarVfr | kMetarBoth},
        {"1SM OVC100", 10000, kMetarLifr | kMetarVfr | kMetarBoth},   // exactly 1 SM
        {"3SM OVC100", 10000, kMetarIfr | kMetarVfr | kMetarBoth},    // 300
        {"3 1/100SM OVC100", 10000, kMetarMvfr | kMetarVfr | kMetarBoth},   // 301
        {"5SM OVC100", 10000, kMetarMvfr | kMetarVfr | kMetarBoth},   // 500
        {"1 1/2SM BR BKN008", 800, kMetarIfr | kMetarBoth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        // "3 1/100SM" traces to 300 + 1 = 301, one hundredth above the IFR edge of 300.
        const WxMetarReport r = Decode(std::string("METAR KSEA 121853Z 18005KT ") + c.groups + " 10/08 A2992");
        EXPECT_EQ(r.clng, c.clng);
        EXPECT_EQ(r.flags, c.flags);
    }
}

// Numbers no station sends make the value unknown, never garbage: the
// category then comes from the other value alone.
TEST_F(MetarDecode, HostileNumbersAreUnknown) {
    // Each case overflows one value only: the other one (10SM → 1000, OVC010 → 1000 ft) must still
    // decode.
    const struct {
        const char* groups;
        uint32_t bvis, clng;
    } cases[] = {
        {"10SM OVC-2147483648", 1000, kMetarUnknown},
        {"10SM BKN99999999999", 1000, kMetarUnknown},
        {"2147483647/1SM OVC010", kMetarUnknown, 1000},
        {"1 2147483647/3SM OVC010", kMetarUnknown, 1000},
        {"99999999999SM OVC010", kMetarUnknown, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        const WxMetarReport r = Decode(std::string("METAR KSEA 121853Z 18005KT ") + c.groups + " 10/08 A2992");
        EXPECT_EQ(r.bvis, c.bvis);
        EXPECT_EQ(r.clng, c.clng);
        // Whenever one of the two values is unknown, kMetarBoth is expected to be clear.
        EXPECT_EQ(r.flags & kMetarBoth, 0u);
    }
}

// Every group is checked in the field it must land in. SPECI is shortened to "SP". The
// variable-wind group stays with the wind. The weather and cloud groups are kept space-joined, and
// the remarks are kept whole from RMK on.
TEST_F(MetarDecode, EveryGroupInItsField) {
    const WxMetarReport r = Decode(
        "SPECI KBFI 121853Z AUTO 27012G20KT 240V300 3/4SM R13R/4000FT -RA BR SCT004 OVC009 M05/M07 Q1013 "
        "RMK AO2 SLP132 T10501067");
    EXPECT_STREQ(r.type, "SP");
    EXPECT_STREQ(r.icao, "KBFI");
    EXPECT_STREQ(r.time, "121853Z");
    EXPECT_STREQ(r.wind, "27012G20KT 240V300");
    EXPECT_STREQ(r.visi, "3/4SM");
    EXPECT_EQ(r.bvis, 75u);
    EXPECT_STREQ(r.rvr, "R13R/4000FT");
    EXPECT_STREQ(r.wthr, "-RA BR");
    EXPECT_STREQ(r.clds, "SCT004 OVC009");
    EXPECT_EQ(r.clng, 900u);
    EXPECT_STREQ(r.temp, "M05/M07");
    EXPECT_STREQ(r.baro, "Q1013");
    EXPECT_STREQ(r.rmrk, "RMK AO2 SLP132 T10501067");
    // Each value sets its own category bit: visibility 75 gives LIFR and the 900 ft ceiling gives
    // IFR, so both bits are present.
    EXPECT_EQ(r.flags, kMetarLifr | kMetarIfr | kMetarBoth);

    // The "/////" group is skipped rather than taken as remarks. VV001 goes to vvis, not to clds,
    // so the ceiling keeps its no-cloud value of 99999.
    const WxMetarReport v = Decode("METAR KPDX 121853Z 00000KT VV001 M01/M01 A2992 /////");
    EXPECT_STREQ(v.vvis, "VV001");
    EXPECT_STREQ(v.baro, "A2992");
    EXPECT_STREQ(v.rmrk, "") << "a missing group is skipped";
    EXPECT_EQ(v.clng, 99999u) << "vertical visibility is not a ceiling";
}

// Twelve cloud groups of seven characters each (about 84) overflow the 38-character clds box, and
// 60 remarks overflow the 148-character rmrk box. The category must still come from the clouds
// that were read.
TEST_F(MetarDecode, LongFieldsStayInTheirBoxes) {
    std::string text = "METAR KPDX 121853Z 27012KT 10SM";
    for (int i = 0; i < 12; ++i) text += " FEW0" + std::to_string(10 + i);
    text += " RMK";
    for (int i = 0; i < 60; ++i) text += " REMARK" + std::to_string(i);
    const WxMetarReport r = Decode(text);
    EXPECT_LE(std::strlen(r.clds), 38u);
    EXPECT_LE(std::strlen(r.rmrk), 148u);
    EXPECT_EQ(r.flags & kMetarBits, kMetarVfr | kMetarBoth);
}

// ---- a set on a map card ------------------------------------------------------------------------

class MetarSet : public MapCardTest {
protected:
    // A card for the nw region is built and the squares around the manifest's first airport are
    // loaded. Flags below searches only these loaded squares.
    void SetUp() override {
        MapCardTest::SetUp();
        SysLogOpen();
        MakeCard("--region nw");
        MapInit();
        const int lon = static_cast<int>(ManifestInt("m['airports'][0]['square'][0]"));
        const int lat = static_cast<int>(ManifestInt("m['airports'][0]['square'][1]"));
        MapLoadAround(lon, lat, G_MapHeader, G_MapSquares, G_VecSquares);
    }
    // Returns the first airport's 4-byte flags word whose identifier matches in up to 8 bytes.
    // Because strncmp stops at the shorter string's nul, "K00" does not match "K00A". The loop
    // stops at kMaxAirports even if nAirports is larger. memcpy reads the word whatever its
    // alignment. A missing airport records a failure and returns 0.
    static uint32_t Flags(const char* id) {
        for (const MapSquare& sq : G_MapSquares) {
            for (uint32_t a = 0; a < sq.nAirports && a < kMaxAirports; ++a) {
                if (std::strncmp(reinterpret_cast<const char*>(sq.airports[a]) + apt::kId, id, 8) == 0) {
                    uint32_t f;
                    std::memcpy(&f, sq.airports[a] + apt::kFlags1, 4);
                    return f;
                }
            }
        }
        ADD_FAILURE() << id << " not loaded";
        return 0;
    }
    // The set is a run of nul-terminated reports, and its size includes the last nul.
    static void Index(const std::string& set) { WxMetarIndex(set.data(), static_cast<uint32_t>(set.size())); }
};

TEST_F(MetarSet, TheFirstReportIsFoundAndANewSetReplacesTheMarks) {
    const std::string vfr = std::string("METAR K00 121853Z 27012KT 10SM FEW250 15/03 A3001") + '\0' +
                            "METAR KZZQQ 121853Z 27012KT 10SM SKC 15/03 A3001" + '\0';
    // The log pair is expected as (2/1): two reports in the set, of which K00's is the one indexed
    // here.
    Index(vfr);
    EXPECT_NE(Log().find("WX: METARS (2/1)"), std::string::npos) << Log();
    const int32_t k00 = FindWaypointExact("K00");
    ASSERT_GE(k00, 0);
    // The index holds a report's offset plus one, so 0 means "no report". K00's report starts at
    // offset 0 and is stored as 1.
    EXPECT_EQ(G_WxMetarIndex[k00], 1u) << "offset 0 kept as 1";
    EXPECT_EQ(G_WxMetarIndex[FindWaypointExact("K00A")], 0u) << "K00's report is not K00A's";
    // The bits outside kMetarBits are kept, so the checks prove that marking changes only the
    // category bits.
    const uint32_t keep = Flags("K00") & ~kMetarBits;
    WxMetarMarkAirports();
    EXPECT_EQ(Flags("K00"), keep | kMetarVfr | kMetarBoth);
    EXPECT_EQ(Flags("K00A") & kMetarBits, 0u);

    // The new set replaces the old marks. 2SM traces to 200 (IFR) and OVC007 to 700 ft (IFR), so
    // K00 turns from VFR to IFR.
    Index(std::string("METAR K00 121953Z 27012KT 2SM BR OVC007 15/14 A2990") + '\0');
    WxMetarMarkAirports();
    EXPECT_EQ(Flags("K00"), keep | kMetarIfr | kMetarBoth) << "VFR turned IFR";
}

TEST_F(MetarSet, AStationIsTakenOnlyUnderItsExactIdentifier) {
    // 1/2SM is 50 and OVC002 is 200 ft: both are LIFR, giving a single category bit on K00A.
    Index(std::string("METAR K00A 121853Z 27012KT 1/2SM FG OVC002 15/15 A3001") + '\0');
    EXPECT_EQ(G_WxMetarIndex[FindWaypointExact("K00")], 0u);
    EXPECT_EQ(G_WxMetarIndex[FindWaypointExact("K00A")], 1u);
    WxMetarMarkAirports();
    EXPECT_EQ(Flags("K00A") & kMetarBits, kMetarLifr | kMetarBoth);
    EXPECT_EQ(Flags("K00") & kMetarBits, 0u);
}

TEST_F(MetarSet, ASetTooLongIsNotIndexed) {
    // One byte over kWxMetarMaxText is refused as a whole: nothing is counted, marked or logged.
    std::string big(kWxMetarMaxText + 1, 'X');
    Index(big);
    EXPECT_EQ(G_Wx.nMetarCount, 0u);
    WxMetarMarkAirports();   // nothing to mark
    EXPECT_EQ(Log().find("WX: METARS"), std::string::npos);
}

// A receiver sends a damaged set again once a second for two minutes: each
// line its damage gives reaches the system log once, and the RAM log every
// time; after a quiet spell longer than the hold the set is logged again. A
// report's line cut at the system log's longest line keeps its line end.
TEST_F(MetarSet, ADamagedSetSentAgainAndAgainLogsItsLinesOnceAnEpisode) {
    const std::string head = "METAR K00 121853Z 27012KT ";
    std::string weather, clouds, remarks, missing;
    for (int i = 0; i < 10; ++i) weather += " +RA";
    // Six cloud groups are used here, against the twelve of LongFieldsStayInTheirBoxes.
    for (int i = 0; i < 6; ++i) clouds += " FEW0" + std::to_string(10 + i);
    for (int i = 0; i < 15; ++i) remarks += " AAAAAAAAA";
    for (int i = 0; i < 45; ++i) missing += " /////";
    const std::string cloudy = head + "10SM" + clouds + " 15/03 A3001";
    // The zero denominator in "1/0SM" damages the visibility. The 45 missing groups make the
    // report longer than 253 characters, so its logged copy is cut there and must still end with a
    // line end.
    const std::string fraction = head + "1/0SM FEW250 15/03 A3001" + missing;
    const std::string noVisibility = head + "CAX FEW250 15/03 A3001";
    const auto tfr = [](const std::string& body) {
        return "<TFRSET><TFR1><TYPE>SECURITY</TYPE>" + body + "</TFR1></TFRSET>";
    };
    const auto bound = [&](const std::string& shape) {
        return tfr("<BOUND>B" + shape + "LN45.0W122.0LN45.1W122.0</BOUND>");
    };
    // A radar picture whose stream is damaged: its header is read all the same.
    std::vector<uint8_t> radar(kWxNexradHeader + 8, 0xFF);
    radar[0] = kWxIdNexrad;
    PutLe32(radar, 2, 8);                // the stream's length
    PutLe32(radar, 15, 1234567860);      // 2009-02-13 23:31 UTC
    PutLe32(radar, 19, 45000000);        // the scale latitude
    PutLe32(radar, 23, 2u | 2u << 16);   // 2 x 2 pixels
    radar[27] = 100;                     // of 100 m
    radar[28] = 0;
    const struct {
        const char* name;
        std::vector<uint8_t> product;
        std::vector<std::string> lines;
    } cases[] = {
        {"weather groups", TextProduct(kWxIdMetar, head + "10SM" + weather + " 15/03 A3001" + '\0'),
         {"WX: tmmwg (35/3) +RA/METAR K00 \n"}},
        {"cloud groups", TextProduct(kWxIdMetar, cloudy + '\0'), {"WX: tmmcg (" + cloudy + ")\n"}},
        {"remarks", TextProduct(kWxIdMetar, head + "10SM FEW250 15/03 A3001 RMK" + remarks + '\0'),
         {"WX: rtl (RMK AAAAAA)/(AAAAAAAAA)\n"}},
        {"fraction", TextProduct(kWxIdMetar, fraction + '\0'),
         {"(" + fraction.substr(0, 253) + "\n", "c=1/0SM n=1 d=0\n"}},
        {"visibility word", TextProduct(kWxIdMetar, noVisibility + '\0'),
         {"WX: wmv (" + noVisibility + ")(CAX)\n"}},
        {"date too long", TextProduct(kWxIdTfr, tfr("<ACTIVE><TEXT>12/31/2015 01:30:00 PM</ACTIVE>")),
         {"WX: tfrdtl\n"}},
        {"date cut short", TextProduct(kWxIdTfr, tfr("<ACTIVE><TEXT>12/31/2015</TEXT></ACTIVE>")),
         {"WX: tfrdi (3)\n"}},
        {"arc", TextProduct(kWxIdTfr, bound("A+N45.0Winf N45.0W121.0")), {"WX: btfrbpa (4)\n"}},
        {"arc radius", TextProduct(kWxIdTfr, bound("A+N0.0E0.0N0.0E150.0")), {"WX: tfrira (21845)\n"}},
        {"circle", TextProduct(kWxIdTfr, bound("CN91.0W122.6R3")), {"WX: btfrbpc (1)\n"}},
        {"circle radius", TextProduct(kWxIdTfr, bound("CN45.5W122.6R150")), {"WX: tfrirc (21845)\n"}},
        {"line", TextProduct(kWxIdTfr, bound("LN45.5W180.5")), {"WX: btfrbpl (3)\n"}},
        {"radar picture", radar, {"WX: NXRD 23:31:00Z\n"}},
    };
    // Decode slices run until the decoder is idle and has no finished work, then the map queue is
    // drained. Both loops are bounded, so a stuck decoder fails the test instead of hanging it.
    const auto settle = [] {
        for (int i = 0; i < 100000 && (G_Wx.nDecodeState != 0 || G_WxDecodeDone); ++i) WxDecodeStep();
        for (int i = 0; i < 1000 && G_MapQueue.nRead != G_MapQueue.nWrite; ++i) MapQueueProcess();
    };
    const auto send = [&](const std::vector<uint8_t>& product) {
        WxProductDispatch(product.data(), static_cast<uint32_t>(product.size()));
        settle();
    };
    settle();   // the card's loads, and the marks after them, done first
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs are emptied for each case, so every count below belongs to that case alone.
        EraseSysLogs();
        InitRamLog(0);
        const auto logged = [this](const std::string& line) { return CountOf(Log(), line); };
        // 120 sends one second apart make up the two minutes of repeats.
        for (int i = 0; i < 120; ++i) {
            send(c.product);
            DelayTicks(kTicksPerSecond);
        }
        for (const std::string& line : c.lines) {
            std::printf("%-16s %3zu lines in the system log in 2 minutes: %s\n", c.name, logged(line),
                        line.substr(0, std::min<size_t>(24, line.find('\n'))).c_str());
            EXPECT_EQ(logged(line), 1u) << line;
            // In the RAM log, only the line's first 60 characters are counted. Each of the 120
            // sends must appear there.
            EXPECT_EQ(CountOf(RamLogText(), line.substr(0, 60)), 120u) << line;
        }
        // A 31-second pause is taken as longer than the hold. The next send must therefore reach
        // the system log again, bringing the count to two.
        DelayTicks(31 * kTicksPerSecond);
        send(c.product);
        for (const std::string& line : c.lines) EXPECT_EQ(logged(line), 2u) << "after a quiet spell: " << line;
    }
}

}  // namespace

namespace {

// The card's TFR.XML shares the text buffer with the decoding: its load waits
// for the decode to end, and the decode goes on meanwhile.
TEST_F(MetarSet, ATfrFileLoadDuringAMetarDecodeLeavesTheSetWhole) {
    // The card is rebuilt with a TFR file, so that loading it needs the shared text buffer.
    MakeCard("--region nw --tfr");
    MapInit();
    std::string set;
    // Nine visibilities and 80 ceilings repeat until the set passes 60000 bytes, with each report
    // ending in a nul.
    for (int i = 0; set.size() < 60000; ++i)
        set += "METAR K00 121853Z 27012KT " + std::to_string(1 + i % 9) + "SM BKN0" + std::to_string(10 + i % 80) +
               " 15/03 A3001" + '\0';
    const std::vector<uint8_t> product = TextProduct(kWxIdMetar, set);
    WxProductDispatch(product.data(), static_cast<uint32_t>(product.size()));
    // The decode must still be running after the dispatch, so the TFR load below is pushed while
    // the text buffer is in use.
    ASSERT_EQ(G_Wx.nDecodeState, kWxDecoding);
    MapPushTfrLoad();
    // Only the map queue is processed here. The loop ends when the queue is empty and the decode
    // state is 0, so the decode must progress while the load waits.
    for (int i = 0; i < 100000 && (G_MapQueue.nRead != G_MapQueue.nWrite || G_Wx.nDecodeState); ++i) MapQueueProcess();
    EXPECT_EQ(G_Wx.nDecodeState, 0u) << "the decode went on while the file waited";
    // A byte-for-byte match shows that the TFR load did not overwrite the METAR text.
    EXPECT_EQ(std::memcmp(G_WxMetarText, set.data(), set.size()), 0) << "the set is whole";
    EXPECT_NE(Log().find("WX: METARS ("), std::string::npos) << Log();
    EXPECT_NE(Log().find("WX: TFRS (2)(4)"), std::string::npos) << Log();
}

}  // namespace
