// The other display floods the unit with user events and GOTO records on the
// datagram wire, in the unit's own board time: a test partner speaks the
// wire's lockstep header and sends its records at fixed board times. What a
// quiet run gives holds under the flood: the engine stream's pace, the system
// log's length, its boot record, and the writes of the settings image (the
// image's write count, read at the next start). A partner that restarts and
// counts its records from 0 again is heard.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/png_read.h"
#include "support/shell.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kTicksPerSec = 3686400;
constexpr uint64_t kWindow = kTicksPerSec / 50;   // how far the partner sends ahead of the unit
// Screenshots in the flood, at a step that no layout spacing divides.
constexpr int    kShots = 40;
constexpr double kShotFirst = 20.0, kShotStep = 0.13;

uint16_t Fold16(uint32_t s) {
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(~s);
}
uint32_t Words16(const uint8_t* p, size_t n, uint32_t s = 0) {
    for (size_t i = 0; i + 1 < n; i += 2) s += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n % 2) s += static_cast<uint32_t>(p[n - 1] << 8);
    return s;
}

constexpr uint8_t kEvent = 9, kMapNav = 17, kStart = 22;   // a user event; navigation slot 3, the GOTO; discrete inputs

// A record of the display link from 192.168.0.175, as the published frame
// layout gives it: broadcast, IPv4, UDP to the type's port, link header 6.3.1
// with the type, the payload: a 64-byte user event to port 50009, the 362
// bytes of the GOTO's navigation slot to port 50007, or the 132 bytes of the
// discrete inputs, which a display sends once as it starts, to port 50009.
Bytes LinkFrame(uint8_t type, std::vector<uint32_t> words, uint32_t seq, uint16_t ident) {
    const uint16_t size = type == kMapNav ? 362 : type == kStart ? 132 : 64, port = type == kMapNav ? 50007 : 50009;
    Bytes f(56 + size, 0);
    std::memset(f.data(), 0xFF, 6);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0xA5};
    std::memcpy(f.data() + 6, mac, 6);
    f[12] = 0x08;
    uint8_t* ip = f.data() + 14;
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>((size + 42) >> 8);
    ip[3] = static_cast<uint8_t>(size + 42);
    ip[4] = static_cast<uint8_t>(ident >> 8);
    ip[5] = static_cast<uint8_t>(ident);
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t src[4] = {192, 168, 0, 175}, dst[4] = {192, 168, 0, 255};
    std::memcpy(ip + 12, src, 4);
    std::memcpy(ip + 16, dst, 4);
    const uint16_t ipSum = Fold16(Words16(ip, 20));
    ip[10] = static_cast<uint8_t>(ipSum >> 8);
    ip[11] = static_cast<uint8_t>(ipSum);
    uint8_t* udp = ip + 20;
    udp[0] = udp[2] = static_cast<uint8_t>(port >> 8);
    udp[1] = udp[3] = static_cast<uint8_t>(port);
    udp[4] = static_cast<uint8_t>((size + 22) >> 8);
    udp[5] = static_cast<uint8_t>(size + 22);
    uint8_t* app = udp + 8;
    app[0] = 6;
    app[1] = 3;
    app[2] = 1;
    app[3] = type;
    std::memcpy(app + 4, &size, 2);
    std::memcpy(app + 6, &seq, 4);
    words.resize((size + 3) / 4, 0);
    std::memcpy(app + 14, words.data(), size);
    const uint32_t pseudo = Words16(src, 4) + Words16(dst, 4) + 17 + size + 22u;
    uint16_t sum = Fold16(Words16(udp, size + 22u, pseudo));
    if (sum == 0) sum = 0xFFFF;
    udp[6] = static_cast<uint8_t>(sum >> 8);
    udp[7] = static_cast<uint8_t>(sum);
    return f;
}

// One partner record at a board time: its words, whether it repeats the
// datagram of its type before it (same sequence number), its type, and
// whether the partner restarted before it (its counts begin at 0 again).
struct Timed {
    uint64_t at;
    std::vector<uint32_t> words;
    bool replay;
    uint8_t type = kEvent;
    bool restart = false;
};

// The partner on the wire: answers the unit's board time with its own, sends
// each record at its time with its type's count (the count before the send,
// as a display does), and says it keeps no board time once all are sent.
class LockstepPartner {
public:
    explicit LockstepPartner(int port) : port_(port) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port + 1));
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~LockstepPartner() {
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }

    // Runs until every event is sent or the unit ends; false when the unit fell silent.
    bool Run(const std::vector<Timed>& events) {
        uint64_t unitTime = 0, told = 0;
        bool heard = false;   // a word said before the unit listens is lost
        uint32_t counts[256] = {};
        size_t next = 0;
        for (;;) {
            while (next < events.size() && events[next].at <= unitTime + kWindow) {
                const Timed& e = events[next++];
                if (e.restart) std::memset(counts, 0, sizeof counts);
                const uint32_t seq = e.replay ? counts[e.type] - 1 : counts[e.type]++;
                Send(0, e.at, LinkFrame(e.type, e.words, seq, static_cast<uint16_t>(next)));
                told = e.at > told ? e.at : told;
            }
            if (next == events.size() && heard) {
                Send(2, told, {});
                return true;
            }
            // Told again each round: the first may go before the unit listens.
            if (next < events.size() && events[next].at > told) told = events[next].at;
            Send(1, told, {});
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            uint8_t buf[2048];
            for (ssize_t n; (n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
                if (n < 11 || buf[0] != 'K' || buf[1] != 'V') continue;
                heard = true;
                if (buf[2] == 2) return true;
                uint64_t t = 0;
                for (int i = 7; i >= 0; --i) t = t << 8 | buf[3 + i];
                if (t > unitTime) unitTime = t;
            }
        }
    }

private:
    void Send(uint8_t kind, uint64_t time, const Bytes& frame) {
        Bytes d = {'K', 'V', kind};
        for (int i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(time >> (8 * i)));
        d.insert(d.end(), frame.begin(), frame.end());
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int port_;
    int fd_ = -1;
    bool bound_ = false;
};

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The write count in the last "Reading NVRAM_n writes:N" line of a log.
long WriteCount(const std::string& log) {
    const size_t at = log.rfind("writes:");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 7, nullptr, 10);
}

struct Figures {
    double pace;        // engine CSV lines a second from 8 s to 28 s
    size_t logLines;    // lines of the system log in flash
    long   nvWrites;    // settings-image writes during the run
    int    dark;        // screenshots of the flood whose instruments a new layout had blacked out
    int    loading;     // and those with a layout's "LOADING..." over them
};

std::string ShotPath(const std::string& dir, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "/s%02d.png", i);
    return dir + name;
}

// The attitude area with (almost) nothing drawn: the panes cleared by a
// layout, not yet drawn again. The "LOADING..." box alone lights less.
bool Dark(const std::string& png) {
    RgbImage im;
    return ReadPng(png, im) && im.Lit(100, 40, 540, 330) < 3000;
}

// The "LOADING..." pop-up: a white box, black text, about the centre.
bool Loading(const std::string& png) {
    RgbImage im;
    return ReadPng(png, im) && CountColour(im, 0xFFFFFF, 291, 240, 349, 256) > 600;
}

class PartnerEventsE2e : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("kvevents"); }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }

    // A run of the unit (192.168.0.176) to `seconds` of board time beside
    // the partner sending `events`; a screenshot of the start-up notice at
    // 12 s, I AGREE and the knob from 14 s, screenshots from 20 s and at 27 s.
    CommandResult RunUnit(const std::string& d, const std::vector<Timed>& events, int seconds) {
        const int port = FreeUdpPortPair();
        EXPECT_GT(port, 0);
        LockstepPartner partner(port);
        EXPECT_TRUE(partner.bound());
        bool answered = false;
        std::thread peer([&] { answered = partner.Run(events); });
        const CommandResult r = RunKv5100(" --headless --flash " + d + "/b.flash --demo --tfs SYSTEM.KVD=" + d +
                                          "/SYSTEM.KVD --env ETHERADD=02:00:00:00:00:b0 --net udp:" + std::to_string(port) +
                                          ":" + std::to_string(port + 1) + " --run-for " + std::to_string(seconds) +
                                          " --script " + d + "/keys.txt --serial 1=null --serial 2=file:/dev/null," + d +
                                          "/csv.txt --print-syslog");
        peer.join();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(answered);
        return r;
    }

    // The run's folder with the unit's SYSTEM.KVD and an empty script.
    std::string Folder(const std::string& name) {
        const std::string d = dir_ + "/" + name;
        std::system(("mkdir -p " + d).c_str());
        std::FILE* f = std::fopen((d + "/SYSTEM.KVD").c_str(), "w");
        std::fputs("NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\nSERIAL2_FUNC, 13\n", f);
        std::fclose(f);
        std::fclose(std::fopen((d + "/keys.txt").c_str(), "w"));
        return d;
    }

    Figures Run(const std::string& name, const std::vector<Timed>& events) {
        const std::string d = Folder(name);
        std::FILE* f = std::fopen((d + "/keys.txt").c_str(), "w");
        std::fprintf(f, "12 screenshot %s/a.png\n14 press 3\n16 knob 2\n", d.c_str());
        for (int i = 0; i < kShots; ++i) std::fprintf(f, "%.2f screenshot %s\n", kShotFirst + kShotStep * i, ShotPath(d, i).c_str());
        std::fprintf(f, "27 screenshot %s/b.png\n", d.c_str());
        std::fclose(f);
        // The same inputs give the same run: up to 8 s, the flood's start, the
        // engine lines of a shorter run are this one's.
        RunUnit(d, {}, 8);
        const size_t before = CountOf(ReadHostFile(d + "/csv.txt"), "\n");
        std::system(("rm -f " + d + "/b.flash* " + d + "/csv.txt").c_str());
        const CommandResult r = RunUnit(d, events, 28);
        const CommandResult next = RunKv5100(" --headless --flash " + d + "/b.flash --run-for 1 --print-syslog");
        EXPECT_EQ(next.status, 0) << next.out;
        const size_t bootAt = r.out.find("writes:");
        Figures fig{};
        fig.pace = static_cast<double>(CountOf(ReadHostFile(d + "/csv.txt"), "\n") - before) / 20.0;
        EXPECT_TRUE(ReadHostFile(d + "/a.png") != ReadHostFile(d + "/b.png")) << "I AGREE taken, the screen drawn";
        fig.logLines = CountOf(r.out, "\n");
        EXPECT_NE(r.out.find("System Booted in"), std::string::npos) << "the boot record kept";
        fig.nvWrites = WriteCount(next.out) - (bootAt == std::string::npos ? 0 : WriteCount(r.out.substr(0, bootAt + 20)));
        for (int i = 0; i < kShots; ++i) {
            fig.dark += Dark(ShotPath(d, i));
            fig.loading += Loading(ShotPath(d, i));
        }
        std::printf("%s: %.1f engine lines/s, %zu log lines, %ld settings-image writes, %d of %d screens dark, %d loading\n",
                    name.c_str(), fig.pace, fig.logLines, fig.nvWrites, fig.dark, kShots, fig.loading);
        return fig;
    }

    // The quiet run, once per program: the partner sends one event that changes nothing.
    const Figures& Quiet() {
        static const Figures quiet = Run("quiet", {{8 * kTicksPerSec, {3}, false}});
        EXPECT_GT(quiet.pace, 5.0);
        EXPECT_EQ(quiet.dark, 0);
        EXPECT_EQ(quiet.loading, 0);
        return quiet;
    }

    // What a flood leaves as a quiet run has it.
    static void ExpectAsQuiet(const Figures& f, const Figures& quiet) {
        EXPECT_GE(f.pace, quiet.pace * 0.9);
        EXPECT_LE(f.logLines, quiet.logLines + 3);
        // A layout a second, each blacking the panes out until the next
        // frame; only the first of the flood says "LOADING...", before the shots.
        EXPECT_LE(f.dark, kShots / 8);
        EXPECT_EQ(f.loading, 0);
    }

    // `perSecond` records from 8 s to 28 s of board time, each made by `words`.
    static std::vector<Timed> Flood(int perSecond, std::vector<uint32_t> (*words)(int), bool replayEveryOther) {
        std::vector<Timed> v;
        for (int i = 0; i < 20 * perSecond; ++i) {
            v.push_back({8 * kTicksPerSec + static_cast<uint64_t>(i) * kTicksPerSec / static_cast<uint64_t>(perSecond),
                         words(i), replayEveryOther && i % 2 == 1});
        }
        return v;
    }

    std::string dir_;
};

TEST_F(PartnerEventsE2e, AFloodOfReplayedEventsLeavesThePaceTheScreenTheLogAndTheSettingsImage) {
    const Figures& quiet = Quiet();
    // One G-meter reset 95 times a second, every other datagram a replay of the one before.
    const Figures gmeter =
        Run("gmeter", Flood(95, [](int) { return std::vector<uint32_t>{14, static_cast<uint32_t>(-150), 350}; }, true));
    ExpectAsQuiet(gmeter, quiet);
    EXPECT_LE(gmeter.nvWrites, quiet.nvWrites + 2) << "the new values once";
}

TEST_F(PartnerEventsE2e, AFloodOfLeanModeSwitchesLeavesThePaceTheScreenTheLogAndTheSettingsImage) {
    const Figures& quiet = Quiet();
    // Lean mode switched on and off 300 times a second.
    const Figures lean = Run("lean", Flood(300, [](int i) { return std::vector<uint32_t>{15, uint32_t(i % 2)}; }, false));
    ExpectAsQuiet(lean, quiet);
    EXPECT_LE(lean.nvWrites, quiet.nvWrites + 1);
}

TEST_F(PartnerEventsE2e, AFloodOfGotosAndStopNavsLeavesThePaceTheScreenAndTheLog) {
    const Figures& quiet = Quiet();
    // A GOTO (its navigation slot with the active bit, bit 0 of payload byte
    // 25) and its STOPNAV (event 16) in turn, 150 times a second each.
    std::vector<Timed> gotos = Flood(300, [](int i) {
        return i % 2 ? std::vector<uint32_t>{16} : std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1u << 8};
    }, false);
    for (size_t i = 0; i < gotos.size(); i += 2) gotos[i].type = kMapNav;
    ExpectAsQuiet(Run("goto", gotos), quiet);
}

// The partner sends one G-meter reset (its first user event, number 0),
// restarts within a second, announcing its start with its discrete inputs
// as a display does, and sends its first event again with number 0 and new
// values: they are taken, as the settings image read at the next start shows.
TEST_F(PartnerEventsE2e, APartnerRestartedIsHeardFromItsFirstEvent) {
    const std::string d = Folder("restart");
    RunUnit(d, {{10 * kTicksPerSec, {14, static_cast<uint32_t>(-150), 350}, false},
                {10 * kTicksPerSec + kTicksPerSec / 2, {}, false, kStart, true},
                {11 * kTicksPerSec, {14, static_cast<uint32_t>(-120), 280}, false}},
            14);
    const CommandResult next = RunKv5100(" --headless --flash " + d + "/b.flash --run-for 8 --tfs-out NVRAM.KVD=" + d + "/nv.kvd");
    ASSERT_EQ(next.status, 0) << next.out;
    const std::string nv = ReadHostFile(d + "/nv.kvd");
    EXPECT_NE(nv.find("GMETER_MIN, -120\n"), std::string::npos) << nv;
    EXPECT_NE(nv.find("GMETER_MAX, 280\n"), std::string::npos) << nv;
}

}  // namespace
