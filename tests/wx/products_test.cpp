// The product stores and the sliced decompression, with streams made by the
// codec's own compressor (the simulator's streams come from python3-ppmd).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "core/syslog.h"
#include "support/board_fixture.h"
#include "wx/metar.h"
#include "wx/ppmd.h"
#include "wx/products.h"
#include "wx/text_product.h"
#include "wx/tfr.h"
#include "wx/wx.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string MetarReports(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) {
        s += "METAR K" + std::to_string(100 + i % 800) + " 121853Z 27012KT 10SM FEW250 15/03 A3001 RMK AO2";
        s.push_back('\0');
    }
    s.resize(size);
    return s;
}

class Products : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        SysLogOpen();
        InitRamLog(0);
        G_UptimeSec = 500;
        G_Wx = {};
        G_WxDecodeDone = 0;
        WxProductQueueClear();
    }
    static bool Logged(const std::string& text) { return SysLogSectorText().find(text) != std::string::npos; }
    static void Dispatch(const Bytes& p) { WxProductDispatch(p.data(), static_cast<uint32_t>(p.size())); }
    static int DecodeToEnd() {
        int slices = 0;
        while ((G_Wx.nDecodeState != 0 || G_WxDecodeDone) && slices < 100000) {
            WxDecodeStep();
            ++slices;
        }
        return slices;
    }
};

TEST_F(Products, MetarLengthLimit) {
    for (uint32_t len : {299998u, 299999u}) {
        SCOPED_TRACE(len);
        G_Wx = {};
        const Bytes p = TextProduct(kWxIdMetar, MetarReports(len));
        ASSERT_LE(p.size(), kWxProductBytes - 29);
        Dispatch(p);
        if (len == 299999) {
            EXPECT_TRUE(Logged("WX: mtbfb (299999)\n"));
            EXPECT_EQ(G_Wx.nDecodeState, 0u);
            EXPECT_EQ(G_Wx.bMetarRx, 0u);
            continue;
        }
        EXPECT_EQ(G_Wx.nDecodeState, kWxDecoding);
        EXPECT_EQ(G_Wx.bMetarRx, 1u);
        EXPECT_EQ(G_Wx.nMetarRxTime, 500u);
        EXPECT_GT(DecodeToEnd(), 50) << "5000 symbols a slice";
        EXPECT_EQ(std::memcmp(G_WxMetarText, MetarReports(len).data(), len), 0) << "the slices give the whole text";
        EXPECT_TRUE(Logged("WX: METARS ("));
    }
}

// Products that arrive during a decode (a relay burst) wait and follow in
// their order; the queue refuses what it cannot hold, with a line.
TEST_F(Products, ProductsDuringADecodeWaitAndFollowInOrder) {
    Dispatch(TextProduct(kWxIdMetar, MetarReports(60000)));
    ASSERT_EQ(G_Wx.nDecodeState, kWxDecoding);
    WxDecodeStep();
    Dispatch(TextProduct(kWxIdTfr, "<TFRSET></TFRSET>"));
    Dispatch({kWxIdCycle, 0});
    Dispatch(TextProduct(kWxIdMetar, std::string("METAR KAAA 1\0METAR KBBB 2\0METAR KCCC 3\0", 39)));
    EXPECT_EQ(G_Wx.nProductId, kWxIdMetar);
    EXPECT_EQ(G_Wx.nCycleMarkers, 0u) << "not yet";
    DecodeToEnd();
    const std::string log = RamLogText();   // the system log takes the second set's line no more
    const size_t first = log.find("WX: METARS ("), tfr = log.find("WX: TFRS (0)(0)"),
                 second = log.find("WX: METARS (3/3)");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(tfr, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, tfr);
    EXPECT_LT(tfr, second);
    EXPECT_EQ(G_Wx.nCycleMarkers, 1u);
    EXPECT_EQ(G_Wx.nDecodeState, 0u);

    Dispatch(TextProduct(kWxIdMetar, MetarReports(60000)));
    Bytes big(90000, 0);
    big[0] = kWxIdCycle;
    for (int i = 0; i < 3; ++i) Dispatch(big);
    EXPECT_TRUE(Logged("WX: pqf (90000)")) << "two fit, the third does not";
    DecodeToEnd();
    EXPECT_EQ(G_Wx.nCycleMarkers, 3u);
}

// A TFR product whose stream ends in an error keeps the set on the map.
TEST_F(Products, ADamagedTfrProductKeepsTheLastGoodSet) {
    const std::string set = "<TFRSET><TFR1><TYPE>SECURITY</TYPE>"
                            "<BOUND>BLN45.5W122.6LN45.6W122.6LN45.6W122.4</BOUND></TFR1></TFRSET>";
    Dispatch(TextProduct(kWxIdTfr, set));
    DecodeToEnd();
    ASSERT_EQ(G_Wx.nTfrCount, 1u);
    // Damaged past its first slice: the start is taken, the end fails.
    Bytes bad = TextProduct(kWxIdTfr, set + MetarReports(30000));
    for (size_t i = bad.size() * 3 / 4; i < bad.size(); ++i) bad[i] = static_cast<uint8_t>(i * 37);
    Dispatch(bad);
    DecodeToEnd();
    EXPECT_TRUE(Logged("WX: TFRS damaged (")) << SysLogSectorText();
    EXPECT_EQ(G_Wx.nTfrCount, 1u);
    Dispatch(TextProduct(kWxIdTfr, "<TFRSET></TFRSET>"));
    DecodeToEnd();
    EXPECT_EQ(G_Wx.nTfrCount, 0u) << "a good empty set does replace it";
}

// A receiver sends its METAR and TFR sets at its own pace: two minutes at
// one a second, and two minutes at four a second, each log one line of each
// kind to the system log and every set's line to the RAM log. Between them a
// quiet spell longer than the hold: the first set after it is logged again.
TEST_F(Products, SetsAReceiverSendsAgainAndAgainAreLoggedOnceAnEpisode) {
    const Bytes metars = TextProduct(kWxIdMetar, std::string("METAR KAAA 1\0METAR KBBB 2\0", 26));
    const Bytes tfrs = TextProduct(kWxIdTfr, "<TFRSET><TFR1><TYPE>SECURITY</TYPE>"
                                             "<BOUND>BLN45.5W122.6LN45.6W122.6LN45.6W122.4</BOUND></TFR1></TFRSET>");
    const auto lines = [](const std::string& log) {
        return CountOf(log, "WX: METARS (2/2)\n") + CountOf(log, "WX: TFRS (1)(3)\n");
    };
    for (const uint32_t perSecond : {1u, 4u}) {
        SCOPED_TRACE(perSecond);
        InitRamLog(0);
        const size_t before = lines(SysLogSectorText());
        for (uint32_t i = 0; i < 120 * perSecond; ++i) {
            Dispatch(i % 2 ? tfrs : metars);
            DecodeToEnd();
            DelayTicks(kTicksPerSecond / perSecond);
        }
        std::printf("%u sets a second: %zu lines in the system log in 2 minutes\n", perSecond,
                    lines(SysLogSectorText()) - before);
        EXPECT_EQ(lines(SysLogSectorText()) - before, 2u);
        EXPECT_EQ(lines(RamLogText()), 120 * perSecond);
        DelayTicks(31 * kTicksPerSecond);
    }
}

// A small product ends within its first slice; it is handed on all the same.
TEST_F(Products, ASmallSetIsHandedOnAndAnEmptyTfrIsNotParsed) {
    Dispatch(TextProduct(kWxIdMetar, std::string("METAR KAAA 1\0METAR KBBB 2\0", 26)));
    EXPECT_EQ(G_Wx.bMetarRx, 1u);
    DecodeToEnd();
    EXPECT_TRUE(Logged("WX: METARS (2/2)")) << SysLogSectorText();

    Dispatch(TextProduct(kWxIdTfr, ""));
    EXPECT_EQ(G_Wx.bTfrRx, 1u) << "decoded";
    DecodeToEnd();
    EXPECT_FALSE(Logged("WX: TFRS")) << "but not parsed";
    EXPECT_EQ(G_Wx.nDecodeState, 0u);
}

// A stream must lie inside its message; the copy takes exactly header and stream.
TEST_F(Products, AStreamLongerThanItsMessageIsRefused) {
    Bytes p = TextProduct(kWxIdTfr, "<TFRSET></TFRSET>");
    const Bytes whole = p;
    p.pop_back();
    Dispatch(p);
    EXPECT_TRUE(Logged("WX: cstb"));
    EXPECT_EQ(G_Wx.bTfrRx, 0u);
    Dispatch(Bytes(whole.begin(), whole.begin() + 10));   // not even its header
    EXPECT_EQ(G_Wx.bTfrRx, 0u);
    Dispatch(whole);
    EXPECT_EQ(G_Wx.bTfrRx, 1u);
}

TEST_F(Products, AStreamRefusedAtItsStartLeavesTheProductUnmarked) {
    Bytes p = TextProduct(kWxIdMetar, "METAR KAAA 1");
    p[14] = 'X';   // the signature
    Dispatch(p);
    EXPECT_EQ(G_Wx.bMetarRx, 0u);
    EXPECT_EQ(G_Wx.nMetarRxTime, 0u);
    EXPECT_EQ(G_Wx.nDecodeState, 0u);
    Dispatch(TextProduct(kWxIdMetar, "METAR KAAA 1"));
    EXPECT_EQ(G_Wx.bMetarRx, 1u) << "the next product is taken";
}

TEST_F(Products, TheSecondCycleMarkerOfAMasterCyclesTheReceiverOnce) {
    G_NetStreamCfg[kStreamWx].INST = kWxMaster;
    G_Wx.nStep = 100;
    for (int i = 0; i < 4; ++i) Dispatch({kWxIdCycle, 0});
    const std::string log = SysLogSectorText();
    EXPECT_EQ(log.find("WX: Softcycle"), log.rfind("WX: Softcycle"));
    EXPECT_NE(log.find("WX: Softcycle\n"), std::string::npos);
    EXPECT_EQ(G_Wx.nStep, 40);
    EXPECT_EQ(G_Wx.bResponse, 1);
    EXPECT_EQ(G_Wx.nCycleMarkers, 4u);
}

}  // namespace
