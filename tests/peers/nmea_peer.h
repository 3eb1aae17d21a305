// NMEA 0183 test peer, written from the published sentence format: a body
// between "$" and "*" gets its XOR checksum as two upper-case hex digits and
// CR LF (the navigation radio's sentences are in sl30_peer.h).
#pragma once
#include <cstdio>
#include <string>

namespace nmea_peer {

inline std::string Sentence(const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char sum[8];
    std::snprintf(sum, sizeof sum, "*%02X\r\n", x & 0xFF);
    return "$" + body + sum;
}

// One second of a GPS without a fix: a void RMC (status V, mode N) and a GGA
// of quality 0 stamped 12:mm:ss, then blank lines to the second's `bytes`
// (480 at 4,800 baud).
inline std::string NoFixSecond(int second, size_t bytes = 480) {
    char t[16];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    std::string s = Sentence(std::string("GPRMC,") + t + ",V,,,,,,,201015,,,N") +
                    Sentence(std::string("GPGGA,") + t + ",,,,,0,00,,,M,,M,,");
    while (s.size() + 2 <= bytes) s += "\r\n";
    if (s.size() < bytes) s += "\n";
    return s;
}

}  // namespace nmea_peer
