// The boot monitor's TFTP between two displays on one wire
// (tools/two-display.sh), in one board time: B, whose engine and air data
// come from A, asks for the remote files on the administrator screen's item
// 14 while A waits on its own item 14 and serves them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/png_read.h"
#include "support/shell.h"
#include "support/tftp_e2e.h"

namespace {

TEST_F(TftpE2e, DisplayBFetchesTheFourFilesFromAWaitingOnItem14) {
    WriteDisplayAFiles(dir_);
    if (HasFatalFailure()) return;
    std::string aArgs = "--script " + Path("a.txt"),
                bArgs = "--script " + Path("b.txt") + " --print-syslog";
    for (const char* f : kRemoteFiles) {
        aArgs += std::string(" --tfs ") + f + "=" + Path(std::string("A-") + f);
        bArgs += std::string(" --tfs-out ") + f + "=" + Path(std::string("B-") + f);
    }
    // The two run in one board time, so B's screens fall where its script
    // says whatever the machine's load. A is on item 14 from 10.6 s; B asks
    // at 40 s. Each file shows its name, then its result 2 s later, for 2 s
    // each; " DONE " follows for 2 s, from 56 s and the time the four
    // transfers took. A's keys still move its cursor after it has served for 18 s.
    std::ofstream(Path("a.txt")) << ToItem14(6) << "30 press 3\n30.5 screenshot " << Path("a-moved.png")
                                 << "\n31 press 2\n35 screenshot " << Path("a-waiting.png") << "\n";
    std::ofstream(Path("b.txt")) << ToItem14(6) << "39.5 screenshot " << Path("b-before.png") << "\n40 press 4\n"
                                 << "41 screenshot " << Path("b-engine.png") << "\n43 screenshot "
                                 << Path("b-success.png") << "\n57 screenshot " << Path("b-done.png") << "\n61 screenshot "
                                 << Path("b-after.png") << "\n";
    const std::string run = "KV5100=" + std::string(KV5100_PATH) + " KV_A_ARGS='" + aArgs +
                            "' KV_B_ARGS='" + bArgs + "' timeout 400 " + KV_TOOLS_DIR + "/two-display.sh " + dir_ +
                            " 63 -- --headless --hold 62 2>&1";
    const CommandResult r = RunCommand(run);
    const std::string logB = ReadHostFile(Path("b.log"));
    ASSERT_EQ(r.status, 0) << r.out << ReadHostFile(Path("a.log")) << logB;

    size_t at = 0;
    for (const char* f : kRemoteFiles) {
        SCOPED_TRACE(f);
        const std::string line = std::string("tftp -F ") + f + " 192.168.0.175 get " + f + " 0x";
        at = logB.find(line, at);
        ASSERT_NE(at, std::string::npos) << "B logs each command, in order:\n" << logB;
        EXPECT_EQ(ReadHostFile(Path(std::string("B-") + f)), ReadHostFile(Path(std::string("A-") + f)))
            << "B's TFS holds A's file";
        if (std::string(f) != "AOA.KVC") {   // AOA's reload takes the values without a read line
            EXPECT_NE(logB.find(std::string("Reading ") + f + "... Done", at), std::string::npos) << "reloaded";
        }
    }
    EXPECT_EQ(logB.find("board: monitor: tftp"), std::string::npos) << "no failed transfer";

    // The value column of item 14 (y = 41 + 13 * 13): "Press Select", the
    // file's name, " SUCCESS ", " DONE ", then "Press Select" again.
    RgbImage before, engine, success, done, after, waiting, moved;
    ASSERT_TRUE(ReadPng(Path("b-before.png"), before));
    ASSERT_TRUE(ReadPng(Path("b-engine.png"), engine));
    ASSERT_TRUE(ReadPng(Path("b-success.png"), success));
    ASSERT_TRUE(ReadPng(Path("b-done.png"), done));
    ASSERT_TRUE(ReadPng(Path("b-after.png"), after));
    ASSERT_TRUE(ReadPng(Path("a-waiting.png"), waiting));
    ASSERT_TRUE(ReadPng(Path("a-moved.png"), moved));
    EXPECT_GT(engine.Lit(400, 210, 550, 221), 50);
    EXPECT_NE(Item14Value(engine), Item14Value(before));
    EXPECT_NE(Item14Value(success), Item14Value(engine));
    EXPECT_NE(Item14Value(done), Item14Value(success));
    EXPECT_EQ(Item14Value(after), Item14Value(before)) << "the list drawn again";
    EXPECT_EQ(Item14Value(waiting), Item14Value(before)) << "A shows the same item while it serves";
    EXPECT_EQ(moved.Lit(400, 210, 550, 221), 0) << "A's cursor left item 14, whose value is then not shown";
    EXPECT_GT(moved.Lit(400, 197, 550, 208), waiting.Lit(400, 197, 550, 208) + 100) << "item 13's value highlighted";
    EXPECT_EQ(done.Lit(551, 41, 639, 440), 0) << "values end at x 550";
}

}  // namespace
