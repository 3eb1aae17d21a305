// The lossy wire: frames lost by direction, kind and port, and a seeded
// random share each way.
#include <gtest/gtest.h>

#include <vector>

#include "peers/tcp_peer.h"
#include "platform/wireloss.h"

namespace {

using platform::WireDir;
using platform::LossKind;
using platform::WireLoss;
using Bytes = std::vector<uint8_t>;

// The endpoints are fixed, so only the port, flags and payload length tell these frames apart.
const uint8_t kMacA[6] = {2, 0, 0, 0, 0, 1}, kMacB[6] = {2, 0, 0, 0, 0, 2};
const uint8_t kIpA[4] = {192, 168, 0, 175}, kIpB[4] = {192, 168, 0, 70};
// These are the TCP header's flag bits.
constexpr uint8_t FIN = 1, SYN = 2, RST = 4, PSH = 8, ACK = 16;

// The payload is `data` bytes of 0x55, with the other port fixed at 40000.
Bytes Tcp(uint16_t port, uint8_t flags, size_t data = 0) {
    return tcp_peer::Segment({kMacB, kMacA, kIpA, kIpB, port, 40000}, flags, 1, 1, Bytes(data, 0x55));
}

bool Lose(WireLoss& w, WireDir dir, const Bytes& f) { return w.Lose(dir, f.data(), static_cast<int>(f.size())); }

TEST(WireLoss, RulesTakeTheNextFramesOfTheirKindDirectionAndPort) {
    // arp is 60 zero bytes and not TCP. other is on port 2112 and carries 3 data bytes.
    const Bytes arp(60, 0), data = Tcp(80, PSH | ACK, 10), ack = Tcp(80, ACK), fin = Tcp(80, FIN | ACK),
                syn = Tcp(80, SYN), rst = Tcp(80, RST), dataFin = Tcp(80, FIN | PSH | ACK, 5), other = Tcp(2112, ACK, 3);
    struct Case {
        const char* kind;
        std::vector<const Bytes*> taken, passed;
    };
    // A rule takes only the frames of its kind. dataFin counts both as data and as fin, "tcp"
    // takes any TCP frame, and "any" takes even arp. Frames that are passed do not use up the
    // count.
    const Case cases[] = {
        {"data", {&data, &dataFin}, {&arp, &ack, &fin, &syn, &rst}},
        {"ack", {&ack}, {&data, &fin, &syn, &rst, &dataFin, &arp}},
        {"fin", {&fin, &dataFin}, {&data, &ack, &syn, &rst}},
        {"syn", {&syn}, {&data, &ack, &fin}},
        {"rst", {&rst}, {&data, &ack, &fin, &syn}},
        {"tcp", {&data, &ack}, {&arp}},
        {"any", {&arp, &data}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        WireLoss w;
        LossKind kind{};
        ASSERT_TRUE(WireLoss::KindByName(c.kind, kind));
        // The count equals the number of frames to take. Port 0 lets frames on port 80 match.
        ASSERT_TRUE(w.LoseNext(WireDir::Out, kind, static_cast<uint32_t>(c.taken.size()), 0));
        for (const Bytes* f : c.passed) EXPECT_FALSE(Lose(w, WireDir::Out, *f));
        for (const Bytes* f : c.taken) {
            // A frame going In leaves the Out rule's count untouched.
            EXPECT_FALSE(Lose(w, WireDir::In, *f)) << "the other direction";
            EXPECT_TRUE(Lose(w, WireDir::Out, *f));
        }
        // Once the count is spent, matching frames pass.
        for (const Bytes* f : c.taken) EXPECT_FALSE(Lose(w, WireDir::Out, *f)) << "used up";
    }
    LossKind kind{};
    // An unknown name is rejected.
    EXPECT_FALSE(WireLoss::KindByName("udp", kind));

    WireLoss w;
    // With port 2112, the port-80 data frame passes and other is lost, so Lost and Passed each
    // read 1.
    ASSERT_TRUE(w.LoseNext(WireDir::In, LossKind::Data, 1, 2112));
    EXPECT_FALSE(Lose(w, WireDir::In, data)) << "port 80";
    EXPECT_TRUE(Lose(w, WireDir::In, other));
    EXPECT_EQ(w.Lost(WireDir::In), 1u);
    EXPECT_EQ(w.Passed(WireDir::In), 1u);
}

TEST(WireLoss, ASeededRateLosesTheSameFramesEveryTime) {
    const Bytes f = Tcp(80, ACK);
    // The same frame goes Out at even i and In at odd i, giving 5000 frames each way.
    auto pattern = [&](uint64_t seed, uint32_t out, uint32_t in) {
        WireLoss w;
        // The rate is in thousandths: 200 is 20 % and 100 is 10 %.
        w.SetRate(WireDir::Out, out, seed);
        w.SetRate(WireDir::In, in, seed);
        std::vector<bool> lost;
        for (int i = 0; i < 10000; ++i) lost.push_back(Lose(w, i % 2 ? WireDir::In : WireDir::Out, f));
        return lost;
    };
    const std::vector<bool> a = pattern(7, 200, 100);
    EXPECT_EQ(a, pattern(7, 200, 100));
    // Another seed gives a different pattern.
    EXPECT_NE(a, pattern(8, 200, 100));
    int out = 0, in = 0;
    for (size_t i = 0; i < a.size(); ++i) (i % 2 ? in : out) += a[i];
    // 20 % of 5000 Out frames is 1000, checked to within 120.
    EXPECT_NEAR(out, 1000, 120) << "20 % of 5000";
    EXPECT_NEAR(in, 500, 90) << "10 % of 5000";
    // A rate of 0 loses nothing in either direction.
    for (bool l : pattern(7, 0, 0)) EXPECT_FALSE(l);
}

}  // namespace
