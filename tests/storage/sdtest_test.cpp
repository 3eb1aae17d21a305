// The card self-test on fresh images of each FAT type, read back with
// mtools and checked with fsck.fat.
#include <string>

#include "core/syslog.h"
#include "gui/gui.h"
#include "sd_fixture.h"
#include "storage/flash.h"
#include "storage/sdcard.h"
#include "storage/sdtest.h"

namespace {

class SdSelfTestTest : public SdTest {
protected:
    // The base fixture is set up first, then the GUI and the system log are opened, because the
    // self-test writes its progress to the log that the tests later read back with
    // SysLogInUseText.
    void SetUp() override {
        SdTest::SetUp();
        GUI_Init();
        SysLogOpen();
    }
    // The file set the run leaves, checked with the independent tools.
    void CheckCard() {
        // Sixteen two-byte lines (characters '0' to '?', each followed by a newline) plus the
        // 16-byte closing line make 48 bytes, the same length the log reports for these files.
        const std::string small = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n:\n;\n<\n=\n>\n?\nEnd  of  file. \n";
        EXPECT_EQ(Mtype("WRTEST0.TXT"), small);
        EXPECT_EQ(Mtype("WRTEST2.TXT"), small);
        const std::string lines = Mtype("WRTEST3.TXT");
        // 500 numbered lines of 20 bytes each give 10000 bytes, so the last line, 0499, starts at
        // offset 9980.
        EXPECT_EQ(lines.size(), 10000u);
        EXPECT_EQ(lines.substr(0, 20), "0000 This is a test\n");
        EXPECT_EQ(lines.substr(9980), "0499 This is a test\n");
        EXPECT_EQ(Mtype("WRTEST4.TXT"), std::string(10240, '0'));
        // WRTEST1 appears in the log's listing but must be gone from the root directory once the
        // run ends.
        EXPECT_EQ(Mdir("").find("WRTEST1"), std::string::npos);
        EXPECT_EQ(FsckProblems(), "");
    }
};

TEST_F(SdSelfTestTest, RunsOnEveryFatTypeAndAgainOnItsOwnFiles) {
    const char* cards[] = {"--fat 12", "--fat 16", "--fat 32", "--fat 16 --partitioned --spc 4", "--fat 12 --spc 2"};
    for (const char* args : cards) {
        SCOPED_TRACE(args);
        MakeCard(args);
        PollSDCard();
        ASSERT_EQ(G_SDCard.nState, kSdMounted);
        EXPECT_EQ(SdSelfTest(), 0u);
        CheckCard();
        // A second run on the same card must succeed and leave exactly the same files.
        EXPECT_EQ(SdSelfTest(), 0u) << "a second run overwrites the files in place";
        CheckCard();
        // The removal is polled so the driver sees the card leave before the next image is made.
        board().mmc().Remove();
        PollSDCard();
    }
}

TEST_F(SdSelfTestTest, LogsTheVolumeListingsAndReadBack) {
    MakeCard("--fat 32 --label TESTCARD");
    PollSDCard();
    ASSERT_EQ(SdSelfTest(), 0u);
    const std::string log = SysLogInUseText();
    for (const char* line : {"\n#Reading MBR...\n#  Partition 0 - start sector:0x00000000", "#  Volume label 'TESTCARD   '\n",
                             "#  Filesystem IDd as FAT32.\n", "#  file: 'WRTEST1 TXT', 00, 48\n",
                             "#  read complete: 48 bytes (expected 48) pointer 48\n#  file contents: (filelen: 48)\n0\n1\n",
                             "#  Dir after:\n#  file: 'WRTEST0 TXT', 00, 48\n#  file: 'WRTEST2 TXT', 00, 48\n\n#Writing WRTEST3",
                             "\n#  write complete:  len 10000 - pointer 10000\n",
                             "\n#  write complete:  len 10240 - pointer 10240\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 3000);
}

TEST_F(SdSelfTestTest, NoCardIsAFailure) {
    // No image is made here, so the self-test finds no card and returns all ones.
    EXPECT_EQ(SdSelfTest(), 0xFFFFFFFFu);
    EXPECT_NE(SysLogInUseText().find("Card is not inserted\n"), std::string::npos);
}

}  // namespace
