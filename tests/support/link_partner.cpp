/*
 * Plays the other display on a loopback datagram wire for tests. LinkFrame builds each record as a
 * whole Ethernet, IPv4 and UDP broadcast with both checksums filled in. LockstepPartner binds one
 * port of a pair and sends to the other, and each message carries a "KV" header with a kind and a
 * 64-bit little-endian board time. Run paces the records by the board time the unit reports back.
 * RunBesidePartner runs Run on its own thread while the unit runs.
 */
#include "support/link_partner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace link_partner {

namespace {

// 3,686,400 / 50 = 73,728 ticks, that is 20 ms of board time.
constexpr uint64_t kWindow = kTicksPerSec / 50;   // how far the partner sends ahead of the unit

// Folds every carry above bit 15 back into the low half, then inverts the result, which gives the
// ones'-complement Internet checksum.
uint16_t Fold16(uint32_t s) {
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint16_t>(~s);
}
// Adds big-endian 16-bit words onto s. An odd last byte counts as a high byte padded with zero.
uint32_t Words16(const uint8_t* p, size_t n, uint32_t s = 0) {
    for (size_t i = 0; i + 1 < n; i += 2) s += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n % 2) s += static_cast<uint32_t>(p[n - 1] << 8);
    return s;
}

struct Shape {
    uint16_t size, port;
};
// kEvent and any unknown type take the default, 64 bytes to port 50009, which is the port kStart
// also uses.
Shape ShapeOf(uint8_t type) {
    switch (type) {
    case kAhrs: return {66, 50001};
    case kEngine: return {288, 50003};
    case kMapNav: return {362, 50007};
    case kTraffic: return {648, 50008};
    case kStart: return {132, 50009};
    default: return {64, 50009};
    }
}

}  // namespace

Bytes LinkFrame(uint8_t type, std::vector<uint32_t> words, uint32_t seq, uint16_t ident) {
    const Shape shape = ShapeOf(type);
    const uint16_t size = shape.size, port = shape.port;
    // 56 header bytes: 14 Ethernet, 20 IPv4, 8 UDP and 14 link header. An AHRS frame with 66
    // payload bytes is therefore 122 bytes long.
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
    // The size and sequence number are copied in host byte order, unlike the big-endian network
    // headers. Bytes 10 to 13 of the link header stay zero.
    std::memcpy(app + 4, &size, 2);
    std::memcpy(app + 6, &seq, 4);
    // The words are padded to whole words so the copy of size bytes stays inside the vector. For
    // example, 66 bytes need 17 words, and the last two bytes of the 17th word are not copied.
    words.resize((size + 3) / 4, 0);
    std::memcpy(app + 14, words.data(), size);
    const uint32_t pseudo = Words16(src, 4) + Words16(dst, 4) + 17 + size + 22u;
    uint16_t sum = Fold16(Words16(udp, size + 22u, pseudo));
    // Zero in the UDP checksum field means no checksum, so a computed zero is sent as 0xFFFF.
    if (sum == 0) sum = 0xFFFF;
    udp[6] = static_cast<uint8_t>(sum >> 8);
    udp[7] = static_cast<uint8_t>(sum);
    return f;
}

LockstepPartner::LockstepPartner(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port + 1));
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

LockstepPartner::~LockstepPartner() {
    if (fd_ >= 0) close(fd_);
}

bool LockstepPartner::Run(const std::vector<Timed>& records) {
    uint64_t unitTime = 0, told = 0;
    bool heard = false;   // a word said before the unit listens is lost
    uint32_t counts[256] = {};
    size_t next = 0;
    for (;;) {
        // Sends every record due within kWindow of the unit's last reported time, so the partner
        // never runs more than 20 ms ahead of the unit.
        while (next < records.size() && records[next].at <= unitTime + kWindow) {
            const Timed& e = records[next++];
            if (e.restart) std::memset(counts, 0, sizeof counts);
            // A replay reuses its type's last sequence number without counting. Any other record
            // uses the count before the send and then raises it. The IP ident is the record's
            // 1-based index.
            const uint32_t seq = e.replay ? counts[e.type] - 1 : counts[e.type]++;
            Send(0, e.at, LinkFrame(e.type, e.words, seq, static_cast<uint16_t>(next)));
            told = e.at > told ? e.at : told;
        }
        if (next == records.size() && heard) {
            Send(2, told, {});
            return true;
        }
        // Told again each round: the first may go before the unit listens.
        if (next < records.size() && records[next].at > told) told = records[next].at;
        // Kind 1 carries only a time: the next record's time if it is later than every time sent,
        // else the latest time sent.
        Send(1, told, {});
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return false;
        uint8_t buf[2048];
        // Drains the waiting datagrams without blocking and ignores any shorter than 11 bytes or
        // not starting with "KV". Kind 2 from the unit ends the run. Any other kind gives the
        // unit's board time, and only a later time replaces the stored one.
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

void LockstepPartner::Send(uint8_t kind, uint64_t time, const Bytes& frame) {
    Bytes d = {'K', 'V', kind};
    for (int i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(time >> (8 * i)));
    d.insert(d.end(), frame.begin(), frame.end());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

CommandResult RunBesidePartner(const std::vector<Timed>& records,
                               const std::function<CommandResult(const std::string& net)>& run) {
    const int port = FreeUdpPortPair();
    EXPECT_GT(port, 0);
    LockstepPartner partner(port);
    EXPECT_TRUE(partner.bound());
    bool answered = false;
    // The thread writes answered, which is read only after join. Run returns after every record is
    // sent and the unit has been heard, when the unit sends kind 2, or after 30 s of silence.
    std::thread peer([&] { answered = partner.Run(records); });
    const CommandResult r = run("--net udp:" + std::to_string(port) + ":" + std::to_string(port + 1));
    peer.join();
    EXPECT_TRUE(answered);
    return r;
}

}  // namespace link_partner
