// The demonstration's sound files: the alarm, call-out and timer sounds a
// unit loads at every boot, made here as plain tone patterns in the WAV form
// the audio loader reads (16-bit PCM, mono, 11,025 Hz), so that a demo unit
// is heard in --audio and its boot finds every sound it looks for.
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/host.h"

namespace {

constexpr uint32_t kRate = 11025;
constexpr double kAmplitude = 0.5 * 32767;
constexpr uint32_t kFadeSamples = kRate / 200;   // 5 ms: no click at a tone's ends

struct Tone {
    int hz;   // 0: silence
    int ms;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutText(std::vector<uint8_t>& out, const char* four) { out.insert(out.end(), four, four + 4); }

std::vector<int16_t> Samples(const std::vector<Tone>& tones) {
    const double pi = std::acos(-1.0);
    std::vector<int16_t> samples;
    for (const Tone& t : tones) {
        const uint32_t n = kRate * static_cast<uint32_t>(t.ms) / 1000;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t edge = i < n - 1 - i ? i : n - 1 - i;
            const double fade = edge < kFadeSamples ? static_cast<double>(edge) / kFadeSamples : 1.0;
            const double v = t.hz == 0 ? 0.0 : kAmplitude * fade * std::sin(2 * pi * t.hz * i / kRate);
            samples.push_back(static_cast<int16_t>(std::lround(v)));
        }
    }
    return samples;
}

std::vector<uint8_t> Wav(const std::vector<Tone>& tones) {
    const std::vector<int16_t> samples = Samples(tones);
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    Put32(out, 36 + dataBytes);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);   // PCM
    Put16(out, 1);   // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutText(out, "data");
    Put32(out, dataBytes);
    for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
    return out;
}

struct DemoSound {
    const char* name;
    std::vector<Tone> tones;
};

}  // namespace

bool WriteDemoSounds(platform::Board& board) {
    const DemoSound sounds[] = {
        {"BEEP.KVW", {{1000, 150}}},
        {"VOLTS.KVW", {{880, 200}, {0, 50}, {660, 200}, {0, 50}, {880, 200}, {0, 50}, {660, 200}}},
        {"MINIMUMS.KVW", {{1200, 250}, {0, 80}, {900, 250}, {0, 80}, {600, 400}}},
        {"ALTITUDE.KVW", {{600, 150}, {800, 150}, {1000, 150}, {1200, 300}}},
        {"TIMER.KVW", {{1500, 100}, {0, 100}, {1500, 100}, {0, 100}, {1500, 100}}},
    };
    for (const DemoSound& s : sounds) {
        const std::vector<uint8_t> wav = Wav(s.tones);
        if (board.tfs().Add(s.name, nullptr, nullptr, wav.data(), static_cast<int>(wav.size())) != 0) return false;
    }
    return true;
}
