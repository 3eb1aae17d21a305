// The demonstration navigation source: a GPS with a fix flying a small
// closed route, a second at a time from its start so that every run repeats
// exactly. Its ground speed is the demo air data's TAS with a light wind, and
// its track turns onto each new leg at the standard rate, so that the demo
// AHRS can hold the heading that flies it.
#include <cmath>
#include <cstring>

#include "core/boot.h"
#include "core/ostimer.h"
#include "efis/airdata.h"
#include "efis/efisdata.h"
#include "nav/navmath.h"
#include "nav/navmerge.h"
#include "nav/navsrc.h"

namespace {

constexpr int32_t kDemoLegs = 4;
constexpr int32_t kDemoSpeed = 1200;            // 120.0 kt without air data
constexpr double  kWindFrom = 270.0;            // degrees magnetic
constexpr double  kWindSpeed = 10.0;            // kt
constexpr double  kTurnRate = 3.0;              // degrees a second onto a new leg
constexpr double  kRollOut = 0.3;               // of the turn left, a second, near its end
constexpr double  kRollIn = 0.75;               // degrees a second the turn rate grows by
constexpr int16_t kDemoVariation = -20;         // 2.0 degrees east
// Without a stored position the route starts at the map's default start,
// over the sample card's region.
constexpr float   kDemoLat = 45.2629f, kDemoLon = -122.6769f;

struct DemoWpt { const char* ident; float dLat, dLon; };   // offsets from the start, degrees
constexpr DemoWpt kRoute[kDemoLegs] = {
    {"DEMO1", 0.25f, 0.0f}, {"DEMO2", 0.25f, 0.35f}, {"DEMO3", 0.0f, 0.35f}, {"DEMO4", 0.0f, 0.0f}};

struct DemoState {
    uint32_t bStarted;
    uint32_t nStart;            // OS timer at the start of the route
    uint32_t nSeconds;          // whole seconds flown, carried over the timer's wrap
    uint32_t nLastTick;
    float    fLat0, fLon0;      // the route's start
    double   dFlown;            // NM along the route
    double   dTrack;            // true track, degrees, turning onto the leg
    double   dTurn;             // degrees it turned in the last second
    int32_t  nGroundSpeed;      // tenths of a knot, in the last second
};
DemoState s_demo;

NavPoint Wpt(int32_t i) {
    const DemoWpt& w = kRoute[((i % kDemoLegs) + kDemoLegs) % kDemoLegs];
    return NavPointFromDegrees(s_demo.fLat0 + w.dLat, s_demo.fLon0 + w.dLon);
}

float Deg(int32_t units) { return static_cast<float>(static_cast<double>(units) / kNavUnitsPerDegree); }

int32_t DemoSlot(uint32_t port) {
    for (int32_t s = 0; s < 3; ++s)
        if (G_NavSrc.hdr.nPort[s] == port) return s;
    return -1;
}

// Where the aircraft is after `nm` along the route: the leg and the point.
NavPoint Along(double nm, int32_t* leg) {
    double lapNm = 0;
    for (int32_t i = 0; i < kDemoLegs; ++i) lapNm += GreatCircleDist(Wpt(i - 1), Wpt(i));
    nm = std::fmod(nm, lapNm);
    for (int32_t i = 0; i < kDemoLegs; ++i) {
        const NavPoint a = Wpt(i - 1), b = Wpt(i);
        const double len = GreatCircleDist(a, b);
        if (nm <= len || i == kDemoLegs - 1) {
            *leg = i;
            const double f = len > 0 ? nm / len : 0;
            return {a.nLat + static_cast<int32_t>((b.nLat - a.nLat) * f), a.nLon + static_cast<int32_t>((b.nLon - a.nLon) * f)};
        }
        nm -= len;
    }
    *leg = 0;
    return Wpt(0);
}

void FillRoute(NavSrcRec& r, int32_t leg) {
    ClearNavPart(static_cast<int32_t>(&r - G_NavSrc.rec), kNavRoutePartAt, kNavRoutePartBytes);
    r.nRouteCount = kDemoLegs;
    for (int32_t i = 0; i < kDemoLegs; ++i) {
        NavRoutePoint& p = r.route[i];
        std::strncpy(p.szIdent, kRoute[i].ident, sizeof p.szIdent - 1);
        const NavPoint w = Wpt(i);
        p.fLat = Deg(w.nLat);
        p.fLon = Deg(w.nLon);
        p.nFlags = static_cast<uint8_t>(kNavRoutePosValid | (i == leg ? kNavRouteActive : 0));
    }
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Wrap180(double d) { return std::fmod(std::fmod(d, 360.0) + 540.0, 360.0) - 180.0; }

int32_t Tenths(double degrees) { return NavRound(std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) * 10.0) % 3600; }

// The true bearing of the leg flown at the route position, degrees.
double LegBearing(double flown) {
    int32_t leg = 0;
    Along(flown, &leg);
    return CalcBearing(Wpt(leg - 1), Wpt(leg)) / 10.0;
}

// One second of flight: the ground speed the wind gives on the present
// track, then the track a second further into any turn onto the leg.
void FlySecond() {
    DemoState& d = s_demo;
    int32_t heading = 0;
    DemoWindTriangle(Tenths(d.dTrack + kDemoVariation / 10.0), &heading, &d.nGroundSpeed);
    d.dFlown += d.nGroundSpeed / 10.0 / 3600.0;
    // Rolling in over a few seconds and out as the track nears the leg's,
    // as an aeroplane does.
    const double wanted = Clamp(Wrap180(LegBearing(d.dFlown) - d.dTrack) * kRollOut, -kTurnRate, kTurnRate);
    d.dTurn = Clamp(wanted, d.dTurn - kRollIn, d.dTurn + kRollIn);
    d.dTrack += d.dTurn;
}

}  // namespace

bool DemoAirFlies() { return G_NetStreamCfg[kStreamAir].DSRC == 3 && (G_DemoFlags & kDemoAir) != 0; }

bool IsDemoGps(const NavSrcRec* s) { return (G_DemoFlags & kDemoNav) != 0 && s == &G_NavSrc.rec[0]; }

// The demo air data's TAS while it flies (tenths of a knot), else 0: other
// air data leave the demonstration GPS at its own speed.
static int32_t DemoTas() { return DemoAirFlies() && TasShowable() ? G_AirData.nTas : 0; }

void DemoWindTriangle(int32_t track, int32_t* heading, int32_t* groundSpeed) {
    const int32_t tas = DemoTas();
    if (tas <= 0) {
        *heading = track;
        *groundSpeed = kDemoSpeed;
        return;
    }
    constexpr double kRad = 3.141592653589793 / 180.0;
    const double air = tas / 10.0;
    const double off = (kWindFrom + 180.0 - track / 10.0) * kRad;   // where the wind blows, from the track
    double cross = kWindSpeed * std::sin(off);                      // to the right of the track
    if (cross > air) cross = air;
    if (cross < -air) cross = -air;
    const double along = std::sqrt(air * air - cross * cross);
    *heading = Tenths(track / 10.0 - std::asin(cross / air) / kRad);
    const double gs = along + kWindSpeed * std::cos(off);
    *groundSpeed = gs > 0 ? NavRound(gs * 10.0) : 0;
}

int32_t DemoAirspeedFor(int32_t track, int32_t groundSpeed) {
    constexpr double kRad = 3.141592653589793 / 180.0;
    // The air vector is the ground vector less the wind's (blowing from kWindFrom).
    const double t = track / 10.0 * kRad, w = (kWindFrom + 180.0) * kRad, gs = groundSpeed / 10.0;
    const double east = gs * std::sin(t) - kWindSpeed * std::sin(w), north = gs * std::cos(t) - kWindSpeed * std::cos(w);
    return NavRound(std::sqrt(east * east + north * north) * 10.0);
}

void RestartDemoNav() {
    const NavSrcRec& r = G_NavSrc.rec[0];
    const bool stored = NavHasPosition(r);
    s_demo = DemoState{};
    s_demo.bStarted = 1;
    s_demo.nStart = ReadOsTimer();
    s_demo.nLastTick = s_demo.nStart;
    s_demo.fLat0 = stored ? r.fLat : kDemoLat;
    s_demo.fLon0 = stored ? r.fLon : kDemoLon;
    s_demo.dTrack = LegBearing(0.0);   // on the first leg from the start
    // At once the speed the air data and the wind give, as each second after.
    int32_t heading = 0;
    DemoWindTriangle(Tenths(s_demo.dTrack + kDemoVariation / 10.0), &heading, &s_demo.nGroundSpeed);
}

void DemoNavCtrl(uint32_t port) {
    const int32_t slot = DemoSlot(port);
    if (slot != 0) return;   // one demonstration GPS, in the first slot
    if (!s_demo.bStarted) RestartDemoNav();
    const uint32_t now = ReadOsTimer();
    while (TicksElapsed(now, s_demo.nLastTick, kTicksPerSecond - 1)) {
        s_demo.nLastTick += kTicksPerSecond;
        ++s_demo.nSeconds;
        FlySecond();
    }
    NavSrcRec& r = G_NavSrc.rec[slot];
    int32_t leg = 0;
    const NavPoint pos = Along(s_demo.dFlown, &leg);
    const NavPoint from = Wpt(leg - 1), to = Wpt(leg);

    r.bInUse = 1;
    r.nType = 1;
    // The user's course holds for its 3 s here too (no merge runs for the demo).
    if (r.nCrsOverride != 0 && TicksElapsed(now, r.nCrsStamp, kNavOverrideTicks)) r.nCrsOverride = 0;
    r.nGpsStamp = now;
    r.nGpsFlagsA = static_cast<uint8_t>(kNavGpsValid | kNavGpsWptValid | kNavGpsTrack | kNavGpsXtkUsable |
                                        kNavGpsWptPos | kNavGpsDtkValid);
    r.nGpsFlagsB = static_cast<uint8_t>(kNavGpsFix | kNavGpsOwnPos);
    const int32_t trackTrue = Tenths(s_demo.dTrack);
    r.nTrackTrue = static_cast<int16_t>(trackTrue);
    r.nMagVar = kDemoVariation;
    r.nTrackMag = static_cast<int16_t>(((trackTrue + kDemoVariation) % 3600 + 3600) % 3600);
    r.nGroundSpeed = static_cast<int16_t>(s_demo.nGroundSpeed);
    r.fLat = Deg(pos.nLat);
    r.fLon = Deg(pos.nLon);
    r.fWptLat = Deg(to.nLat);
    r.fWptLon = Deg(to.nLon);
    r.fOrigLat = Deg(from.nLat);
    r.fOrigLon = Deg(from.nLon);
    std::memset(r.szWaypoint, 0, sizeof r.szWaypoint);
    std::strncpy(r.szWaypoint, kRoute[leg].ident, sizeof r.szWaypoint - 1);
    if (r.nCrsOverride != 1) {
        r.nDesiredTrack = static_cast<int16_t>(((CalcBearing(from, to) + kDemoVariation) % 3600 + 3600) % 3600);
        r.nCourse = static_cast<int16_t>(NavRound(r.nDesiredTrack * 0.1) % 360);
    }
    r.nCrossTrack = 0;
    r.nCdiFullScale = static_cast<uint8_t>(GetCdiScale(static_cast<uint8_t>((G_NavSrc.hdr.nFlags0 >> kNavHdrPhaseShift) & 3u)));
    r.nBearing = static_cast<int16_t>(((CalcBearing(pos, to) + kDemoVariation) % 3600 + 3600) % 3600);
    r.nSpeedToWpt = static_cast<int16_t>(SinTableScale(r.nBearing, r.nTrackMag, r.nGroundSpeed));
    r.nDistance = static_cast<int16_t>(CalcDistTenths(pos, to));
    r.nDistanceCopy = r.nDistance;
    r.nTimeToWpt = CalcEte(pos, to, r.nGroundSpeed);
    r.nGpsAltitude = kNavNoAltitude;
    FillRoute(r, leg);
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}
