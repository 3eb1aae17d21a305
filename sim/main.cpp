// kv5100: builds the board, binds it to host resources and runs the unit.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "sim/flashlog.h"
#include "sim/host.h"

#ifdef __SANITIZE_ADDRESS__
// A sanitized kv5100 checks for leaks only when asked (ASAN_OPTIONS=
// detect_leaks=1): the check at exit reads every page of the firmware's
// 50 MB of static memory, most of a short run's time, and the tests start
// thousands of runs. The application ends with _exit and is never checked
// there; one test asks for the check over a run through every host binding.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

// A new flash file is made whole under a temporary name, erased and with
// the --demo files, then moved into place: a cut while it is made leaves no
// half-made flash that the next start would take for a used one. `made` is
// set when this run made it (not another run meanwhile).
static bool CreateFlash(platform::Board& board, const HostOptions& opts, bool& made) {
    const std::string temp = opts.flashPath + ".new";
    unlink(temp.c_str());   // left by a cut
    if (!board.OpenFlash(temp.c_str())) {
        std::fprintf(stderr, "kv5100: cannot create flash file %s: %s\n", temp.c_str(), std::strerror(errno));
        return false;
    }
    if (opts.demo && !WriteDemoConfig(board)) {
        std::fprintf(stderr, "kv5100: --demo: cannot write the demonstration configuration\n");
        return false;
    }
    board.CloseFlash();
    // Another run that made the file meanwhile keeps its own.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, opts.flashPath.c_str(), RENAME_NOREPLACE) == 0) {
        made = true;
        return true;
    }
    if (errno != EEXIST) {
        std::fprintf(stderr, "kv5100: cannot create flash file %s: %s\n", opts.flashPath.c_str(), std::strerror(errno));
        return false;
    }
    unlink(temp.c_str());
    return true;
}

// The files a run made before it was refused are removed again, so that a
// command line with a bad argument leaves nothing behind.
struct MadeFiles {
    std::vector<std::string> paths;
    void AddIfMissing(const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) paths.push_back(path);
    }
    int Refuse() const {
        for (const std::string& path : paths) unlink(path.c_str());
        return 2;
    }
};

// One run per flash file: the lock lives as long as this process and the
// application process that inherits it.
static bool LockFlash(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "kv5100: cannot open flash file %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    std::fprintf(stderr, "kv5100: flash file %s is in use by another kv5100 run\n", path.c_str());
    close(fd);
    return false;
}

int main(int argc, char** argv) {
    HostOptions opts;
    std::string error;
    if (!ParseOptions(argc, argv, opts, error)) {
        std::fprintf(stderr, "kv5100: %s\n", error.c_str());
        return 2;
    }
    if (opts.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    InstallStopSignals();
    signal(SIGPIPE, SIG_IGN);   // a reader of an output that goes away only loses output
    if (opts.runForSeconds > 0 || !opts.printSyslog) OpenHostWindow(opts);
    platform::Board* board = platform::Board::Create(opts.timeMode);
    if (!board) {
        std::fprintf(stderr, "kv5100: cannot create the board\n");
        return 2;
    }
    struct stat st;
    MadeFiles made;
    if (stat(opts.flashPath.c_str(), &st) != 0) {
        bool madeFlash = false;
        if (!CreateFlash(*board, opts, madeFlash)) return 2;
        if (madeFlash) made.paths.push_back(opts.flashPath);
        else if (opts.demo) std::fprintf(stderr, "kv5100: --demo ignored: %s exists\n", opts.flashPath.c_str());
    } else if (opts.demo) {
        std::fprintf(stderr, "kv5100: --demo ignored: %s exists\n", opts.flashPath.c_str());
    }
    // Printing the log alone only reads: it may look at a flash a run holds.
    const bool readOnly = opts.printSyslog && opts.runForSeconds <= 0 && opts.tfs.empty() && opts.tfsOut.empty() &&
                          opts.monitorCommands.empty();
    if (!readOnly && !LockFlash(opts.flashPath)) return 2;   // another run's file: never removed
    if (!board->OpenFlash(opts.flashPath.c_str())) {
        std::fprintf(stderr, "kv5100: cannot open flash file %s: %s\n", opts.flashPath.c_str(),
                     errno == EINVAL ? "not a flash image (wrong size)" : std::strerror(errno));
        return made.Refuse();
    }
    if (!WriteTfsFiles(*board, opts, error)) {
        std::fprintf(stderr, "kv5100: %s\n", error.c_str());
        return made.Refuse();
    }
    // The clock chip's battery-backed memory and time live beside the flash
    // file; a new file starts the clock at --clock, by default the host's
    // local time.
    std::string clockPath = opts.flashPath + ".rtc";
    if (stat(clockPath.c_str(), &st) != 0) made.paths.push_back(clockPath);
    else if (opts.clockGiven)
        std::fprintf(stderr, "kv5100: --clock ignored: %s keeps the clock's time\n", clockPath.c_str());
    if (!board->OpenClockMemory(clockPath.c_str(), opts.clockStart)) {
        std::fprintf(stderr, "kv5100: cannot open clock memory file %s: %s\n", clockPath.c_str(),
                     errno == EINVAL ? "not a clock memory file (wrong size)" : std::strerror(errno));
        return made.Refuse();
    }
    // Mapped before any application process is forked, so every start sees the card.
    if (!opts.sdPath.empty() && (!board->mmc().card().OpenImage(opts.sdPath.c_str()) || !board->mmc().Insert())) {
        std::fprintf(stderr, "kv5100: cannot open SD card image %s: %s\n", opts.sdPath.c_str(),
                     errno == EINVAL ? "not a card image (empty, not whole 512-byte sectors, or over 4 GB)"
                                     : std::strerror(errno));
        return made.Refuse();
    }
    if (opts.sdWriteProtect) board->mmc().card().InjectFault(platform::SdFault::WriteProtect, -1);
    // Opened before any application process is forked: every start appends to it.
    if (!opts.audioPath.empty()) made.AddIfMissing(opts.audioPath);
    if (!opts.audioPath.empty() && !board->ac97().sink().Open(opts.audioPath.c_str())) {
        std::fprintf(stderr, "kv5100: cannot open audio file %s: %s\n", opts.audioPath.c_str(), std::strerror(errno));
        return made.Refuse();
    }
    for (const auto& [name, value] : opts.env) {
        if (!board->SetFactoryEnv(name.c_str(), value.c_str())) {
            std::fprintf(stderr, "kv5100: --env %s: name or value too long, or too many variables\n", name.c_str());
            return made.Refuse();
        }
    }
    if (!RunMonitorCommands(*board, opts, error)) {
        std::fprintf(stderr, "kv5100: %s\n", error.c_str());
        return made.Refuse();
    }
    int status = 0;
    if (opts.runForSeconds > 0 || !opts.printSyslog) status = RunUnit(*board, opts);
    if (status == 2) return made.Refuse();   // refused before power-on
    board->dma().CatchUp();   // frames due by the end of the run
    if (!board->ac97().sink().Close()) {
        std::fprintf(stderr, "kv5100: cannot write audio file %s: %s\n", opts.audioPath.c_str(), std::strerror(errno));
        if (status == 0) status = 1;
    }
    board->SetRunEnd(0);   // the run is over: reading its files is the host's own
    if (!ReadTfsFiles(*board, opts, error)) {
        std::fprintf(stderr, "kv5100: %s\n", error.c_str());
        if (status == 0) status = 1;
    }
    if (opts.printSyslog) PrintSyslog(*board);
    platform::Board::Destroy();
    return status;
}
