// The README's command lines work as written on this tree: the options of
// every kv5100 line are taken, every script and make target it names exists,
// and the quick start's map card, GPS track and run go through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/shell.h"

namespace {

std::string Check(const std::string& readme) {
    return std::string("/usr/bin/python3 ") + KV_TOOLS_DIR + "/readme-commands.py check " + KV5100_PATH + " " + readme + " 2>&1";
}

TEST(ReadmeCommands, EveryLiteralCommandWorksAndTheQuickStartRuns) {
    const CommandResult r = RunCommand(Check(std::string(KV_TOOLS_DIR) + "/../README.md"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(ReadmeCommands, ACommandThatFailsAsWrittenIsNamed) {
    char dir[] = "/tmp/kv5100readmeXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string readme = std::string(dir) + "/README.md";
    std::ofstream(readme) << "## Quick start\n\n"
                             "    build/sim/kv5100 --flash f.flash --demo --sd-card card.img\n\n"
                             "Then `tools/no-such-tool.sh card.img` and `make runn`.\n";
    const CommandResult r = RunCommand(Check(readme));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("--sd-card card.img: options refused: kv5100: unknown option --sd-card"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tools/no-such-tool.sh card.img: no such executable script"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("make runn: no make target runn"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("README quick start: build/sim/kv5100"), std::string::npos) << r.out;
    std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
