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

}  // namespace nmea_peer
