// The map's GOTO as a pilot flies it: kv5100 on a generated card with the GPS
// track, NRST and GOTO to the nearest airport through the buttons, the
// magenta course line and the data boxes on the screenshot, and STOPNAV; and
// on two displays linked by tools/two-display.sh, the GOTO of one drawn on
// the other and ended on both by STOPNAV on the other.
#include <gtest/gtest.h>

#include <string>

#include "support/map_e2e.h"
#include "support/shell.h"
#include "support/png_read.h"

namespace {


// Magenta in the map below the data-box strip: the course line and circle.
int CourseLine(const RgbImage& im) { return CountColour(im, kMagenta, 1, 32, 638, 458); }

// The zoom a unit keeps in the low nibble of clock-memory register 13 (after
// the clock file's 16-byte header); -1 without the file.
int StoredZoom(const std::string& flash) {
    const std::string rtc = ReadHostFile(flash + ".rtc");
    return rtc.size() > 16 + 13 ? static_cast<uint8_t>(rtc[16 + 13]) & 15 : -1;
}

// The keys a unit logged after its start ("B6 S8 M6 K1 @..." gives 6), the
// code 3 that leaves the notice dropped.
std::string KeysTaken(const std::string& log) {
    std::string keys;
    for (size_t at = log.find("\nB"); at != std::string::npos; at = log.find("\nB", at + 1)) {
        const size_t sp = log.find(" S", at);
        if (sp == std::string::npos || sp > at + 4) continue;
        const std::string code = log.substr(at + 2, sp - at - 2);
        if (code != "3") keys += code + " ";
    }
    return keys;
}

using GotoE2e = MapE2e;

TEST_F(GotoE2e, GotoTheNearestAirportDrawsTheCourseLineAndFillsTheDataBoxes) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    const std::string s = d_ + "/";
    // I AGREE; the knob on ZOOM and eleven steps in; NRST, GOTO (the list's
    // first entry).
    Write("script", "14 press 3\n16 press 6\n17 press 6\n18 press 6\n21 knob 12\n"
                    "24 press 2\n26 screenshot " + s + "nearest.png\n"
                    "27 press 5\n31 screenshot " + s + "goto.png\n"
                    // North up in the map settings: the scale bar and north arrow.
                    "32 press 4\n33 press 6\n37 screenshot " + s + "north.png\n"
                    // Back, NRST and STOPNAV: the line goes.
                    "38 press 1\n39 press 2\n41 press 4\n45 screenshot " + s + "stop.png\n");
    const CommandResult r = RunScript(Gps(), 46);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start GOTO: K"), std::string::npos) << r.out;

    const RgbImage nearest = Shot("nearest"), go = Shot("goto"), north = Shot("north"), stop = Shot("stop");
    EXPECT_LT(CourseLine(nearest), 50) << "no GOTO yet";
    EXPECT_GT(CourseLine(go), 300) << "the magenta course line through the destination";
    EXPECT_GT(CourseLine(north), 300);
    EXPECT_LT(CourseLine(stop), 50) << "STOPNAV";
    // The data boxes: magenta labels and white values in the strip, grey rules under it.
    EXPECT_GT(CountColour(go, kMagenta, 0, 0, 639, 14), 60);
    EXPECT_GT(CountColour(go, 0xFFFFFF, 0, 0, 639, 14), 60);
    EXPECT_NE(CountColour(go, 0xFFFFFF, 0, 0, 212, 14), CountColour(nearest, 0xFFFFFF, 0, 0, 212, 14))
        << "WP and DIST hold the destination";
    // North up: the scale bar's white ends at the pane's right edge.
    EXPECT_GT(CountColour(north, 0xFFFFFF, 564, 33, 638, 38), 70);
}

// On the unit's own GOTO the pilot's course holds: 10 s after the last
// knob step the course line still runs through the destination on the
// pilot's course (magenta one way, white the other, both labelled), not the
// direct leg from the aircraft.
TEST_F(GotoE2e, ThePilotsCourseOnTheOwnGotoStaysDrawn) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    const std::string s = d_ + "/";
    // I AGREE; NRST and GOTO at the widest zoom; the knob's menu and CRS
    // (presses held 0.5 s, as the map redraws), and the course turned. Shots
    // 2 s and 10 s after the last detent.
    Write("script", "14 press 3\n17 press 2\n20 press 5\n23 screenshot " + s + "direct.png\n"
                    "24 press 6 0.5\n25.5 press 6 0.5\n28 knob 14\n"
                    "32 screenshot " + s + "two.png\n40 screenshot " + s + "ten.png\n");
    const CommandResult r = RunScript(Gps(), 41);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start GOTO: K"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LFT KNOB FUNC:3"), std::string::npos) << "the knob on CRS";
    const RgbImage direct = Shot("direct"), two = Shot("two"), ten = Shot("ten");
    // White below the data boxes: the line beyond the destination and the labels.
    auto white = [](const RgbImage& im) { return CountColour(im, 0xFFFFFF, 1, 32, 638, 300); };
    EXPECT_GT(CourseLine(direct), 300);
    EXPECT_GT(white(two), white(direct) + 150) << "the pilot's course line through the destination";
    EXPECT_GT(white(ten), white(direct) + 150) << "still 10 s after the last step";
    EXPECT_GT(CourseLine(ten), 300);
}

// A GOTO started with NRST on display A is drawn on display B, which
// follows A's leg (type 17) without one of its own; STOPNAV on B, which A
// learns of only through event 16, ends it on both. Both units run in one
// board time, each with the card and the GPS track.
TEST_F(GotoE2e, GotoOnOneDisplayIsDrawnOnTheOtherWhoseStopNavEndsItOnBoth) {
    ASSERT_NO_FATAL_FAILURE(MakeCard());
    const std::string s = d_ + "/";
    Write("system.kvd", MapSettings());
    Write("agree.txt", "yes\n");
    // I_AGREE.TXT leaves the notice without a key at a fixed time. With the
    // demonstration's files already in flash a unit sets its GPS port about
    // 5 s after start (8 s on an empty flash): the track's lead of blank lines
    // matches it, and a slower start only skips the track's first seconds.
    ASSERT_NO_FATAL_FAILURE(MakeTrack("--lead 5"));
    for (const char* unit : {"a", "b"}) {
        const CommandResult g = RunCommand("cp " + s + "card.img " + s + unit + ".img && MTOOLS_SKIP_CHECK=1 mcopy -i " + s +
                                           unit + ".img " + s + "agree.txt ::I_AGREE.TXT 2>&1");
        ASSERT_EQ(g.status, 0) << g.out;
    }

    // Both displays: the knob's menu, CRS, then ZOOM, turned to the closest
    // zoom. While it
    // redraws the map the main loop can take longer than 0.1 s here: presses
    // last 0.5 s, and detents come 0.5 s apart so that no two are read at once
    // (ZOOM takes the delta modulo 2). Detents past zoom 12 change nothing.
    const std::string zoom = "22 press 6 0.5\n23.5 press 6 0.5\n25 press 6 0.5\n28 knob 26 0.5\n41 screenshot ";
    // A: NRST and GOTO to the list's first airport. B: NRST and STOPNAV.
    Write("a.txt", zoom + s + "a-zoom.png\n44 press 2 0.5\n45.5 screenshot " + s + "a-nearest.png\n46 press 5 0.5\n" +
                       "53 screenshot " + s + "a-goto.png\n64 screenshot " + s + "a-stop.png\n");
    Write("b.txt", zoom + s + "b-zoom.png\n53 screenshot " + s + "b-goto.png\n55 press 2 0.5\n57 press 4 0.5\n" +
                       "64 screenshot " + s + "b-stop.png\n");
    auto unitArgs = [this, &s](const char* unit) {
        return std::string("--sd ") + s + unit + ".img " + Gps() + " --script " + s + unit + ".txt --print-syslog";
    };
    TwoDisplays run{d_, unitArgs("a"), unitArgs("b"), "", ReadHostFile(s + "system.kvd")};
    const CommandResult r = run.Run(66);
    const std::string logA = run.Log("a"), logB = run.Log("b");
    ASSERT_EQ(r.status, 0) << r.out << logA << logB;
    EXPECT_EQ(KeysTaken(logA), "6 6 6 2 5 ");
    EXPECT_EQ(KeysTaken(logB), "6 6 6 2 4 ");
    EXPECT_GE(StoredZoom(s + "a.flash"), 10);
    EXPECT_GE(StoredZoom(s + "b.flash"), 10);

    for (const char* unit : {"a", "b"}) {
        SCOPED_TRACE(unit);
        EXPECT_NE(ReadHostFile(s + unit + ".log").find("LFT KNOB FUNC:9"), std::string::npos) << "the knob on ZOOM";
    }
    EXPECT_NE(logA.find("Start GOTO: K"), std::string::npos) << logA;
    EXPECT_EQ(logB.find("Start GOTO"), std::string::npos) << "B follows A's leg without a GOTO of its own";
    EXPECT_NE(logA.find("B5 S8 M62 "), std::string::npos) << "GOTO on A's nearest-list menu";
    EXPECT_NE(logB.find("B4 S8 M62 "), std::string::npos) << "STOPNAV on B's nearest-list menu";

    const RgbImage aZoom = Shot("a-zoom"), bZoom = Shot("b-zoom"), aGoto = Shot("a-goto"), bGoto = Shot("b-goto"),
                   aStop = Shot("a-stop"), bStop = Shot("b-stop");
    EXPECT_LT(CourseLine(aZoom), 50) << "no GOTO yet";
    EXPECT_LT(CourseLine(bZoom), 50);
    EXPECT_GT(CourseLine(aGoto), 300) << "A's course line";
    EXPECT_GT(CourseLine(bGoto), 300) << "A's course line drawn on B";
    EXPECT_NE(CountColour(bGoto, 0xFFFFFF, 0, 0, 212, 14), CountColour(bZoom, 0xFFFFFF, 0, 0, 212, 14))
        << "B's WP and DIST hold A's destination";
    EXPECT_LT(CourseLine(bStop), 50) << "STOPNAV on B";
    EXPECT_LT(CourseLine(aStop), 50) << "B's STOPNAV ended A's GOTO";
    // A's HSI went to the GOTO and came back when B's STOPNAV arrived.
    const size_t gotoCrs = logA.find("NAV: crsSel:3");
    ASSERT_NE(gotoCrs, std::string::npos) << logA;
    EXPECT_NE(logA.find("NAV: crsSel:", gotoCrs + 1), std::string::npos) << "A's course source given back";
}

}  // namespace
