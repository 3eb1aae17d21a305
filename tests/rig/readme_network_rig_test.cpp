// The README's lines that talk to the unit's address (its web page, the
// weather relay) run as written inside a network namespace the rig makes,
// beside a unit that is a weather master; nothing leaves the namespace.
#include <gtest/gtest.h>

#include <string>

#include "support/shell.h"

namespace {

TEST(ReadmeNetworkRig, TheLinesThatReachTheUnitRunInANamespace) {
    const CommandResult r = RunCommand(std::string("/usr/bin/python3 ") + KV_TOOLS_DIR + "/readme-commands.py check " +
                                       KV5100_PATH + " " + KV_TOOLS_DIR + "/../README.md --network 2>&1");
    if (r.out.find("no network namespace here") != std::string::npos) {
        GTEST_SKIP() << r.out;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ok   curl http://192.168.0.175/: ok, in a network namespace"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok   socat - TCP:192.168.0.175:2112: ok, in a network namespace"), std::string::npos)
        << r.out;
}

}  // namespace
