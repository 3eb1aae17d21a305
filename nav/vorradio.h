// The navigation-radio link, as the radio's serial interface lays it out:
// "$PMRR", the class letter "V", a two-digit message id, fixed-width data,
// two checksum characters and CR LF. The checksum is the 8-bit sum of the id
// and data characters, written in encoded hex (each nibble as 0x30 + nibble,
// so 0xB1 is ";1"). Field layouts are listed in vorradio.cpp.
#pragma once
#include <cstdint>

constexpr int32_t kVorHeaderChars = 6;   // "$PMRRV" or "$PMRRC"
constexpr int32_t kVorMaxSentence = 25;  // "$" to LF; longer lines are refused unread

// The radio's messages the merge reads, in the order of their areas.
enum VorMsgKind : int32_t { kVor21, kVor22, kVor23, kVor24, kVor25, kVor28, kVorKinds };

struct VorMsgArea {
    uint32_t bReceived;          // set by the parser, cleared by the merge's time-out
    uint64_t nStamp;             // board ticks at the last arrival (or time-out)
};

// The radio's flag byte (message 21) as it is sent.
constexpr int32_t kVorBackCourse = 0x01;
constexpr int32_t kVorLocalizer  = 0x02;
constexpr int32_t kVorFrom       = 0x04;
constexpr int32_t kVorTo         = 0x08;
constexpr int32_t kVorGsSuper    = 0x10;   // glideslope superflag valid
constexpr int32_t kVorGsValid    = 0x20;
constexpr int32_t kVorNavSuper   = 0x40;   // NAV superflag valid
constexpr int32_t kVorNavValid   = 0x80;

struct VorRadioRec {
    uint32_t   nPort;            // the serial port whose sentences fill the record
    VorMsgArea msg[kVorKinds];
    int32_t    nFlags;           // 21: the radio's flag byte (kVor... bits)
    int32_t    nCdi;             // 21: course deviation, -128..127, +-100 full scale, right positive
    int32_t    nVertDev;         // 21: glideslope deviation as sent, -128..127, +-100 full scale
    int32_t    nObs;             // 22: course (OBS), whole degrees, while bObsValid
    int32_t    nRadial;          // 23: radial from the active VOR, tenths 0..3599, while bRadialValid
    int32_t    nRadial2;         // 24: radial from the standby VOR (monitor mode), while bRadial2Valid
    char       szStation[8];     // 25: station identifier, pad blanks removed, while bStationValid
    int32_t    nActiveFreq;      // 28: 10 kHz units (11030 = 110.30 MHz)
    int32_t    nStandbyFreq;
    uint8_t    bObsValid, bRadialValid, bRadial2Valid, bStationValid;   // the messages' "V" flags
    // Refused sentences, by cause.
    uint32_t   nTooLong, nBadFrame, nBadCrc, nUnknownId, nBadLength, nBadField, nOtherPort;
    uint8_t    reserved[464];
};
static_assert(sizeof(VorRadioRec) == 640);

extern VorRadioRec G_VorRadio;

// 1 when the sentence's checksum characters agree with its contents, else 0.
// Both forms of a nibble above 9 are taken: ":" .. "?" and "A" .. "F".
int32_t CalcNmeaVorCrc(const uint8_t* msg, int32_t length);

// Sends a course (whole degrees) to the navigation radio on the slot's port:
// message 34, "$PMRRV34ddd", encoded-hex checksum, CR LF.
void SendNavObs(int32_t slot, int32_t course);
// True when no course went to the slot's radio in the last 0.1 s.
bool NavObsResendDue(int32_t slot);

// The radio's record for a serial port: the first source port of function 4
// owns it; nullptr for every other port.
VorRadioRec* VorRadioOfPort(uint32_t port);
