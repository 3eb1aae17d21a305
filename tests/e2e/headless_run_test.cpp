// A run with no window and no run time has no end but a signal: kv5100 says
// so once, on standard error, and leaves the console as it was.
#include <gtest/gtest.h>

#include <string>

#include "support/shell.h"

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HeadlessRun, SaysOnceThatOnlyCtrlCEndsARunWithoutRunFor) {
    const std::string dir = MakeTempDir("kvheadless");
    ASSERT_FALSE(dir.empty());
    const std::string notice = "no window and no --run-for: the unit runs until Ctrl-C";
    // Stopped with SIGTERM once it has booted: the console shows the RAM
    // log's base after the boot's first system-log line.
    const CommandResult forever = RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(KV5100_PATH) + " --flash " + dir + "/f.flash --demo >" + dir + "/out.txt 2>" + dir +
        "/err.txt & pid=$!; " + UntilFileHolds(dir + "/out.txt", "RamLog Base:", 25) + "kill -TERM $pid; wait $pid");
    const std::string out = ReadHostFile(dir + "/out.txt"), err = ReadHostFile(dir + "/err.txt");
    EXPECT_EQ(forever.status, 0) << err;
    EXPECT_NE(out.find("RamLog Base:"), std::string::npos) << out;
    EXPECT_EQ(CountOf(err, notice), 1u) << err;
    EXPECT_NE(err.find("SIGTERM: power off"), std::string::npos) << err;
    EXPECT_EQ(out.find("--run-for"), std::string::npos) << out;

    // Runs that end by themselves, or do not run, say nothing of it.
    for (const std::string& args : {" --flash " + dir + "/f.flash --run-for 1", " --flash " + dir + "/f.flash --print-syslog"}) {
        const CommandResult r = RunKv5100(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        EXPECT_EQ(r.out.find(notice), std::string::npos) << args << "\n" << r.out;
    }
    RunCommand("rm -rf " + dir);
}

}  // namespace
