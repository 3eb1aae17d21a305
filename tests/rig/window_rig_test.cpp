// kv5100 in a window on a virtual X server (Xvfb), at the host's pace: a
// window destroyed from outside (xdotool windowclose, as scripts and some
// desktops do) ends the run as the window manager's close does, with exit
// status 0 and the flash saved, also with three windows open at once; the
// window manager's close and Ctrl-C end the run as they always have.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"

namespace {

constexpr int kUnitsAtOnce = 3;

class WindowRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed (tools/install-deps.sh)";
        dir_ = MakeTempDir("kvwindow");
        ASSERT_FALSE(dir_.empty());
        StartXServer();
    }
    void TearDown() override {
        for (const Unit& u : units_) {
            if (u.pid <= 0) continue;
            kill(u.pid, SIGKILL);
            waitpid(u.pid, nullptr, 0);
        }
        if (xserver_ > 0) {
            kill(xserver_, SIGTERM);
            waitpid(xserver_, nullptr, 0);
        }
        if (!HasFailure() && !dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

    struct Unit {
        std::string name;
        pid_t pid = -1;
        std::string window;   // the X window's id, as xdotool gives it
    };

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Xvfb picks a free display and writes its number once it takes clients.
    // -noreset: by default the server resets when its last client leaves,
    // and a unit connecting meanwhile (the next batch, as the last batch's
    // runs end) has its connection reset and gets no window.
    void StartXServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xserver_ = fork();
        if (xserver_ == 0) {
            close(fds[0]);
            const int log = open(Path("xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << ReadHostFile(Path("xvfb.log"));
        display_ = ":" + number;
    }

    std::string X(const std::string& command) const { return "DISPLAY=" + display_ + " " + command; }

    // A demonstration unit on a new flash NAME.flash, in a window; its
    // console goes to NAME.out, its standard error to NAME.err.
    void Start(const std::string& name) {
        Unit u;
        u.name = name;
        u.pid = fork();
        if (u.pid == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            const std::string cmd = std::string("exec ") + KV5100_PATH + " --demo --flash " + Path(name + ".flash") + " >" +
                                    Path(name + ".out") + " 2>" + Path(name + ".err");
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        units_.push_back(u);
    }

    // Waits for the unit's application to have booted (the console shows the
    // RAM log's base, printed after the boot's first system-log line, so the
    // flash has something to keep) and for its window to show (opened before
    // the board is made).
    void AwaitBootedAndShown(Unit& u) {
        for (int i = 0; i < 1000 && ReadHostFile(Path(u.name + ".out")).find("RamLog Base:") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(ReadHostFile(Path(u.name + ".out")).find("RamLog Base:"), std::string::npos)
            << u.name << ": no boot\n" << ReadHostFile(Path(u.name + ".err"));
        const CommandResult w = RunCommand(X("timeout 20 xdotool search --sync --onlyvisible --all --pid " +
                                             std::to_string(u.pid) + " --name '^KV-5100$' 2>&1"));
        ASSERT_EQ(w.status, 0) << u.name << ": no window\n" << w.out << ReadHostFile(Path(u.name + ".err"));
        u.window = w.out.substr(0, w.out.find('\n'));
    }

    // The run's exit status as a shell gives it (128 + signal), once it ends
    // (-1 when it is still running after 20 s).
    int AwaitEnd(Unit& u) {
        int ws = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(u.pid, &ws, WNOHANG) == u.pid) {
                u.pid = -1;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Ended with status 0, saying `how`, and the flash holds the run's boot.
    void ExpectCleanEnd(Unit& u, const std::string& how) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(AwaitEnd(u), 0);
        const std::string err = ReadHostFile(Path(u.name + ".err"));
        EXPECT_NE(err.find("kv5100: " + how + " at "), std::string::npos) << err;
        const CommandResult log = RunKv5100("--flash " + Path(u.name + ".flash") + " --print-syslog");
        EXPECT_EQ(log.status, 0) << log.out;
        EXPECT_NE(log.out.find("======================================================"), std::string::npos)
            << "the boot is not in the flash's log\n" << log.out;
    }

    std::string dir_, display_;
    pid_t xserver_ = -1;
    std::vector<Unit> units_;
};

// The client message a window manager sends when the user closes a window.
bool SendWindowManagerClose(const std::string& display, const std::string& window) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, e.xclient.window, False, NoEventMask, &e) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

TEST_F(WindowRig, WindowsDestroyedFromOutsideEndTheirRunsCleanly) {
    constexpr int kDestroys = 20;
    std::vector<size_t> closing;   // windows destroyed, runs not yet looked at
    for (int first = 0; first < kDestroys || !closing.empty(); first += kUnitsAtOnce) {
        const size_t from = units_.size();
        for (int i = first; i < std::min(first + kUnitsAtOnce, kDestroys); ++i) Start("unit" + std::to_string(i));
        // The last windows' runs end while these boot.
        for (size_t i : closing) ExpectCleanEnd(units_[i], "window closed");
        closing.clear();
        for (size_t i = from; i < units_.size(); ++i) ASSERT_NO_FATAL_FAILURE(AwaitBootedAndShown(units_[i]));
        for (size_t i = from; i < units_.size(); ++i) {
            EXPECT_EQ(RunCommand(X("xdotool windowclose " + units_[i].window + " 2>&1")).status, 0) << units_[i].name;
            closing.push_back(i);
        }
    }
}

TEST_F(WindowRig, WindowManagerCloseAndCtrlCEndAsBefore) {
    Start("wm");
    Start("ctrlc");
    for (Unit& u : units_) ASSERT_NO_FATAL_FAILURE(AwaitBootedAndShown(u));
    ASSERT_TRUE(SendWindowManagerClose(display_, units_[0].window));
    kill(units_[1].pid, SIGINT);
    ExpectCleanEnd(units_[0], "window closed");
    ExpectCleanEnd(units_[1], "SIGINT: power off");
}

}  // namespace
