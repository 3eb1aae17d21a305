// Losses on the emulated Ethernet wire, for tests and measuring runs: the
// next frames of one kind in one direction (the unit's next data segment,
// its FIN, the peer's next acknowledgement), and a seeded random share of
// every frame per direction. The same seed and the same frames lose the
// same frames.
#pragma once
#include <cstdint>

namespace platform {

enum class WireDir : uint8_t { Out = 0, In = 1 };   // Out: sent by the unit
// Any: every frame; Tcp: every TCP segment; Data: a segment with data; Fin,
// Syn, Rst: a segment with that flag; Ack: an acknowledgement alone.
enum class LossKind : uint8_t { Any = 0, Tcp, Data, Fin, Syn, Rst, Ack, Count };

class WireLoss {
public:
    static constexpr int kRules = 16;
    static constexpr uint32_t kRateScale = 1000;   // rates in thousandths

    // The next `count` frames of `kind` in `dir` are lost; port 0 matches any
    // TCP port, another only segments from or to it. False when the rules are full.
    bool LoseNext(WireDir dir, LossKind kind, uint32_t count, uint16_t port);
    // Each frame in `dir` is lost with this many thousandths of a chance.
    void SetRate(WireDir dir, uint32_t thousandths, uint64_t seed);
    // Whether this frame, passing in `dir`, is lost.
    bool Lose(WireDir dir, const uint8_t* frame, int len);
    uint32_t Lost(WireDir dir) const { return lost_[Index(dir)]; }
    uint32_t Passed(WireDir dir) const { return passed_[Index(dir)]; }
    void Clear();

    // Kind names as script lines write them; false for an unknown name.
    static bool KindByName(const char* name, LossKind& kind);

private:
    struct Rule {
        uint8_t dir, kind;
        uint16_t port;
        uint32_t left;
    };
    static int Index(WireDir dir) { return dir == WireDir::Out ? 0 : 1; }
    Rule rules_[kRules]{};
    uint32_t rate_[2]{};
    uint64_t state_[2]{};
    uint32_t lost_[2]{}, passed_[2]{};
};

}  // namespace platform
