/*
 * Host-side helpers that the tests run around kv5100: shell commands and their output, the unit's
 * pseudo-terminals, free loopback UDP port pairs and scratch folders. MadeOnce caches a generated
 * tree under KV_TEST_CACHE, locked across test processes, and copies it to each test. The Until
 * helpers return shell fragments for waiting on files. StampsOf reads clock stamps back out of
 * logs.
 */
#include "support/shell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

CommandResult RunCommand(const std::string& command) {
    CommandResult r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int ws = pclose(p);
    // Only standard output is read. The status is -1 when popen fails or the child ended by a
    // signal.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

CommandResult RunKv5100(const std::string& args) {
    return RunCommand(std::string(KV5100_PATH) + " " + args + " 2>&1");
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened reads as an empty string.
    s << f.rdbuf();
    return s.str();
}

int OpenUnitPty(const std::string& consoleFile, int port) {
    const std::string key = "serial port " + std::to_string(port) + " is ";
    std::string pts;
    // Polls the console file every 50 ms for about 5 s. The line must have its newline so that a
    // half-written path is not taken.
    for (int i = 0; i < 100 && pts.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(consoleFile);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        const size_t at = text.find(key);
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) pts = text.substr(at + key.size(), end - at - key.size());
    }
    if (pts.empty()) return -1;
    const int fd = open(pts.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode, so the bytes written reach the unit unchanged.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

static bool UdpPortFree(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

int FreeUdpPortPair() {
    // Start from the process's own pair, so that runs started together begin apart.
    const int first = 30000 + 2 * static_cast<int>(getpid() % 10000);
    for (int i = 0; i < 10000; ++i) {
        // Walks the even ports of 30000 to 49998 from the process's own pair and wraps at the top.
        // For example, pid 12345 starts at 34690.
        const int port = 30000 + (first - 30000 + 2 * i) % 20000;
        if (UdpPortFree(port) && UdpPortFree(port + 1)) return port;
    }
    return first;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string path = "/tmp/" + prefix + "XXXXXX";
    return mkdtemp(path.data()) ? path : std::string();
}

CommandResult TwoDisplays::Run(double seconds) const {
    std::ostringstream command;
    // A unit whose peer vanished ends by itself after a minute of silence;
    // the timeout is the last guard against a hang.
    command << "KV5100=" << KV5100_PATH << " KV_SYSTEM='" << system << "' KV_A_ARGS='" << a << "' KV_B_ARGS='" << b
            << "' timeout 600 " << KV_TOOLS_DIR << "/two-display.sh " << dir << " " << seconds << " -- --headless "
            << both << " 2>&1";
    // timeout exits with status 124 when it kills the run.
    return RunCommand(command.str());
}

CommandResult MadeOnce(const std::string& command, const std::vector<std::string>& tools, const std::string& dest) {
    uint64_t key = 14695981039346656037ull;   // FNV-1a over the command and the tools' text
    auto mix = [&key](const std::string& bytes) {
        for (const unsigned char c : bytes) key = (key ^ c) * 1099511628211ull;
        // A 0xFF after each string keeps the boundaries apart, so "ab" then "c" hashes differently
        // from "a" then "bc".
        key = (key ^ 0xFFu) * 1099511628211ull;
    };
    mix(command);
    for (const std::string& tool : tools) mix(ReadHostFile(tool));
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key));
    const std::string root = KV_TEST_CACHE, entry = root + "/" + name;
    mkdir(root.c_str(), 0755);
    const int lock = open((entry + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0) return {-1, "cannot open the lock of " + entry};
    flock(lock, LOCK_EX);   // another test process may be making it now
    CommandResult r{0, {}};
    // Made whole before: its mark and its folder (someone may have cleared the cache since).
    if (access((entry + ".done").c_str(), F_OK) != 0 || access(entry.c_str(), F_OK) != 0) {
        r = RunCommand("rm -rf " + entry + " && mkdir -p " + entry + " && OUT=" + entry + " && export OUT && " + command +
                       " 2>&1");
        // Only a successful build is marked done, so a failed one is rebuilt on the next call.
        if (r.status == 0) close(open((entry + ".done").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    flock(lock, LOCK_UN);
    close(lock);
    if (r.status != 0) return r;
    // "/." copies the entry's contents, hidden files included, into dest rather than the entry
    // folder itself.
    return RunCommand("mkdir -p " + dest + " && cp -R " + entry + "/. " + dest + "/ 2>&1");
}


std::string UntilFileExists(const std::string& peer, const std::string& file) {
    // The peer runs in the background and is polled every 0.2 s until it exits or the file
    // appears, then killed. The trailing true makes the fragment succeed either way.
    return peer + " & r=$!; while kill -0 $r 2>/dev/null && [ ! -e " + file +
           " ]; do sleep 0.2; done; kill $r 2>/dev/null; true";
}

std::string UntilFileHolds(const std::string& file, const std::string& text, int seconds) {
    // Polls every 0.05 s, seconds × 20 times in all. grep -a reads binary as text and -s keeps
    // quiet while the file is missing. The trailing "; " leaves room for the next command.
    return "i=0; while [ $i -lt " + std::to_string(seconds * 20) + " ] && ! grep -aqs -- \"" + text + "\" " + file +
           "; do sleep 0.05; i=$((i + 1)); done; ";
}

std::vector<double> StampsOf(const std::string& log, const std::string& what) {
    std::vector<double> out;
    // Restarts the search one byte on, so overlapping matches are found. For example, "fix
    // 01:02:03.5" with what "fix " gives 3723.5, and a match with no stamp after it is skipped.
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
        int h = 0, m = 0;
        double s = 0;
        if (std::sscanf(log.c_str() + at + what.size(), "%d:%d:%lf", &h, &m, &s) == 3) out.push_back(h * 3600 + m * 60 + s);
    }
    return out;
}
