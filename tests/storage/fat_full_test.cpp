// A card that mtools has filled up to its last few clusters: the layer takes
// every free cluster, the card's very last one included, and refuses the
// byte after; fsck.fat then counts every cluster in use and finds the file
// system clean, and mtools reads the file back.
#include <regex>
#include <string>

#include "sd_fixture.h"

namespace {

struct FullCard {
    const char* name;
    const char* args;
};
void PrintTo(const FullCard& c, std::ostream* os) { *os << c.name; }

class FatFullCard : public SdTest, public ::testing::WithParamInterface<FullCard> {
protected:
    // Clusters in use and in all, as fsck.fat counts them.
    std::pair<uint32_t, uint32_t> FsckClusters() {
        const ToolResult r = Shell("fsck.fat -n " + image_, true);
        std::smatch m;
        if (!std::regex_search(r.out, m, std::regex(R"((\d+)/(\d+) clusters)"))) return {0, 0};
        return {static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[2]))};
    }
    // A new card with a file from mtools over all but `left` free clusters.
    void FillLeaving(uint32_t left) {
        MakeCard(GetParam().args);
        const auto [used, total] = FsckClusters();
        ASSERT_GT(total, used + left);
        ASSERT_TRUE(Mount());
        const uint64_t fill = uint64_t{total - used - left} * vol_.secperclus * 512u;
        ASSERT_EQ(Shell("truncate -s " + std::to_string(fill) + " " + dir_ + "/fill").status, 0);
        ASSERT_EQ(Shell("mcopy -i " + Target() + " " + dir_ + "/fill ::FILL.BIN").status, 0);
        ASSERT_EQ(FsckClusters(), std::make_pair(total - left, total));
        ASSERT_TRUE(Mount());
    }
};

TEST_P(FatFullCard, EveryFreeClusterUpToTheLastIsTaken) {
    for (uint32_t left : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(left) + " free clusters");
        FillLeaving(left);
        if (HasFatalFailure()) return;
        const uint32_t cb = vol_.secperclus * 512u;
        // mtools took the lowest clusters: the free ones are the card's last.
        uint32_t cached = 0;
        ASSERT_EQ(DFS_ReadFatEntry(&vol_, scratch_, &cached, vol_.numclusters + 1), 0u);
        ASSERT_NE(DFS_ReadFatEntry(&vol_, scratch_, &cached, vol_.numclusters + 1 - left), 0u);

        // The largest whole-cluster file that goes on, tried from one cluster too many down.
        uint32_t largest = 0;
        std::string data;
        for (uint32_t n = left + 1; n > 0 && largest == 0; --n) {
            DFS_DeleteFile(&vol_, "LAST.BIN", scratch_);
            data = Pattern(n * cb, n);
            if (WriteAt("LAST.BIN", 0, data) == DFS_OK) largest = n * cb;
        }
        EXPECT_EQ(largest, left * cb);
        EXPECT_EQ(FsckProblems(), "");
        if (largest == 0) continue;
        EXPECT_TRUE(Mtype("LAST.BIN") == data) << "mtools reads something else";
        EXPECT_EQ(FsckClusters().first, FsckClusters().second) << "every cluster in use";

        // One byte more: refused, the file and the file system as they were.
        EXPECT_EQ(WriteAt("LAST.BIN", largest, "x"), DFS_ERRMISC);
        EXPECT_TRUE(Mtype("LAST.BIN") == data);
        EXPECT_EQ(FsckProblems(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatFullCard,
                         ::testing::Values(FullCard{"Fat12", "--fat 12"}, FullCard{"Fat16", "--fat 16"},
                                           FullCard{"Fat32", "--fat 32 --size-kb 34000"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
