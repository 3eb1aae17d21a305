// Airspace outlines and labels.
#include "map/airspace.h"

#include <cmath>
#include <cstdio>

#include "core/irq.h"
#include "core/util.h"
#include "gui/gui.h"
#include "map/layers.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "map/mapqueue.h"
#include "map/records.h"
#include "ui/style.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

int16_t I16(const uint8_t* p, uint32_t at) { return static_cast<int16_t>(RecU16(p, at)); }
int32_t Oy() { return static_cast<int32_t>(G_FlipCtl.nDrawPageY); }
MapPoint Ref() { return {G_MapFrame.nRefLat, G_MapFrame.nRefLon}; }

void Project(int32_t lat, int32_t lon, int32_t* x, int32_t* y) { MapProject(Ref(), MapPoint{lat, lon}, x, y); }

// Converts a record length to pixels using the zoom's scale entry as 36-bit fixed point: with an
// entry of 2^30, a length of 6400 gives 6400·2^30 >> 36 = 100 pixels. A zoom past the table uses
// entry 0.
int32_t Pixels(uint32_t length) {
    const int64_t m = MapScaleTab[G_MapZoom < kMapZooms ? G_MapZoom : 0];
    return static_cast<int32_t>((static_cast<int64_t>(length) * m) >> 36);
}

bool InView(const uint8_t* rec) { return MapBoxInView(I16(rec, 0), I16(rec, 2), I16(rec, 4), I16(rec, 6)); }

// A circle or arc wider than a dozen panes (about 120 NM at the closest
// zoom, larger than any airspace) comes from a damaged radius and would take
// seconds to walk: it is left undrawn. Far inside the projection's bound, so
// a held centre never brings such an arc onto the pane.
constexpr int32_t kMaxRadiusPixels = 8192;
bool RadiusDrawable(int32_t r) { return r <= kMaxRadiusPixels; }

// Negative radii, which the inner rings of a very small circle produce, are skipped along with
// oversized ones.
void Circle(int32_t x, int32_t y, int32_t r) {
    if (r >= 0 && RadiusDrawable(r)) GUI_DrawCircle(x, y + Oy(), r);
}

uint32_t SegRadius(const uint8_t* seg) { return static_cast<uint32_t>(RecS32(seg, asp::kSegRadius)); }

// The kind bits decide in the order line, circle, arc.
bool RoundSegment(const uint8_t* seg) {
    const uint8_t kind = seg[asp::kSegKind];
    // Only a segment that would be drawn as a circle or arc passes, so line segments are never
    // dropped because of their radius field.
    return !(kind & asp::kSegLine) && (kind & (asp::kSegCircle | asp::kSegArc));
}
}  // namespace

// Classes A and E give false, so MapDrawAirspace draws neither outline nor label for them; any
// unlisted class gets the same style as P. For T, the kTfrYellow flag picks between two values of
// the second field.
bool AirspaceStyleOf(uint8_t cls, uint16_t flags, AirspaceStyle* s) {
    switch (cls) {
    case 'A': case 'E': return false;
    case 'B': *s = {2, 8, 8, 7}; return true;
    case 'C': *s = {2, 17, 17, 16}; return true;
    case 'D': *s = {2, 9, 9, 7}; return true;
    case '1': case '2': case 'M': *s = {2, 14, 14, 13}; return true;
    case 'R': *s = {2, 2, 14, 13}; return true;
    case 'P': *s = {2, 2, 2, 1}; return true;
    case 'T': *s = {3, static_cast<uint8_t>((flags & asp::kTfrYellow) ? 14 : 2), 2, 1}; return true;
    case 'W': *s = {2, 6, 5, 4}; return true;
    default: *s = {2, 2, 2, 1}; return true;
    }
}

// From zoom 7 every airspace is labelled; below that, kLabelZoom1 labels from zoom 1 and
// kLabelZoom4 from zoom 4. Example: no label flags at zoom 5 gives false.
bool AirspaceLabelShown(uint16_t flags, uint32_t z) {
    return (z >= 1 && (flags & asp::kLabelZoom1)) || (z >= 4 && (flags & asp::kLabelZoom4)) || z >= 7;
}

// Both buffers must hold bytes characters; snprintf cuts longer text and still ends it. kUnlimited
// prints UTD and kSurface prints SFC; other heights print as signed numbers, with AGL when the
// flag asks for it.
void AirspaceLabelTexts(const uint8_t* rec, char* ceiling, char* floor, int bytes) {
    const uint16_t flags = RecU16(rec, asp::kFlags);
    const int16_t top = I16(rec, asp::kCeiling), bottom = I16(rec, asp::kFloor);
    if (top == asp::kUnlimited) std::snprintf(ceiling, static_cast<size_t>(bytes), "UTD");
    else std::snprintf(ceiling, static_cast<size_t>(bytes), (flags & asp::kCeilingAgl) ? "%d AGL" : "%d", top);
    if (bottom == asp::kSurface) std::snprintf(floor, static_cast<size_t>(bytes), "SFC");
    else std::snprintf(floor, static_cast<size_t>(bytes), (flags & asp::kFloorAgl) ? "%d AGL" : "%d", bottom);
}

// Picks where a label goes: inside an arc at its middle angle, inside a circle on its
// lower-latitude edge, or else at the centre of the record's bounding box.
MapPoint AirspaceLabelPoint(const uint8_t* rec, const uint8_t* seg) {
    const uint8_t kind = seg ? seg[asp::kSegKind] : 0;
    // An arc keeps its start and end angles in the second latitude and longitude fields, at 2^18
    // units per radian, as MapDrawAirspace also reads them.
    if (seg && !(kind & asp::kSegLine) && (kind & asp::kSegArc) && !(kind & asp::kSegCircle)) {
        const int32_t start = RecS32(seg, asp::kSegLat2), end = RecS32(seg, asp::kSegLon2);
        double mid = static_cast<double>(start + ((end - start) >> 1)) / 262144.0;
        // When start is past end, the arc wraps through zero and the plain midpoint lies on the
        // far side, so half a turn is added.
        if (start > end) mid += kPi;
        // The label point lies 3932 units inside the radius. The cosine and sine are scaled by
        // 2^18, which each >> 18 removes again, and the longitude offset is stretched by
        // G_MapLonScaleInv.
        const int64_t r = static_cast<int64_t>(SegRadius(seg)) - 3932;
        const int64_t c = static_cast<int64_t>(-262144.0 * std::cos(mid)), s = static_cast<int64_t>(262144.0 * std::sin(mid));
        return {static_cast<int32_t>(RecS32(seg, asp::kSegLat) + ((c * r) >> 18)),
                static_cast<int32_t>(RecS32(seg, asp::kSegLon) + ((((s * r) >> 18) * G_MapLonScaleInv) >> 18))};
    }
    if (seg && !(kind & asp::kSegLine) && (kind & asp::kSegCircle)) {
        // A full circle puts the label on its lower-latitude edge, 3932.16 units in from the
        // outline.
        const double lat = RecS32(seg, asp::kSegLat) - static_cast<double>(SegRadius(seg)) + 3932.16;
        return {SaturateI32(lat), RecS32(seg, asp::kSegLon)};
    }
    // Words 0 and 4 are used as the box's longitude bounds and words 2 and 6 as its latitude
    // bounds; the midpoint is then scaled by 1456.
    const int32_t lon = I16(rec, 0) + (I16(rec, 4) - I16(rec, 0)) / 2, lat = I16(rec, 2) + (I16(rec, 6) - I16(rec, 2)) / 2;
    return {lat * 1456, lon * 1456};
}

// Draws a label at the point AirspaceLabelPoint picks: a bracketed ceiling number for class D, or
// a ceiling-over-floor pair for the other drawn classes.
void MapAirspaceLabel(const uint8_t* seg, const uint8_t* rec) {
    AirspaceStyle st;
    const uint16_t flags = RecU16(rec, asp::kFlags);
    const uint8_t cls = rec[asp::kClass];
    if (!AirspaceStyleOf(cls, flags, &st)) return;
    // A circle or arc whose outline is left undrawn (a damaged radius) has no label either.
    if (seg && RoundSegment(seg) && !RadiusDrawable(Pixels(SegRadius(seg)))) return;
    const MapPoint p = AirspaceLabelPoint(rec, seg);
    int32_t x = 0, y = 0;
    Project(p.nLat, p.nLon, &x, &y);
    char top[16], bottom[16];
    AirspaceLabelTexts(rec, top, bottom, sizeof top);
    const int32_t oy = Oy();
    if (cls == 'D') {
        // Three-digit ceilings need a wider bracket, 13 pixels from the centre instead of 10. Each
        // side is broken by a 6-pixel gap around the centre lines.
        const int32_t w = I16(rec, asp::kCeiling) > 99 ? 13 : 10;
        SetDrawColor(st.outline);   // with the class's pen
        for (int32_t dy : {-10, 10}) {
            GUI_DrawLine(x - w, y + dy + oy, x - 3, y + dy + oy);
            GUI_DrawLine(x + 3, y + dy + oy, x + w, y + dy + oy);
        }
        for (int32_t dx : {-w, w}) {
            GUI_DrawLine(x + dx, y - 10 + oy, x + dx, y - 3 + oy);
            GUI_DrawLine(x + dx, y + 3 + oy, x + dx, y + 10 + oy);
        }
        DrawTextF(0, 7, 25, x + 2, y + 7, "%d", I16(rec, asp::kCeiling));
        DrawTextF(7, 7, 25, x + 1, y + 6, "%d", I16(rec, asp::kCeiling));
        return;
    }
    // The font follows the same flags that let the label show at lower zooms.
    const int32_t font = (flags & asp::kLabelZoom1) ? 7 : (flags & asp::kLabelZoom4) ? 3 : 2;
    // TFR labels narrow the pen to 1; MapDrawAirspace restores the class pen after each segment
    // label.
    if (cls == 'T') GUI_SetPenSize(1);
    SetDrawColor(0);
    GUI_DrawLine(x - 4, y + 1 + oy, x + 6, y + 1 + oy);
    SetDrawColor(st.bar);
    GUI_DrawLine(x - 5, y + oy, x + 5, y + oy);
    DrawTextF(0, font, 25, x + 1, y - 1, "%s", top);
    DrawTextF(st.text, font, 25, x, y - 2, "%s", top);
    DrawTextF(0, font, 19, x + 1, y + 3, "%s", bottom);
    DrawTextF(st.text, font, 19, x, y + 2, "%s", bottom);
    // Leaves the bar colour set; MapDrawAirspace resets colour and pen after each segment label.
    SetDrawColor(st.bar);
}

// Walks one octant of a midpoint circle and mirrors each step into all eight, plotting a pixel
// only when it falls between the start and end angles.
void MapDrawArcPixels(int32_t cx, int32_t cy, float start, float end, int32_t r) {
    if (r < 0 || !RadiusDrawable(r)) return;
    // Directions are kept as integers scaled by 1000 and taken before end is unwrapped; cosine and
    // sine repeat every full turn, so the unwrap does not change them.
    const int32_t cs = static_cast<int32_t>(1000.0f * std::cos(start)), ss = static_cast<int32_t>(1000.0f * std::sin(start));
    const int32_t ce = static_cast<int32_t>(1000.0f * std::cos(end)), se = static_cast<int32_t>(1000.0f * std::sin(end));
    if (end < start) end += static_cast<float>(2.0 * kPi);
    const bool narrow = end - start < static_cast<float>(kPi);
    const int32_t oy = Oy();
    int32_t x = r, y = 0, d = 3 - 2 * r;
    while (y <= x) {
        const int32_t offs[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
        for (const auto& o : offs) {
            // a and b are cross products with the start and end directions. For an arc under half
            // a turn, a must be positive and b negative; for a wider arc, either one is enough.
            const int64_t a = int64_t{cs} * o[0] - int64_t{ss} * o[1], b = int64_t{ce} * o[0] - int64_t{se} * o[1];
            if (narrow ? (a > 0 && b < 0) : (a > 0 || b < 0)) GUI_DrawPixel(cx + o[0], cy + o[1] + oy);
        }
        // The decision value starts at 3 - 2r; a step with d at or above zero also moves x one
        // pixel inward.
        if (d >= 0) {
            d += 4 * (y - x) + 10;
            --x;
        } else {
            d += 4 * y + 6;
        }
        ++y;
    }
}

// Segments follow first as a packed run of kSegmentBytes each, and both callers check that the run
// fits the slot. Each segment is drawn as a line, circle or arc, tested in that order, and may
// carry its own label.
void MapDrawAirspace(const uint8_t* rec, const uint8_t* first) {
    AirspaceStyle st;
    const uint16_t flags = RecU16(rec, asp::kFlags);
    const uint8_t cls = rec[asp::kClass];
    if (!AirspaceStyleOf(cls, flags, &st)) return;
    const bool tfr = cls == 'T';
    const int32_t oy = Oy();
    // Labels change colour and pen, so this lambda sets the class pen at the start and restores it
    // after each segment label.
    auto classPen = [&] {
        SetDrawColor(st.outline);
        GUI_SetPenSize(st.pen);
    };
    classPen();
    const uint32_t n = RecU16(rec, asp::kSegments);
    const bool labels = AirspaceLabelShown(flags, G_MapZoom);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* seg = first + i * kSegmentBytes;
        const uint8_t kind = seg[asp::kSegKind];
        int32_t cx = 0, cy = 0;
        Project(RecS32(seg, asp::kSegLat), RecS32(seg, asp::kSegLon), &cx, &cy);
        if (kind & asp::kSegLine) {
            int32_t x2 = 0, y2 = 0;
            Project(RecS32(seg, asp::kSegLat2), RecS32(seg, asp::kSegLon2), &x2, &y2);
            GUI_DrawLine(x2, y2 + oy, cx, cy + oy);
            // A TFR line gets a 1-pixel black line down its middle.
            if (tfr) {
                SetDrawColor(0);
                GUI_SetPenSize(1);
                GUI_DrawLine(x2, y2 + oy, cx, cy + oy);
                classPen();
            }
        } else if (kind & asp::kSegCircle) {
            const int32_t r = Pixels(SegRadius(seg));
            // A TFR circle is two outline rings with a black ring between them; other circles are
            // two adjacent rings, which gives a thicker line.
            if (tfr) {
                Circle(cx, cy, r - 2);
                Circle(cx, cy, r);
                SetDrawColor(0);
                Circle(cx, cy, r - 1);
                SetDrawColor(st.outline);
            } else {
                Circle(cx, cy, r);
                Circle(cx, cy, r - 1);
            }
        } else if (kind & asp::kSegArc) {
            const int32_t r = Pixels(SegRadius(seg));
            // Stored angles are in 2^18 units per radian; the map's rotation is added so arcs turn
            // with the map.
            const float start = static_cast<float>(RecS32(seg, asp::kSegLat2)) / 262144.0f + G_MapRotationRad;
            const float end = static_cast<float>(RecS32(seg, asp::kSegLon2)) / 262144.0f + G_MapRotationRad;
            if (tfr) {
                MapDrawArcPixels(cx, cy, start, end, r - 2);
                MapDrawArcPixels(cx, cy, start, end, r);
                SetDrawColor(0);
                MapDrawArcPixels(cx, cy, start, end, r - 1);
                SetDrawColor(st.outline);
            } else {
                MapDrawArcPixels(cx, cy, start, end, r - 1);
                MapDrawArcPixels(cx, cy, start, end, r);
            }
        }
        if ((kind & asp::kSegLabel) && labels) {
            MapAirspaceLabel(seg, rec);
            classPen();
        }
    }
    // Classes A to E take no record-level label; A and E never reach this point, because
    // AirspaceStyleOf refuses them.
    if (cls >= 'A' && cls <= 'E') return;
    // With no segment given, the label goes to the centre of the bounding box.
    if (labels) MapAirspaceLabel(nullptr, rec);
}

// For each map square, draws only those of the first nCount30 airspace records that are in view
// and whose segment runs fit the slot.
void MapDrawAirspaces() {
    for (const MapSquare& slot : G_MapSquares) {
        const uint32_t n = std::min(slot.nCount30, std::min(slot.nAirspaces, kMaxAirspaces));
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* rec = slot.airspaces[i];
            if (!InView(rec)) continue;
            const uint32_t first = RecU16(rec, asp::kFirstSegment), count = RecU16(rec, asp::kSegments);
            // Never past the slot's segments, whatever the record claims.
            if (first + count > std::min(slot.nSegments, kMaxSegments)) continue;
            MapDrawAirspace(rec, slot.segments[first]);
        }
    }
}
