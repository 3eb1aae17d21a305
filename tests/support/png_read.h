// Reads a PNG that kv5100 or a test wrote, for pixel checks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The display's colours as a screenshot holds them (0xRRGGBB).
inline constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00,
                          kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kCyan = 0x00FFFF;

struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // 0xRRGGBB of a pixel.
    uint32_t At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
        return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
    }
    // Pixels that are not black in a rectangle.
    int Lit(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += At(x, y) != 0;
        return n;
    }
};

bool ReadPng(const std::string& path, RgbImage& out);

// Pixels of colour 0xRRGGBB in a rectangle, its edges included.
int CountColour(const RgbImage& im, uint32_t rgb, int x0, int y0, int x1, int y1);
// Pixels of one colour in the square of half-side r about (x, y).
inline int Around(const RgbImage& im, uint32_t rgb, int x, int y, int r) {
    return CountColour(im, rgb, x - r, y - r, x + r, y + r);
}
