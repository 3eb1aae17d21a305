// The other display as a test partner on the datagram wire, in the unit's
// own board time: it speaks the wire's lockstep header and sends display-link
// records, built from the published frame layout, at fixed board times.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/shell.h"

namespace link_partner {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kTicksPerSec = 3686400;

// Record types the partner sends, each with its payload size and port.
constexpr uint8_t kAhrs = 2;      // the AHRS record: 66 bytes to port 50001
constexpr uint8_t kEngine = 3;    // the engine readings: 32 channels of 9 bytes (288) to port 50003
constexpr uint8_t kEvent = 9;     // a user event: 64 bytes to port 50009
constexpr uint8_t kMapNav = 17;   // navigation slot 3, the GOTO: 362 bytes to port 50007
constexpr uint8_t kTraffic = 19;  // the traffic list: 648 bytes to port 50008
constexpr uint8_t kStart = 22;    // the discrete inputs a display sends once as it starts: 132 bytes to port 50009

// A record of the display link from 192.168.0.175: broadcast, IPv4, UDP to
// the type's port, link header 6.3.1 with the type and the sequence number,
// the payload's words (zeros after them).
Bytes LinkFrame(uint8_t type, std::vector<uint32_t> words, uint32_t seq, uint16_t ident);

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
    explicit LockstepPartner(int port);
    ~LockstepPartner();
    bool bound() const { return bound_; }
    // Runs until every record is sent or the unit ends; false when the unit fell silent.
    bool Run(const std::vector<Timed>& records);

private:
    void Send(uint8_t kind, uint64_t time, const Bytes& frame);
    int port_;
    int fd_ = -1;
    bool bound_ = false;
};

// A run of the unit beside the partner sending `records`: `run` is given
// the unit's option for a wire of two free ports ("--net udp:P:P+1") and runs
// it. The test fails when no ports are free or the unit never answered.
CommandResult RunBesidePartner(const std::vector<Timed>& records,
                               const std::function<CommandResult(const std::string& net)>& run);

}  // namespace link_partner
