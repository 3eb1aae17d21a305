// make bench's table (bench/table.py) over a build whose benchmark programs
// are stand-ins printing the benchmark library's JSON: a figure that misses
// its goal, above or below, is marked and counted; one that meets it or has
// no goal is not. A program that is not there or fails, and a case that
// reports an error or nothing, are failures: marked, counted, and the table
// exits non-zero.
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

TEST(BenchTable, AFigureThatMissesItsGoalIsMarked) {
    const std::string dir = MakeTempDir("kvbench");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(RunCommand("mkdir " + dir + "/bench").status, 0);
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
    const CommandResult r = RunCommand("/usr/bin/python3 " + std::string(KV_TOOLS_DIR) + "/../bench/table.py " + dir +
                                       " 2>/dev/null");
    EXPECT_NE(r.status, 0) << r.out;
    enum Mark { kNone, kMissed, kFailed };
    struct Case { const char* label; const char* value; Mark mark; };
    const Case cases[] = {
        {"terrain north up, zoom 0, x lookup floor", "3.91", kNone},
        {"terrain turned, zoom 0, x lookup floor", "4.38", kMissed},
        {"terrain turned, zoom 12, x lookup floor", "4.00", kNone},
        {"default page, board s per CPU s", "151.20", kNone},
        {"EFIS page, board s per CPU s", "149.90", kMissed},
        {"full-screen fill, x memset", "99.00", kNone},
        {"EFIS frame (full page), page copies", "12.00", kNone},
        {"engine page, board s per CPU s", "missing", kFailed},
        {"NMEA framer, million messages/s", "No such file", kFailed},
        {"EFIS frame (engine strip), page copies", "no page", kFailed},
        {"bare board with the tick, board s per host s", "exit 3 it broke", kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string row = Row(r.out, c.label);
        EXPECT_NE(row.find(c.value), std::string::npos) << r.out;
        EXPECT_EQ(row.find("FAILED") != std::string::npos, c.mark == kFailed) << r.out;
        if (c.mark != kFailed) {
            EXPECT_EQ(row.find("MISSED") != std::string::npos, c.mark == kMissed) << r.out;
        }
    }
    // Of the 24 rows, 7 have figures; 17 failed: 3 cases of one program and
    // 1 of another not reported, 1 reported an error, 1 program failed, and
    // 5 programs (11 rows) are not there.
    EXPECT_NE(r.out.find("\n2 figures missed their goals, 17 failed\n"), std::string::npos) << r.out;
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

}  // namespace
