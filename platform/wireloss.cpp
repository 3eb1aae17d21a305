/*
 * Decides, frame by frame, whether the emulated wire drops an Ethernet frame. Lose parses each
 * frame once with Look into the few TCP facts the rules need. It then spends one count of the
 * first armed rule matching the frame's direction, kind and port, and, when a rate is set, draws
 * from that direction's splitmix64 sequence. LoseNext arms rules in free slots, SetRate seeds the
 * draws, and Clear resets rules, rates and the lost and passed counters.
 */
#include "platform/wireloss.h"

#include <cstring>

namespace platform {

namespace {

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

// What a frame is, as far as the rules tell kinds apart.
struct Seen {
    bool tcp = false;
    uint8_t flags = 0;
    uint32_t data = 0;
    uint16_t srcPort = 0, dstPort = 0;
};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

Seen Look(const uint8_t* f, int len) {
    Seen s;
    // Only IPv4 frames (EtherType 0x0800) long enough for Ethernet, IP and minimal TCP headers are
    // parsed; anything else stays non-TCP and matches only Any.
    if (len < 14 + 20 || f[12] != 0x08 || f[13] != 0x00) return s;
    const uint8_t* ip = f + 14;
    const uint32_t ihl = (ip[0] & 0x0F) * 4u, total = Be16(ip + 2);
    // Protocol 6 is TCP; the IP total length must fit the frame, and the fixed 20 TCP bytes must
    // fit inside it before tcp[12] and tcp[13] are read.
    if (ip[9] != 6 || ihl < 20 || total > static_cast<uint32_t>(len - 14) || ihl + 20 > total) return s;
    const uint8_t* tcp = ip + ihl;
    const uint32_t header = (tcp[12] >> 4) * 4u;
    if (header < 20 || ihl + header > total) return s;
    s.tcp = true;
    s.flags = tcp[13];
    // Total 60, IHL 20 and data offset 20 leave 20 payload bytes.
    s.data = total - ihl - header;
    s.srcPort = Be16(tcp);
    s.dstPort = Be16(tcp + 2);
    return s;
}

bool Matches(LossKind kind, const Seen& s) {
    switch (kind) {
    case LossKind::Any: return true;
    case LossKind::Tcp: return s.tcp;
    case LossKind::Data: return s.tcp && s.data > 0;
    case LossKind::Fin: return s.tcp && (s.flags & kFin);
    case LossKind::Syn: return s.tcp && (s.flags & kSyn);
    case LossKind::Rst: return s.tcp && (s.flags & kRst);
    // No payload, and ACK the only one of these four flags; PSH or URG are ignored.
    case LossKind::Ack: return s.tcp && s.data == 0 && (s.flags & (kFin | kSyn | kRst | kAck)) == kAck;
    default: return false;
    }
}

// splitmix64: small, and the same numbers from the same seed everywhere.
uint64_t Next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

const char* const kNames[] = {"any", "tcp", "data", "fin", "syn", "rst", "ack"};

}  // namespace

bool WireLoss::KindByName(const char* name, LossKind& kind) {
    for (int i = 0; i < static_cast<int>(LossKind::Count); ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            kind = static_cast<LossKind>(i);
            return true;
        }
    }
    return false;
}

bool WireLoss::LoseNext(WireDir dir, LossKind kind, uint32_t count, uint16_t port) {
    for (Rule& r : rules_) {
        // A slot is free once its count is zero, so a count of 0 leaves it free yet still returns
        // true.
        if (r.left != 0) continue;
        r = Rule{static_cast<uint8_t>(dir), static_cast<uint8_t>(kind), port, count};
        return true;
    }
    return false;
}

void WireLoss::SetRate(WireDir dir, uint32_t thousandths, uint64_t seed) {
    const int i = Index(dir);
    rate_[i] = thousandths < kRateScale ? thousandths : kRateScale;
    // Each direction draws from a sequence of its own.
    state_[i] = seed * 2 + static_cast<uint64_t>(i);
}

bool WireLoss::Lose(WireDir dir, const uint8_t* frame, int len) {
    const int i = Index(dir);
    const Seen s = Look(frame, len);
    bool lose = false;
    for (Rule& r : rules_) {
        // Only the first matching rule spends a count; a port rule never takes a non-TCP frame.
        if (r.left == 0 || r.dir != static_cast<uint8_t>(dir) || !Matches(static_cast<LossKind>(r.kind), s)) continue;
        if (r.port != 0 && !(s.tcp && (s.srcPort == r.port || s.dstPort == r.port))) continue;
        --r.left;
        lose = true;
        break;
    }
    // A frame draws its number whether or not a rule took it, so that the
    // random losses fall the same with and without rules.
    if (rate_[i] != 0 && Next(state_[i]) % kRateScale < rate_[i]) lose = true;
    if (lose) ++lost_[i];
    else ++passed_[i];
    return lose;
}

void WireLoss::Clear() { *this = WireLoss{}; }

}  // namespace platform
