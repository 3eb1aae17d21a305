// Navigation radio test peer, written from the radio's published serial
// interface: "$PMRR", class "V", a two-digit message id, fixed-width data,
// the 8-bit sum of the id and data characters in encoded hex (each nibble as
// 0x30 + nibble: 0xB1 is ";1"), CR LF. Signed values are 8-bit two's
// complement in encoded hex; "V" marks a valid value, "0" an invalid one;
// a NAV frequency is two characters: MHz - 0x30, then kHz / 25 + 0x30.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace sl30_peer {

inline std::string EncodedHex(uint8_t v) {
    return {static_cast<char>(0x30 + (v >> 4)), static_cast<char>(0x30 + (v & 15))};
}

inline unsigned Sum(const std::string& idAndData) {
    unsigned sum = 0;
    for (char c : idAndData) sum += static_cast<unsigned char>(c);
    return sum & 0xFF;
}

// A sentence from the radio (or to it): id and data, checksum, CR LF.
inline std::string Sentence(const std::string& idAndData) {
    return "$PMRRV" + idAndData + EncodedHex(static_cast<uint8_t>(Sum(idAndData))) + "\r\n";
}

// 21: CDI and GSI in percent of full scale (+-100; -128..127 on the wire), the flag byte.
inline std::string Cdi(int cdi, int gsi, uint8_t flags) {
    return Sentence("21" + EncodedHex(static_cast<uint8_t>(cdi)) + EncodedHex(static_cast<uint8_t>(gsi)) +
                    EncodedHex(flags));
}
constexpr uint8_t kBackCourse = 0x01, kLocalizer = 0x02, kFrom = 0x04, kTo = 0x08, kGsSuper = 0x10,
                  kGsValid = 0x20, kNavSuper = 0x40, kNavValid = 0x80;

inline std::string Valid(bool v) { return v ? "V" : "0"; }
inline std::string Digits(int value, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, value);
    return b;
}
// 22: the decoded OBS, whole degrees.
inline std::string Obs(int degrees, bool valid = true) { return Sentence("22" + Valid(valid) + Digits(degrees, 3)); }
// 23 and 24: a radial from the active (or standby) VOR, tenths of a degree.
inline std::string Radial(int tenths, bool valid = true) { return Sentence("23" + Valid(valid) + Digits(tenths, 4)); }
inline std::string StandbyRadial(int tenths, bool valid = true) {
    return Sentence("24" + Valid(valid) + Digits(tenths, 4));
}
// 25: the station identifier, right-padded to five characters.
inline std::string Ident(const std::string& id, bool valid = true) {
    return Sentence("25" + Valid(valid) + (id + "     ").substr(0, 5));
}
// A NAV frequency in 10 kHz units (11030 = 110.30 MHz) as its two characters.
inline std::string Freq(int tenKhz) {
    const int mhz = tenKhz / 100, khz = tenKhz % 100 * 10;
    return {static_cast<char>(mhz - 0x30), static_cast<char>(khz / 25 + 0x30)};
}
// 28: active and standby frequencies, "N" normal or "M" monitor.
inline std::string Status(int active, int standby, char mode = 'N') {
    return Sentence("28" + Freq(active) + Freq(standby) + std::string(1, mode));
}

// The course of a set-OBS sentence ("$PMRRV34ddd" and its checksum in either
// hex form), or -1 when it is not one or its checksum is wrong.
inline int DecodeSetObs(const std::string& s) {
    if (s.size() != 15 || s.compare(0, 8, "$PMRRV34") != 0 || s.compare(13, 2, "\r\n") != 0) return -1;
    auto nibble = [](char c) { return c >= '0' && c <= '?' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    const int hi = nibble(s[11]), lo = nibble(s[12]);
    if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != Sum(s.substr(6, 5))) return -1;
    for (int i = 8; i < 11; ++i)
        if (s[i] < '0' || s[i] > '9') return -1;
    return std::stoi(s.substr(8, 3));
}

}  // namespace sl30_peer
