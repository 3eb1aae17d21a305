#include "nav/vorradio.h"

#include <cstring>

#include "core/ostimer.h"
#include "core/serial.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"

VorRadioRec G_VorRadio;

namespace {

// The radio's sentences: "$PMRRV", the two-digit message id, the data
// characters at fixed positions, the checksum and CR LF. Positions count from
// the first data character (after the id); "v" is "V" for valid, "0" for not.
//
//   21  CDI, GSI, flags, 6 characters, each value two encoded-hex characters:
//        0..1  course deviation, signed 8 bits, +-100 full scale, + right
//        2..3  glideslope deviation, signed 8 bits, +-100 full scale
//        4..5  flag byte (kVor... bits)
//   22  decoded OBS, 4: 0 v; 1..3 whole degrees 000..359
//   23  radial from the active VOR, 5: 0 v; 1..3 degrees 000..359; 4 tenths
//   24  radial from the standby VOR, 5: as 23
//   25  station identifier, 6: 0 v; 1..5 "0".."9", "A".."Z", blank-padded
//   28  receiver status, 5: 0..1 active frequency, 2..3 standby frequency
//        (MHz - 0x30, then kHz / 25 + 0x30), 4 "N" normal or "M" monitor
//   34  (to the radio) set OBS, 3: whole degrees 000..359
enum class VorCode : uint8_t { Hex8, Signed8, Valid, Digits, Tenth, Ident, Freq, Mode };

struct VorMsgRow {
    char       id[3];
    VorMsgKind kind;
    int32_t    nDataChars;
};

struct VorField {
    VorMsgKind kind;
    int32_t    nAt, nWidth;
    VorCode    code;
    int32_t    nMin, nMax;
    int32_t VorRadioRec::*dest;   // nullptr: the flag or text fields read apart
};

constexpr VorMsgRow kVorMsgs[] = {
    {"21", kVor21, 6}, {"22", kVor22, 4}, {"23", kVor23, 5},
    {"24", kVor24, 5}, {"25", kVor25, 6}, {"28", kVor28, 5},
};

constexpr VorField kVorFields[] = {
    {kVor21, 0, 2, VorCode::Signed8, -128, 127, &VorRadioRec::nCdi},
    {kVor21, 2, 2, VorCode::Signed8, -128, 127, &VorRadioRec::nVertDev},
    {kVor21, 4, 2, VorCode::Hex8, 0, 255, &VorRadioRec::nFlags},
    {kVor22, 0, 1, VorCode::Valid, 0, 1, nullptr},
    {kVor22, 1, 3, VorCode::Digits, 0, 359, &VorRadioRec::nObs},
    {kVor23, 0, 1, VorCode::Valid, 0, 1, nullptr},
    {kVor23, 1, 4, VorCode::Tenth, 0, 3599, &VorRadioRec::nRadial},
    {kVor24, 0, 1, VorCode::Valid, 0, 1, nullptr},
    {kVor24, 1, 4, VorCode::Tenth, 0, 3599, &VorRadioRec::nRadial2},
    {kVor25, 0, 1, VorCode::Valid, 0, 1, nullptr},
    {kVor25, 1, 5, VorCode::Ident, 0, 0, nullptr},
    {kVor28, 0, 2, VorCode::Freq, 10800, 11795, &VorRadioRec::nActiveFreq},
    {kVor28, 2, 2, VorCode::Freq, 10800, 11795, &VorRadioRec::nStandbyFreq},
    {kVor28, 4, 1, VorCode::Mode, 0, 0, nullptr},
};

constexpr int32_t kObsMessageChars = 3;   // data of message 34

// The valid flag each message kind carries (none for 21 and 28).
uint8_t VorRadioRec::*ValidFlagOf(VorMsgKind kind) {
    switch (kind) {
    case kVor22: return &VorRadioRec::bObsValid;
    case kVor23: return &VorRadioRec::bRadialValid;
    case kVor24: return &VorRadioRec::bRadial2Valid;
    case kVor25: return &VorRadioRec::bStationValid;
    default: return nullptr;
    }
}

// A nibble in encoded hex (":" .. "?" above 9) or in ordinary upper-case hex.
int32_t NibbleValue(uint8_t c) {
    if (c >= '0' && c <= '?') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Digits(const uint8_t* p, int32_t n, int32_t* value) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

bool Hex8(const uint8_t* p, int32_t* value) {
    const int32_t hi = NibbleValue(p[0]), lo = NibbleValue(p[1]);
    if (hi < 0 || lo < 0) return false;
    *value = hi << 4 | lo;
    return true;
}

// A NAV frequency pair in 10 kHz units: 108.00 .. 117.95 MHz on 50 kHz steps.
bool Freq(const uint8_t* p, int32_t* value) {
    const int32_t mhz = p[0] + 0x30, steps = p[1] - 0x30;
    if (mhz < 108 || mhz > 117 || steps < 0 || steps > 38 || steps % 2 != 0) return false;
    *value = mhz * 100 + steps * 5 / 2;
    return true;
}

// One numeric field; false when its characters or its range are wrong.
bool ReadNumber(const VorField& f, const uint8_t* data, int32_t* value) {
    const uint8_t* p = data + f.nAt;
    int32_t v = 0;
    switch (f.code) {
    case VorCode::Hex8:
        if (!Hex8(p, &v)) return false;
        break;
    case VorCode::Signed8:
        if (!Hex8(p, &v)) return false;
        v = static_cast<int8_t>(v);
        break;
    case VorCode::Digits:
        if (!Digits(p, f.nWidth, &v)) return false;
        break;
    case VorCode::Tenth:   // "dddf": degrees and tenths
        if (!Digits(p, f.nWidth, &v)) return false;
        break;
    case VorCode::Freq:
        if (!Freq(p, &v)) return false;
        break;
    default: return false;
    }
    if (v < f.nMin || v > f.nMax) return false;
    *value = v;
    return true;
}

bool ReadIdent(const uint8_t* p, int32_t n, char (&out)[8]) {
    char text[8] = {};
    for (int32_t i = 0; i < n && i < static_cast<int32_t>(sizeof text) - 1; ++i) {
        const uint8_t c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ')) return false;
        text[i] = static_cast<char>(c);
    }
    for (int32_t i = static_cast<int32_t>(std::strlen(text)) - 1; i >= 0 && text[i] == ' '; --i) text[i] = 0;
    std::memcpy(out, text, sizeof out);
    return true;
}

const VorMsgRow* RowOfId(const uint8_t* id) {
    for (const VorMsgRow& row : kVorMsgs)
        if (id[0] == static_cast<uint8_t>(row.id[0]) && id[1] == static_cast<uint8_t>(row.id[1])) return &row;
    return nullptr;
}

// Every field of the message into a copy of the record; the record changes
// only when all of them are good. A value flagged "0" is checked but not
// kept: the radio does not say what it puts there.
bool ReadFields(const VorMsgRow& row, const uint8_t* data, VorRadioRec* rec) {
    VorRadioRec r = *rec;
    bool valid = true;
    for (const VorField& f : kVorFields) {
        if (f.kind != row.kind) continue;
        const uint8_t* p = data + f.nAt;
        switch (f.code) {
        case VorCode::Valid:
            if (p[0] != 'V' && p[0] != '0') return false;
            valid = p[0] == 'V';
            r.*ValidFlagOf(row.kind) = valid ? 1 : 0;
            break;
        case VorCode::Ident: {
            char id[8];
            if (!ReadIdent(p, f.nWidth, id)) return false;
            if (valid) std::memcpy(r.szStation, id, sizeof id);
            break;
        }
        case VorCode::Mode:
            if (p[0] != 'N' && p[0] != 'M') return false;
            break;
        default: {
            int32_t v = 0;
            if (!ReadNumber(f, data, &v)) {
                if (valid) return false;
                break;   // digits of an invalid value are not the radio's promise
            }
            if (valid) r.*f.dest = v;
        }
        }
    }
    *rec = r;
    return true;
}

// Sentence length without its CR LF.
int32_t BodyLength(const uint8_t* msg, int32_t length) {
    int32_t end = length;
    while (end > 0 && (msg[end - 1] == '\r' || msg[end - 1] == '\n')) --end;
    return end;
}

uint64_t s_obsSentStamp[3];   // board ticks
bool     s_obsSent[3];

}  // namespace

int32_t CalcNmeaVorCrc(const uint8_t* msg, int32_t length) {
    if (msg == nullptr) return 0;
    const int32_t end = BodyLength(msg, length);   // past the checksum
    if (end < kVorHeaderChars + 2 + 2) return 0;   // header, id and checksum at least
    uint32_t sum = 0;
    for (int32_t i = kVorHeaderChars; i < end - 2; ++i) sum += msg[i];
    const int32_t hi = NibbleValue(msg[end - 2]), lo = NibbleValue(msg[end - 1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<uint32_t>(hi << 4 | lo) == (sum & 0xFFu) ? 1 : 0;
}

VorRadioRec* VorRadioOfPort(uint32_t port) {
    for (int32_t s = 0; s < 3; ++s) {
        const uint32_t p = G_NavSrc.hdr.nPort[s];
        if (p < static_cast<uint32_t>(kSerialPorts) && G_Serial[p].nFunction == 4)
            return p == port ? &G_VorRadio : nullptr;
    }
    return nullptr;
}

void ParseVorMsg(uint8_t* msg, int32_t length, uint32_t port) {
    VorRadioRec* rec = VorRadioOfPort(port);
    if (rec == nullptr) {
        ++G_VorRadio.nOtherPort;
        return;
    }
    if (msg == nullptr || length < 1) return;
    if (length > kVorMaxSentence) {   // never read: the framer's line may be far longer
        ++rec->nTooLong;
        return;
    }
    const int32_t end = BodyLength(msg, length);
    if (end < kVorHeaderChars + 2 + 2 || std::memcmp(msg, "$PMRRV", kVorHeaderChars) != 0) {
        ++rec->nBadFrame;
        return;
    }
    if (CalcNmeaVorCrc(msg, length) == 0) {
        ++rec->nBadCrc;
        return;
    }
    const VorMsgRow* row = RowOfId(msg + kVorHeaderChars);
    if (row == nullptr) {
        ++rec->nUnknownId;   // the radio's other messages
        return;
    }
    if (end - kVorHeaderChars - 2 - 2 != row->nDataChars) {
        ++rec->nBadLength;
        return;
    }
    if (!ReadFields(*row, msg + kVorHeaderChars + 2, rec)) {
        ++rec->nBadField;
        return;
    }
    rec->nPort = port;
    rec->msg[row->kind].bReceived = 1;
    rec->msg[row->kind].nStamp = ReadTicks64();
    G_Serial[port].nRxCount = 1;
}

void ClearVorRadio() { std::memset(&G_VorRadio, 0, sizeof G_VorRadio); }

// "$PMRRV34" + three course digits + checksum: the radio's set-OBS input.
// The checksum goes in encoded hex, as the interface's text gives it.
void SendNavObs(int32_t slot, int32_t course) {
    if (slot < 0 || slot > 2) return;
    const uint32_t port = G_NavSrc.hdr.nPort[slot];
    if (port >= static_cast<uint32_t>(kSerialPorts)) return;
    const int32_t c = ((course % 360) + 360) % 360;
    uint8_t msg[kVorHeaderChars + 2 + kObsMessageChars + 4] = {
        '$', 'P', 'M', 'R', 'R', 'V', '3', '4', static_cast<uint8_t>('0' + c / 100),
        static_cast<uint8_t>('0' + c / 10 % 10), static_cast<uint8_t>('0' + c % 10)};
    constexpr int32_t kSumAt = kVorHeaderChars + 2 + kObsMessageChars;
    uint32_t sum = 0;
    for (int32_t i = kVorHeaderChars; i < kSumAt; ++i) sum += msg[i];
    msg[kSumAt] = static_cast<uint8_t>('0' + ((sum >> 4) & 0xF));
    msg[kSumAt + 1] = static_cast<uint8_t>('0' + (sum & 0xF));
    msg[kSumAt + 2] = '\r';
    msg[kSumAt + 3] = '\n';
    SerialWrite(port, msg, static_cast<int32_t>(sizeof msg));
    s_obsSent[slot] = true;
    s_obsSentStamp[slot] = ReadTicks64();
}

bool NavObsResendDue(int32_t slot) {
    if (slot < 0 || slot > 2) return false;
    return !s_obsSent[slot] || TicksElapsed64(ReadTicks64(), s_obsSentStamp[slot], kNavObsResendTicks);
}
