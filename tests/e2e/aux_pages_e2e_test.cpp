// The auxiliary pages reached with the buttons: a checklist file made on a
// PC (CR LF), the maintenance page, the system-log copy found on the card
// with mtools, an item update copied out of the flash file system, the unit
// information page, and the calibration restart from key 4 held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/png_read.h"
#include "support/shell.h"

namespace {

// Builds a timed event script for one unit run: each At writes the event at the current time t and
// moves t on by `after` seconds, so events are spaced by their predecessors' waits.
struct UnitRun {
    std::string dir;
    std::ostringstream script;
    // The first event comes 8 s into the run.
    double t = 8;
    void At(const std::string& event, double after = 1.5) {
        script << t << " " << event << "\n";
        t += after;
    }
    // Runs the script in a headless demo unit with a fixed clock, for int(t) + 2 seconds. In the
    // first test the last screenshot is at 31 s and leaves t at 31.5, so the unit runs 33 s.
    CommandResult Go(const std::string& args) {
        std::ofstream(dir + "/script.txt") << script.str();
        return RunKv5100("--headless --demo --flash " + dir + "/f.bin --clock 2024-06-07T10:00:00 --run-for " +
                         std::to_string(static_cast<int>(t) + 2) + " --script " + dir + "/script.txt " + args);
    }
};

// Two maintenance items, each closed by NEXTLINE. Only the first is updated by the test, so the
// second must come back unchanged.
const char kMaint[] =
    "DESC, Oil change\nLASTDATE, 03/15/2024\nLASTTACH, 412.50\nINTERVAL, 50\nUNITS, tach hours\nNEXTLINE, 0\n"
    "DESC, Annual inspection\nLASTDATE, 01/31/2024\nLASTTACH, 380.00\nINTERVAL, 30\nUNITS, Days\nNEXTLINE, 0\n";

TEST(AuxPagesE2e, ChecklistsMaintenanceLogsUpdateAndAbout) {
    char dir[] = "/tmp/kv5100auxXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    UnitRun run{dir};
    const std::string d = dir;
    // CR LF endings as a PC writes them; checklists 0 and 5 only, with the gap between them.
    std::ofstream(d + "/chklst.kvd") << "CHKLST0.TITLE, Engine Start\r\nCHKLST0.LINE1, Master ON\r\n"
                                        "CHKLST5.TITLE, Cruise\r\nCHKLST5.LINE1, Mixture LEAN\r\n";
    std::ofstream(d + "/maint.kvd") << kMaint;
    // A FAT16 card image that SYS LOGS writes to and mdir later lists.
    ASSERT_EQ(RunCommand(std::string(KV_TOOLS_DIR) + "/make-sd-image.sh " + d + "/card.img --fat 16").status, 0);
    run.At("press 3");                         // I AGREE
    run.At("press 5");                         // the pages, on configuration 10
    run.At("press 5");                         // NEXT PG
    run.At("screenshot " + d + "/chk.png", 0.5);
    run.At("press 2");                         // MAINT. on configuration 12
    run.At("screenshot " + d + "/maint.png", 0.5);
    run.At("press 3");                         // ADMIN
    run.At("press 3");                         // SYS LOGS
    // 6 s for the log copy to the card to finish before UPDATE.
    run.At("press 4", 6);                      // START
    run.At("press 5");                         // UPDATE
    // The updated LASTDATE is the --clock date, 06/07/2024.
    run.At("press 3", 4);                      // YES: the first item done today
    run.At("press 6");                         // (ABOUT)
    run.At("screenshot " + d + "/about.png", 0.5);
    // --tfs-out copies MAINT.KVD out of the flash file system into out.kvd for the checks below.
    const CommandResult r = run.Go("--tfs CHKLST.KVD=" + d + "/chklst.kvd --tfs MAINT.KVD=" + d + "/maint.kvd --sd " +
                                   d + "/card.img --env SERIALNUM=123 --tfs-out MAINT.KVD=" + d + "/out.kvd");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = ReadHostFile(d + "/out.kvd");
    EXPECT_NE(out.find("DESC, Oil change\nLASTDATE, 06/07/2024\nLASTTACH, "), std::string::npos) << out;
    EXPECT_NE(out.find("DESC, Annual inspection\nLASTDATE, 01/31/2024\nLASTTACH, 380.00\n"), std::string::npos) << out;
    // An independent reader gets both items back.
    const CommandResult py = RunCommand(
        "/usr/bin/python3 -c \"import sys; items=[]; cur={}\nfor l in open('" + d + "/out.kvd'):\n"
        " k,_,v=l.rstrip('\\n').partition(', ')\n if k=='NEXTLINE': items.append(cur); cur={}\n else: cur[k]=v\n"
        "print(len(items), items[1]['UNITS'], items[0]['INTERVAL'])\"");
    EXPECT_EQ(py.out, "2 Days 50\n");
    const CommandResult dirList = RunCommand("mdir -b -i " + d + "/card.img ::");
    // The system-log copy shows up as a file with the .ALS extension.
    EXPECT_NE(dirList.out.find(".ALS"), std::string::npos) << dirList.out;
    RgbImage chk, maint, about;
    ASSERT_TRUE(ReadPng(d + "/chk.png", chk));
    ASSERT_TRUE(ReadPng(d + "/maint.png", maint));
    ASSERT_TRUE(ReadPng(d + "/about.png", about));
    EXPECT_GT(chk.Lit(390, 40, 600, 60), 20) << "the line of checklist 5 in the pane";
    EXPECT_GT(maint.Lit(0, 100, 639, 160), 200) << "the items";
    EXPECT_GT(about.Lit(0, 45, 300, 220), 500) << "the information lines";
    // The temporary folder is kept after a failure so its screenshots and files can be inspected.
    if (!::testing::Test::HasFailure()) std::system(("rm -rf " + d).c_str());
}

TEST(AuxPagesE2e, KeyFourHeldOnTheMaintenancePageRestartsIntoCalibration) {
    char dir[] = "/tmp/kv5100auxcalXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    UnitRun run{dir};
    run.At("press 3");
    run.At("press 5");
    run.At("press 2");
    // Key 4 is held for 1.5 s. The 6 s wait that follows covers the restart into calibration
    // before the screenshot at 18.5 s; the run lasts 21 s.
    run.At("press 4 1.5", 6);
    run.At("screenshot " + run.dir + "/cal.png", 0.5);
    const CommandResult r = run.Go("--print-syslog");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Going to Calibration"), std::string::npos);
    RgbImage cal;
    ASSERT_TRUE(ReadPng(run.dir + "/cal.png", cal));
    EXPECT_GT(cal.Lit(10, 41, 200, 120), 200) << "the calibration list's rows";
    if (!::testing::Test::HasFailure()) std::system(("rm -rf " + run.dir).c_str());
}

}  // namespace
