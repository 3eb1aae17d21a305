// Airports on the map.
#include "map/airports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/irq.h"
#include "core/util.h"
#include "gui/gui.h"
#include "map/airspace.h"
#include "map/layers.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "map/mapqueue.h"
#include "map/records.h"
#include "ui/style.h"
#include "wx/wx.h"

namespace {
// Every drawing call adds this page offset to y, so map coordinates stay relative to the page
// being drawn; Line below adds it to both ends.
int32_t Oy() { return static_cast<int32_t>(G_FlipCtl.nDrawPageY); }
int16_t I16(const uint8_t* p, uint32_t at) { return static_cast<int16_t>(RecU16(p, at)); }

// The record's first four 16-bit words, read signed, are the box that MapBoxInView tests; airspace
// records are tested the same way.
bool InView(const uint8_t* rec) { return MapBoxInView(I16(rec, 0), I16(rec, 2), I16(rec, 4), I16(rec, 6)); }

// Writes the low 24 bits of flags into three bytes, low byte first, the inverse of AirportFlags;
// bits above 23 are dropped.
void SetFlags(uint8_t* apt, uint32_t flags) {
    apt[apt::kFlags1] = static_cast<uint8_t>(flags);
    apt[apt::kFlags2] = static_cast<uint8_t>(flags >> 8);
    apt[apt::kFlags3] = static_cast<uint8_t>(flags >> 16);
}

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { GUI_DrawLine(x0, y0 + Oy(), x1, y1 + Oy()); }

// Closed outline of the weather flag, lying left of and below its anchor point; the last point
// repeats the first.
const GUI_Point kAirportWxFlag[7] = {{0, 0}, {-15, 0}, {-15, 2}, {-9, 8}, {-2, 2}, {0, 2}, {0, 0}};
// Vertical 14-pixel bar centred on the symbol, turned to the runway's heading in DrawSymbol.
const GUI_Point kRunwayBar[2] = {{0, 7}, {0, -7}};
}  // namespace

uint32_t AirportFlags(const uint8_t* apt) {
    return apt[apt::kFlags1] | uint32_t{apt[apt::kFlags2]} << 8 | uint32_t{apt[apt::kFlags3]} << 16;
}

// Each clause hides the airport up to some zoom value, so higher values admit more airports, while
// heliports and water bases never pass. Example: a blue, ticked airport with runway coordinates,
// kCloseOnly clear and a longest runway of 8000 at z 7 passes the size clauses, but the kCloseOnly
// clause hides it until z reaches 10.
bool AirportShownAtZoom(uint32_t f, uint32_t longest, uint32_t z) {
    if (f & (aptf::kHeliport | aptf::kWater)) return false;
    // At zoom 0 only blue airports with a longest runway above 9999 remain candidates, and they
    // still face the clauses below.
    if (z == 0 && !(longest > 9999 && (f & aptf::kBlue))) return false;
    if ((longest <= 7499 && z <= 2) || (longest <= 4999 && z <= 3) || (!(f & aptf::kBlue) && z <= 4) ||
        (!(f & aptf::kTicks) && z <= 5) || (!(f & aptf::kRunwayCoords) && z <= 6) ||
        ((f & aptf::kPrivate) && longest < 2000 && z <= 7) || (!(f & aptf::kCloseOnly) && z <= 9))
        return false;
    return true;
}

// METAR data counts as current only when reception is flagged and a receive time is set.
bool MetarCurrent() { return G_Wx.bMetarRx != 0 && G_Wx.nMetarRxTime != 0; }

// Checks run VFR, MVFR, IFR, LIFR, so with several category bits set the first one wins; fallback
// comes back when none is set.
uint32_t AirportCategoryColour(uint32_t f, uint32_t fallback) {
    if (f & aptf::kVfr) return 11;
    if (f & aptf::kMvfr) return 5;
    if (f & aptf::kIfr) return 14;
    if (f & aptf::kLifr) return 2;
    return fallback;
}

void MapDrawAirportWx(const uint8_t* apt, int32_t x, int32_t y) {
    if (!MetarCurrent()) return;
    const uint32_t f = AirportFlags(apt);
    GUI_SetPenSize(1);
    // MVFR takes colour 6 here rather than the 5 used for runways. With no category bit, the
    // fallback marker leaves the draw colour as the caller set it, so the flag fills in that
    // colour.
    const uint32_t colour = (f & aptf::kMvfr) ? 6 : AirportCategoryColour(f, 0xFFFFFFFFu);
    if (colour != 0xFFFFFFFFu) SetDrawColor(colour);
    GUI_FillPolygon(kAirportWxFlag, 7, x, y + Oy());
    // A black outline, then a colour-31 stroke across the inside of the flag.
    SetDrawColor(0);
    GUI_DrawPolygon(kAirportWxFlag, 7, x, y + Oy());
    SetDrawColor(31);
    Line(x - 13, y + 1, x - 4, y + 1);
}

// Recomputes the kShown and kInView bits of every airport record in every map square from the
// current view and zoom; MapDrawAirports reads these bits, so what it draws follows the last call
// here.
void MapMarkAirports() {
    const uint32_t z = G_MapZoom;
    for (MapSquare& slot : G_MapSquares) {
        const uint32_t n = std::min(slot.nAirports, kMaxAirports);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* apt = slot.airports[i];
            // Both bits are cleared first, so an airport that has left the view or zoom range
            // loses them; all other flag bits are kept.
            uint32_t f = AirportFlags(apt) & ~(aptf::kShown | aptf::kInView);
            if (InView(apt)) f |= aptf::kInView;
            if (AirportShownAtZoom(f, RecU16(apt, apt::kLongest), z)) f |= aptf::kShown;
            SetFlags(apt, f);
        }
    }
}

// An airport's runways are a run of count records from first in the slot's runway table; last is
// clipped to the table, so a bad first or count only means fewer lines.
static void DrawRunways(const MapSquare& slot, const uint8_t* apt, uint32_t f, int32_t x, int32_t y) {
    const MapPoint ref = {G_MapFrame.nRefLat, G_MapFrame.nRefLon};
    const uint32_t first = RecU16(apt, apt::kFirstRunway), count = apt[apt::kRunways];
    const uint32_t last = std::min<uint32_t>(first + count, std::min(slot.nRunways, kMaxRunways));
    // Category colours only while the METARs are current, as the weather flag.
    const bool wx = (f & aptf::kMetarPresent) && MetarCurrent();
    SetDrawColor(wx ? AirportCategoryColour(f, 31) : 31);
    // Pass 0 draws 5-pixel lines in the category colour and pass 1 draws 2-pixel colour-21 lines
    // over them, leaving a coloured border around each runway.
    for (int pass = 0; pass < 2; ++pass) {
        GUI_SetPenSize(pass == 0 ? 5 : 2);
        if (pass == 1) SetDrawColor(21);
        for (uint32_t k = first; k < last; ++k) {
            const uint8_t* rw = slot.runways[k];
            const int32_t lat1 = RecS32(rw, 0), lat2 = RecS32(rw, 8);
            // A zero latitude marks a missing end: pass 0 skips the runway when either end is
            // zero, pass 1 only when the first end is.
            if (lat1 == 0 || (pass == 0 && lat2 == 0)) continue;
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            MapProject(ref, MapPoint{lat1, RecS32(rw, 4)}, &x1, &y1);
            MapProject(ref, MapPoint{lat2, RecS32(rw, 12)}, &x2, &y2);
            Line(x2, y2, x1, y1);
        }
    }
    if (f & aptf::kMetarPresent) {
        char id[kWptIdBytes + 1] = {};
        std::memcpy(id, apt + apt::kId, kWptIdBytes);
        // The weather flag sits above the label, shifted left by a quarter of the identifier's
        // width in font 9.
        MapDrawAirportWx(apt, x - TextWidth(9, id) / 4 - 7, y - 25);
    }
}

// Builds the symbol in layers: black tick cross and ring, then coloured ticks and disc, an
// optional black inner dot, a letter or mark for the kind, and last a runway bar when runway
// coordinates exist.
static void DrawSymbol(const MapSquare& slot, const uint8_t* apt, uint32_t f, int32_t x, int32_t y, bool highlighted) {
    if (f & aptf::kMetarPresent) MapDrawAirportWx(apt, x - 11, y - 2);
    const bool ticks = (f & (aptf::kTicks2 | aptf::kTicks)) != 0;
    SetDrawColor(0);
    if (ticks) {
        GUI_SetPenSize(5);
        Line(x - 10, y, x + 10, y);
        Line(x, y - 10, x, y + 10);
    }
    GUI_DrawCircle(x, y + Oy(), 9);
    SetDrawColor((f & aptf::kBlue) ? 8 : 17);
    if (ticks) {
        GUI_SetPenSize(3);
        Line(x - 10, y, x + 10, y);
        Line(x, y - 10, x, y + 10);
    }
    GUI_FillCircle(x, y + Oy(), 8);
    const uint32_t kinds = aptf::kPrivate | aptf::kHeliport | aptf::kInnerDot;
    // The inner dot is also drawn for an airport with no flag bits other than the two visibility
    // bits; such an airport gets the X mark below.
    if ((f & kinds) || (f & 0xFFFFFF & ~(aptf::kShown | aptf::kInView)) == 0) {
        SetDrawColor(0);
        GUI_FillCircle(x, y + Oy(), 6);
    }
    if (highlighted) GUI_SetPenSize(2);
    // Only one kind mark is drawn, tested in the order water, military, heliport, private.
    if (f & aptf::kWater) {
        GUI_SetPenSize(1);
        SetDrawColor(17);
        GUI_DrawArc(x, y + Oy(), 5, 5, 179, 160);
        GUI_DrawCircle(x, y - 4 + Oy(), 1);
        Line(x - 2, y - 3, x + 2, y - 3);
        Line(x, y - 3, x, y + 5);
    } else if (f & aptf::kMilitary) {
        DrawTextF(8, 23, 16, x + 1, y - 3, "%s", "M");
    } else if (f & aptf::kHeliport) {
        DrawTextF(17, 23, 16, x + 1, y - 3, "%s", "H");
    } else if (f & aptf::kPrivate) {
        DrawTextF(17, 23, 16, x + 1, y - 3, "%s", "R");
    } else if ((f & 0xFFFFFF & ~(aptf::kShown | aptf::kInView)) == 0) {
        SetDrawColor(17);
        GUI_SetPenSize(1);
        Line(x - 9, y - 9, x + 9, y + 9);
        Line(x + 9, y - 9, x - 9, y + 9);
    }
    if (!(f & aptf::kRunwayCoords)) return;
    // The bar runway is an offset from the airport's first runway; an index past the slot's table
    // means no bar is drawn.
    const uint32_t k = RecU16(apt, apt::kFirstRunway) + RecU16(apt, apt::kBarRunway);
    if (k >= std::min(slot.nRunways, kMaxRunways)) return;
    const uint8_t* rw = slot.runways[k];
    // Longitude shrinks with the map's own scale (cos of the latitude), as on the map.
    const double east = (static_cast<double>(RecS32(rw, 4)) - RecS32(rw, 12)) * G_MapLonScale / 262144.0;
    // atan2 takes the east and north parts in that order, so the angle is measured from the bar's
    // vertical; the map's rotation is added so the bar turns with the map.
    const double a = std::atan2(east, -(static_cast<double>(RecS32(rw, 0)) - RecS32(rw, 8))) + G_MapRotationRad;
    GUI_Point bar[2];
    GUI_RotatePolygon(bar, kRunwayBar, 2, static_cast<float>(a));
    SetDrawColor(31);
    GUI_SetPenSize(2);
    GUI_DrawPolygon(bar, 2, x, y + Oy());
}

// Fields are copied into zero-filled buffers one byte longer than the field, so text that fills
// the whole field still ends.
static void DrawLabels(const uint8_t* apt, uint32_t f, int32_t x, int32_t y) {
    const uint32_t z = G_MapZoom;
    char id[kWptIdBytes + 1] = {}, name[apt::kNameBytes + 1] = {};
    std::memcpy(id, apt + apt::kId, kWptIdBytes);
    std::memcpy(name, apt + apt::kName, apt::kNameBytes);
    // Identifiers and names are record text: printed, never used as a format.
    if (!(f & aptf::kPrivate) || z > 9) {
        DrawTextF(0, 9, 16, x + 2, y - 27, "%s", id);
        DrawTextF(31, 9, 16, x, y - 28, "%s", id);
    } else {
        DrawTextF(0, 23, 16, x + 2, y - 18, "%s", id);
        DrawTextF(31, 23, 16, x, y - 19, "%s", id);
    }
    // Names appear only above zoom 8.
    if (z > 8) DrawTextF(31, 23, 16, x, y + 16, "%s", name);
}

// For each airport, draws its attached airspaces first, then either its runway outline or its
// symbol, then its labels.
void MapDrawAirports() {
    GUI_SetPenSize(5);
    // The selected airport is matched by latitude and longitude rather than by pointer, and only
    // while G_Nearest.nMode is 1 or bit 1 of the waypoint page flags is set.
    const bool highlight = G_Nearest.nMode == 1 || (G_WptDb.nPageFlags & 2u);
    const uint8_t* sel = G_Nearest.abSelected;
    const MapPoint ref = {G_MapFrame.nRefLat, G_MapFrame.nRefLon};
    for (const MapSquare& slot : G_MapSquares) {
        const uint32_t n = std::min(slot.nAirports, kMaxAirports);
        const uint32_t spaces = std::min(slot.nAirspaces, kMaxAirspaces), segs = std::min(slot.nSegments, kMaxSegments);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* apt = slot.airports[i];
            const uint32_t first = RecU16(apt, apt::kFirstAirspace), count = RecU16(apt, apt::kAirspaces);
            // Airspaces are drawn before the visibility checks below, so they appear even when the
            // airport itself is skipped. Records past the slot's table, and segment runs past its
            // segments, are left out.
            for (uint32_t a = first; a < first + count && a < spaces; ++a) {
                const uint8_t* rec = slot.airspaces[a];
                const uint32_t s = RecU16(rec, asp::kFirstSegment);
                if (InView(rec) && s + RecU16(rec, asp::kSegments) <= segs)
                    MapDrawAirspace(rec, slot.segments[s]);
            }
            const uint32_t f = AirportFlags(apt);
            const bool lit = highlight && RecS32(apt, apt::kLat) == RecS32(sel, apt::kLat) &&
                             RecS32(apt, apt::kLon) == RecS32(sel, apt::kLon);
            // A highlighted airport is drawn even when hidden by zoom, out of view, or private
            // with the private layer off.
            if (!lit) {
                if ((f & (aptf::kShown | aptf::kInView)) != (aptf::kShown | aptf::kInView)) continue;
                if ((f & aptf::kPrivate) && G_MapPvtOn != 1) continue;
            }
            int32_t x = 0, y = 0;
            MapProject(ref, MapPoint{RecS32(apt, apt::kLat), RecS32(apt, apt::kLon)}, &x, &y);
            // Above zoom 8, an airport with runway coordinates is drawn as its runways instead of
            // the round symbol.
            if (G_MapZoom > 8 && (f & aptf::kRunwayCoords)) DrawRunways(slot, apt, f, x, y);
            else DrawSymbol(slot, apt, f, x, y, lit);
            DrawLabels(apt, f, x, y);
        }
    }
}
