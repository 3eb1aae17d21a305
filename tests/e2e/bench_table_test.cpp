// make bench's table (bench/table.py) over a build whose benchmark programs
// are stand-ins printing the benchmark library's JSON: a figure that misses
// its goal, above or below, is marked and counted; one that meets it or has
// no goal is not. A program that is not there or fails, and a case that
// reports an error, nothing or no number, are failures: marked, counted, and
// the table exits non-zero. A failure's message moves no column.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/shell.h"

namespace {

// A stand-in benchmark program printing `cases` as its JSON results.
void FakeBench(const std::string& dir, const std::string& name, const std::string& cases, int exit = 0) {
    const std::string path = dir + "/bench/" + name;
    std::ofstream(path) << "#!/bin/sh\ncat <<'JSON'\n{\"benchmarks\": [" << cases << "]}\nJSON\n"
                        << "echo 'it broke' >&2\nexit " << exit << "\n";
    ASSERT_EQ(RunCommand("chmod +x " + path).status, 0);
}

// The table's row that begins with `label`.
std::string Row(const std::string& table, const std::string& label) {
    const size_t at = table.find("\n" + label + " ");
    return at == std::string::npos ? "" : table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

// The table over the stand-ins in `dir`.
CommandResult Table(const std::string& dir) {
    return RunCommand("/usr/bin/python3 " + std::string(KV_TOOLS_DIR) + "/../bench/table.py " + dir + " 2>/dev/null");
}

// A folder for the stand-ins, with its bench/ in it.
std::string BenchDir() {
    const std::string dir = MakeTempDir("kvbench");
    if (!dir.empty() && RunCommand("mkdir " + dir + "/bench").status != 0) return "";
    return dir;
}

TEST(BenchTable, AFigureThatMissesItsGoalIsMarked) {
    const std::string dir = BenchDir();
    ASSERT_FALSE(dir.empty());
    const auto terrain = [](const char* args, const char* ratio) {
        return std::string("{\"name\": \"BM_TerrainToLookupFloor/") + args + "/real_time\", \"ratio\": " + ratio + "}";
    };
    ASSERT_NO_FATAL_FAILURE(FakeBench(dir, "bench_map", terrain("turned:0/zoom:0", "3.91") + ", " +
                                                            terrain("turned:1/zoom:0", "4.38") + ", " +
                                                            terrain("turned:1/zoom:12", "4.0")));
    ASSERT_NO_FATAL_FAILURE(FakeBench(dir, "bench_unit",
                                      "{\"name\": \"BM_UnitDefaultPage\", \"board_s_per_cpu_s\": 151.2}, "
                                      "{\"name\": \"BM_UnitEfisPage\", \"board_s_per_cpu_s\": 149.9}"));
    ASSERT_NO_FATAL_FAILURE(FakeBench(dir, "bench_gui", "{\"name\": \"BM_FullScreenFill\", \"ratio\": 99}"));
    ASSERT_NO_FATAL_FAILURE(FakeBench(dir, "bench_efis",
                                      "{\"name\": \"BM_EfisFrameFull\", \"ratio\": 12}, "
                                      "{\"name\": \"BM_EfisFrameStrip\", \"error_occurred\": true, "
                                      "\"error_message\": \"no page\"}"));
    ASSERT_NO_FATAL_FAILURE(FakeBench(dir, "bench_board", "{\"name\": \"BM_BoardSecondWithTick\", "
                                                          "\"board_s_per_host_s\": 80}", 3));
    const CommandResult r = Table(dir);
    EXPECT_NE(r.status, 0) << r.out;
    // Every row keeps its goal under the heading's, and its mark after the
    // goal column, however long a failure's message.
    const size_t goalAt = r.out.find("goal");
    ASSERT_NE(goalAt, std::string::npos) << r.out;
    const size_t markAt = goalAt + 8;
    enum Mark { kNone, kMissed, kFailed };
    struct Case { const char* label; const char* value; const char* goal; Mark mark; };
    const Case cases[] = {
        {"terrain north up, zoom 0, x lookup floor", "3.91", "<= 4", kNone},
        {"terrain turned, zoom 0, x lookup floor", "4.38", "<= 4", kMissed},
        {"terrain turned, zoom 12, x lookup floor", "4.00", "<= 4", kNone},
        {"default page, board s per CPU s", "151.20", ">= 150", kNone},
        {"EFIS page, board s per CPU s", "149.90", ">= 150", kMissed},
        {"full-screen fill, x memset", "99.00", "", kNone},
        {"EFIS frame (full page), page copies", "12.00", "<= 30", kNone},
        {"engine page, board s per CPU s", "missing", ">= 150", kFailed},
        {"NMEA framer, million messages/s", "No such file", "", kFailed},
        {"EFIS frame (engine strip), page copies", "no page", "<= 30", kFailed},
        {"bare board with the tick, board s per host s", "exit 3 it broke", "", kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string row = Row(r.out, c.label);
        EXPECT_NE(row.find(c.value), std::string::npos) << r.out;
        EXPECT_EQ(row.find("FAILED") != std::string::npos, c.mark == kFailed) << r.out;
        if (c.mark != kFailed) {
            EXPECT_EQ(row.find("MISSED") != std::string::npos, c.mark == kMissed) << r.out;
        }
        const std::string goal = std::string(c.goal) + " ";
        EXPECT_EQ((row + std::string(markAt, ' ')).substr(goalAt, goal.size()), goal) << r.out;
        if (c.mark != kNone) {
            EXPECT_EQ(row.find(c.mark == kFailed ? "FAILED" : "MISSED"), markAt) << r.out;
        }
    }
    // Of the 24 rows, 7 have figures; 17 failed: 3 cases of one program and
    // 1 of another not reported, 1 reported an error, 1 program failed, and
    // 5 programs (11 rows) are not there.
    EXPECT_NE(r.out.find("\n2 figures missed their goals, 17 failed\n"), std::string::npos) << r.out;
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

// A benchmark's figure that is not a number (a counter given as a string, a
// time that cannot be divided) fails its row; the table goes on to the end.
TEST(BenchTable, AFigureThatIsNoNumberFailsItsRow) {
    struct Case { const char* name; const char* program; const char* cases; const char* label; const char* message; };
    const Case cases[] = {
        {"a counter as a string", "bench_gui", "{\"name\": \"BM_FullScreenFill\", \"ratio\": \"99\"}",
         "full-screen fill, x memset", "'99'"},
        {"a scaled counter as a word", "bench_sd", "{\"name\": \"BM_ReadFile\", \"bytes_per_second\": \"fast\"}",
         "FAT file read, MB/s", "'fast'"},
        {"a time as a word", "bench_text",
         "{\"name\": \"BM_Text40SmallDisplay\", \"real_time\": \"slow\"}, "
         "{\"name\": \"BM_Text40SmallSurface\", \"real_time\": 2}",
         "small text, display / surface", "'slow'"},
        {"no time to divide by", "bench_text",
         "{\"name\": \"BM_Text40SmallDisplay\", \"real_time\": 5}, "
         "{\"name\": \"BM_Text40SmallSurface\", \"real_time\": 0}",
         "small text, display / surface", "5 / 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = BenchDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_NO_FATAL_FAILURE(FakeBench(dir, c.program, c.cases));
        const CommandResult r = Table(dir);
        EXPECT_NE(r.status, 0) << r.out;
        const std::string row = Row(r.out, c.label);
        EXPECT_NE(row.find("FAILED"), std::string::npos) << r.out;
        EXPECT_NE(row.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" failed\n"), std::string::npos) << "the table stopped\n" << r.out;
        if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
    }
}

}  // namespace
