/*
 * Loads a PNG file into tightly packed 8-bit RGB through libpng's simplified API, so pixel counts
 * can be taken from it.
 */
#include "png_read.h"

#include <png.h>

#include <algorithm>

bool ReadPng(const std::string& path, RgbImage& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after the header is read so that libpng converts any stored format to RGB.
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows are packed back to back, width × 3 bytes each.
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

int CountColour(const RgbImage& im, uint32_t rgb, int x0, int y0, int x1, int y1) {
    // A shot that was never written reads as empty, not past its end.
    x1 = std::min(x1, static_cast<int>(im.width) - 1);
    y1 = std::min(y1, static_cast<int>(im.height) - 1);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += im.At(x, y) == rgb ? 1 : 0;
    return n;
}
