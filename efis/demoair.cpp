// The demo air-data source: a deterministic flight of 400 s that repeats,
// climbing and descending 800 ft about 3000 ft with the matching vertical
// speed (at most about 750 ft/min), slowing to 85 kt in the climb and
// speeding up to 135 kt in the descent as an aeroplane does, the OAT
// falling with altitude and the angle of attack following the airspeed.
// While the map follows a GPS of another source, the airspeed is the one
// that flies that GPS's ground speed through the demonstration's wind.
#include <cmath>
#include <initializer_list>

#include "efis/airdata.h"
#include "efis/aoa.h"
#include "efis/boxes.h"
#include "engine/instrument.h"
#include "nav/navsrc.h"

namespace {
constexpr double kStepSeconds = 0.025;
constexpr double kPeriod = 400.0, kTwoPi = 6.283185307179586;
constexpr double kAltSwing = 800.0, kIasSwing = 250.0;   // ft, tenths of a knot
constexpr int32_t kIasMid = 1100;                       // tenths of a knot
uint32_t s_step = 0;

// The IAS whose TAS flies the ground vector of another GPS the map follows,
// within the demo's own speeds (a GPS standing still is not flown); else
// the pattern's `ias`. The TAS of the pattern's IAS gives the ratio.
int32_t GpsFlownIas(int32_t ias) {
    const NavSrcRec* s = MapSourceSlot();
    if (!GroundVectorValid(s) || IsDemoGps(s) || G_AirData.nTas <= 0) return ias;
    const double tas = DemoAirspeedFor(s->nTrackMag, s->nGroundSpeed);
    const int32_t flown = RoundHalfAwayF(ias * tas / G_AirData.nTas);
    const int32_t lo = RoundHalfAwayF(kIasMid - kIasSwing), hi = RoundHalfAwayF(kIasMid + kIasSwing);
    return flown < lo ? lo : (flown > hi ? hi : flown);
}
}  // namespace

void DemoAirdataStep() {
    // The demonstration flies its own climbs and descents: an autopilot
    // holding the altitude bug would contradict them, so its vertical
    // steering starts off (the ALT soft key can still turn it on).
    if (s_step == 0) G_NavSrc.hdr.nFlags0 = static_cast<uint8_t>(G_NavSrc.hdr.nFlags0 & ~kNavHdrAltSteer);
    const double t = (s_step++ % 16000u) * kStepSeconds;   // 400 s at 25 ms
    const double phase = kTwoPi * t / kPeriod;
    const int32_t pa = RoundHalfAwayF(3000.0 + kAltSwing * std::sin(phase));
    const int32_t vs = RoundHalfAwayF(kAltSwing * kTwoPi / kPeriod * 60.0 * std::cos(phase));
    // Slowest where it climbs fastest.
    int32_t ias = RoundHalfAwayF(kIasMid - kIasSwing * std::cos(phase));
    G_AirData.nPressAlt = pa;
    G_AirData.nBaroAlt = pa + G_AirData.nBaroAltOffset;
    G_AirData.nVs = vs;
    G_AirData.nVsAvg = vs;
    G_AirData.nIas = ias;
    // Standard lapse of about 3.6 degF per 1000 ft from 65 degF at sea level.
    G_AirData.nOat = RoundHalfAwayF(650.0 - 0.0357 * pa);
    G_AirData.bOatValid = 1;
    G_AirData.nFresh = kAirFreshLoad;
    CalcDensityAlt();
    CalcTas();
    if (const int32_t flown = GpsFlownIas(ias); flown != ias) {
        ias = flown;
        G_AirData.nIas = ias;
        CalcTas();
    }
    // 30 segments from 75 kt down to zero lift at 145 kt and above.
    const double seg = (1450.0 - ias) / 700.0 * kAoaTopSegment;
    G_Aoa.nAoa = seg <= 0 ? 0 : (seg >= kAoaTopSegment ? kAoaTopSegment : static_cast<int32_t>(seg));
    G_AirData.nStallIas = ias;
    G_AirData.nStallArmIas = G_AoaCfg.nArmIas * 10;
    for (int32_t inst : {kInstAltitude, kInstAirspeed, kInstOat, kInstVertSpeed}) G_InstReading[inst].bValid = 1;
    G_InstReading[kInstAltitude].nValue = pa;
    G_InstReading[kInstAirspeed].nValue = ias;
    G_InstReading[kInstOat].nValue = G_AirData.nOat;
    G_InstReading[kInstVertSpeed].nValue = vs;
}
