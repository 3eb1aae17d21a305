// The administrator's "autopilot output on" (settings image byte 64, bit 0),
// set in the flash copies of the image as its settings screen would store
// it, for runs whose adapter frames carry the autopilot's commands.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace steering_output {

inline uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// False when the flash holds no settings image yet (run the unit once first).
inline bool Enable(const std::string& flash) {
    std::fstream f(flash, std::ios::in | std::ios::out | std::ios::binary);
    bool any = false;
    for (uint32_t sector : {62u, 63u}) {
        const uint32_t base = sector * 0x20000;
        uint32_t header[2] = {};
        f.seekg(base);
        f.read(reinterpret_cast<char*>(header), sizeof header);
        if (!f || header[1] != base + 0x420) continue;
        uint32_t slot = 0;
        while (slot < 31 && !(header[0] & (1u << slot))) ++slot;
        uint8_t image[988];
        const uint32_t at = base + 0x420 + slot * 0xFC0;
        f.seekg(at);
        f.read(reinterpret_cast<char*>(image), sizeof image);
        image[64] |= 1;
        const uint32_t crc = Crc32(image, 984);
        std::memcpy(image + 984, &crc, 4);
        f.seekp(at);
        f.write(reinterpret_cast<const char*>(image), sizeof image);
        any = true;
    }
    return any && static_cast<bool>(f);
}

}  // namespace steering_output
