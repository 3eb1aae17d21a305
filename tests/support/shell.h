// Runs a host command for a test and keeps its exit status and output.
#pragma once
#include <string>
#include <vector>

struct CommandResult {
    int status;        // exit status, -1 when it did not exit normally
    std::string out;   // standard output (add "2>&1" to the command for both)
};

CommandResult RunCommand(const std::string& command);

// The kv5100 program with these arguments, standard error included.
CommandResult RunKv5100(const std::string& args);

// The whole of a host file, empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

// A shell command running PEER until it ends or FILE exists, then stopping it:
// a peer at the host's pace held only as long as the run needs it.
std::string UntilFileExists(const std::string& peer, const std::string& file);

// Shell lines that wait, up to `seconds`, until FILE holds TEXT (no double
// quotes, dollars or backquotes in either): a rig's side starts once what it
// needs is there.
std::string UntilFileHolds(const std::string& file, const std::string& text, int seconds);

// The time of day ("hh:mm:ss.s") right after each `what` in a log, in
// seconds of the day; a line whose stamp cannot be read is left out.
std::vector<double> StampsOf(const std::string& log, const std::string& what);

// The pseudo-terminal kv5100 names for serial port N in its console output
// (the file its output goes to), opened for writing in raw mode; -1 when it
// is not named within 5 s.
int OpenUnitPty(const std::string& consoleFile, int port);

// Two neighbouring UDP ports of 127.0.0.1 (returns the lower) that nothing
// has bound now: test runs started together must not share a wire.
int FreeUdpPortPair();

// A new empty directory under /tmp whose name starts with `prefix`; empty on failure.
std::string MakeTempDir(const std::string& prefix);

// Two displays linked on one wire by tools/two-display.sh, headless and in
// one board time: the same inputs give the same run, however loaded the
// machine. A (unit 175, ETHERADD 02:00:00:00:00:af) owns and sends the
// air-data, AHRS and engine streams; B (176, ...:b0) takes them from the
// wire. Everything lands in `dir`: a.log and b.log (console, the host's
// messages, what --print-syslog prints), a.flash and b.flash with their
// .rtc clock files.
struct TwoDisplays {
    std::string dir;
    std::string a, b;      // options of one display: "--script F --screenshot F --sd F ..."
    std::string both;      // options of both (after --headless)
    std::string system;    // lines added to both SYSTEM.KVD files
    CommandResult Run(double seconds) const;
    std::string Log(const std::string& unit) const { return ReadHostFile(dir + "/" + unit + ".log"); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// What a deterministic generator writes, made once for all the test
// programs of a build: `command` writes into the directory "$OUT", and its
// output is kept in the build's test cache under the command and the text
// of the tools it runs (a changed tool makes it again). A first caller runs
// it while the others wait on its lock; each gets its own copy in `dest`,
// which it may change. A failure gives the command's status and output.
CommandResult MadeOnce(const std::string& command, const std::vector<std::string>& tools, const std::string& dest);

// A unit beside a Linux peer boots in virtual time (kBootVirtual among its
// options) and turns to the host clock (its script's first line) some
// seconds before it first talks to the peer, so that the peer, started once
// the unit has opened its TAP, is listening by then. On a new flash that is
// 11 s after power-on with the demonstration settings and 13 s with a map
// card (kRealAfterBoot); on a flash that has booted before, 6 s
// (kRealAfterLaterBoot).
inline constexpr char kBootVirtual[] = "--time virtual ";
inline constexpr char kRealAfterBoot[] = "8 time real\n";
inline constexpr char kRealAfterLaterBoot[] = "3 time real\n";
