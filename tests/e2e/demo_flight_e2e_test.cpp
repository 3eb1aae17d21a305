// The demonstration's first screen tells one flight: the wind box shows the
// light wind between the AHRS heading and the GPS track, the autopilot does
// not hold an altitude the demo climbs away from, and the fuel computer
// agrees with the tanks. The README's quick-start map run, with a GPS track
// replayed on a port, tells one flight too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/font.h"
#include "support/map_e2e.h"
#include "support/png_read.h"
#include "support/shell.h"
#include "ui/style.h"

namespace {

// A glyph as its lit pixels, cropped to them: rows of '#' and '.'.
using Bitmap = std::vector<std::string>;

Bitmap Crop(const Bitmap& b) {
    size_t top = b.size(), bottom = 0, left = std::string::npos, right = 0;
    for (size_t y = 0; y < b.size(); ++y)
        for (size_t x = 0; x < b[y].size(); ++x)
            if (b[y][x] == '#') {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    Bitmap out;
    for (size_t y = top; y <= bottom && top < b.size(); ++y) out.push_back(b[y].substr(left, right - left + 1));
    return out;
}

// The digit glyphs of the boxes' font, from its proportional tables.
Bitmap DigitGlyph(char c) {
    const GUI_Font* font = FontOfId(5);
    for (const auto* p = static_cast<const GUI_FontProp*>(font->Data); p; p = p->Next) {
        if (c < p->First || c > p->Last) continue;
        const GUI_FontPropChar& ch = p->Chars[c - p->First];
        Bitmap b(font->YSize, std::string(ch.XSize, '.'));
        for (int y = 0; y < font->YSize; ++y)
            for (int x = 0; x < ch.XSize; ++x)
                if (ch.Bitmap[y * ch.BytesPerLine + x / 8] & (0x80 >> (x % 8))) b[y][x] = '#';
        return Crop(b);
    }
    return {};
}

// The number drawn in one colour on the lowest line of a rectangle: the
// pixels split into glyphs at empty columns, each matched to a digit.
int ReadNumber(const RgbImage& im, uint32_t colour, int x0, int y0, int x1, int y1) {
    int bottom = -1, top = -1;
    for (int y = y1; y >= y0; --y) {
        const bool lit = CountColour(im, colour, x0, y, x1, y) > 0;
        if (lit && bottom < 0) bottom = y;
        if (!lit && bottom >= 0) {
            top = y + 1;
            break;
        }
    }
    if (bottom < 0 || top < 0) return -1;
    std::string digits;
    for (int x = x0; x <= x1; ++x) {
        if (CountColour(im, colour, x, top, x, bottom) == 0) continue;
        int end = x;
        while (end + 1 <= x1 && CountColour(im, colour, end + 1, top, end + 1, bottom) > 0) ++end;
        Bitmap g;
        for (int y = top; y <= bottom; ++y) {
            std::string row;
            for (int c = x; c <= end; ++c) row += im.At(c, y) == colour ? '#' : '.';
            g.push_back(row);
        }
        g = Crop(g);
        char found = '?';
        for (char d = '0'; d <= '9'; ++d)
            if (DigitGlyph(d) == g) found = d;
        if (found == '?') return -1;
        digits += found;
        x = end;
    }
    return digits.empty() ? -1 : std::atoi(digits.c_str());
}

// The main page's wind box, left of the HSI under the airspeed tape: its
// arrow and below it the speed in knots, in cyan, between 5 and `most` (a
// heading and a track that disagree by tens of degrees would read tens of
// knots). The annunciator: AP on, nothing armed in yellow, and no mode in
// green from column `modesFrom` on.
void ExpectLightWindAndModes(const RgbImage& im, int most, int modesFrom) {
    const int wind = ReadNumber(im, kCyan, 84, 282, 130, 334);
    EXPECT_GE(wind, 5) << "a wind drawn and read";
    EXPECT_LE(wind, most) << "a light wind";
    EXPECT_GT(CountColour(im, kGreen, 212, 5, 290, 18), 0) << "AP on";
    EXPECT_EQ(CountColour(im, kYellow, 212, 5, 428, 18), 0);
    EXPECT_EQ(CountColour(im, kGreen, modesFrom, 5, 428, 18), 0);
}

class DemoFlightE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100demofXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure()) std::system(("rm -rf " + dir_).c_str());
    }
    std::string dir_;
};

TEST_F(DemoFlightE2e, FirstScreenShowsALightWindNoAltitudeHoldAndFuelInItsRange) {
    // The notice accepted, the main page 12 s later.
    std::ofstream(dir_ + "/script.txt") << "8 press 3 0.2\n20 screenshot " << dir_ << "/first.png\n";
    const CommandResult r = RunKv5100("--headless --demo --clock 2024-05-01T12:00:00 --flash " + dir_ +
                                      "/f.bin --run-for 21 --script " + dir_ + "/script.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    RgbImage im;
    ASSERT_TRUE(ReadPng(dir_ + "/first.png", im));

    // The demo flies 85..135 kt through a wind of 10 kt; the annunciator
    // shows the lateral mode flying the route, no vertical mode (ALTBUG in
    // yellow or green) in its right third.
    ExpectLightWindAndModes(im, 15, 360);

    // The fuel computer's figure under GAL USED: not in red.
    EXPECT_EQ(CountColour(im, kRed, 15, 404, 75, 450), 0);
    EXPECT_GT(CountColour(im, kWhite, 15, 404, 75, 450), 0) << "the figure drawn";
}

// The command line of the README's quick start that begins with `start`,
// after the files the line removes first ("rm -f ... && ").
std::string QuickStartLine(const std::string& start) {
    std::istringstream readme(ReadHostFile(std::string(KV_TOOLS_DIR) + "/../README.md"));
    bool quickStart = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) quickStart = line == "## Quick start";
        if (!quickStart || line.find_first_not_of(' ') != 4) continue;
        std::string code = line.substr(4);
        const size_t then = code.find(" && ");
        if (code.rfind("rm -f ", 0) == 0 && then != std::string::npos) code = code.substr(then + 4);
        if (code.rfind(start, 0) == 0) return code;
    }
    return "";
}

// The quick start's map run as the README writes it (its card, its track
// and its settings file), a short stretch of the track: 120 kt on 090, a
// turn at 3 degrees a second onto 000. The demonstration flies that track
// through its 10 kt wind from 270 at the speed that makes the GPS's ground
// speed, so the wind box reads a light wind, on the leg and in the turn;
// the autopilot's stored lateral mode arms on the heading bug, which a new
// unit leaves at 000 and the demonstration does not steer by, so no lateral
// mode shows.
class QuickStartMapE2e : public MapE2e {};

TEST_F(QuickStartMapE2e, FliesTheGpsTrackThroughALightWindWithNoModeOnTheHeadingBug) {
    const std::string track = QuickStartLine("tools/make-gps-track.py"), run = QuickStartLine("build/sim/kv5100");
    ASSERT_NE(track.find("track.nmea"), std::string::npos) << track;
    ASSERT_NE(run.find("--serial 3=file:track.nmea"), std::string::npos) << run;
    ASSERT_NO_FATAL_FAILURE(MakeCard());   // card.img, as make-map-card.py card --image card.img
    const std::string tools = KV_TOOLS_DIR;
    ASSERT_EQ(RunCommand("cd " + d_ + " && ln -s " + tools + " tools && ln -s " + tools + "/../docs docs && " +
                         "/usr/bin/python3 " + track + " 2>&1")
                  .status,
              0);
    // I AGREE; the main page on the first leg; PAGE twice to the attitude
    // beside the map, six times more round to the main page; the main page
    // in the turn and on the leg after it.
    const std::string s = " screenshot " + d_ + "/";
    std::string script = "8 press 3 0.2\n9" + s + "agreed.png\n20" + s + "leg.png\n22 press 1\n24 press 1\n30" + s +
                         "map.png\n";
    for (int t = 32; t <= 42; t += 2) script += std::to_string(t) + " press 1\n";
    Write("script", script + "60" + s + "turn.png\n82" + s + "after.png\n");
    const CommandResult r = RunCommand("cd " + d_ + " && " + KV5100_PATH + run.substr(run.find(' ')) +
                                       " --headless --clock 2024-05-01T12:00:00 --script script --run-for 83 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // The GPS's first fix comes about as the notice is accepted: the heading
    // bug is not flown before it either.
    const RgbImage agreed = Shot("agreed");
    EXPECT_EQ(CountColour(agreed, kYellow, 212, 5, 428, 18), 0);
    EXPECT_EQ(CountColour(agreed, kGreen, 300, 5, 428, 18), 0) << "no lateral mode as the notice goes";
    EXPECT_EQ(Syslog("gps.flash").find("HDGBUG"), std::string::npos) << "the heading bug's mode never engaged";
    for (const char* shot : {"leg", "turn", "after"}) {
        SCOPED_TRACE(shot);
        // A few degrees of heading behind the turn give a few knots more;
        // neither a lateral nor a vertical mode.
        ExpectLightWindAndModes(Shot(shot), 20, 300);
    }
    KeepShot("map", "quick-start-map");
}

}  // namespace
