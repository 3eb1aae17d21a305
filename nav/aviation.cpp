/*
 * Reads aviation-format messages from panel GPS navigators into a record for each source slot, and
 * builds the once-a-second output from the navigation source data. AvtnParse checks the STX .. ETX
 * frame, works on a copy of the slot's record, splits the body at CR, LF or ETX, and has Item
 * decode each item by its designator letter. The copy is stored back with a stamp only when no
 * item fails its range check. A refused message is counted in G_AvtnItemErrors and logged at most
 * once a second. For output, SendAviationOutput picks a slot and AvtnBuildOutput writes the items
 * through Put.
 */
#include "nav/aviation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"

AvtnGpsRec G_AvtnGps[3];
uint32_t   G_AvtnItemErrors;

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
constexpr int32_t kItemMax = 24;   // longest item kept

constexpr int32_t kDigitsMax = 999999999;   // nine digits: beyond every item's range

// Digits of an item's field as an integer (signs are letters in this format),
// saturating at nine digits.
int32_t Digits(const char* s, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') continue;
        // Adding digit d keeps v within kDigitsMax only while v <= (kDigitsMax - d) / 10. With v =
        // 99999999 and d = 9 the limit is 99999999, so 999999999 is reached; any further digit
        // returns the cap.
        if (v > (kDigitsMax - (s[i] - '0')) / 10) return kDigitsMax;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// An item's number within 0..hi, else the record is refused.
bool InRange(int32_t v, int32_t hi, bool* ok) {
    // A false *ok stays false, so the result is cumulative over an item's checks and the second
    // test at 262 is skipped after a failure.
    if (v < 0 || v > hi) *ok = false;
    return *ok;
}

// The first character after the designator that is not a blank, or 0.
char Letter(const char* s, int32_t n, int32_t* at) {
    // Index 0 is the designator; *at is set one past the letter, so a field of only blanks returns
    // 0 with *at beyond n, which callers test.
    int32_t i = 1;
    while (i < n && s[i] == ' ') ++i;
    *at = i + 1;
    return i < n ? s[i] : 0;
}

// "A N dd mmhh" / "B W ddd mmhh": hemisphere, degrees, minutes in hundredths;
// a position beyond maxDegrees clears *ok.
float Coordinate(const char* s, int32_t n, char negative, int32_t maxDegrees, bool* ok) {
    int32_t i = 0;
    const char hemi = Letter(s, n, &i);
    while (i < n && s[i] == ' ') ++i;
    int32_t j = i;
    while (j < n && s[j] != ' ') ++j;
    const int32_t deg = Digits(s + i, j - i);
    const int32_t hundredths = j < n ? Digits(s + j, n - j) : 0;
    if (!InRange(deg, maxDegrees, ok) || !InRange(hundredths, 5999, ok)) return 0.0f;
    // "A N 45 1575" gives 45 + 1575 / 6000 = 45.2625 degrees.
    const double v = deg + hundredths / 6000.0;
    // Whole degrees equal to the limit with nonzero minutes still exceed it, for example 90
    // degrees and 0030, and the record is refused.
    if (v > maxDegrees) *ok = false;
    // Only the negative letter makes the value negative; any other letter, or none, leaves it
    // positive.
    return static_cast<float>(hemi == negative ? -v : v);
}

// A value signed by its letter ("L0045", "E020").
int32_t SignedByLetter(const char* s, int32_t n, char negative) {
    int32_t i = 0;
    const char c = Letter(s, n, &i);
    const int32_t v = i < n ? Digits(s + i, n - i) : 0;
    return c == negative ? -v : v;
}

// Item limits: whole degrees and knots, tenths of a nautical mile or degree,
// hundredths of a nautical mile.
constexpr int32_t kMaxSpeedKt = 3000;
constexpr int32_t kMaxDistance = 99999;
constexpr int32_t kMaxXtk = 99999;

// Reads one item; false when a number lies outside its range (the whole
// record is then refused).
bool Item(AvtnGpsRec& r, const char* s, int32_t n) {
    bool ok = true;
    switch (s[0]) {
    // Only item A sets bHasPos; a B item alone updates the longitude without it.
    case 'A': r.fLat = Coordinate(s, n, 'S', 90, &ok); r.bHasPos = 1; break;
    case 'B': r.fLon = Coordinate(s, n, 'W', 180, &ok); break;
    case 'C': r.nTrack = Digits(s + 1, n - 1); InRange(r.nTrack, 360, &ok); break;
    case 'D': r.nSpeed = Digits(s + 1, n - 1); InRange(r.nSpeed, kMaxSpeedKt, &ok); break;
    case 'E': r.nDistance = Digits(s + 1, n - 1); InRange(r.nDistance, kMaxDistance, &ok); r.bHasWpt = 1; break;
    case 'G': r.nXtk = SignedByLetter(s, n, 'L'); InRange(r.nXtk < 0 ? -r.nXtk : r.nXtk, kMaxXtk, &ok); r.bHasXtk = 1; break;
    case 'I': r.nDtk = Digits(s + 1, n - 1); InRange(r.nDtk, 3600, &ok); r.bHasDtk = 1; break;
    case 'K': {
        // At most five characters of the identifier are kept, then trailing blanks are trimmed.
        int32_t k = n - 1 < 5 ? n - 1 : 5;
        std::memset(r.szWaypoint, 0, sizeof r.szWaypoint);
        std::memcpy(r.szWaypoint, s + 1, static_cast<size_t>(k > 0 ? k : 0));
        while (k > 0 && r.szWaypoint[k - 1] == ' ') r.szWaypoint[--k] = 0;
        break;
    }
    case 'L': r.nBearing = Digits(s + 1, n - 1); InRange(r.nBearing, 3600, &ok); r.bHasBrg = 1; break;
    case 'Q': r.nVariation = SignedByLetter(s, n, 'E'); InRange(r.nVariation < 0 ? -r.nVariation : r.nVariation, 1800, &ok); break;
    // Any 'N' in the field marks the data invalid.
    case 'S': r.cStatus = std::memchr(s + 1, 'N', static_cast<size_t>(n - 1)) != nullptr ? 'V' : 'A'; break;
    default: break;
    }
    return ok;
}

// A refused record: counted, told to the RAM log at most once a second.
void ReportBadItem(char item) {
    static uint64_t s_stamp;   // board ticks: the hold must not return a wrap later
    static bool s_reported;
    ++G_AvtnItemErrors;
    const uint64_t now = ReadTicks64();
    // The first refusal is always logged; later ones only after a second.
    if (s_reported && !TicksElapsed64(now, s_stamp, kTicksPerSecond)) return;
    s_reported = true;
    s_stamp = now;
    RamLogPrintf("GPS AVIATION: item %c out of range (%d) @%s\n", item, static_cast<int>(G_AvtnItemErrors),
                 FormatTime(4));
}

int32_t Put(uint8_t* buf, int32_t at, int32_t size, const char* text) {
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    // An item that will not fit with its CR is dropped and the position is unchanged, so a shorter
    // later item can still be written.
    if (at + n + 1 > size) return at;
    std::memcpy(buf + at, text, static_cast<size_t>(n));
    buf[at + n] = kCr;
    return at + n + 1;
}

}  // namespace

bool AvtnParse(const uint8_t* msg, int32_t length, uint32_t port) {
    const int32_t slot = NavSlotOfPort(port);
    // Three bytes is the smallest frame: STX, one byte, ETX.
    if (slot < 0 || msg == nullptr || length < 3 || msg[0] != kStx) return false;
    int32_t end = length;
    while (end > 0 && msg[end - 1] != kEtx) --end;
    if (end <= 1) return false;
    // Fields missing from this message keep their old values, but the status and the bHas flags
    // are reset so they describe this message only.
    AvtnGpsRec r = G_AvtnGps[slot];
    r.cStatus = 'A';
    r.bHasPos = r.bHasWpt = r.bHasXtk = r.bHasDtk = r.bHasBrg = 0;
    int32_t start = 1;
    for (int32_t i = 1; i < end; ++i) {
        const uint8_t c = msg[i];
        if (c != kCr && c != 0x0A && c != kEtx) continue;
        const int32_t n = i - start;
        // Empty items and items longer than kItemMax are skipped without refusing the message.
        if (n > 0 && n <= kItemMax && !Item(r, reinterpret_cast<const char*>(msg + start), n)) {
            ReportBadItem(static_cast<char>(msg[start]));
            return false;
        }
        start = i + 1;
    }
    r.bReceived = 1;
    r.nStamp = ReadTicks64();
    G_AvtnGps[slot] = r;
    return true;
}

void ParseAvaiationMsg(uint8_t* msg, int32_t length, uint32_t port) {
    if (length > kSerialMsgSize) length = kSerialMsgSize;
    // The receive count is set only for an accepted message.
    if (AvtnParse(msg, length, port)) G_Serial[port].nRxCount = 1;
}

// Clears only slot 0's record.
void ClearAvtnGps() { std::memset(&G_AvtnGps[0], 0, sizeof G_AvtnGps[0]); }

int32_t AvtnBuildOutput(int32_t slot, uint8_t* buf, int32_t size) {
    // size < 2 leaves no room for STX and ETX.
    if (slot < 0 || slot >= kNavSlots || size < 2) return 0;
    const NavSrcRec& r = G_NavSrc.rec[slot];
    char item[32];
    int32_t at = 0;
    buf[at++] = kStx;
    if (NavHasPosition(r)) {
        const float lat = r.fLat < 0 ? -r.fLat : r.fLat, lon = r.fLon < 0 ? -r.fLon : r.fLon;
        const int32_t latD = static_cast<int32_t>(lat), lonD = static_cast<int32_t>(lon);
        std::snprintf(item, sizeof item, "A %c %02d %04d", r.fLat < 0 ? 'S' : 'N', static_cast<int>(latD),
                      static_cast<int>(NavRound((lat - latD) * 6000.0)));
        at = Put(buf, at, size, item);
        std::snprintf(item, sizeof item, "B %c %03d %04d", r.fLon < 0 ? 'W' : 'E', static_cast<int>(lonD),
                      static_cast<int>(NavRound((lon - lonD) * 6000.0)));
        at = Put(buf, at, size, item);
    }
    // The modulo writes a track that rounds up to 360 degrees as 000.
    std::snprintf(item, sizeof item, "C%03d", static_cast<int>(NavRound(r.nTrackMag / 10.0) % 360));
    at = Put(buf, at, size, item);
    std::snprintf(item, sizeof item, "D%03d", static_cast<int>(NavRound(r.nGroundSpeed / 10.0)));
    at = Put(buf, at, size, item);
    if (r.nGpsFlagsA & kNavGpsWptValid) {
        std::snprintf(item, sizeof item, "E%05d", static_cast<int>(r.nDistance));
        at = Put(buf, at, size, item);
        std::snprintf(item, sizeof item, "G%c%04d", r.nCrossTrack < 0 ? 'L' : 'R',
                      static_cast<int>(r.nCrossTrack < 0 ? -r.nCrossTrack : r.nCrossTrack));
        at = Put(buf, at, size, item);
        std::snprintf(item, sizeof item, "I%04d", static_cast<int>(r.nDesiredTrack));
        at = Put(buf, at, size, item);
        std::snprintf(item, sizeof item, "K%-5.5s", r.szWaypoint);
        at = Put(buf, at, size, item);
        std::snprintf(item, sizeof item, "L%04d", static_cast<int>(r.nBearing));
        at = Put(buf, at, size, item);
    }
    // A negative variation is written with E, matching Item, which reads E as negative.
    std::snprintf(item, sizeof item, "Q%c%03d", r.nMagVar < 0 ? 'E' : 'W', static_cast<int>(r.nMagVar < 0 ? -r.nMagVar : r.nMagVar));
    at = Put(buf, at, size, item);
    // ETX is appended only if room is left; the length returned includes STX.
    if (at < size) buf[at++] = kEtx;
    return at;
}

// The course slot's GPS, else the first GPS slot with data, once a second.
void SendAviationOutput(uint32_t port) {
    int32_t slot = G_NavSrc.hdr.nCrsSlot;
    // Falls back to SelectGpsSlot(0) when the course slot is none or lacks valid GPS data.
    if (slot >= kNavSlots || !(G_NavSrc.rec[slot].nGpsFlagsA & kNavGpsValid)) slot = SelectGpsSlot(0);
    if (!(G_NavSrc.rec[slot].nGpsFlagsA & kNavGpsValid)) return;
    uint8_t buf[160];
    const int32_t n = AvtnBuildOutput(slot, buf, sizeof buf);
    // Sent only if at least one item lies between STX and ETX.
    if (n > 2) SerialWrite(port, buf, n);
}
