// The line work of the vector squares.
#include "map/vectors.h"

#include <algorithm>

#include "core/irq.h"
#include "core/syslog.h"
#include "gui/gui.h"
#include "map/map.h"
#include "map/mapframe.h"
#include "map/mapmath.h"
#include "map/mapqueue.h"
#include "ui/style.h"

namespace {
// Mask with only bit n set, as a 16-bit value, for testing a chain's style flags.
constexpr uint16_t Bit(int n) { return static_cast<uint16_t>(1u << n); }

// Scratch polygon buffer that every chain overwrites in turn, so it only holds the chain being
// drawn.
GUI_Point s_chainPts[kMapChainPtsMax];   // MapChainPts

// Clamping before the narrowing cast keeps a far-off projected point at the limit instead of
// letting it wrap around to the opposite side.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -kMapCoordLimit, kMapCoordLimit)); }

bool InView(const VecChain& c) { return MapBoxInView(c.box[0], c.box[1], c.box[2], c.box[3]); }
}  // namespace

// The first matching flag wins, so bit 2 outranks bits 12 and 13, and so on down. False hides the
// chain at the given zoom. For example, bit 1 at zoom 6 gives pen 2 with colour 128.
bool ChainStyleOf(uint16_t f, uint32_t z, ChainStyle* s) {
    *s = {1, 20, false, false};
    if (f & Bit(2)) {
        // Bit 8 with bit 2 hides the chain at zoom 5 and below.
        if ((f & Bit(8)) && z <= 5) return false;
        *s = {1, 128, true, false};
    } else if (f & (Bit(12) | Bit(13))) {
        *s = {1, 4, false, false};
    } else if (f & Bit(14)) {
        *s = {3, 4, false, false};
    } else if (f & Bit(1)) {
        // The pen widens with zoom: 1 at zoom 5, 2 at zoom 6, and 3 from zoom 7.
        if (z <= 4) return false;
        *s = {static_cast<uint8_t>(z == 5 ? 1 : z == 6 ? 2 : 3), 128, false, false};
    } else if (f & Bit(0)) {
        // Bit 9 hides the chain up to zoom 5, and bit 8 up to zoom 6.
        if (((f & Bit(9)) && z <= 5) || ((f & Bit(8)) && z <= 6)) return false;
        uint8_t pen = (f & Bit(9)) ? 2 : 1;
        // Bit 7 overrides the pen: 1 up to zoom 3, 2 at zoom 4, and 3 beyond.
        if (f & Bit(7)) pen = static_cast<uint8_t>(z <= 3 ? 1 : z == 4 ? 2 : 3);
        *s = {pen, 20, false, false};
    } else if (f & Bit(6)) {
        // A chain whose first matching bit is 6 is never drawn.
        return false;
    } else if (f & Bit(4)) {
        if (((f & Bit(10)) && z <= 2) || ((f & Bit(9)) && z <= 3) || ((f & Bit(8)) && z <= 4)) return false;
        *s = {1, 49, true, true};
    }
    // A chain with none of the style bits: pen 1 in grey, whatever came before.
    return true;
}

// Chosen afresh for every chain: a bit-12 chain's step never carries over.
int32_t ChainStep(uint16_t f, uint32_t z) {
    // This picks the point stride. A chain with bit 12 but not bit 0 takes the table entry for its
    // zoom, so zoom 3 keeps every 20th point. Any other chain uses 5 − z up to zoom 3, so zoom 2
    // gives 3, and 1 above that.
    if ((f & Bit(12)) && !(f & Bit(0))) {
        static const int32_t kBit12Steps[8] = {30, 30, 25, 20, 10, 7, 4, 2};
        return z < 8 ? kBit12Steps[z] : 1;
    }
    return z <= 3 ? static_cast<int32_t>(5 - z) : 1;
}

// All chains' points lie back to back in v.points. n is the running offset, so every chain, drawn
// or skipped, must add its count for the later chains to stay aligned.
void MapDrawChains(VecSquare& v) {
    const uint32_t z = G_MapZoom;
    const MapPoint ref = {G_MapFrame.nRefLat, G_MapFrame.nRefLon};
    const int32_t oy = static_cast<int32_t>(G_FlipCtl.nDrawPageY);
    const uint32_t points = std::min(v.nPoints, kVecMaxPoints);
    const uint32_t chains = std::min(v.nChains, kVecMaxChains);
    uint32_t n = 0;
    for (uint32_t i = 0; i < chains; ++i) {
        VecChain& c = v.chains[i];
        const uint32_t count = c.nPoints;
        ChainStyle style;
        if (!InView(c) || count == 0) {
            n += count;
            continue;
        }
        // A chain reaching past the stored points has its count zeroed, and no further chain of
        // this square is drawn.
        if (n + count > points) {
            DebugPrintf("MAP: Too many points in chain NameID = %d\n", static_cast<int>(c.nLast));
            c.nPoints = 0;
            return;
        }
        if (!ChainStyleOf(c.nStyle, z, &style)) {
            n += count;
            continue;
        }
        const uint32_t step = static_cast<uint32_t>(ChainStep(c.nStyle, z));
        int m = 0;
        // The loop stops one entry short of the buffer's end, leaving room for the closing point.
        for (uint32_t k = 0; k < count && m < kMapChainPtsMax - 1; k += step) {
            int32_t x = 0, y = 0;
            MapProject(ref, MapPoint{v.points[n + k].nLat, v.points[n + k].nLon}, &x, &y);
            s_chainPts[m++] = {Clamp16(x), Clamp16(y)};
        }
        // The last point is always appended, so the line reaches the chain's end. With 10 points
        // and step 3, it takes 0, 3, 6, 9 and then 9 again.
        int32_t x = 0, y = 0;
        MapProject(ref, MapPoint{v.points[n + count - 1].nLat, v.points[n + count - 1].nLon}, &x, &y);
        s_chainPts[m++] = {Clamp16(x), Clamp16(y)};
        GUI_SetPenSize(style.pen);
        SetDrawColor(style.colour);
        if (style.fill) GUI_FillPolygon(s_chainPts, m, 0, oy);
        else GUI_DrawPolyLine(s_chainPts, m, 0, oy);
        // The outline is drawn over the fill in colour 0 with a 1-pixel pen.
        if (style.outline) {
            SetDrawColor(0);
            GUI_SetPenSize(1);
            GUI_DrawPolyLine(s_chainPts, m, 0, oy);
        }
        n += count;
    }
}

void MapDrawVectors() {
    // Nothing is drawn unless the vector file loaded. Each slot then draws its vector square,
    // followed by the map square's own vectors.
    if (MapStatusOf(kMapFileVector) != kMapOk) return;
    for (int i = 0; i < kVecSlots; ++i) {
        MapDrawChains(G_VecSquares[i]);
        MapDrawChains(G_MapSquares[i].vec);
    }
}
