// The map file's records: square index and blocks, waypoint records, detail
// records, string tables, remark texts and distance order.
#include "map/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/syslog.h"
#include "map/map.h"
#include "map/mapmath.h"

// Each slot holds one square's loaded records, with the counts that MapLoadSquareBlock sets and
// the order and distance arrays the sorts fill.
MapSquare G_MapSquares[kMapSquareSlots];

// Reads two bytes little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t RecU16(const uint8_t* rec, uint32_t offset) {
    return static_cast<uint16_t>(rec[offset] | rec[offset + 1] << 8);
}

// Assembles four little-endian bytes as unsigned and then casts, so a set top bit gives a negative
// value: FF FF FF FF gives -1.
int32_t RecS32(const uint8_t* rec, uint32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(rec[offset]) | static_cast<uint32_t>(rec[offset + 1]) << 8 |
                                static_cast<uint32_t>(rec[offset + 2]) << 16 |
                                static_cast<uint32_t>(rec[offset + 3]) << 24);
}

// Writes the value low byte first, the inverse of RecU16.
void RecSetU16(uint8_t* rec, uint32_t offset, uint16_t value) {
    rec[offset] = static_cast<uint8_t>(value);
    rec[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// ---- square index and blocks -------------------------------------------------------------------

static uint16_t Limit(uint16_t count, uint32_t limit) { return count >= limit ? 0 : count; }

// A block offset at or past the map file's size becomes 0, which later means "no block". A count
// at or above its maximum becomes 0 rather than being clamped: nAirports equal to kMaxAirports
// gives no airports.
static void SanitiseIndex(SquareIndexRecord* r) {
    const uint32_t size = MapFileSize(kMapFileMap);
    if (r->nBlock >= size) r->nBlock = 0;
    if (r->nSecond >= size) r->nSecond = 0;
    r->nFixes = Limit(r->nFixes, kMaxFixes);
    r->nNavaids = Limit(r->nNavaids, kMaxNavaids);
    r->nObstacles = Limit(r->nObstacles, kMaxObstacles);
    r->nAirports = Limit(r->nAirports, kMaxAirports);
    r->nSegments = Limit(r->nSegments, kMaxSegments);
    r->nCount30 = Limit(r->nCount30, kMaxCount30);
    r->nAirspaces = Limit(r->nAirspaces, kMaxAirspaces);
    r->nRunways = Limit(r->nRunways, kMaxRunways);
    r->nCount36 = Limit(r->nCount36, kMaxCount36);
    r->nCount38 = Limit(r->nCount38, kMaxCount38);
    r->nRemarkRefs = Limit(r->nRemarkRefs, kMaxRemarkRefs);
    r->nCount42 = Limit(r->nCount42, kMaxCount42);
}

// Returns 1 with a sanitised record, read at header.nSquareIndex plus the square's offset. Returns
// 0 with out all zeros when the square has no offset or the read fails.
int32_t MapReadSquareIndex(int32_t lon, int32_t lat, const MapFileHeader& header, SquareIndexRecord* out) {
    std::memset(out, 0, sizeof *out);
    const int32_t offset = MapSquareOffset(lon, lat, header);
    if (offset < 0) return 0;
    if (!MapFileSeekRead(kMapFileMap, header.nSquareIndex + static_cast<uint32_t>(offset), sizeof *out, out)) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    SanitiseIndex(out);
    return 1;
}

// Airport-data messages: five per run.
static uint32_t s_aptMsgs = 0;
// AptMsg and AptMsgValue share one counter, so together they print at most five messages, and the
// counter is not reset here.
static void AptMsg(const char* text) {
    if (s_aptMsgs < 5) {
        ++s_aptMsgs;
        DebugPrintf("%s", text);
    }
}
static void AptMsgValue(const char* format, int value) {
    if (s_aptMsgs < 5) {
        ++s_aptMsgs;
        DebugPrintf(format, value);
    }
}

// Reads count records from the current file position, so consecutive calls read consecutive areas.
// A zero count reads nothing. A failed read sets the count to 0, so no records from the failed
// area are used.
static void ReadArea(uint32_t* count, void* dest, uint32_t bytes) {
    if (*count != 0 && !MapFileRead(kMapFileMap, *count * bytes, dest)) *count = 0;
}

// A per-airport field and its running total over the square.
struct FieldCheck {
    // The field's byte offset inside an airport record.
    uint32_t offset;
    bool     wide;          // u16, else u8
    // The largest value one airport may hold.
    uint32_t limit;
    // The largest sum of this field over all airports of the square.
    uint32_t totalLimit;
    const char* msg;
    const char* totalMsg;
};

// A value above its limit is cleared and not added to the total. Otherwise it is added, and once
// the total passes totalLimit the field is cleared. Because the total keeps what was added, every
// later airport's field is also cleared. With runways (limit 20, total 500), 25 airports of 20
// give 500 and pass, but the 26th gives 520 and is cleared.
static void CheckAirportFields(MapSquare* slot) {
    static const FieldCheck kChecks[] = {
        {apt::kRec9Count, false, 100, 200, "MAP IO: afoob\n", "MAP IO: tafoob\n"},
        {apt::kRunways, false, 20, 500, "MAP IO: aroob\n", "MAP IO: taroob\n"},
        {apt::kAirspaces, true, 500, 100, "MAP IO: aaoob\n", "MAP IO: taaoob\n"},
        {apt::kRemarks, false, 70, 800, "MAP IO: aroob\n", "MAP IO: taroob\n"},
    };
    // One running total per entry of kChecks, in the same order.
    uint32_t totals[4] = {};
    for (uint32_t a = 0; a < slot->nAirports; ++a) {
        uint8_t* rec = slot->airports[a];
        for (uint32_t k = 0; k < 4; ++k) {
            const FieldCheck& c = kChecks[k];
            const uint32_t v = c.wide ? RecU16(rec, c.offset) : rec[c.offset];
            bool clear = false;
            if (v > c.limit) {
                AptMsg(c.msg);
                clear = true;
            } else if ((totals[k] += v) > c.totalLimit) {
                AptMsg(c.totalMsg);
                clear = true;
            }
            if (!clear) continue;
            if (c.wide) RecSetU16(rec, c.offset, 0);
            else rec[c.offset] = 0;
        }
    }
}

// Indices inside a record must stay inside the slot's arrays, since the
// drawing uses them directly: a bad first index clears the count.
static void CheckAirportIndices(MapSquare* slot) {
    // This must run after runways and airspaces are read, because a failed read sets nRunways or
    // nAirspaces to 0 and every range is checked against those final counts.
    for (uint32_t a = 0; a < slot->nAirports; ++a) {
        uint8_t* rec = slot->airports[a];
        const uint32_t runways = rec[apt::kRunways];
        // The range first .. first + count - 1 must lie inside the slot's runways: first 8 with 3
        // runways against nRunways 10 gives 11 > 10, so the count is cleared.
        if (runways != 0 && RecU16(rec, apt::kFirstRunway) + runways > slot->nRunways) {
            AptMsg("MAP IO: arfoob\n");
            rec[apt::kRunways] = 0;
        }
        const uint32_t spaces = RecU16(rec, apt::kAirspaces);
        if (spaces != 0 && RecU16(rec, apt::kFirstAirspace) + spaces > slot->nAirspaces) {
            AptMsg("MAP IO: aafoob\n");
            RecSetU16(rec, apt::kAirspaces, 0);
        }
        // The bar runway must index one of the airport's own runways. This reads the count after
        // the clear above, so a cleared count skips the check.
        if (rec[apt::kRunways] != 0 && RecU16(rec, apt::kBarRunway) >= rec[apt::kRunways]) {
            AptMsg("MAP IO: abroob\n");
            RecSetU16(rec, apt::kBarRunway, 0);
        }
    }
}

// An airspace with more than 400 segments is cleared and not counted. Otherwise its count joins a
// running total, and once that total passes kMaxSegments this airspace and all later non-empty
// ones are cleared. The remaining ones must also lie inside the slot's segments.
static void CheckAirspaces(MapSquare* slot) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < slot->nAirspaces; ++i) {
        uint8_t* rec = slot->airspaces[i];
        const uint32_t n = RecU16(rec, asp::kSegments);
        if (n > 400) {
            AptMsgValue("MAP IO: asoob(%d)\n", static_cast<int>(n));
            RecSetU16(rec, asp::kSegments, 0);
            continue;
        }
        total += n;
        if (total > kMaxSegments) {
            RecSetU16(rec, asp::kSegments, 0);
            AptMsgValue("MAP IO: tasoob(%d)\n", static_cast<int>(total));
            continue;
        }
        if (n != 0 && RecU16(rec, asp::kFirstSegment) + n > slot->nSegments) {
            AptMsgValue("MAP IO: asfoob(%d)\n", static_cast<int>(RecU16(rec, asp::kFirstSegment)));
            RecSetU16(rec, asp::kSegments, 0);
        }
    }
}

// Counts come from the sanitised index record. The areas are read in file order (navaids, fixes,
// airports, runways, airspaces, segments, obstacles), matching the sums in RunwayArea and
// RemarkArea. Returns 0 only when no map is loaded; a square without a block is loaded empty with
// 1.
int32_t MapLoadSquareBlock(int32_t lon, int32_t lat, const MapFileHeader& header, MapSquare* slot,
                           const SquareIndexRecord& rec) {
    (void)header;
    if (!MapLoaded()) return 0;
    slot->nLon = lon;
    slot->nLat = lat;
    slot->nFixes = rec.nFixes;
    slot->nNavaids = rec.nNavaids;
    slot->nAirports = rec.nAirports;
    slot->nRunways = rec.nRunways;
    slot->nObstacles = rec.nObstacles;
    slot->nCount30 = rec.nCount30;
    slot->nAirspaces = rec.nAirspaces;
    slot->nSegments = rec.nSegments;
    // The Rec9 and remark-ref areas are not kept in the slot; ReadDetail reads them per airport.
    slot->nRec9 = 0;
    slot->nRemarkRefs = 0;
    if (rec.nBlock == 0 || !MapFileSeek(kMapFileMap, rec.nBlock)) {
        slot->nFixes = slot->nNavaids = slot->nAirports = slot->nRunways = 0;
        slot->nObstacles = slot->nAirspaces = slot->nSegments = 0;
        return 1;
    }
    ReadArea(&slot->nNavaids, slot->navaids, kNavaidBytes);
    ReadArea(&slot->nFixes, slot->fixes, kFixBytes);
    ReadArea(&slot->nAirports, slot->airports, kAirportBytes);
    // The field checks use only the airport records themselves, so they can run before the runways
    // are read.
    CheckAirportFields(slot);
    ReadArea(&slot->nRunways, slot->runways, kRunwayBytes);
    ReadArea(&slot->nAirspaces, slot->airspaces, kAirspaceBytes);
    ReadArea(&slot->nSegments, slot->segments, kSegmentBytes);
    // Runs once the segments are read, since it compares against nSegments.
    CheckAirspaces(slot);
    ReadArea(&slot->nObstacles, slot->obstacles, kObstacleBytes);
    CheckAirportIndices(slot);
    // The order arrays start as the identity, and the distance sorts permute them later.
    for (uint32_t i = 0; i < slot->nAirports; ++i) slot->anAirportOrder[i] = i;
    for (uint32_t i = 0; i < slot->nObstacles; ++i) slot->anObstacleOrder[i] = i;
    return 1;
}

// ---- waypoint records --------------------------------------------------------------------------

static bool IndexEntry(int32_t index, uint8_t kindA, uint8_t kindB, uint32_t* offset) {
    // A single kind is checked by passing it as both kindA and kindB.
    if (!MapLoaded() || index < 0 || static_cast<uint32_t>(index) >= G_MapHeader.nWptCount) return false;
    const WaypointIndexEntry& e = G_WptIndex[index];
    if (e.nKind != kindA && e.nKind != kindB) return false;
    *offset = e.nOffset;
    return true;
}

// Accepts both airport kinds and reads kAirportBytes at the offset in the index entry. Returns 0
// on a bad index, a wrong kind or a failed read.
int32_t ReadWaypointRecord(int32_t index, uint8_t* dest) {
    uint32_t offset = 0;
    if (!IndexEntry(index, kWptAirport, kWptAirportShort, &offset)) return 0;
    if (MapFileSeekRead(kMapFileMap, offset, kAirportBytes, dest)) return 1;
    DebugPrintf("MAP IO: bal id = %d\n", static_cast<int>(index));
    return 0;
}

// Works like ReadWaypointRecord for one kind and a given record size.
static int32_t ReadSmallRecord(int32_t index, uint8_t kind, uint32_t bytes, uint8_t* dest) {
    uint32_t offset = 0;
    if (!IndexEntry(index, kind, kind, &offset)) return 0;
    if (MapFileSeekRead(kMapFileMap, offset, bytes, dest)) return 1;
    DebugPrintf("MAP IO: bnl id = %d\n", static_cast<int>(index));
    return 0;
}

int32_t MapReadRecord60(int32_t index, uint8_t* dest) { return ReadSmallRecord(index, kWptNavaid, kNavaidBytes, dest); }
int32_t MapReadRecord26(int32_t index, uint8_t* dest) { return ReadSmallRecord(index, kWptFix, kFixBytes, dest); }

// Accepts ASCII digits and letters only.
static bool IsAlnumChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Byte-wise as strncmp compares, never past the 8 identifier bytes.
static int CompareId(const char* id, size_t n, const char* entry) { return std::strncmp(id, entry, n); }

// A lower-bound binary search keeps lo below and hi at or above the first entry whose first n
// bytes are not less than id. It finds the right entry only if the index is in ascending strncmp
// order. A prefix match is enough: "AB" returns the first entry beginning "AB".
int32_t FindWaypointId(const char* id) {
    if (id == nullptr || !IsAlnumChar(id[0]) || !MapLoaded()) return -1;
    // Reads at most 10 bytes looking for the end, then caps the length at kWptIdBytes.
    size_t n = strnlen(id, 10);
    if (n > kWptIdBytes) n = kWptIdBytes;
    const int32_t count = static_cast<int32_t>(G_MapHeader.nWptCount);
    int32_t lo = -1, hi = count;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) >> 1;
        if (CompareId(id, n, G_WptIndex[mid].id) <= 0) hi = mid;
        else lo = mid;
    }
    // hi equals count when every entry sorts below id, which gives -1.
    if (hi >= 0 && hi < count && CompareId(id, n, G_WptIndex[hi].id) == 0) return hi;
    return -1;
}

// After the prefix match, the entry's remaining identifier bytes must be NUL or space: "AB"
// accepts an entry "AB" padded with spaces, but rejects "ABC".
int32_t FindWaypointExact(const char* id) {
    const int32_t i = FindWaypointId(id);
    if (i < 0) return -1;
    const size_t n = strnlen(id, kWptIdBytes);
    for (size_t k = n; k < kWptIdBytes; ++k) {
        const char c = G_WptIndex[i].id[k];
        if (c != '\0' && c != ' ') return -1;
    }
    return i;
}

// Returns the found kind even when nothing is read, and -1 when the identifier is unknown.
// nSelKind changes only after a successful read. A kWptAirportShort entry matches none of the
// three readers, so its kind is returned with nothing read.
int32_t MapSelectWaypoint(const char* id) {
    const int32_t i = FindWaypointExact(id);
    if (i < 0) return -1;
    const uint8_t kind = G_WptIndex[i].nKind;
    bool read = false;
    if (kind == kWptAirport) read = ReadWaypointRecord(i, G_WptDb.abAirport);
    else if (kind == kWptNavaid) read = MapReadRecord60(i, G_WptDb.abNavaid);
    else if (kind == kWptFix) read = MapReadRecord26(i, G_WptDb.abFix);
    if (read) G_WptDb.nSelKind = kind;
    return kind;
}

// kindA alone picks the reader; the kind test above uses both kinds.
static int32_t LoadById(const char* id, uint8_t* dest, uint8_t kindA, uint8_t kindB) {
    const int32_t i = FindWaypointExact(id);
    if (i < 0 || (G_WptIndex[i].nKind != kindA && G_WptIndex[i].nKind != kindB)) return 0;
    if (kindA == kWptAirport) return ReadWaypointRecord(i, dest);
    return kindA == kWptNavaid ? MapReadRecord60(i, dest) : MapReadRecord26(i, dest);
}

int32_t MapLoadAirportById(const char* id, uint8_t* dest) { return LoadById(id, dest, kWptAirport, kWptAirportShort); }
int32_t MapLoadNavaidById(const char* id, uint8_t* dest) { return LoadById(id, dest, kWptNavaid, kWptNavaid); }
int32_t MapLoadFixById(const char* id, uint8_t* dest) { return LoadById(id, dest, kWptFix, kWptFix); }

// Entries are 15 bytes each: a flag byte, of which only bit 0 is tested, then 14 identifier bytes,
// copied and terminated here. The first flagged entry that resolves to a kWptAirport record and
// reads selects it. Returns 0 when none does.
int32_t MapSelectFirstAirport(const uint8_t* list, uint32_t count) {
    constexpr uint32_t kEntryBytes = 15;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = list + i * kEntryBytes;
        if (!(e[0] & 1)) continue;
        char id[kEntryBytes];
        std::memcpy(id, e + 1, kEntryBytes - 1);
        id[kEntryBytes - 1] = '\0';
        const int32_t k = FindWaypointExact(id);
        if (k >= 0 && G_WptIndex[k].nKind == kWptAirport && ReadWaypointRecord(k, G_WptDb.abAirport)) {
            G_WptDb.nSelKind = kWptAirport;
            return kWptAirport;
        }
    }
    return 0;
}

// ---- an airport's detail records ---------------------------------------------------------------

static int32_t FloorDeg(int32_t v) { return v >> 18; }   // arithmetic shift: floor

// The start of an area of the airport's square block, the counts before it summed.
static bool AirportBlock(const uint8_t* airport, const MapFileHeader& header, SquareIndexRecord* rec) {
    // Finds the square from the airport's own position. Returns false when no map is loaded, the
    // index read fails or the square has no block.
    if (!MapLoaded()) return false;
    return MapReadSquareIndex(FloorDeg(RecS32(airport, apt::kLon)), FloorDeg(RecS32(airport, apt::kLat)), header,
                              rec) &&
           rec->nBlock != 0;
}

// Runways follow the navaids, fixes and airports in the block: with 2 navaids, no fixes and 1
// airport, they start at nBlock + 2 * kNavaidBytes + kAirportBytes.
static uint32_t RunwayArea(const SquareIndexRecord& r) {
    return r.nBlock + kNavaidBytes * r.nNavaids + kFixBytes * r.nFixes + kAirportBytes * r.nAirports;
}

// Remark refs follow the obstacles, the last area MapLoadSquareBlock reads.
static uint32_t RemarkArea(const SquareIndexRecord& r) {
    return RunwayArea(r) + kRunwayBytes * r.nRunways + kAirspaceBytes * r.nAirspaces + kSegmentBytes * r.nSegments +
           kObstacleBytes * r.nObstacles;
}

// Rec9 records follow the remark refs.
static uint32_t Rec9Area(const SquareIndexRecord& r) { return RemarkArea(r) + kRemarkRefBytes * r.nRemarkRefs; }

using AreaFn = uint32_t (*)(const SquareIndexRecord&);

// The count is one byte of the airport record, and n records are read starting at the record's
// first index within the area. A zero count, n at or above limit (so at most 19 runways here), a
// missing block or a failed read zeroes that count byte, so callers see no detail.
static void ReadDetail(uint8_t* airport, uint8_t* dest, const MapFileHeader& header, uint32_t countField,
                       uint32_t limit, uint32_t firstField, uint32_t bytes, AreaFn area) {
    if (!MapLoaded()) return;
    const uint32_t n = airport[countField];
    SquareIndexRecord rec;
    if (n < 1 || n >= limit || !AirportBlock(airport, header, &rec) ||
        !MapFileSeekRead(kMapFileMap, area(rec) + bytes * RecU16(airport, firstField), n * bytes, dest))
        airport[countField] = 0;
}

void MapReadRunways(uint8_t* airport, uint8_t* dest, const MapFileHeader& header) {
    ReadDetail(airport, dest, header, apt::kRunways, 20, apt::kFirstRunway, kRunwayBytes, RunwayArea);
}

void MapReadAirportRecs9(uint8_t* airport, uint8_t* dest, const MapFileHeader& header) {
    ReadDetail(airport, dest, header, apt::kRec9Count, 100, apt::kFirstRec9, kRec9Bytes, Rec9Area);
}

void MapReadRemarkRefs(uint8_t* airport, uint8_t* dest, const MapFileHeader& header) {
    ReadDetail(airport, dest, header, apt::kRemarks, 70, apt::kFirstRemark, kRemarkRefBytes, RemarkArea);
}

// ---- string tables -----------------------------------------------------------------------------

// Each cache entry is the table's width plus a terminator: entries on the
// card need not end in NUL.
template <uint32_t Width, uint32_t Entries>
struct StringCache {
    // Each text is Width + 1 bytes, so a full-width entry from the card still ends in NUL. An
    // empty first byte marks an entry as not yet read.
    char text[Entries][Width + 1];
};
static StringCache<17, 32000> s_city;
static StringCache<4, 500> s_state;
static StringCache<11, 2000> s_t11a;
static StringCache<13, 200> s_t13;
static StringCache<6, 10> s_t6;
static StringCache<11, 16> s_t11b;
static StringCache<10, 200> s_t10;
static StringCache<50, 400> s_t50;
static StringCache<40, 15000> s_t40;

// Zeroing marks every entry unread, so the next lookups read from the map file again.
void MapClearStringCaches() {
    std::memset(&s_city, 0, sizeof s_city);
    std::memset(&s_state, 0, sizeof s_state);
    std::memset(&s_t11a, 0, sizeof s_t11a);
    std::memset(&s_t13, 0, sizeof s_t13);
    std::memset(&s_t6, 0, sizeof s_t6);
    std::memset(&s_t11b, 0, sizeof s_t11b);
    std::memset(&s_t10, 0, sizeof s_t10);
    std::memset(&s_t50, 0, sizeof s_t50);
    std::memset(&s_t40, 0, sizeof s_t40);
}

// A non-empty entry is returned without reading the file. A failed read leaves the entry empty, so
// the next call tries again.
static const char* ReadStringField(uint32_t table, uint32_t index, uint32_t width, char* entry) {
    if (entry[0] != '\0' || !MapLoaded()) return entry;
    if (!MapFileSeekRead(kMapFileMap, table + index * width, width, entry)) {
        entry[0] = '\0';
        return entry;
    }
    entry[width] = '\0';
    if (entry[0] == '\0') std::memcpy(entry, " ", 2);   // read, and empty: not read again
    return entry;
}

template <uint32_t W, uint32_t N>
static const char* Field(StringCache<W, N>& cache, uint32_t table, uint32_t index) {
    // An index past the cache returns "" and reads nothing.
    if (index >= N) return "";
    return ReadStringField(table, index, W, cache.text[index]);
}

const char* MapCityName(uint32_t i) { return Field(s_city, G_MapHeader.nCityTable, i); }
const char* MapStateCode(uint32_t i) { return Field(s_state, G_MapHeader.nStateTable, i); }
const char* MapText11a(uint32_t i) { return Field(s_t11a, G_MapHeader.nTable11a, i); }
const char* MapText13(uint32_t i) { return Field(s_t13, G_MapHeader.nTable13, i); }
const char* MapText6(uint32_t i) { return Field(s_t6, G_MapHeader.nTable6, i); }
const char* MapText11b(uint32_t i) { return Field(s_t11b, G_MapHeader.nTable11b, i); }
const char* MapText10(uint32_t i) { return Field(s_t10, G_MapHeader.nTable10, i); }
const char* MapText50(uint32_t i) { return Field(s_t50, G_MapHeader.nTable50, i); }
const char* MapText40(uint32_t i) { return Field(s_t40, G_MapHeader.nTable40, i); }

// ---- remark texts ------------------------------------------------------------------------------

#pragma pack(push, 1)
struct TextDirEntry {
    // The entries are packed to 6 bytes, a 4-byte offset then a 2-byte length, as the directory
    // entries are laid out in the file; the static_assert holds that size.
    uint32_t nOffset;
    uint16_t nLength;
};
#pragma pack(pop)
static_assert(sizeof(TextDirEntry) == 6);

// Each ref's directory index is the 32-bit value at byte 1 of the ref. Its entry lies at nTextDir
// + index * 6, computed in 64 bits: index 0x30000000 gives an offset past UINT32_MAX, and that
// text is left empty instead of wrapping.
void MapReadTextBlocks(const uint8_t* refs, uint32_t count, char (*texts)[kRemarkTextBytes]) {
    if (!MapLoaded()) return;
    // When there are more refs than texts, every text slot is emptied and nothing is read.
    if (count > kRemarkTexts) {
        DebugPrintf("MAP IO: norfab --> %d\n", static_cast<int>(count));
        for (uint32_t i = 0; i < kRemarkTexts; ++i) texts[i][0] = '\0';
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t dirIndex = static_cast<uint32_t>(RecS32(refs + i * kRemarkRefBytes, 1));
        TextDirEntry e{};
        const uint64_t at = G_MapHeader.nTextDir + static_cast<uint64_t>(dirIndex) * sizeof e;
        if (at > UINT32_MAX || !MapFileSeekRead(kMapFileMap, static_cast<uint32_t>(at), sizeof e, &e)) {
            texts[i][0] = '\0';
            continue;
        }
        // A text of kRemarkTextBytes or more is emptied, and the function returns, leaving later
        // texts unwritten.
        if (e.nLength >= kRemarkTextBytes) {
            texts[i][0] = '\0';
            return;
        }
        if (!MapFileSeekRead(kMapFileMap, e.nOffset, e.nLength, texts[i])) texts[i][0] = '\0';
        // The terminator goes at the length even after a failed read, whose first byte is already
        // NUL.
        texts[i][e.nLength] = '\0';
    }
}

// ---- distance order ----------------------------------------------------------------------------

// Ascending; an entry moves in front of those with an equal distance.
static void InsertionSort(uint32_t* dist, uint32_t* order, uint32_t n) {
    // Moves distances and order entries together. Since >= shifts equal distances, a later entry
    // lands before earlier equal ones: dist [5, 3, 5] with order [0, 1, 2] ends as [3, 5, 5] with
    // order [1, 2, 0].
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t d = dist[i], o = order[i];
        uint32_t j = i;
        while (j > 0 && dist[j - 1] >= d) {
            dist[j] = dist[j - 1];
            order[j] = order[j - 1];
            --j;
        }
        dist[j] = d;
        order[j] = o;
    }
}

// The header's reference point, latitude first.
static MapPoint RefPoint() { return {G_MapHeader.nRefLat, G_MapHeader.nRefLon}; }

// Distances from the reference point by CalcDistTenths fill anAirportDist in the current order,
// then the sort puts the nearest airport's index first. The modulo keeps a bad order entry inside
// the airport array.
void MapSortAirports(MapSquare* slot) {
    if (!MapLoaded() || !G_MapEnabled) return;
    const MapPoint ref = RefPoint();
    for (uint32_t i = 0; i < slot->nAirports; ++i) {
        const uint8_t* a = slot->airports[slot->anAirportOrder[i] % kMaxAirports];
        const MapPoint p{RecS32(a, apt::kLat), RecS32(a, apt::kLon)};
        slot->anAirportDist[i] = static_cast<uint32_t>(CalcDistTenths(ref, p));
    }
    InsertionSort(slot->anAirportDist, slot->anAirportOrder, slot->nAirports);
}

void MapSortObstacles(MapSquare* slot) {
    if (!MapLoaded() || !G_MapEnabled) return;
    const MapPoint ref = RefPoint();
    for (uint32_t i = 0; i < slot->nObstacles; ++i) {
        const uint8_t* o = slot->obstacles[slot->anObstacleOrder[i] % kMaxObstacles];
        // The shorter way round the earth, and a far one held at the largest distance.
        const int64_t dy = static_cast<int64_t>(ref.nLat) - RecS32(o, 0);
        const int64_t dx = (MapLonDelta(static_cast<int64_t>(ref.nLon) - RecS32(o, 4)) * G_MapLonScale) >> 18;
        const int64_t d = ((dx * dx) >> 18) + ((dy * dy) >> 18);
        // The sum of two squared terms can pass 32 bits and is held at UINT32_MAX.
        slot->anObstacleDist[i] = static_cast<uint32_t>(std::min<int64_t>(d, UINT32_MAX));
    }
    InsertionSort(slot->anObstacleDist, slot->anObstacleOrder, slot->nObstacles);
}
