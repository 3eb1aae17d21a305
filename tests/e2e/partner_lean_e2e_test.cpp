// The other display sends its engine readings and lean assist's mode on the
// datagram wire, in the unit's own board time, while every EGT dips 20
// degrees five times a second. Lean assist on sent again leaves the peaks
// found so far, and a partner switching it off and on finds the same peaks
// again and again: the system log takes each cylinder's peak once an
// episode, and keeps its boot record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/link_partner.h"
#include "support/shell.h"

namespace {

using link_partner::kEngine;
using link_partner::kEvent;
using link_partner::kTicksPerSec;
using link_partner::Timed;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The engine record: the readings of instruments 9..40, each as a u32
// value, a u32 second value and a valid byte; here the six EGTs (26..31) at
// `tenths` (the demonstration's engine shows four) and the fuel flow (13) at
// 8.5, the others not valid.
std::vector<uint32_t> EngineWords(int32_t tenths) {
    uint8_t bytes[288] = {};
    const auto put = [&](int inst, int32_t value) {
        uint8_t* at = bytes + 9 * (inst - 9);
        std::memcpy(at, &value, 4);
        at[8] = 1;
    };
    put(13, 85);
    for (int inst = 26; inst <= 31; ++inst) put(inst, tenths);
    std::vector<uint32_t> words(72);
    std::memcpy(words.data(), bytes, sizeof bytes);
    return words;
}

class PartnerLeanE2e : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("kvlean"); }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("KV_KEEP")) std::system(("rm -rf " + dir_).c_str());
    }

    // The unit (192.168.0.176, engine readings from the network) to 48 s of
    // board time beside the partner: from 16 s, after I AGREE, five times a
    // second lean assist at `mode(i)`, then EGTs at 1400 and at 1380. Returns
    // the system log.
    std::string Run(const std::string& name, uint32_t (*mode)(int)) {
        const std::string d = dir_ + "/" + name;
        std::system(("mkdir -p " + d).c_str());
        std::FILE* f = std::fopen((d + "/SYSTEM.KVD").c_str(), "w");
        std::fputs("NET_ENABLE, 1\nNET_IP_ADR_LOCAL, 176\nNET_IP_ADR_OTHER, 175\nENGINE_INSTALLED, 1\nNET_ENG_MODE, 2\n", f);
        std::fclose(f);
        f = std::fopen((d + "/keys.txt").c_str(), "w");
        std::fputs("14 press 3\n", f);
        std::fclose(f);
        std::vector<Timed> records;
        const uint64_t step = kTicksPerSec / 5;
        for (int i = 0; i < 5 * kSeconds; ++i) {
            const uint64_t at = 16 * kTicksPerSec + static_cast<uint64_t>(i) * step;
            records.push_back({at, {15, mode(i)}, false, kEvent});
            records.push_back({at + step / 4, EngineWords(14000), false, kEngine});
            records.push_back({at + 3 * step / 4, EngineWords(13800), false, kEngine});
        }
        const CommandResult r = link_partner::RunBesidePartner(records, [&](const std::string& net) {
            return RunKv5100(" --headless --flash " + d + "/b.flash --demo --tfs SYSTEM.KVD=" + d +
                             "/SYSTEM.KVD --env ETHERADD=02:00:00:00:00:b0 " + net + " --run-for 48 --script " + d +
                             "/keys.txt --serial 1=null --print-syslog");
        });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("System Booted in"), std::string::npos) << "the boot record kept";
        std::printf("%s: %zu peak lines in %d s\n", name.c_str(), Count(r.out, " Peaked: "), kSeconds);
        return r.out;
    }

    static constexpr int kSeconds = 30;
    std::string dir_;
};

TEST_F(PartnerLeanE2e, LeanAssistOnSentAgainLogsEachCylindersPeakOnce) {
    const std::string log = Run("on", [](int) { return 1u; });
    // Each cylinder shown peaks once, at the first dip after the switch-on.
    EXPECT_EQ(Count(log, " Peaked: "), 4u) << log;
    for (const char* cyl : {"EGT:1 ", "EGT:2 ", "EGT:3 ", "EGT:4 "}) EXPECT_EQ(Count(log, cyl), 1u) << cyl << "\n" << log;
}

TEST_F(PartnerLeanE2e, LeanAssistSwitchedOffAndOnLogsEachCylindersPeakOnceAnEpisode) {
    const std::string log = Run("toggle", [](int i) { return static_cast<uint32_t>(i % 2 == 0); });
    EXPECT_EQ(Count(log, " Peaked: "), 4u) << log;
}

}  // namespace
