// The README's command lines run as written on this tree and make what they
// say: each literal line runs in a scratch folder (a line that would run
// until its window is closed with --run-for added), and its product is
// read back: the flash and system log of a run, the files on a card image,
// the sentences of a track, the records of a HEX file. Lines that would
// reach the unit's addresses outside a namespace, or run the whole suite,
// are listed as skipped with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/shell.h"

namespace {

std::string ReadmeCheck(const std::string& args) {
    return std::string("/usr/bin/python3 ") + KV_TOOLS_DIR + "/readme-commands.py check " + KV5100_PATH + " " + args +
           " 2>&1";
}

const std::string kReadme = std::string(KV_TOOLS_DIR) + "/../README.md";

// The lines split into runs of a few seconds each: make run (which checks
// the build is up to date), the quick start, and the rest.
TEST(ReadmeCommands, MakeRunRunsHeadlessAsWritten) {
    const CommandResult r = RunCommand(ReadmeCheck(kReadme + " --line 'make run'"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ok   make run: ok, headless for 30 s"), std::string::npos) << r.out;
}

TEST(ReadmeCommands, TheQuickStartRunsAsWritten) {
    const CommandResult r = RunCommand(ReadmeCheck(kReadme + " --section 'Quick start' --skip-line 'make run'"));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"--serial 3=file:track.nmea: ok (with --run-for 30), map loaded, the map page drawn from the "
                             "card with a fix, port 3 takes track.nmea as a GPS, and again when run a second time",
                             "ok   KV_SCREENS=docs/screens build/tests/kv_tests_e2e --gtest_filter='QuickStartMapE2e.*': "
                             "skipped running"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(ReadmeCommands, EveryOtherLineRunsAsWrittenOrSaysWhyNot) {
    const CommandResult r = RunCommand(ReadmeCheck(kReadme + " --skip-section 'Quick start' --skip-line 'make run'"));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"ok   tools/make-sd-image.sh files.img --fat 16 README.md=README.TXT: ok, files.img holds",
                             "ok, twice, the same console and flash",
                             "SKIP curl http://192.168.0.175/: reaches the unit's address"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// The map run of the quick start that has lost its card, its GPS input or
// its settings file still runs, but makes no map with a fix: each copy fails
// by name, whether its map page is looked at (a 30 s run) or not (a short
// run, its own script), and so does a port named but never fed. Without the
// settings file the track goes to port 3 as --demo leaves it, a radio's
// port, and the demonstration flies its own route under a map with a fix.
// Without removing its flash first, the run made again boots at once on the
// flash the first left and takes the rest of the track's lead at the GPS's
// pace: NO GPS on the map it comes back on.
TEST(ReadmeCommands, AMapRunWithoutItsCardOrItsGpsFails) {
    const std::string dir = MakeTempDir("kvreadmemap");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/own.script") << "14 press 3\n";
    const std::string run = "    build/sim/kv5100 --demo ";
    const std::string kvd = "--tfs SYSTEM.KVD=docs/demo-gps.kvd ";
    const std::string unfed = ": port 3, the map's position, gets no input (--serial 3=...)";
    struct Case { std::string options, said; };
    const Case cases[] = {
        {kvd + "--flash nocard.flash --serial 3=file:track.nmea",
         ": SYSTEM.KVD installs the map, but none was loaded: no card in the slot (--sd)"},
        {kvd + "--flash nogps.flash --sd card.img",
         ": the map page shows its red banner (NO GPS or the card's state)" + unfed},
        {kvd + "--flash short.flash --sd card.img --run-for 20", ": SYSTEM.KVD installs the map" + unfed},
        {kvd + "--flash script.flash --sd card.img --script " + dir + "/own.script",
         ": SYSTEM.KVD installs the map" + unfed},
        {kvd + "--flash pty.flash --sd card.img --serial 3=pty --run-for 20",
         ": port 3, the map's position, received nothing in the run (no \"Serial Data Recvd on Port:3\" in its log)"},
        {"--flash nokvd.flash --sd card.img --serial 3=file:track.nmea",
         ": port 3, given the GPS track track.nmea, is not a GPS port: the run set it up as SL-30 (\"Serial Port:3, "
         "9600 bps  SL-30\" in its log"},
        {kvd + "--flash kept.flash --sd card.img --serial 3=file:track.nmea",
         ": run again as written, on the flash the first run left: the map page shows its red banner (NO GPS or the "
         "card's state)"},
    };
    std::ofstream readme(dir + "/README.md");
    readme << "## Quick start\n\n"
              "    make build\n"
              "    tools/make-map-card.py card --image card.img\n"
              "    tools/make-gps-track.py --region nw --lead 5 track.nmea\n";
    for (const Case& c : cases) readme << run << c.options << "\n";
    readme.close();
    const CommandResult r = RunCommand(ReadmeCheck(dir + "/README.md"));
    EXPECT_EQ(r.status, 1) << r.out;
    for (const Case& c : cases)
        EXPECT_NE(r.out.find("FAIL" + run.substr(3) + c.options + c.said), std::string::npos)
            << c.options << "\n" << r.out;
    EXPECT_NE(r.out.find("10 run, 7 failed"), std::string::npos) << r.out;
    if (!::testing::Test::HasFailure()) RunCommand("rm -rf " + dir);
}

// A misspelt option, a missing script or target, a tool that puts the
// wrong file on the card, and a line the check cannot judge each fail the
// check by name; a good line beside them passes.
TEST(ReadmeCommands, ALineThatFailsAsWrittenIsNamed) {
    const std::string dir = MakeTempDir("kvreadme");
    ASSERT_FALSE(dir.empty());
    const std::string tools = std::string(KV_TOOLS_DIR);
    // This tree's tools, but a card tool that stores every file as WRONG.TXT.
    ASSERT_EQ(RunCommand("mkdir " + dir + "/root " + dir + "/root/tools && ln -s " + tools + "/../docs " + tools +
                         "/../Makefile " + dir + "/root/ && for f in " + tools + "/*; do ln -s $f " + dir +
                         "/root/tools/; done && rm " + dir + "/root/tools/make-sd-image.sh")
                  .status,
              0);
    std::ofstream(dir + "/root/tools/make-sd-image.sh")
        << "#!/bin/sh\nimage=$1; shift; n=$#\n"
           "while [ $n -gt 0 ]; do a=$1; shift; case $a in *=*) a=\"${a%%=*}=WRONG.TXT\";; esac; set -- \"$@\" \"$a\"; "
           "n=$((n - 1)); done\nexec "
        << tools << "/make-sd-image.sh \"$image\" \"$@\"\n";
    ASSERT_EQ(RunCommand("chmod +x " + dir + "/root/tools/make-sd-image.sh").status, 0);
    std::ofstream(dir + "/README.md") << "## Quick start\n\n"
                                         "    make build\n"
                                         "    build/sim/kv5100 --flash f.flash --demo --sd-card card.img\n"
                                         "    tools/no-such-tool.sh card.img\n"
                                         "    make runn\n"
                                         "    tools/ppmd-stream.py in.txt out.ppmd\n\n"
                                         "## Feeding the unit\n\n"
                                         "A card: `tools/make-sd-image.sh card.img --fat 16 README.md=README.TXT`, a\n"
                                         "track: `gpsbabel -i gpx -f track.gpx -o nmea -F track.nmea`.\n";
    const CommandResult r = RunCommand(ReadmeCheck(dir + "/README.md --root " + dir + "/root"));
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* line :
         {"FAIL build/sim/kv5100 --flash f.flash --demo --sd-card card.img: exit 2: kv5100: unknown option --sd-card",
          "FAIL tools/no-such-tool.sh card.img: no such executable script", "FAIL make runn: no make target runn",
          "FAIL tools/make-sd-image.sh card.img --fat 16 README.md=README.TXT: card.img holds no README.TXT (it holds "
          "WRONG.TXT)",
          "FAIL tools/ppmd-stream.py in.txt out.ppmd: no check of what this line makes",
          "ok   gpsbabel -i gpx -f track.gpx -o nmea -F track.nmea", "7 run, 5 failed"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    RunCommand("rm -rf " + dir);
}

// A program of the build needs a line before it that builds it: make run
// builds only kv5100, make build every program. A test program's line, also
// one whose code span runs over a line break, is not run, but its filter must
// pick tests.
TEST(ReadmeCommands, AProgramOfTheBuildNeedsALineBeforeItThatBuildsIt) {
    const std::string dir = MakeTempDir("kvreadmebuild");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/README.md")
        << "## Quick start\n\n"
           "A picture: `KV_SCREENS=docs/screens build/tests/kv_tests_e2e --gtest_filter='QuickStartMapE2e.*'`.\n\n"
           "    build/bench/bench_board\n\n"
           "## Commands\n\n"
           "After `make build`: `KV_SCREENS=docs/screens build/tests/kv_tests_e2e\n"
           "--gtest_filter='NavChainE2e.*'` and `build/tests/kv_tests_e2e --gtest_filter='NoSuchE2e.*'`.\n\n"
           "    build/bench/bench_gui\n";
    const CommandResult r = RunCommand(ReadmeCheck(dir + "/README.md"));
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* line :
         {"FAIL KV_SCREENS=docs/screens build/tests/kv_tests_e2e --gtest_filter='QuickStartMapE2e.*': no line before it "
          "builds build/tests/kv_tests_e2e: make build does",
          "FAIL build/bench/bench_board: no line before it builds build/bench/bench_board: make build does",
          "ok   KV_SCREENS=docs/screens build/tests/kv_tests_e2e --gtest_filter='NavChainE2e.*': skipped running",
          "FAIL build/tests/kv_tests_e2e --gtest_filter='NoSuchE2e.*': --gtest_filter=NoSuchE2e.* picks no test",
          "ok   build/bench/bench_gui: skipped running", "6 run, 3 failed"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    RunCommand("rm -rf " + dir);
}

}  // namespace
