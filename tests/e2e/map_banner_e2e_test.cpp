// Pop-ups over the moving map as they run out, shot every 0.1 s by kv5100
// on a generated card: the red "NO GPS" of a GPS whose first fix comes
// late, and the white "LOADING..." of the map's start. Where a pop-up was,
// the map is shown again, never a black box.
#include <gtest/gtest.h>

#include <string>

#include "peers/nmea_peer.h"
#include "support/map_e2e.h"
#include "support/png_read.h"

namespace {

// The banner's box on page 8 (the pane's centre, 20 rows down) and the
// "LOADING..." box at the screen's centre.
struct BannerBox {
    int x0, y0, x1, y1;
};
constexpr BannerBox kNoGpsBox = {298, 249, 340, 265};
constexpr BannerBox kLoadingBox = {290, 240, 350, 256};

int BannerBoxBlack(const RgbImage& im, const BannerBox& b) { return CountColour(im, kBlack, b.x0, b.y0, b.x1, b.y1); }
int BannerBoxArea(const BannerBox& b) { return (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1); }

// `seconds` of a GPS without a fix (RMC status V, GGA quality 0), one pair a
// second at 4800 baud, put in front of the track's first fix.
std::string WithoutFixFirst(const std::string& track, int seconds) {
    const size_t first = track.find('$');
    std::string blank;
    for (int s = 0; s < seconds; ++s) blank += nmea_peer::NoFixSecond(10 + s % 50);
    return track.substr(0, first) + blank + track.substr(first);
}

class MapBannerE2e : public MapE2e {
protected:
    static std::string ShotName(int tenths) { return "b" + std::to_string(tenths); }
    // Script lines: I AGREE at 14 s and a screenshot every 0.1 s from `first` to `last` (tenths).
    std::string AgreeAndShots(int first, int last) const {
        std::string lines = "14 press 3\n";
        for (int t = first; t <= last; ++t)
            lines += std::to_string(t / 10) + "." + std::to_string(t % 10) + " screenshot " + d_ + "/" + ShotName(t) + ".png\n";
        return lines;
    }
};

// The fix comes about 33 s into the run, 20 s after the GPS's first
// sentences. Until then the banner stays up; when it goes, the map shows in
// its place at once.
TEST_F(MapBannerE2e, TheNoGpsBannerGivesWayToTheMapWhenTheFirstFixComes) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    Write("track.nmea", WithoutFixFirst(ReadHostFile(d_ + "/track.nmea"), 20));
    Write("script", AgreeAndShots(145, 400));
    const CommandResult r = RunScript(Gps(), 41);
    ASSERT_EQ(r.status, 0) << r.out;
    int fixed = -1;
    for (int t = 145; t <= 400; ++t) {
        const RgbImage im = Shot(ShotName(t));
        const int red = CountColour(im, kRed, kNoGpsBox.x0, kNoGpsBox.y0, kNoGpsBox.x1, kNoGpsBox.y1);
        if (fixed < 0 && red < 100) fixed = t;
        if (fixed < 0) continue;
        EXPECT_LT(red, 100) << "NO GPS again " << t - fixed << " tenths after the fix";
        EXPECT_LT(BannerBoxBlack(im, kNoGpsBox), BannerBoxArea(kNoGpsBox) / 3) << "a black box " << t - fixed << " tenths after the fix";
    }
    EXPECT_GT(fixed, 250) << "NO GPS until the fix";
    EXPECT_LT(fixed, 380) << "the fix came";
}

// The map's first picture comes up under a one-second "LOADING..."; as it
// runs out the map is shown in its place, on every frame.
TEST_F(MapBannerE2e, TheLoadingPopupGivesWayToTheMap) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    Write("script", AgreeAndShots(141, 180));
    const CommandResult r = RunScript(Gps(), 19);
    ASSERT_EQ(r.status, 0) << r.out;
    int shown = 0;
    for (int t = 141; t <= 180; ++t) {
        const RgbImage im = Shot(ShotName(t));
        const bool up = CountColour(im, kWhite, kLoadingBox.x0, kLoadingBox.y0, kLoadingBox.x1, kLoadingBox.y1) > 300;
        shown += up ? 1 : 0;
        // From the pop-up on: the notice before it is black.
        if (shown == 0) continue;
        EXPECT_LT(BannerBoxBlack(im, kLoadingBox), BannerBoxArea(kLoadingBox) / 3) << "a black box at " << t / 10 << "." << t % 10 << " s";
    }
    EXPECT_GE(shown, 5) << "LOADING... was up";
}

// A map file whose header disagrees with its square index: bounds of one
// more row of squares than the index holds, or of its size but shifted a
// row north, so that each square would show the records (and terrain) of
// the one south of it. The unit says why the map stays empty, as for any
// damaged card, with the red "NO MAP ON CARD" over the pane and a line in
// the log.
TEST_F(MapBannerE2e, AHeaderThatDisagreesWithItsSquareIndexShowsNoMapOnCard) {
    ASSERT_NO_FATAL_FAILURE(MakeMapUnit());
    struct Case {
        const char* bounds;
        const char* line;
    };
    const Case cases[] = {
        {"40, 50, -125, -115", "MAP FILE: square index past end (NRVMAPUS.KVM)"},
        {"41, 50, -125, -115", "Map Bounds:41,50,-125,-115 records outside their squares"},
    };
    const std::string map = d_ + "/files/NRVMAPUS.KVM";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        const CommandResult patch =
            RunCommand("/usr/bin/python3 -c \"import struct; f = open('" + map + "', 'r+b'); f.seek(175); f.write(struct.pack('<4i', " +
                       c.bounds + "))\" && MTOOLS_SKIP_CHECK=1 mcopy -o -i " + d_ + "/card.img " + map + " ::/NRVMAPUS.KVM 2>&1");
        ASSERT_EQ(patch.status, 0) << patch.out;
        Write("script", "14 press 3\n17 screenshot " + d_ + "/nomap.png\n");
        const CommandResult r = RunScript(Gps(), 18);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Map Loaded -->"), std::string::npos) << r.out;
        // Red left of where a "NO GPS" would be: the wider "NO MAP ON CARD".
        EXPECT_GT(CountColour(Shot("nomap"), kRed, 259, 241, 295, 257), 100) << "NO MAP ON CARD";
    }
}

}  // namespace
