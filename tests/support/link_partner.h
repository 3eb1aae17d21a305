// The other display on a datagram wire, in the unit's own board time: a test
// partner that speaks the wire's lockstep header and sends display-link
// records, laid out as the published frame layout gives them, at fixed
// board times.
#pragma once
#include <cstdint>
#include <vector>

using LinkBytes = std::vector<uint8_t>;
constexpr uint64_t kLinkTicksPerSec = 3686400;   // board time, OS-timer ticks

// Record types the partner sends, with their payload sizes and ports.
constexpr uint8_t kLinkAhrs = 2;     // 66 bytes, the AHRS record, port 50001
constexpr uint8_t kLinkEvent = 9;    // 64 bytes, a user event, port 50009
constexpr uint8_t kLinkMapNav = 17;  // 362 bytes, navigation slot 3 (the GOTO), port 50007
constexpr uint8_t kLinkStart = 22;   // 132 bytes, the discrete inputs a display sends as it starts, port 50009

// A record from 192.168.0.175 (MAC 02:00:00:00:00:a5), broadcast: IPv4, UDP
// to the type's port, link header 6.3.1 with the type, size and sequence
// number, then the payload: `words` little-endian, zero-filled or cut to the
// type's size.
LinkBytes LinkFrame(uint8_t type, std::vector<uint32_t> words, uint32_t seq, uint16_t ident);

// One partner record at a board time: its words, whether it repeats the
// datagram of its type before it (same sequence number), its type, and
// whether the partner restarted before it (its counts begin at 0 again).
struct Timed {
    uint64_t at;
    std::vector<uint32_t> words;
    bool replay;
    uint8_t type = kLinkEvent;
    bool restart = false;
};

// The partner on the wire of `kv5100 --net udp:PORT:PORT+1`: answers the
// unit's board time with its own, sends each record at its time with its
// type's count (the count before the send, as a display does), and says it
// keeps no board time once all are sent.
class LockstepPartner {
public:
    explicit LockstepPartner(int port);
    ~LockstepPartner();
    LockstepPartner(const LockstepPartner&) = delete;
    LockstepPartner& operator=(const LockstepPartner&) = delete;
    bool bound() const { return bound_; }
    // Runs until every record is sent or the unit ends; false when the unit fell silent.
    bool Run(const std::vector<Timed>& records);

private:
    void Send(uint8_t kind, uint64_t time, const LinkBytes& frame);
    int port_;
    int fd_ = -1;
    bool bound_ = false;
};
