// tools/two-display.sh says what it ran, where each display's console,
// flash and screenshots are, and how each display ended.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/shell.h"

namespace {

TEST(TwoDisplaySummary, NamesTheRunsTheirFilesAndHowEachEnded) {
    TwoDisplays run;
    run.dir = MakeTempDir("kvtwosum");
    ASSERT_FALSE(run.dir.empty());
    std::ofstream(run.Path("a.txt")) << "3 screenshot " << run.Path("a3.png") << "\n";
    run.a = "--script " + run.Path("a.txt");
    run.b = "--screenshot " + run.Path("b.png");
    const CommandResult r = run.Run(4);
    ASSERT_EQ(r.status, 0) << r.out << run.Log("a") << run.Log("b");
    const std::string d = run.dir;
    for (const std::string& line :
         {"two-display.sh: a: " + std::string(KV5100_PATH) + " --flash " + d + "/a.flash --demo",
          std::string("--net udp:"), " --script " + d + "/a.txt >" + d + "/a.log 2>&1\n",
          "two-display.sh: b: " + std::string(KV5100_PATH) + " --flash " + d + "/b.flash --demo",
          " --screenshot " + d + "/b.png >" + d + "/b.log 2>&1\n",
          std::string("two-display.sh: a ended with status 0: kv5100: run ended after 4."),
          "two-display.sh: a screenshot " + d + "/a3.png\n",
          std::string("two-display.sh: b ended with status 0: kv5100: run ended after 4."),
          "two-display.sh: b screenshot " + d + "/b.png\n",
          "two-display.sh: flashes " + d + "/a.flash and " + d + "/b.flash"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // A display that does not start is named with kv5100's reason and the
    // script's status is its; A, powered off when B ends, is not waited on.
    const CommandResult bad = RunCommand("KV5100=" + std::string(KV5100_PATH) + " KV_A_UNTIL_B=1 KV_B_ARGS=--sd-card " +
                                         KV_TOOLS_DIR + "/two-display.sh " + d + " 4 -- --headless 2>&1");
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_NE(bad.out.find("two-display.sh: b ended with status 2: kv5100: unknown option --sd-card"), std::string::npos)
        << bad.out;
    RunCommand("rm -rf " + d);
}

}  // namespace
