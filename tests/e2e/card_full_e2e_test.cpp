// Backups onto a card with one free cluster left, end to end: kv5100 in the
// file transfer screen, a card that mtools filled, each row's outcome read
// off a screenshot taken while it shows, and the card read back with mtools
// and checked with fsck.fat. The last cluster takes a small file; then the
// card is full, which reads " ERROR " and leaves no file behind, while a file
// missing in flash still reads " FILE NOT FOUND ".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "support/png_read.h"
#include "support/shell.h"
#include "support/timed_script.h"

namespace {

constexpr double kListUp = 14;   // the calibration list is up
constexpr int kRowTop = 41, kRowPitch = 15;

std::string CardTool(const std::string& cmd) { return RunCommand("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1").out; }

// Clusters in use and in all, as fsck.fat counts them.
std::pair<long, long> FsckClusters(const std::string& image) {
    const std::string out = RunCommand("fsck.fat -n " + image + " 2>&1").out;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"((\d+)/(\d+) clusters)"))) return {-1, -1};
    return {std::stol(m[1]), std::stol(m[2])};
}

// The state column of a row (right of the file label), pixel for pixel.
std::vector<uint32_t> StateBox(const RgbImage& shot, int row) {
    std::vector<uint32_t> px;
    const int y = kRowTop + kRowPitch * (row - 1);
    for (int yy = y; yy < y + 13; ++yy)
        for (int x = 500; x <= 630; ++x) px.push_back(shot.At(x, yy));
    return px;
}

class CardFullE2e : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kv5100fullXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        image_ = dir_ + "/card.img";
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }
    RgbImage Shot(const std::string& name) {
        RgbImage image;
        EXPECT_TRUE(ReadPng(dir_ + "/" + name, image)) << name;
        return image;
    }
    std::string dir_, image_;
};

TEST_F(CardFullE2e, LastClusterTakenThenAFullCardSaysError) {
    // A FAT12 card of 2 KB clusters that mtools fills to its last cluster.
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/make-sd-image.sh " + image_ + " --fat 12").status, 0);
    const auto [used, total] = FsckClusters(image_);
    ASSERT_GT(total, used + 1);
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string((total - used - 1) * 2048) + " " + dir_ + "/fill").status, 0);
    CardTool("mcopy -i " + image_ + " " + dir_ + "/fill ::FILL.BIN");
    ASSERT_EQ(FsckClusters(image_), std::make_pair(total - 1, total));

    std::string checklist = "CHKLST1.TITLE, Before Takeoff\n";
    while (checklist.size() < 377) checklist += "CHKLST1.LINE1, Flaps SET\n";
    std::ofstream(dir_ + "/chklst.kvd") << checklist;
    std::ofstream(dir_ + "/maint.kvd") << "DESC, Oil change\nINTERVAL, 50\nNEXTLINE, 0\n";

    // Rows 2 (CHKLST.KVD), 3 (MAINT.KVD) and 10 (HORSEPWR.KVD, not in
    // flash) backed up in turn, each outcome shot while it shows.
    TimedScript s(kListUp);
    s.Do("press 4", 1.5).Do("press 4", 1.5);   // administrator settings, item 1
    int at = 1;
    for (int row : {2, 3, 10}) {
        const std::string n = std::to_string(row);
        s.Repeat("press 2", row - at).Do("press 6").Do("press 4", 0.9)
            .Do("screenshot " + dir_ + "/outcome" + n + ".png", 1.5).Do("screenshot " + dir_ + "/end" + n + ".png");
        at = row;
    }
    std::ofstream(dir_ + "/script.txt") << s.text;
    const CommandResult r =
        RunKv5100("--headless --hold 62 --demo --flash " + dir_ + "/f.bin --sd " + image_ + " --run-for " +
                  std::to_string(int(s.t) + 3) + " --script " + dir_ + "/script.txt --print-syslog --tfs CHKLST.KVD=" +
                  dir_ + "/chklst.kvd --tfs MAINT.KVD=" + dir_ + "/maint.kvd");
    ASSERT_EQ(r.status, 0) << r.out;

    // The last cluster took the checklist; the maintenance file found the card full.
    EXPECT_EQ(CardTool("mtype -i " + image_ + " ::CHKLST.KVD"), checklist);
    EXPECT_NE(r.out.find("could not write file(SD)"), std::string::npos) << r.out;
    EXPECT_EQ(CardTool("mdir -b -i " + image_ + " ::").find("MAINT.KVD"), std::string::npos) << "no file left behind";
    EXPECT_EQ(RunCommand("fsck.fat -n " + image_).status, 0);
    EXPECT_EQ(FsckClusters(image_), std::make_pair(total, total));
    EXPECT_NE(r.out.find("FLASH->SD: HORSEPWR.KVD, ... file does not exist"), std::string::npos) << r.out;

    // Each outcome against the state its row ends in, drawn in the same place
    // and font: " DONE " and " DONE "; " ERROR " and " ERROR "; the missing
    // file's " FILE NOT FOUND ", wider than the " ERROR " it ends in.
    const RgbImage o2 = Shot("outcome2.png"), e2 = Shot("end2.png"), o3 = Shot("outcome3.png"),
                   e3 = Shot("end3.png"), o10 = Shot("outcome10.png"), e10 = Shot("end10.png");
    EXPECT_TRUE(StateBox(o2, 2) == StateBox(e2, 2)) << "row 2 shows DONE";
    EXPECT_TRUE(StateBox(o3, 3) == StateBox(e3, 3)) << "row 3 shows ERROR";
    EXPECT_TRUE(StateBox(e3, 3) == StateBox(e10, 10)) << "rows 3 and 10 end in ERROR";
    EXPECT_FALSE(StateBox(e2, 2) == StateBox(e3, 3));
    const int y10 = kRowTop + kRowPitch * 9;
    EXPECT_GT(o10.Lit(500, y10, 630, y10 + 12), e10.Lit(500, y10, 630, y10 + 12) + 100) << "FILE NOT FOUND";
}

}  // namespace
