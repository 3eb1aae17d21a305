// Engine page pixels: bar gauge bands and markers in their limit colours,
// the invalid cross, the flap box, engine-view segments, and screenshots of
// the whole page at known readings.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "gui/font.h"
#include "gui/lcd.h"

#include "engine/bargauge.h"
#include "engine/cylinder.h"
#include "engine/lean.h"
#include "page_fixture.h"

namespace {

// The distribution's interpreter with its image library.
int Python(const std::string& script) {
    // One file per test process: the reference tests run in parallel.
    const std::string path = "/tmp/kv_engine_png_check_" + std::to_string(getpid()) + ".py";
    std::ofstream(path) << script;
    const int rc = std::system(("/usr/bin/python3 " + path).c_str());
    std::remove(path.c_str());
    return rc;
}

class EngineGaugeTest : public EnginePageTest {
protected:
    // Writes the shown page and compares it with the reference PNG beside the
    // tests (KV_UPDATE_GOLDEN=1 rewrites the reference).
    void ExpectScreenshotMatches(const char* golden) {
        const std::string png = "/tmp/kv_engine_" + std::to_string(getpid()) + "_" + golden;
        // Show the page just drawn, as the flip after a frame does.
        LCD_SetDisplayStart(0, static_cast<int>(G_FlipCtl.nDrawPageY));
        std::string error;
        ASSERT_TRUE(WriteScreenshotPng(board().display(), png.c_str(), error)) << error;
        const std::string reference = std::string(KV_ENGINE_TEST_DIR) + "/" + golden;
        if (std::getenv("KV_UPDATE_GOLDEN")) {
            ASSERT_EQ(std::system(("cp " + png + " " + reference).c_str()), 0);
        }
        const int rc = Python("from PIL import Image, ImageChops\n"
                              "a = Image.open('" + png + "').convert('RGB'); b = Image.open('" + reference +
                              "').convert('RGB')\n"
                              "assert ImageChops.difference(a, b).getbbox() is None, 'page differs'\n");
        EXPECT_EQ(rc, 0) << "the page drawn is kept in " << png;
        if (rc == 0) std::remove(png.c_str());
    }
    void Draw() { DrawEngineGauges(); }
    int CountRow(int y, int x0, int x1, uint8_t index) {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += Px(x, y) == index;
        return n;
    }
    // Known readings on every gauge of the page.
    static void Readings() {
        Set(kInstRpm, 24000);
        Set(kInstManifold, 245);
        Set(kInstFuelFlow, 95);
        Set(12, 52);
        Set(16, 620);
        Set(17, 1850);
        Set(kInstMainVolts, 138);
        Set(kInstAmpsShunt, 120);
        const int32_t egt[6] = {14120, 14500, 15700, 13900, 16600, 14300};
        const int32_t cht[6] = {3500, 3800, 4400, 3600, 4700, 3700};
        for (int i = 0; i < 6; ++i) {
            Set(kInstEgt1 + i, egt[i]);
            Set(kInstCht1 + i, cht[i]);
        }
        Set(kInstTank1, 180);
        Set(20, 50);
        Set(kInstFuelComp, 120);
        G_InstReading[kInstFuelComp].nValue2 = 230;
        Set(kInstFlapAng, 500);
    }
};

TEST_F(EngineGaugeTest, BarGaugeBandsAndMarkerColours) {
    Engine(kEngStd4);
    Page(3);
    const int x = 345 + 15, y = 360;   // OIL_PSI column
    struct Case {
        int32_t value;
        uint32_t marker;
        int markerRow;
    };
    // 50 % green (shown white), 85 % yellow, above MAX red at the top.
    for (Case c : {Case{500, kColourWhite, 45}, Case{850, kColourYellow, 22}, Case{1200, kColourRed, 17}}) {
        Set(16, c.value);
        Draw();
        EXPECT_EQ(Px(x, y + c.markerRow), Index(c.marker)) << c.value;
    }
    Set(16, 500);
    Draw();
    struct Band {
        int row;
        uint32_t colour;
    };
    for (Band b : {Band{18, kColourRed}, Band{25, kColourYellow}, Band{35, kColourGreen}, Band{65, kColourYellow},
                   Band{70, kColourRed}})
        EXPECT_EQ(Px(x, y + b.row), Index(b.colour)) << b.row;
    // Invalid: the red cross, no marker.
    Set(16, 500, false);
    Draw();
    EXPECT_EQ(Px(345 + 15, 360 + 44), 2);
    EXPECT_NE(Px(x, y + 45), Index(kColourWhite));
}

TEST_F(EngineGaugeTest, EmptyScaleDrawsNoBandsAndPercentZero) {
    Engine(kEngStd4);
    Limits(16, 500, 500, 500, 500, 500, 500);
    Page(3);
    Set(16, 700);
    Draw();
    EXPECT_EQ(int32_t{G_InstReading[16].nPercent}, 0);
    EXPECT_EQ(Px(345 + 15, 360 + 35), 0);   // no band behind the column
}

// Limits near the ends of the integer range: differences taken in 32 bits
// would wrap and turn the scale upside down.
TEST_F(EngineGaugeTest, ScaleWiderThanTheIntegerRange) {
    Engine(kEngStd4);
    Limits(16, -2000000000, 2000000000, 0, 1000000000, -1000000000, -1500000000);
    Limits(kInstEgt1, -2000000000, 2000000000, 2000000000, 2000000000, -2000000000, -2000000000);
    Page(3);
    EXPECT_EQ(GaugeWord(16, 8), 29) << "RED_HIGH at half the scale";
    Set(kInstEgt1, 0);
    Draw();
    EXPECT_EQ(int32_t{G_InstReading[kInstEgt1].nPercent}, 50);
}

TEST_F(EngineGaugeTest, FlapBoxTravelAndBusPower) {
    Engine(kEngStd4);
    Page(1);
    Readings();
    for (auto [value, offset] : {std::pair{500, 25}, {1000, 49}, {1500, 49}, {-50, 0}})
        EXPECT_EQ(FlapBoxOffset(value), offset) << value;
    Set(kInstFlapAng, 500);
    Draw();
    const int bx = GaugeWord(kInstFlapAng, 36) + 2, by = GaugeWord(kInstFlapAng, 37);
    EXPECT_EQ(Px(bx, by + 26), 5);
    EXPECT_NE(Px(bx, by + 1), 5);
    // Both bus voltages at 1499 counts or less: no indicator.
    G_InstAd[kInstMainVolts].nAdValue = 1499;
    Draw();
    EXPECT_NE(Px(bx, by + 26), 5);
    Page(3);   // the normal layout's indicator travels 32 pixels
    EXPECT_EQ(FlapBoxOffset(500), 16);
    EXPECT_EQ(FlapBoxOffset(1000), 32);
}

TEST_F(EngineGaugeTest, EngineViewSegmentLines) {
    Engine(kEngStd4);
    NvSetU32(kNvCylGaugeType, 1);
    Page(3);
    const int x = GaugeWord(kInstEgt1, 0) + 89, y = GaugeWord(kInstEgt1, 1) + 40 + 6;
    for (auto [value, lines] : {std::pair{14120, 16}, {14130, 17}, {17000, 24}}) {
        Set(kInstEgt1, value);
        Draw();
        const uint8_t colour = Index(G_InstReading[kInstEgt1].nColour);
        EXPECT_EQ(CountRow(y, x, x + 31, colour), lines) << value;
    }
    // Stale and invalid: a red cross over the cell.
    Set(kInstEgt1, 0, false);
    G_EngFresh = 0;
    Draw();
    EXPECT_GT(CountRow(y, x, x + 32, 2), 0);
}

// Two voltage inputs share one place: VOLTS for two seconds of every four,
// then BACKVOLTS.
TEST_F(EngineGaugeTest, SharedVoltagePlaceAlternates) {
    G_InstCfg[kInstAuxVolts].nEnable = 1;
    Engine(kEngStd4);
    Page(3);
    Set(kInstMainVolts, 138);
    Set(kInstAuxVolts, 126);
    auto area = [&](uint32_t uptime) {
        G_UptimeSec = uptime;
        Draw();
        std::string pixels;
        for (int y = 355; y <= 450; ++y)
            for (int x = 360; x <= 420; ++x) pixels += static_cast<char>(Px(x, y));
        return pixels;
    };
    const std::string first = area(8), second = area(10), again = area(13);
    EXPECT_NE(first, second);
    EXPECT_EQ(area(12), first);
    EXPECT_EQ(again, first);
    EXPECT_EQ(area(11), second);
}

// Pages 31 and 35 show the large layout without the bar group and the
// cylinder group; page 1 draws both.
TEST_F(EngineGaugeTest, LargePagesWithoutBarAndCylinderGroups) {
    Engine(kEngStd4);
    for (auto [page, drawn] : {std::pair{31, false}, {35, false}, {1, true}}) {
        Page(page);
        Readings();
        G_InstReading[16].nPercent = -1;
        G_InstReading[kInstEgt1].nPercent = -1;
        Draw();
        EXPECT_EQ(G_InstReading[16].nPercent != -1, drawn) << page;
        EXPECT_EQ(G_InstReading[kInstEgt1].nPercent != -1, drawn) << page;
    }
}

// A current input is named by its live label alone: the background under
// the label slot holds no unit label, and an invalid input keeps its name
// beside the red cross.
TEST_F(EngineGaugeTest, CurrentLabelDrawnOnce) {
    Engine(kEngStd4);
    Page(3);
    const int x0 = 406, x1 = 436, y0 = 360, y1 = 373;   // AMPS_SHUNT label slot
    auto white = [&](int rowOffset) {
        int n = 0;
        const uint8_t* m = board().display().Memory();
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += m[(y + rowOffset) * 640 + x] == Index(kColourWhite);
        return n;
    };
    EXPECT_EQ(white(960), 0) << "unit label in the background";
    for (bool valid : {true, false}) {
        Set(kInstAmpsShunt, 120, valid);
        Draw();
        EXPECT_GT(white(static_cast<int>(G_FlipCtl.nDrawPageY)), 0) << valid;
    }
}

// With a TIT probe the electrical inputs stand as a stack of texts right of
// the volts' place (x 377 + 30; large 540 + 30): an invalid one is crossed
// over its own value's rows (font of 13 rows; large 24) and nowhere else in
// the column, neither over its neighbours nor down into the soft keys. The
// label over it ("VOLT", "AMP": 13 rows, large 16, from the place's row)
// stays whole: in the large layout the value's rows begin inside the
// label's, and the cross starts under it.
TEST_F(EngineGaugeTest, TextFormElectricalCrossStandsOnItsValue) {
    G_InstCfg[kInstTit1].nEnable = 1;
    G_InstCfg[kInstMainVolts].nEnable = 1;
    G_InstCfg[kInstAmpsShunt].nEnable = 1;
    Engine(kEngStd4);
    ASSERT_NE(G_EngInfo.nTitCount, 0);
    struct Case { const char* name; int32_t page, failed, x0, y0, x1, y1, labelY0, labelY1; };
    const Case cases[] = {
        {"amps, normal", 3, kInstAmpsShunt, 407, 360 + 45 + 15, 437, 360 + 45 + 15 + 12, 405, 405 + 12},
        {"volts, normal", 3, kInstMainVolts, 407, 360 + 15, 437, 360 + 15 + 12, 360, 360 + 12},
        {"amps, large", 1, kInstAmpsShunt, 570, 315 + 70 + 16, 615, 315 + 70 + 10 + 23, 385, 385 + 15},
        {"volts, large", 1, kInstMainVolts, 570, 315 + 16, 615, 315 + 10 + 23, 315, 315 + 15},
    };
    const uint8_t red = Index(kColourRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page(c.page);
        Readings();
        Set(c.failed, 0, false);
        Draw();
        // From row 200 down: higher up stands the large layout's RPM dial
        // with its red arc.
        int inside = 0, outside = 0, onLabel = 0;
        for (int y = 200; y < 480; ++y)
            for (int x = c.x0; x <= c.x1; ++x) {
                const bool in = x >= c.x0 - 1 && x <= c.x1 + 1 && y >= c.y0 - 1 && y <= c.y1 + 1;
                (in ? inside : outside) += Px(x, y) == red;
                onLabel += Px(x, y) == red && y >= c.labelY0 && y <= c.labelY1;
            }
        EXPECT_GT(inside, 20) << "the cross";
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(onLabel, 0) << "the cross strikes the label";
        // Nothing of it in the other page's first rows either.
        int wrapped = 0;
        const int other = G_FlipCtl.nDrawPageY == 0 ? 480 : 0;
        for (int y = 0; y < 40; ++y)
            for (int x = c.x0; x <= c.x1; ++x) wrapped += board().display().Memory()[(other + y) * 640 + x] == red;
        EXPECT_EQ(wrapped, 0);
    }
}

TEST(EngineLabels, CentredLabelStaysOnScreen) {
    struct Case { int32_t x, width, centre; };
    for (Case c : {Case{612, 56, 610}, Case{400, 56, 400}, Case{10, 40, 22}, Case{637, 1, 637}})
        EXPECT_EQ(LabelCentreOnScreen(c.x, c.width), c.centre) << c.x << " " << c.width;
}

// Values wanted at their columns move apart only as far as the pitch needs,
// symmetrically within each group of touching values.
TEST(EngineLabels, SpreadCentres) {
    struct Case {
        std::vector<int32_t> x;
        int32_t pitch;
        std::vector<int32_t> out;
    };
    const Case cases[] = {
        {{10, 50, 90}, 36, {10, 50, 90}},                   // already apart
        {{38, 70, 108, 140}, 36, {35, 71, 107, 143}},       // two pairs that then meet
        {{0, 10}, 30, {-10, 20}},                           // one pair
        {{0, 100, 110}, 30, {0, 90, 120}},                  // only the touching pair moves
    };
    for (const Case& c : cases) {
        std::vector<int32_t> out(c.x.size());
        SpreadCentres(c.x.data(), static_cast<int32_t>(c.x.size()), c.pitch, out.data());
        EXPECT_EQ(out, c.out) << c.x[0] << ".." << c.x.back();
    }
}

TEST_F(EngineGaugeTest, LargeBarViewPage) {
    Engine(kEngStd4);
    G_InstCfg[21].nEnable = G_InstCfg[22].nEnable = 0;
    Page(1);
    Readings();
    Draw();
    ExpectScreenshotMatches("engine_large_bar.png");
}

// In the lean bar view the drop texts stand over the top scale line: a CHT
// at the top of its scale has its marker on that line, below them, and every
// text pixel drawn without the marker is still there with it.
TEST_F(EngineGaugeTest, HotChtMarkerLeavesTheLeanDropTextsReadable) {
    Engine(kEngStd4);
    G_InstCfg[21].nEnable = G_InstCfg[22].nEnable = 0;
    NvSetU32(kNvCylGaugeType, 0);   // the bar view
    Page(1);
    Readings();
    G_LeanMode = 1;
    auto frame = [&](bool hot) {
        Set(kInstCht1 + 2, 5000, hot);
        Draw();
        std::vector<uint8_t> px;
        for (int y = 280; y < 400; ++y)
            for (int x = 0; x < 300; ++x) px.push_back(Px(x, y));
        return px;
    };
    const std::vector<uint8_t> without = frame(false), with = frame(true);
    const uint8_t white = Index(kColourWhite);
    int text = 0, covered = 0;
    for (size_t i = 0; i < without.size(); ++i) {
        if (without[i] != white) continue;
        ++text;
        covered += with[i] != white;
    }
    EXPECT_GT(text, 300) << "the lean texts";
    EXPECT_EQ(covered, 0);
    EXPECT_NE(with, without) << "the hot marker is drawn";
    G_LeanMode = 0;
}

// The lean bar view, read as a pilot reads it: a CHT marker stands where its
// value lies on the scale lines drawn (440 and 480 of 0..500: 88 % and 96 %
// of the way from the bottom line to the top one), and the drop texts of
// peaked cylinders stand over the top line, each apart from the next.
TEST_F(EngineGaugeTest, LeanBarViewMarkersAtTheirHeightAndDropTextsApart) {
    struct Case { const char* name; int32_t type, page, cylinders; };
    const Case cases[] = {{"six cylinders, normal", kEngStd6, 3, 6},
                          {"four cylinders, normal", kEngStd4, 3, 4},
                          {"four cylinders, large", kEngStd4, 1, 4}};
    const uint8_t white = Index(kColourWhite), scale = 31;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine(c.type);
        G_InstCfg[21].nEnable = G_InstCfg[22].nEnable = 0;
        NvSetU32(kNvCylGaugeType, 0);
        G_LeanMode = 1;
        Page(c.page);
        Readings();
        for (int i = 0; i < c.cylinders; ++i) Set(kInstEgt1 + i, 14000);
        std::memset(G_EgtPeak, 0, sizeof G_EgtPeak);
        const uint8_t* m = board().display().Memory();
        auto frame = [&] {
            Draw();
            std::vector<uint8_t> px(640 * 480);
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) px[y * 640 + x] = Px(x, y);
            return px;
        };
        // CHT_3's marker: the columns that change when it rises from 10 %
        // (no marker in the lean view) to the value, and in them the rows of
        // its fill, in the limit colour (the outline rows are black).
        auto marker = [&](int32_t cht, uint32_t fill, int* atX, int* atY) {
            Set(kInstCht1 + 2, 500);
            const std::vector<uint8_t> low = frame();
            Set(kInstCht1 + 2, cht);
            const std::vector<uint8_t> high = frame();
            int x0 = 640, x1 = -1, y0 = 480, y1 = -1;
            for (int i = 640 * 280; i < 640 * 460; ++i)
                if (low[i] != high[i]) x0 = std::min(x0, i % 640), x1 = std::max(x1, i % 640);
            for (int y = 280; y < 460; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (high[y * 640 + x] == Index(fill)) y0 = std::min(y0, y), y1 = std::max(y1, y);
            *atX = (x0 + x1) / 2;
            *atY = (y0 + y1) / 2;
            return y1 >= 0 && y1 - y0 <= 6;
        };
        int mx = 0, my = 0;
        ASSERT_TRUE(marker(4400, kColourYellow, &mx, &my));
        // The scale lines through the marker's column, in the page background.
        std::vector<int> lines;
        for (int y = 200; y < 470; ++y)
            if (m[(960 + y) * 640 + mx] == scale) lines.push_back(y);
        ASSERT_EQ(lines.size(), 6u);
        const int top = lines.front(), bottom = lines.back();
        EXPECT_NEAR(my, bottom - (bottom - top) * 88 / 100.0, 1.0) << "440 between " << top << " and " << bottom;
        ASSERT_TRUE(marker(4800, kColourRed, &mx, &my));
        EXPECT_NEAR(my, bottom - (bottom - top) * 96 / 100.0, 1.0) << "480";

        // Every cylinder 108 degrees below its peak (peak marks near the top
        // of the plot), against the same cylinders not peaked.
        auto peaks = [&](bool peaked) {
            std::memset(G_EgtPeak, 0, sizeof G_EgtPeak);
            std::memset(&G_EgtPeakSeq, 0, sizeof G_EgtPeakSeq);
            if (peaked)
                for (int i = 0; i < c.cylinders; ++i) {
                    G_EgtPeak[i].peak = 1400 + 108;
                    G_EgtPeak[i].peakY = top + 1;
                    G_EgtPeak[i].peakColour = kColourYellow;
                }
            return frame();
        };
        const std::vector<uint8_t> plain = peaks(false), peaked = peaks(true);
        std::vector<int> columns(640, 0);
        int dropPixels = 0, inPlot = 0;
        // The cylinder group, above the soft keys (the peaks' pop-up stands higher).
        for (int i = 640 * 280; i < 640 * 460; ++i) {
            if (i % 640 > 330 || peaked[i] != white || plain[i] == white) continue;
            ++dropPixels;
            inPlot += i / 640 >= top;
            ++columns[i % 640];
        }
        EXPECT_GT(dropPixels, 20 * c.cylinders);
        EXPECT_EQ(inPlot, 0) << "drop texts inside the plot";
        // Runs of text columns at least four empty columns apart (the glyphs
        // of one text stand at most three apart).
        int runs = 0;
        for (int x = 0, gap = 4; x < 640; ++x) {
            if (columns[x] == 0) {
                ++gap;
                continue;
            }
            if (gap >= 4) ++runs;
            gap = 0;
        }
        EXPECT_EQ(runs, c.cylinders) << "drop texts running together";
    }
    G_LeanMode = 0;
}

TEST_F(EngineGaugeTest, BarViewScaleFollowsTheProbeUnit) {
    Engine(kEngStd4);
    Page(3);
    // EGT 1000..1700 F: steps of 140 F; CHT 0..500 F.
    const int32_t fahrenheit[] = {1700, 1560, 1420, 1280, 1140};
    const int32_t celsius[] = {927, 849, 771, 693, 616};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(CylinderScaleValue(kInstEgt1, k), fahrenheit[k]) << k;
        EXPECT_EQ(CylinderScaleValue(kInstCht1, k), 500 - 100 * k) << k;
    }
    for (int i = kInstEgt1; i <= kInstCht6; ++i) G_InstCfg[i].nUnits = 1;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CylinderScaleValue(kInstEgt1, k), celsius[k]) << k;
    EXPECT_EQ(CylinderScaleValue(kInstCht1, 0), 260);   // 500 F
}

TEST_F(EngineGaugeTest, NormalEngineViewSixCylinders) {
    Engine(kEngStd6);
    NvSetU32(kNvCylGaugeType, 1);
    G_InstCfg[21].nEnable = G_InstCfg[22].nEnable = 0;
    Page(3);
    Readings();
    Draw();
    ExpectScreenshotMatches("engine_strip_eng6.png");
}

}  // namespace

namespace {

// The engine view's background: each value cell filled black inside a white
// frame, and one frame round the peak area between the banks over all the
// rows. Cells 33 x 15 at the places of the four- and six-cylinder tables,
// CHT (lean: peak) rows 15 above the EGT rows; the group's origin is EGT_1's.
class EngineViewBackgroundTest : public EngineGaugeTest {
protected:
    uint8_t Bg(int x, int y) { return board().display().Memory()[(y + 960) * 640 + x]; }
    // The background drawn over a strip painted in another colour, so that
    // its black is drawn, not left over.
    void DrawBackgroundOverPaint() {
        for (int y = 320; y < 480; ++y)
            for (int x = 0; x < 640; ++x) board().display().Memory()[(y + 960) * 640 + x] = 5;
        DrawCylinderBackground();
    }
    // Frame white on all four sides, interior black; `page` reads the shown
    // page's rows instead of the background's.
    void ExpectValueCell(int x, int y, bool page = false) {
        SCOPED_TRACE(testing::Message() << "value cell at " << x << "," << y);
        const int ox = GaugeWord(kInstEgt1, 0), oy = GaugeWord(kInstEgt1, 1);
        x += ox, y += oy;
        auto at = [&](int px, int py) { return page ? Px(px, py) : Bg(px, py); };
        int frame = 0, fill = 0;
        for (int i = 0; i < 33; ++i) frame += (at(x + i, y) == 31) + (at(x + i, y + 14) == 31);
        for (int j = 0; j < 15; ++j) frame += (at(x, y + j) == 31) + (at(x + 32, y + j) == 31);
        EXPECT_EQ(frame, 2 * 33 + 2 * 15);
        if (page) return;   // the value stands inside
        for (int j = 1; j < 14; ++j)
            for (int i = 1; i < 32; ++i) fill += at(x + i, y + j) == 0;
        EXPECT_EQ(fill, 31 * 13);
    }
};

TEST_F(EngineViewBackgroundTest, ValueCellsAndThePeakAreaFrame) {
    struct Case {
        const char* name;
        int32_t type, lean;
        std::vector<std::pair<int, int>> cells;   // value cells: EGT rows, then CHT/peak rows
        int top, bottom;                          // the rows of all cells
        int leftEnd, rightStart;                  // the banks' inner cell edges (left cell x + 33, right cell x)
    };
    const Case cases[] = {
        {"four cylinders", kEngStd4, 0,
         {{126, 40}, {0, 44}, {126, 76}, {0, 80}, {126, 25}, {0, 29}, {126, 61}, {0, 65}}, 25, 94, 68, 89},
        {"six cylinders", kEngStd6, 0,
         {{126, 22}, {0, 26}, {126, 58}, {0, 62}, {126, 94}, {0, 98}, {126, 7}, {0, 83}}, 7, 112, 68, 89},
        {"four cylinders, lean: peak rows", kEngStd4, 1, {{126, 40}, {0, 80}, {126, 25}, {0, 65}}, 25, 94, 68, 89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine(c.type);
        NvSetU32(kNvCylGaugeType, 1);
        G_LeanMode = c.lean;
        Page(3);
        DrawBackgroundOverPaint();
        for (auto [x, y] : c.cells) ExpectValueCell(x, y);
        // Between the banks exactly two frame columns on each row of the
        // area, the frame's top and bottom on its first and last rows, and
        // nothing above or below it.
        const int ox = GaugeWord(kInstEgt1, 0), oy = GaugeWord(kInstEgt1, 1);
        const int mid = ox + (c.leftEnd + c.rightStart) / 2;
        for (int y = c.top; y <= c.bottom; ++y) {
            int white = 0;
            for (int x = ox + c.leftEnd; x < ox + c.rightStart; ++x) white += Bg(x, oy + y) == 31;
            if (y == c.top || y == c.bottom) ASSERT_GT(white, 2) << "row " << y;
            else ASSERT_EQ(white, 2) << "row " << y;
        }
        EXPECT_NE(Bg(mid, oy + c.top - 1), 31);
        EXPECT_NE(Bg(mid, oy + c.bottom + 1), 31);
        // Lean: the PEAK letters inside the area.
        int letters = 0;
        for (int y = c.top + 1; y < c.bottom; ++y)
            for (int x = ox + c.leftEnd; x < ox + c.rightStart; ++x) letters += Bg(x, oy + y) == 8;
        EXPECT_EQ(letters > 40, c.lean == 1);
    }
    G_LeanMode = 0;
}

// Four-digit values in every colour leave each value cell's frame whole.
TEST_F(EngineViewBackgroundTest, ValuesStandInsideTheirCells) {
    Engine(kEngStd4);
    NvSetU32(kNvCylGaugeType, 1);
    Page(3);
    Readings();
    Draw();
    for (auto [x, y] : {std::pair{126, 40}, {0, 44}, {126, 76}, {0, 80}, {126, 25}, {0, 29}}) ExpectValueCell(x, y, true);
}

// FLAP over the flap indicator and TRIM over the trims beside it stay two
// words, wherever the indicators stand: the gap between them is wider than
// the gaps between letters (at most two columns).
TEST_F(EngineGaugeTest, FlapAndTrimLabelsStandApart) {
    struct Case { const char* name; int32_t page; };
    const Case cases[] = {{"EFIS with the engine strip", 3}, {"EFIS beside the map", 4},
                          {"EFIS, narrow", 5}, {"EFIS page 9", 9}, {"large engine page", 1}};
    const uint8_t white = Index(kColourWhite);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine(kEngStd4);
        Page(c.page);
        Readings();
        const int py = static_cast<int>(G_FlipCtl.nDrawPageY);
        GUI_SetBkColorIndex(0);
        GUI_ClearRect(0, py, 639, py + 479);
        DrawFlapGauge();
        DrawTrimGauge();
        const int lx = GaugeWord(kInstFlapAng, 60), ly = GaugeWord(kInstFlapAng, 61);
        const int rows = FontOfId(GaugeWord(kInstFlapAng, 62))->YSize;
        // The label rows' ink, column by column, and the runs of columns
        // with ink: a gap of three blank columns parts two words.
        std::vector<int> runs;   // start and end of each run
        for (int x = std::max(0, lx - 40), blank = 3; x < std::min(640, lx + 120); ++x) {
            bool ink = false;
            for (int y = ly; y < ly + rows; ++y) ink = ink || Px(x, y) == white;
            if (!ink) {
                ++blank;
                continue;
            }
            if (blank >= 3) runs.insert(runs.end(), {x, x});
            runs.back() = x;
            blank = 0;
        }
        ASSERT_EQ(runs.size(), 4u) << "FLAP and TRIM as two words";
        EXPECT_GE(runs[2] - runs[1] - 1, 5) << "the gap between the words";
    }
}

// The bar view writes the scale values at every scale line but the lowest,
// the top one's (the MAX of EGT_1 and of CHT_1) too: in the lean form they
// are the same pixels beside its top line as in the normal form.
TEST_F(EngineGaugeTest, LeanBarViewKeepsItsTopScaleValues) {
    struct Case { const char* name; int32_t type, page; };
    const Case cases[] = {{"four cylinders, normal", kEngStd4, 3},
                          {"six cylinders, normal", kEngStd6, 3},
                          {"four cylinders, large", kEngStd4, 1}};
    const uint8_t* m = board().display().Memory();
    auto bg = [&](int x, int y) { return m[(960 + y) * 640 + x]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine(c.type);
        NvSetU32(kNvCylGaugeType, 0);
        // The ink left and right of the top scale line. The scale lines are
        // the background rows with a long white run from one column on; the
        // lowest, which has no text on it, gives their right end.
        auto besideTopLine = [&](int32_t lean, int* ink) {
            G_LeanMode = lean;
            Page(c.page);
            std::vector<int> lines;
            int from = -1, to = -1;
            for (int y = 200; y < 470; ++y) {
                int start = -1, run = 0;
                for (int x = 0; x < 340 && run < 40; ++x) {
                    run = bg(x, y) == 31 ? run + 1 : 0;
                    if (run == 1) start = x;
                }
                if (run < 40 || (from >= 0 && start != from)) continue;
                from = start;
                lines.push_back(y);
            }
            if (lines.size() != 6) return std::string("scale lines: ") + std::to_string(lines.size());
            for (to = from; bg(to + 1, lines.back()) == 31;) ++to;
            std::string px;
            *ink = 0;
            for (int r = lines.front() - 6; r <= lines.front() + 10; ++r)
                for (int x : {from - 26, to + 1})
                    for (int k = 0; k < 26; ++k) {
                        px += bg(x + k, r) == 31 ? '#' : '.';
                        *ink += bg(x + k, r) == 31;
                    }
            return px;
        };
        int normalInk = 0, leanInk = 0;
        const std::string normal = besideTopLine(0, &normalInk), lean = besideTopLine(1, &leanInk);
        ASSERT_GT(normalInk, 30) << "the normal form's top values";
        EXPECT_EQ(leanInk, normalInk) << "ink beside the lean form's top line";
        EXPECT_EQ(lean, normal);
    }
    G_LeanMode = 0;
}
}  // namespace
