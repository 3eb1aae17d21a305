// The kv5100 program as a user runs it: options, exit status, the console
// and the system log kept in the flash file across runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/board_fixture.h"
#include "support/shell.h"

namespace {


// Fixture giving each test its own temporary directory; flash_ names a file there that no run has
// made yet, so each test's first run creates it.
class Kv5100 : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array;
        // a null result ends the test before dir_ is set.
        char dir[] = "/tmp/kv5100e2eXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        flash_ = dir_ + "/unit.flash";
    }
    // Removes the directory and everything the runs wrote into it, including any flash, clock and
    // audio files.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_, flash_;
};

// The second run reads the flash the first one wrote, so its log holds two boot banners (1 after
// the first run, 2 after the second); a count of 1 would mean the flash was started afresh.
TEST_F(Kv5100, RunsForItsTimeAndKeepsTheLogAcrossPowerCycles) {
    CommandResult first = RunKv5100("--flash " + flash_ + " --run-for 61 --print-syslog");
    EXPECT_EQ(first.status, 0) << first.out;
    // The --run-for value of 61 comes back printed with three decimals as "61.000 s".
    EXPECT_NE(first.out.find("run ended after 61.000 s"), std::string::npos) << first.out;
    EXPECT_EQ(CountOf(first.out, "**** SYSTEM BOOT "), 1u) << first.out;

    CommandResult second = RunKv5100("--flash " + flash_ + " --run-for 2 --print-syslog");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(CountOf(second.out, "**** SYSTEM BOOT "), 2u) << "the first run's lines were lost";
    EXPECT_EQ(CountOf(second.out, "System Booted in "), 2u);

    // An independent reader of the flash file sees the same log.
    CommandResult printed = RunKv5100("--flash " + flash_ + " --print-syslog");
    std::string tools = KV_TOOLS_DIR;
    // A separate Python reader in the tools directory parses the same flash file; its output must
    // match kv5100's own --print-syslog byte for byte.
    CommandResult independent = RunCommand("/usr/bin/python3 " + tools + "/read-syslog.py " + flash_);
    ASSERT_EQ(independent.status, 0);
    EXPECT_EQ(printed.out, independent.out);
}

TEST_F(Kv5100, BadOptionsAndFilesAreRefusedClearly) {
    struct Case { const char* args; const char* says; };
    const Case cases[] = {
        {"--bogus", "unknown option --bogus"},
        {"--time sideways", "--time takes virtual or real"},
        {"--run-for -3", "--run-for takes a positive number"},
        {"--env NOEQUALS", "--env takes NAME=VALUE"},
        {"--run-for", "--run-for needs a value"},
    };
    // Each bad argument must end with exit status 2 and name the problem; SCOPED_TRACE labels any
    // failure with the arguments that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunKv5100("--flash " + flash_ + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // A 1000-byte file of zeros exists, so it is not created afresh, yet must be refused as "not a
    // flash image".
    std::system(("head -c 1000 /dev/zero > " + dir_ + "/short.flash").c_str());
    CommandResult r = RunKv5100("--flash " + dir_ + "/short.flash --run-for 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("not a flash image"), std::string::npos) << r.out;
}

// A refused run leaves no new flash, clock or audio file behind; a flash of
// an earlier run stays as it was.
TEST_F(Kv5100, RefusedArgumentsLeaveNoFilesBehind) {
    // The trailing space lets each refused argument be appended directly.
    const std::string common = "--flash " + flash_ + " --headless --run-for 1 --audio " + dir_ + "/out.wav ";
    const char* const refused[] = {"--sd /nonexistent.img", "--script /nonexistent", "--serial 3=file:/nonexistent",
                                   "--tfs SYSTEM.KVD=/nonexistent"};
    for (const char* args : refused) {
        SCOPED_TRACE(args);
        CommandResult r = RunKv5100(common + args);
        EXPECT_EQ(r.status, 2) << r.out;
        // access returns nonzero when the path is missing, so each check passes only if the
        // refused run created nothing.
        EXPECT_NE(access(flash_.c_str(), F_OK), 0) << "flash left behind";
        EXPECT_NE(access((flash_ + ".rtc").c_str(), F_OK), 0) << "clock file left behind";
        EXPECT_NE(access((dir_ + "/out.wav").c_str(), F_OK), 0) << "audio file left behind";
    }
    // A good run first makes a flash and its .rtc clock file; the refused run after it must leave
    // both in place.
    ASSERT_EQ(RunKv5100("--flash " + flash_ + " --headless --run-for 1").status, 0);
    CommandResult r = RunKv5100("--flash " + flash_ + " --headless --run-for 1 --sd /nonexistent.img");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(access(flash_.c_str(), F_OK), 0) << "an existing flash was removed";
    EXPECT_EQ(access((flash_ + ".rtc").c_str(), F_OK), 0);
}

TEST_F(Kv5100, HelpExplainsEveryOptionAndDemoOnAnOldFlashSaysItIsIgnored) {
    CommandResult help = RunKv5100("--help");
    EXPECT_EQ(help.status, 0) << help.out;
    for (const char* option : {"--flash", "--demo", "--clock", "--sd", "--time", "--run-for", "--headless",
                               "--screenshot", "--script", "--audio", "--serial", "--env", "--hold", "--tfs",
                               "--tfs-out", "--net", "--monitor-command", "--print-syslog"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    // --help exits before touching the flash path, so no file may appear there.
    EXPECT_NE(access(flash_.c_str(), F_OK), 0) << "--help made a flash";

    ASSERT_EQ(RunKv5100("--flash " + flash_ + " --headless --run-for 1").status, 0);
    // The flash already exists from the run above, so --demo is reported as ignored, yet the run
    // still succeeds.
    CommandResult demo = RunKv5100("--flash " + flash_ + " --headless --run-for 1 --demo");
    EXPECT_EQ(demo.status, 0);
    EXPECT_NE(demo.out.find("kv5100: --demo ignored: " + flash_ + " exists"), std::string::npos) << demo.out;
}

TEST_F(Kv5100, SerialBindingsMoveTheConsoleAndRejectBadSpecs) {
    const std::string out = dir_ + "/console.txt";
    // The binding names two files, /dev/null and console.txt; the console text must land in
    // console.txt and no longer appear on standard output.
    CommandResult r = RunKv5100("--flash " + flash_ + " --run-for 1 --serial 1=file:/dev/null," + out);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("RamLog Base:"), std::string::npos) << "the console left standard output";
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8192];
    // Reads at most 8192 bytes, so the "RamLog Base: 0x" line must appear within the first 8 KB of
    // the console.
    const std::string console(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
    EXPECT_NE(console.find("RamLog Base: 0x"), std::string::npos) << console;

    // Each malformed binding must exit with status 2 and a message that names --serial.
    for (const char* bad : {"5=pty", "0=serial", "1=tcp:0", "2=file:", "3=file:/no/such/file"}) {
        CommandResult b = RunKv5100("--flash " + flash_ + " --run-for 1 --serial " + bad);
        EXPECT_EQ(b.status, 2) << bad;
        EXPECT_NE(b.out.find("--serial"), std::string::npos) << b.out;
    }
}

TEST_F(Kv5100, PtyBindingPrintsItsName) {
    CommandResult r = RunKv5100("--flash " + flash_ + " --run-for 1 --serial 0=pty --serial 4=null");
    EXPECT_EQ(r.status, 0) << r.out;
    // The pty's path varies, so only its "/dev/pts/" prefix is matched.
    EXPECT_NE(r.out.find("kv5100: serial port 0 is /dev/pts/"), std::string::npos) << r.out;
}

// A run through the host's bindings (a new demonstration flash, the keys,
// the knob and a screenshot from a script, a serial port to files, the
// display link, files put into and taken out of the flash, the audio, the
// log printed) frees what it takes: the sanitized build checks this run for
// leaks, which its other runs skip for time.
TEST_F(Kv5100, ARunThroughEveryHostBindingFreesWhatItTakes) {
    // The two units use mirrored port pairs: unit a gets "udp:port:port+1" and unit b gets
    // "udp:port+1:port".
    const int port = FreeUdpPortPair();
    FILE* script = std::fopen((dir_ + "/script").c_str(), "w");
    ASSERT_NE(script, nullptr);
    // The script presses a key at 14 s, turns the knob at 15 s and takes a screenshot at 17 s, all
    // before the 18 s run ends.
    std::fprintf(script, "14 press 3\n15 knob 2 0.3\n17 screenshot %s/shot.png\n", dir_.c_str());
    std::fclose(script);
    // Two units on the display link, which runs them in one board time.
    const std::string unit = "ASAN_OPTIONS=detect_leaks=1 " + std::string(KV5100_PATH) + " --headless --run-for 18 --net udp:";
    const std::string a = unit + std::to_string(port) + ":" + std::to_string(port + 1) + " --flash " + flash_ +
                          " --demo --script " + dir_ + "/script --serial 3=file:/dev/null," + dir_ + "/port3.bin --tfs NOTE.TXT=" +
                          dir_ + "/script --tfs-out SYSTEM.KVD=" + dir_ + "/system.kvd --audio " + dir_ +
                          "/audio.wav --print-syslog >" + dir_ + "/a.out 2>&1";
    const std::string b = unit + std::to_string(port + 1) + ":" + std::to_string(port) + " --flash " + dir_ + "/b.flash >" +
                          dir_ + "/b.out 2>&1";
    // Unit a runs in the background and writes its status to a.status, while b runs in the
    // foreground and echoes its own; after wait, cat puts a's status second, so two clean runs
    // begin the output with "0\n0\n".
    const CommandResult r = RunCommand("(" + a + "; echo $? >" + dir_ + "/a.status) & " + b + "; echo $?; wait; cat " + dir_ +
                                       "/a.status " + dir_ + "/a.out " + dir_ + "/b.out");
    // rfind with start position 0 can only match at position 0, so this is a prefix check.
    EXPECT_EQ(r.out.rfind("0\n0\n", 0), 0u) << "both ended well\n" << r.out;
    EXPECT_EQ(r.out.find("LeakSanitizer"), std::string::npos) << r.out;
    // The screenshot, the file taken out of the flash and the audio recording must all exist and
    // be readable.
    for (const char* f : {"shot.png", "system.kvd", "audio.wav"})
        EXPECT_EQ(access((dir_ + "/" + f).c_str(), R_OK), 0) << f;
}

}  // namespace
