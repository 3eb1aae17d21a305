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

// Sentences of one second, then blank lines to the second's `bytes` (480 at 4,800 baud).
inline std::string FilledSecond(std::string s, size_t bytes) {
    while (s.size() + 2 <= bytes) s += "\r\n";
    if (s.size() < bytes) s += "\n";
    return s;
}

// One second of a GPS without a fix: a void RMC (status V, mode N) and a GGA
// of quality 0 stamped 12:mm:ss.
inline std::string NoFixSecond(int second, size_t bytes = 480) {
    char t[16];
    std::snprintf(t, sizeof t, "12%02d%02d", second / 60 % 60, second % 60);
    return FilledSecond(Sentence(std::string("GPRMC,") + t + ",V,,,,,,,201015,,,N") +
                            Sentence(std::string("GPGGA,") + t + ",,,,,0,00,,,M,,M,,"),
                        bytes);
}

// One second of a GPS with a fix at north latitude `lat` and west longitude
// `lon` (degrees), at `knots` on true `track`: an active RMC and a GGA of
// quality 1 with 8 satellites, stamped from 12:00:00.
inline std::string FixSecond(int second, double lat, double lon, double knots, double track, size_t bytes = 480) {
    char t[16], pos[64], rmc[128], gga[128];
    std::snprintf(t, sizeof t, "%02d%02d%02d", 12 + second / 3600 % 12, second / 60 % 60, second % 60);
    std::snprintf(pos, sizeof pos, "%02d%07.4f,N,%03d%07.4f,W", static_cast<int>(lat), (lat - static_cast<int>(lat)) * 60,
                  static_cast<int>(lon), (lon - static_cast<int>(lon)) * 60);
    std::snprintf(rmc, sizeof rmc, "GPRMC,%s,A,%s,%05.1f,%05.1f,201015,,", t, pos, knots, track);
    std::snprintf(gga, sizeof gga, "GPGGA,%s,%s,1,08,0.9,545.4,M,46.9,M,,", t, pos);
    return FilledSecond(Sentence(rmc) + Sentence(gga), bytes);
}

}  // namespace nmea_peer
