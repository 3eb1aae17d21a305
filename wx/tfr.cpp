// TFR areas. The XML is scanned, not parsed: opening tags are found, the
// matching closing tag by a substring search, and element text copied with
// five entities decoded, one level deep. Names, texts and counts are all
// bounded by the scratch buffers and the record and point tables.
#include "wx/tfr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/syslog.h"
#include "core/util.h"
#include "map/map.h"
#include "map/mapmath.h"
#include "wx/wx.h"

WxTfrRecord G_WxTfr[kWxTfrRecords];
WxTfrPoint  G_WxTfrPoints[kWxTfrPointSlots];

namespace {

// Boxes start inverted (min above max) so the first WxTfrBoxAdd sets both bounds; a record that
// gets no points keeps min at 32580 and max at -32580.
constexpr int16_t kBoxEmpty = 32580;   // 181 degrees
// Coordinates are fixed point, 2^18 units per degree: 45.5 degrees is 11927552, and 180 degrees
// (47185920) fits an int32 with room to spare.
constexpr float   kUnits = 262144.0f;
// Element names longer than this have no findable closing tag: WxXmlCloseTagOffset returns -1 for
// them.
constexpr uint32_t kCloseNameChars = 16;
constexpr uint32_t kTolerance = 5;     // minutes either side of the area's times

// Each nesting level has its own buffers: the set, the record and the date scans run inside one
// another. When the record scan resumes after RecordElement, s_record.name must still hold its
// element's name for CloseTagLength.
struct TextBuf {
    char name[kWxXmlNameBytes];
    char text[kWxXmlTextBytes];
};
TextBuf s_set, s_record, s_date;

// A damaged set is sent again at the receiver's own pace: each kind of line
// about its records once an episode.
struct RecordLogEpisodes {
    LogEpisode dateTooLong, dateIncomplete, badArc, arcRadius, badCircle, circleRadius, badLine, badRecord;
};
RecordLogEpisodes s_log;

// Clamps to 0 once `p` has passed `end`, so the unsigned lengths handed to the scanner never wrap.
uint32_t Left(const char* p, const char* end) { return p < end ? static_cast<uint32_t>(end - p) : 0; }
// Prefix match: "TFR" also matches "TFRSET", and a name that carries attributes ("TFR id=3") still
// matches its keyword.
bool Named(const char* name, const char* keyword) { return std::strncmp(name, keyword, std::strlen(keyword)) == 0; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of "</name>" for a name the closing search takes.
uint32_t CloseTagLength(const char* name) {
    const size_t n = std::strlen(name);
    return static_cast<uint32_t>((n < kCloseNameChars ? n : kCloseNameChars) + 3);
}
// The name is everything up to '>', so "<BR/>" yields "BR/" and counts as self-closed.
bool SelfClosed(const char* name) {
    const size_t n = std::strlen(name);
    return n > 0 && name[n - 1] == '/';
}

// Returns null once the table is full; the caller then drops the rest of the element. Records are
// handed out in order from tables that ClearTfrs has zeroed.
WxTfrRecord* NewRecord() {
    if (G_Wx.nTfrCount >= kWxTfrRecords) return nullptr;
    WxTfrRecord* r = &G_WxTfr[G_Wx.nTfrCount++];
    r->cClass = 'T';
    return r;
}

// ---- dates ------------------------------------------------------------------------------------

// "month/day/year hour:minute:second AM|PM": 12 AM is hour 0, 12 PM hour 12.
void ReadDate(const char* p, uint32_t length, uint32_t* out) {
    const char* end = p + length;
    // Only the first TEXT child is read; other child tags are stepped over one by one.
    while (const char* open = WxXmlFindOpenTag(p, Left(p, end))) {
        const char* after = WxXmlNextTag(open, s_date.name, Left(open, end));
        if (!after) return;
        p = after;
        if (!Named(s_date.name, "TEXT")) continue;
        const int32_t l = WxXmlCloseTagOffset(after, s_date.name, Left(after, end));
        // A missing closing tag (-1) or a text that would not fit the scratch buffer ends the date
        // unread.
        if (l < 0 || l > static_cast<int32_t>(kWxXmlTextBytes) - 1) {
            EpisodePrintf(s_log.dateTooLong, "WX: tfrdtl\n");
            return;
        }
        // An empty TEXT sets the time to 0, which the rest of the code treats as "no time given".
        if (l < 1) {
            *out = 0;
            return;
        }
        if (!WxXmlCopyText(after, s_date.text, static_cast<uint32_t>(l))) return;
        unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
        char half[3] = {};
        // "%2s" takes at most two characters, so "AM" or "PM" fits `half` with its terminator; a
        // date without them reads 6 fields and is logged.
        const int got = std::sscanf(s_date.text, "%u/%u/%u %u:%u:%u %2s", &month, &day, &year, &hour, &minute,
                                    &second, half);
        if (got < 7) {
            EpisodePrintf(s_log.dateIncomplete, "WX: tfrdi (%d)\n", got);
            return;
        }
        // "12:30:00 AM" gives 12 % 12 + 0 = 0; "3:00:00 PM" gives 3 + 12 = 15; "12:15:00 PM" gives
        // 0 + 12 = 12.
        hour = hour % 12 + (half[0] == 'P' ? 12 : 0);
        *out = WxTfrMinuteKey(year, month, day, hour, minute);
        return;
    }
}

// ---- shapes -----------------------------------------------------------------------------------

WxTfrPoint* NewPoint(WxTfrRecord* rec) {
    // Refuses once nTfrPoints reaches kWxTfrMaxPoints. The record's count rises only when a slot
    // is actually given, so nPoints matches the points stored.
    if (G_Wx.nTfrPoints + 2 > kWxTfrMaxPoints + 1) return nullptr;
    ++rec->nPoints;
    return &G_WxTfrPoints[G_Wx.nTfrPoints++];
}

// Radii above 100 (nautical miles for circles, degrees for arcs) are taken as 5 NM.
constexpr float kFallbackDeg = 5.0f / 60.0f;
// A circle radius above this fails Number and drops the circle; one between 100 and this gets the
// fallback radius.
constexpr double kRadiusText = 1e6;   // longest radius text read before the fallback applies

// The fields of a shape, read in order; `got` counts those read, so that a
// shape that stops early or holds a number out of its range ("N1e30", "nan",
// a latitude of 91) is dropped with the count in its log line.
struct ShapeText {
    // The read position; each field advances it past what it took.
    const char* p;
    int got;

    // Takes any character, a space included, and fails only on the terminator.
    bool Char(char* c) {
        if (*p == 0) return false;
        *c = *p++;
        ++got;
        return true;
    }
    // Literals are matched but not counted in `got`.
    bool Literal(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }
    // Spaces are skipped, then the run of digits, '.', '+' and '-' goes to ParseDecimal with its
    // range. An empty or out-of-range run fails without advancing `got`.
    bool Number(double lo, double hi, float* out) {
        while (*p == ' ') ++p;
        const char* start = p;
        while ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') ++p;
        double v = 0;
        if (!ParseDecimal(start, static_cast<int32_t>(p - start), lo, hi, &v)) return false;
        *out = static_cast<float>(v);
        ++got;
        return true;
    }
    // A hemisphere letter and its degrees: latitude within 90, longitude within 180.
    bool Coordinate(char* hemi, float* deg, double limit) { return Char(hemi) && Number(-limit, limit, deg); }
};

// The text after 'A' is a direction, then two hemisphere/degree pairs: nA/nB hold the first pair
// and nLat/nLon the second. A complete arc counts 9 fields. FinishRecords later turns the first
// pair into the centre and the second into the start.
void ArcShape(const char* at, WxTfrRecord* rec) {
    char dir = 0, h[4] = {};
    float v[4] = {};
    ShapeText t{at + 1, 0};
    const bool whole = t.Char(&dir) && t.Coordinate(&h[0], &v[0], 90) && t.Coordinate(&h[1], &v[1], 180) &&
                       t.Coordinate(&h[2], &v[2], 90) && t.Coordinate(&h[3], &v[3], 180);
    const int got = t.got;
    if (!whole) {
        EpisodePrintf(s_log.badArc, "WX: btfrbpa (%d)\n", got);
        return;
    }
    WxTfrPoint* p = NewPoint(rec);
    if (!p) return;
    p->nKind = dir == '-' ? kTfrArcCcw : kTfrArc;
    p->nA = WxTfrCoord(h[0], v[0]);
    p->nB = WxTfrCoord(h[1], v[1]);
    p->nLat = WxTfrCoord(h[2], v[2]);
    p->nLon = WxTfrCoord(h[3], v[3]);
    // The radius is the flat distance in degrees between the two pairs. Above 100 it becomes 5/60
    // degree, logged as 21845 units.
    float radius = MapFlatDistDeg(MapPoint{p->nA, p->nB}, MapPoint{p->nLat, p->nLon});
    if (radius > 100) {
        radius = kFallbackDeg;
        EpisodePrintf(s_log.arcRadius, "WX: tfrira (%d)\n", static_cast<int>(radius * kUnits));
    }
    p->nRadius = static_cast<int32_t>(radius * kUnits);
}

// The radius is in nautical miles, 60 to the degree: "R3" gives 0.05 degree, stored as 13107
// units. A complete circle counts 5 fields, since 'R' is not counted.
void CircleShape(const char* at, WxTfrRecord* rec) {
    char h[2] = {};
    float lat = 0, lon = 0, nm = 0;
    ShapeText t{at + 1, 0};
    // A radius must be a positive number: "nan", "-3" or "0" drop the circle.
    const bool whole = t.Coordinate(&h[0], &lat, 90) && t.Coordinate(&h[1], &lon, 180) && t.Literal('R') &&
                       t.Number(0.0, kRadiusText, &nm) && nm > 0;
    const int got = t.got;
    if (!whole) {
        EpisodePrintf(s_log.badCircle, "WX: btfrbpc (%d)\n", got);
        return;
    }
    WxTfrPoint* p = NewPoint(rec);
    if (!p) return;
    p->nKind = kTfrCircle;
    p->nLat = WxTfrCoord(h[0], lat);
    p->nLon = WxTfrCoord(h[1], lon);
    float deg = nm / 60.0f;
    if (nm > 100) {
        deg = kFallbackDeg;
        EpisodePrintf(s_log.circleRadius, "WX: tfrirc (%d)\n", static_cast<int>(deg * kUnits));
    }
    p->nRadius = static_cast<int32_t>(deg * kUnits);
}

// A line holds one vertex; FinishRecords gives it the next point as its end.
void LineShape(const char* at, WxTfrRecord* rec) {
    char h[2] = {};
    float lat = 0, lon = 0;
    ShapeText t{at + 1, 0};
    const bool whole = t.Coordinate(&h[0], &lat, 90) && t.Coordinate(&h[1], &lon, 180);
    const int got = t.got;
    if (!whole) {
        EpisodePrintf(s_log.badLine, "WX: btfrbpl (%d)\n", got);
        return;
    }
    WxTfrPoint* p = NewPoint(rec);
    if (!p) return;
    p->nKind = kTfrLine;
    p->nLat = WxTfrCoord(h[0], lat);
    p->nLon = WxTfrCoord(h[1], lon);
}

// The BOUND text (0-terminated, changed in place); 'B' or 'R' before a letter starts another area.
void ParseShapes(char* text, uint32_t length, WxTfrRecord* rec) {
    // An 'e' or 'E' becomes 'O': an east hemisphere letter then reaches WxTfrCoord as 'O', which
    // it treats as positive like every letter but W and S.
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == 'e' || text[i] == 'E') text[i] = 'O';
    }
    // Every 'A', 'C' or 'L' in the text starts a shape, and each parser begins at the character
    // after it.
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == 'A') ArcShape(text + i, rec);
        else if (c == 'C') CircleShape(text + i, rec);
        else if (c == 'L') LineShape(text + i, rec);
        else if ((c == 'B' || c == 'R') && i > 0 && IsLetter(text[i + 1])) {
            rec = NewRecord();
            if (!rec) return;
        }
    }
}

// ---- records ----------------------------------------------------------------------------------

void ReadAltitude(const char* text, WxTfrRecord* rec, bool lower) {
    while (*text == ' ') ++text;
    // The number must be followed by a unit letter: "500M" sets 500 with the MSL flag, "0A" as a
    // lower limit sets kTfrSurface with AGL. A bare number, or one outside int16, leaves the
    // record unchanged.
    int32_t n = 0;
    while (text[n] == '-' || text[n] == '+' || (text[n] >= '0' && text[n] <= '9')) ++n;
    int32_t v = 0;
    if (!ParseInteger(text, n, INT16_MIN, INT16_MAX, &v) || text[n] == 0) return;
    const int16_t value = static_cast<int16_t>(v);
    const char unit = text[n];
    if (lower) rec->nLower = value == 0 ? kTfrSurface : value;
    else rec->nUpper = value;
    if (unit == 'M') rec->nFlags |= lower ? kTfrLowerMsl : kTfrUpperMsl;
    if (unit == 'A') rec->nFlags |= lower ? kTfrLowerAgl : kTfrUpperAgl;
}

// One element of a record; false when its text could not be copied.
bool RecordElement(const char* name, const char* p, uint32_t l, WxTfrRecord* rec) {
    char* text = s_record.text;
    if (Named(name, "ACTIVE")) {
        ReadDate(p, l, &rec->nActive);
    } else if (Named(name, "EXPIRES")) {
        ReadDate(p, l, &rec->nExpires);
    } else if (Named(name, "BOUND")) {
        if (!WxXmlCopyText(p, text, l)) return false;
        ParseShapes(text, static_cast<uint32_t>(std::strlen(text)), rec);
    } else if (Named(name, "MINALT") || Named(name, "MAXALT")) {
        if (!WxXmlCopyText(p, text, l)) return false;
        ReadAltitude(text, rec, Named(name, "MINALT"));
    } else if (Named(name, "NAME")) {
        if (!WxXmlCopyText(p, text, l)) return false;
    } else if (Named(name, "TYPE")) {
        if (!WxXmlCopyText(p, text, l)) return false;
        std::memcpy(rec->szType, text, sizeof rec->szType - 1);
        rec->szType[sizeof rec->szType - 1] = '\0';
    }
    return true;
}

// The content of one TFR element; the position after it, or null when a text copy failed.
const char* ParseRecord(const char* p, uint32_t length) {
    const char* end = p + length;
    WxTfrRecord* rec = NewRecord();
    if (!rec) return end;
    while (const char* open = WxXmlFindOpenTag(p, Left(p, end))) {
        const char* after = WxXmlNextTag(open, s_record.name, Left(open, end));
        if (!after) break;
        p = after;
        const int32_t l = WxXmlCloseTagOffset(after, s_record.name, Left(after, end));
        // For an element whose closing tag is not found, or whose text is too long, the scan
        // continues inside it, so its children are read as fields of the record.
        if (l < 0 || l >= static_cast<int32_t>(kWxXmlTextBytes)) continue;   // looked into instead
        if (SelfClosed(s_record.name)) continue;
        // An element in the BOUND may open further areas: later fields go to the first one.
        if (!RecordElement(s_record.name, after, static_cast<uint32_t>(l), rec)) return nullptr;
        // Jumps past the closing tag so the element's own text is not scanned for tags again.
        p = after + l + CloseTagLength(s_record.name);
    }
    return end;
}

// The bearing from the centre to a point, in radians times kUnits: due south is 0, due east +pi/2,
// due north pi. The east offset is shrunk by the cosine of the point's latitude.
int32_t Angle(const WxTfrPoint& centre, int32_t lat, int32_t lon) {
    const float dLat = static_cast<float>(lat - centre.nLat) / kUnits;
    const float dLon = static_cast<float>(lon - centre.nLon) / kUnits;
    const float latDeg = static_cast<float>(lat) / kUnits;
    return static_cast<int32_t>(std::atan2(dLon * std::cos(latDeg * 0.017453f), -dLat) * kUnits);
}

// Boxes, closed outlines and arc angles, record by record.
void FinishRecords() {
    // `first` walks the shared point table in record order: each record's points follow the points
    // of the records before it.
    uint32_t first = 0;
    for (uint32_t r = 0; r < G_Wx.nTfrCount; ++r) {
        WxTfrRecord& rec = G_WxTfr[r];
        rec.nMinLon = rec.nMinLat = kBoxEmpty;
        rec.nMaxLon = rec.nMaxLat = -kBoxEmpty;
        // An area that has a start but no end is given kWxTfrNoExpiry.
        if (rec.nActive != 0 && rec.nExpires == 0) rec.nExpires = kWxTfrNoExpiry;
        // A record whose points would run past the stored points is treated as having none.
        const uint32_t count = first + rec.nPoints <= G_Wx.nTfrPoints ? rec.nPoints : 0;
        // The first pairs as read: an outline's next point is where the text put it.
        MapPoint given[kWxTfrPointSlots];
        for (uint32_t k = 0; k < count; ++k) given[k] = {G_WxTfrPoints[first + k].nLat, G_WxTfrPoints[first + k].nLon};
        for (uint32_t k = 0; k < count; ++k) {
            WxTfrPoint& p = G_WxTfrPoints[first + k];
            // The last point's next wraps to the first, closing the outline: with 3 points, point
            // 2 joins point 0. `given` is needed because arcs overwrite nLat/nLon with their
            // centre during this loop.
            const MapPoint& next = given[k + 1 < count ? k + 1 : 0];
            // A circle widens the box by its radius in latitude and longitude alike, with no
            // correction for latitude.
            if (p.nKind == kTfrCircle) {
                WxTfrBoxAdd(&rec, p.nLat + p.nRadius, p.nLon);
                WxTfrBoxAdd(&rec, p.nLat - p.nRadius, p.nLon);
                WxTfrBoxAdd(&rec, p.nLat, p.nLon + p.nRadius);
                WxTfrBoxAdd(&rec, p.nLat, p.nLon - p.nRadius);
                continue;
            }
            WxTfrBoxAdd(&rec, p.nLat, p.nLon);
            if (p.nKind == kTfrLine) {
                p.nA = next.nLat;
                p.nB = next.nLon;
            } else {
                // The arc's first pair becomes its centre. The angles run from the start point to
                // the next point, stored as (start, stop) for counter-clockwise arcs and (stop,
                // start) otherwise.
                const int32_t startLat = p.nLat, startLon = p.nLon;
                p.nLat = p.nA;
                p.nLon = p.nB;
                const int32_t start = Angle(p, startLat, startLon), stop = Angle(p, next.nLat, next.nLon);
                p.nA = p.nKind == kTfrArcCcw ? start : stop;
                p.nB = p.nKind == kTfrArcCcw ? stop : start;
            }
        }
        first += count;
    }
}

// Called at the start of each set: a new set replaces the old one whole.
void ClearTfrs() {
    std::memset(G_WxTfr, 0, sizeof G_WxTfr);
    std::memset(G_WxTfrPoints, 0, sizeof G_WxTfrPoints);
    G_Wx.nTfrCount = 0;
    G_Wx.nTfrPoints = 0;
}

// A receiver sends a new set at its own pace, every few seconds: its line
// once an episode.
LogEpisode s_tfrSetEpisode;

}  // namespace

// ---- the scanner ------------------------------------------------------------------------------

const char* WxMemSearch(const char* text, uint32_t textLen, const char* pattern, uint32_t patternLen) {
    // A quick-search scan: after a mismatch the window moves by the shift of the byte just past
    // it. That shift is patternLen - i for its last place in the pattern, else patternLen + 1. For
    // "</A>": '>' 1, 'A' 2, '/' 3, '<' 4, any other byte 5.
    if (!text || !pattern || patternLen == 0 || patternLen > textLen) return nullptr;
    uint32_t shift[256];
    for (uint32_t& s : shift) s = patternLen + 1;
    for (uint32_t i = 0; i < patternLen; ++i) shift[static_cast<uint8_t>(pattern[i])] = patternLen - i;
    uint32_t at = 0;
    while (at + patternLen <= textLen) {
        if (std::memcmp(text + at, pattern, patternLen) == 0) return text + at;
        // Stops before the shift would read the byte at textLen.
        if (at + patternLen >= textLen) break;
        at += shift[static_cast<uint8_t>(text[at + patternLen])];
    }
    return nullptr;
}

// Returns the position just after the first '<' not followed by '/'. A '<' as the last byte yields
// null, since no name can follow it.
const char* WxXmlFindOpenTag(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '<' && (i + 1 >= length || text[i + 1] != '/')) return i + 1 < length ? text + i + 1 : nullptr;
    }
    return nullptr;
}

// The name is everything up to '>', attributes included, truncated to kWxXmlNameBytes - 1
// characters and always terminated. A '<' or the end before any '>' yields null.
const char* WxXmlNextTag(const char* text, char* name, uint32_t length) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == '<') break;
        if (text[i] == '>') {
            name[n] = '\0';
            return text + i + 1;
        }
        if (n < kWxXmlNameBytes - 1) name[n++] = text[i];
    }
    name[n] = '\0';
    return nullptr;
}

// The offset of the first "</name>", or -1. A self-closed element has length 0.
int32_t WxXmlCloseTagOffset(const char* text, const char* name, uint32_t length) {
    if (SelfClosed(name)) return 0;
    if (std::strlen(name) > kCloseNameChars) return -1;
    char tag[kCloseNameChars + 4];
    const int n = std::snprintf(tag, sizeof tag, "</%.16s>", name);
    const char* at = WxMemSearch(text, length, tag, static_cast<uint32_t>(n));
    return at ? static_cast<int32_t>(at - text) : -1;
}

// Entities match without regard to case and only if they fit in `remaining`. The return is the
// entity's length minus one: "&amp;" returns 4, and the caller's own ++i lands just past the ';'.
// An unknown '&' is copied as itself.
int32_t WxXmlUnescape(const char* text, char* out, uint32_t remaining) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&gt;", '>'}, {"&lt;", '<'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto& e : kEntities) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(e.entity));
        if (n <= remaining && strncasecmp(text, e.entity, n) == 0) {
            *out = e.c;
            return static_cast<int32_t>(n - 1);
        }
    }
    *out = '&';
    return 0;
}

// Stops at `length` or at the first '<'. Every copied character consumes at least one input byte,
// and length < kWxXmlTextBytes, so `out` never takes more than that buffer's size.
const char* WxXmlCopyText(const char* text, char* out, uint32_t length) {
    if (!text || length >= kWxXmlTextBytes) return nullptr;
    uint32_t i = 0, n = 0;
    while (i < length && text[i] != '<') {
        if (text[i] == '&') i += static_cast<uint32_t>(WxXmlUnescape(text + i, &out[n], length - i));
        else out[n] = text[i];
        ++n;
        ++i;
    }
    out[n] = '\0';
    return text + i;
}

// Each month spans 32 days of minutes (46080) and each year 12 such months (552960). Keys
// therefore compare in calendar order within one thousand-year span, and the largest stays well
// inside uint32.
uint32_t WxTfrMinuteKey(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute) {
    return (year % 1000) * 552960 + month * 46080 + day * 1440 + hour * 60 + minute;
}

// ('W', 77.5) gives -20316160, and ('N', 77.5) gives +20316160.
int32_t WxTfrCoord(char hemisphere, float degrees) {
    const int32_t v = SaturateI32(static_cast<double>(degrees) * kUnits);   // NaN 0; never beyond the i32 range
    return (hemisphere == 'W' || hemisphere == 'w' || hemisphere == 'S' || hemisphere == 's') ? -v : v;
}

void WxTfrBoxAdd(WxTfrRecord* rec, int32_t lat, int32_t lon) {
    // Converts to 1/180 degree: a latitude of 45 degrees (11796480 units) becomes 8100, the same
    // units as kBoxEmpty and the view.
    const auto tenth = [](int32_t v) { return static_cast<int16_t>(static_cast<int32_t>(v / kUnits * 180.0f)); };
    const int16_t y = tenth(lat), x = tenth(lon);
    if (x < rec->nMinLon) rec->nMinLon = x;
    if (x > rec->nMaxLon) rec->nMaxLon = x;
    if (y < rec->nMinLat) rec->nMinLat = y;
    if (y > rec->nMaxLat) rec->nMaxLat = y;
}

int32_t WxTfrParseXml(const char* text, uint32_t length) {
    // The old set is cleared before the scan starts.
    ClearTfrs();
    const char* end = text + length;
    const char* p = text;
    while (const char* open = WxXmlFindOpenTag(p, Left(p, end))) {
        const char* after = WxXmlNextTag(open, s_set.name, Left(open, end));
        if (!after) break;
        p = after;
        const char* name = s_set.name;
        // The scan steps into TFRSET, so the TFR elements inside it are found as the loop goes on.
        if (Named(name, "TFRSET")) continue;
        const int32_t l = WxXmlCloseTagOffset(after, name, Left(after, end));
        if (Named(name, "TFRCOUNT")) {
            // The count's text is copied only when it is at most 10 characters; nothing else reads
            // it.
            if (l >= 0 && l <= 10) WxXmlCopyText(after, s_set.text, static_cast<uint32_t>(l));
            continue;
        }
        // TFRSET and TFRCOUNT were handled above. Any other name starting "TFRS" is skipped, as
        // are elements with no closing tag.
        if (!Named(name, "TFR") || name[3] == 'S' || l < 0 || SelfClosed(name)) continue;
        if (!ParseRecord(after, static_cast<uint32_t>(l))) {
            EpisodePrintf(s_log.badRecord, "WX: pertfr\n");
            // A failed text copy stops the scan; the records read so far are still finished and
            // shown.
            break;
        }
        p = after + l + CloseTagLength(name);
    }
    // Boxes, outlines and arc angles are computed only once the whole set is in, because each
    // outline joins its last point back to its first.
    FinishRecords();
    G_Wx.bRedraw = 1;
    EpisodePrintf(s_tfrSetEpisode, "WX: TFRS (%d)(%d)\n", static_cast<int>(G_Wx.nTfrCount),
                  static_cast<int>(G_Wx.nTfrPoints));
    return 0;
}

// Current from five minutes before ACTIVE until five minutes after EXPIRES
// (active - 5 <= now <= expires + 5); a missing time leaves that side open.
int32_t WxTfrIsCurrent(const WxTfrRecord& rec, uint32_t now) {
    // With ACTIVE 1000, a time of 995 is current and 994 is not; EXPIRES mirrors this on the other
    // side.
    if (rec.nActive != 0 && now + kTolerance < rec.nActive) return 0;
    if (rec.nExpires != 0 && now > rec.nExpires + kTolerance) return 0;
    return 1;
}

void WxDrawTfrLabels(const int16_t* view, const MapPoint& ref) {
    uint32_t first = 0;
    for (uint32_t r = 0; r < G_Wx.nTfrCount && r < kWxTfrRecords; ++r) {
        WxTfrRecord& rec = G_WxTfr[r];
        const uint32_t firstPoint = first;
        first += rec.nPoints;
        // The flag changes only once the receiver has sent its time and the area has a time;
        // otherwise it keeps its last value.
        if (G_Wx.nRecvTime != 0 && (rec.nActive != 0 || rec.nExpires != 0)) {
            if (WxTfrIsCurrent(rec, G_Wx.nRecvTime)) rec.nFlags &= static_cast<uint16_t>(~kTfrNotCurrent);
            else rec.nFlags |= kTfrNotCurrent;
        }
        // view holds min longitude, min latitude, max longitude and max latitude in box units; an
        // area wholly outside it is skipped.
        if (rec.nMaxLon < view[0] || rec.nMinLon > view[2] || rec.nMaxLat < view[1] || rec.nMinLat > view[3]) continue;
        if (firstPoint + rec.nPoints > G_Wx.nTfrPoints) continue;
        const WxTfrPoint& p = G_WxTfrPoints[firstPoint];
        MapDrawAirspace(reinterpret_cast<const uint8_t*>(&rec), reinterpret_cast<const uint8_t*>(&p));
        // Only single-point areas get a label, and only above zoom 4. It is drawn twice, the
        // second copy one pixel up and left of the first.
        if (rec.nPoints == 1 && G_MapZoom > 4) {
            int32_t x = 0, y = 0;
            MapProject(ref, MapPoint{p.nLat, p.nLon}, &x, &y);
            DrawTextF(0, 24, 16, x + 1, y + 11, "%s", rec.szType);
            DrawTextF(1, 24, 16, x, y + 10, "%s", rec.szType);
        }
    }
}
