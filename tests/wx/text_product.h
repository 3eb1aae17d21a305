// A weather text product as a receiver sends it: id, spare, n, L, 4 spare
// bytes, then n bytes of the text compressed by the codec's own compressor.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wx/ppmd.h"

inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// `declaredLen` is the text length the product claims (L).
inline std::vector<uint8_t> TextProduct(uint8_t id, const std::string& text, uint32_t declaredLen) {
    std::vector<uint8_t> stream(text.size() + 4096);
    uint32_t cap = static_cast<uint32_t>(stream.size());
    EXPECT_EQ(PpmdCompress(stream.data(), &cap, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()), 6, 1, 0),
              kPpmdOk);
    std::vector<uint8_t> p(14 + cap, 0);
    p[0] = id;
    PutLe32(p, 2, cap);
    PutLe32(p, 6, declaredLen);
    std::copy(stream.begin(), stream.begin() + cap, p.begin() + 14);
    return p;
}
inline std::vector<uint8_t> TextProduct(uint8_t id, const std::string& text) {
    return TextProduct(id, text, static_cast<uint32_t>(text.size()));
}
