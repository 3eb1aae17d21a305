// The map projection and the great-circle routines.
#include "map/mapmath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "map/map.h"
#include "nav/navmath.h"
#include "ui/style.h"

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPiCut = 6.2831802f;   // the routines' own modulus, a little short of 2 pi

const int32_t MapScaleTab[kMapZooms] = {8650752,   17301504,  24029954,  36044800,  54067200,
                                        72089600,  108134400, 144179200, 216268800, 360448000,
                                        540672000, 720896000, 1081344000};
const int32_t MapScaleInvTab[kMapZooms] = {7943, 3971, 2859, 1906, 1271, 953, 635, 476, 317, 190, 127, 95, 63};

uint32_t G_MapRotation = 0;
MapScreenPoint G_MapOwnPos[4] = {};

// The reference latitude goes to radians in single precision. A cosine that rounds to zero at
// 2^-23 sets both scales to 1.0 in 2^18 fixed point. Otherwise both follow the cosine: at 60
// degrees the cosine is 0.5, giving 131072 and 524288.
void MapSetLonScale(int32_t refLat) {
    const float rad = static_cast<float>(static_cast<float>(refLat) / 262144.0f * kPi / 180.0);
    const float c = std::cos(rad);
    if (std::lround(c * 8388608.0f) == 0) {
        G_MapLonScale = G_MapLonScaleInv = 0x40000;
        return;
    }
    G_MapLonScale = static_cast<uint32_t>(static_cast<int32_t>(c * 262144.0f));
    // Near the poles 1/cos outgrows 32 bits: held at the largest scale.
    const double inv = 262144.0 / std::fabs(static_cast<double>(c));
    G_MapLonScaleInv = inv >= 2147483647.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(inv);
}

// Reduces a rotation modulo kTrigSteps so that any value indexes inside the sine and cosine
// tables.
static uint32_t Angle(uint32_t tenths) { return tenths % kTrigSteps; }

// A point far off the pane (a wild fix, a far airport at a close zoom) is
// held well outside it, yet inside the 16-bit pen and polygon positions.
static int32_t BoundScreen(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kMapCoordLimit, kMapCoordLimit)); }

// Adding 540 keeps the sum positive for any remainder. For example, 180 gives 720 % 360 = 0, which
// is -180, and -190 gives 350, which is 170.
int32_t MapWrapLon(int32_t degrees) {
    const int32_t r = (degrees % 360 + 360 + 180) % 360;
    return r - 180;
}

// Works on any difference by correcting C++'s negative remainder. For example, +350 degrees gives
// 170 - 180 = -10, and -350 gives -170 + 360 - 180 = +10.
int64_t MapLonDelta(int64_t dlon) {
    constexpr int64_t kHalfTurn = int64_t{180} * kMapUnitsPerDeg, kTurn = 2 * kHalfTurn;
    const int64_t r = (dlon + kHalfTurn) % kTurn;
    return (r < 0 ? r + kTurn : r) - kHalfTurn;
}

// Rotates the offset by G_MapRotation, narrows longitude by whatever G_MapLonScale holds, and
// applies the zoom scale, falling back to zoom 0 past the table. The final shift of 36 removes the
// 2^18 of the scale and the 2^18 units per degree. Screen y grows downward, so north is subtracted
// from the own-ship row.
void MapProject(const MapPoint& ref, const MapPoint& p, int32_t* x, int32_t* y) {
    const int64_t dlat = static_cast<int64_t>(p.nLat) - ref.nLat;
    const int64_t dlon = MapLonDelta(static_cast<int64_t>(p.nLon) - ref.nLon);
    const int64_t c = CosTab10[Angle(G_MapRotation)], s = SinTab10[Angle(G_MapRotation)];
    const int64_t k = G_MapLonScale, m = MapScaleTab[G_MapZoom < kMapZooms ? G_MapZoom : 0];
    const MapScreenPoint own = G_MapOwnPos[G_MapViewMode & 3];
    const int64_t a = (((dlon * c) >> 18) * k) >> 18, b = (dlat * s) >> 18;
    const int64_t a2 = (((dlon * s) >> 18) * k) >> 18, b2 = (dlat * c) >> 18;
    *x = BoundScreen(own.x + (((a - b) * m) >> 36));
    *y = BoundScreen(own.y - (((a2 + b2) * m) >> 36));
}

// Reverses MapProject: the pixel offset is raised to 2^18, rotated the other way and multiplied by
// the inverse zoom scale. Longitude alone is then widened by G_MapLonScaleInv.
void MapScreenToLatLon(int32_t x, int32_t y, const MapPoint& ref, MapPoint* out) {
    const MapScreenPoint own = G_MapOwnPos[G_MapViewMode & 3];
    const int64_t X = static_cast<int64_t>(x - own.x) * 262144, Y = static_cast<int64_t>(y - own.y) * 262144;
    const int64_t c = CosTab10[Angle(G_MapRotation)], s = SinTab10[Angle(G_MapRotation)];
    const int64_t i = MapScaleInvTab[G_MapZoom < kMapZooms ? G_MapZoom : 0], ki = G_MapLonScaleInv;
    out->nLon = static_cast<int32_t>(ref.nLon + ((((((X * c) >> 18) - ((Y * s) >> 18)) * i) >> 18) * ki >> 18));
    out->nLat = static_cast<int32_t>(ref.nLat - (((((X * s) >> 18) + ((Y * c) >> 18)) * i) >> 18));
}

// Radians of a stored angle: degrees in single precision, the rest double.
static double Rad(int32_t v) { return static_cast<double>(static_cast<float>(v) / 262144.0f) * kPi / 180.0; }

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
static int32_t RoundHalfAway(float v) { return static_cast<int32_t>(std::lround(v)); }

// Returns 0 when the map is off. Longitudes are negated, so the formula takes west as positive. An
// atan2 result of -pi/2 gives -900 tenths, and (-900 + 3600) % 3600 = 2700. A rounded 3600 becomes
// 0.
int32_t CalcBearing(const MapPoint& a, const MapPoint& b) {
    if (!G_MapEnabled) return 0;
    const float lat1 = static_cast<float>(Rad(a.nLat)), lat2 = static_cast<float>(Rad(b.nLat));
    const float lon1 = static_cast<float>(-Rad(a.nLon)), lon2 = static_cast<float>(-Rad(b.nLon));
    const float y = std::sin(lon1 - lon2) * std::cos(lat2);
    const float x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(lon1 - lon2);
    const float theta = std::fmod(std::atan2(y, x), kTwoPiCut);
    const float degrees = static_cast<float>(theta * 180.0 / kPi);
    return (RoundHalfAway(degrees * 10.0f) + 3600) % 3600;
}

double CalcBearingRad(const MapPoint& a, const MapPoint& b) {
    const double lat1 = Rad(a.nLat), lat2 = Rad(b.nLat), lon1 = -Rad(a.nLon), lon2 = -Rad(b.nLon);
    const double y = std::sin(lon1 - lon2) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(lon1 - lon2);
    return std::fmod(std::atan2(y, x), static_cast<double>(kTwoPiCut));
}

double CalcAngularDist(const MapPoint& a, const MapPoint& b) {
    const double lat1 = Rad(a.nLat), lat2 = Rad(b.nLat), lon1 = -Rad(a.nLon), lon2 = -Rad(b.nLon);
    double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lon1 - lon2);
    if (c > 1.0) c = 1.0;   // rounding past 1 would give NaN for a point and itself
    if (c < -1.0) c = -1.0;
    return std::acos(c);
}

// Returns 9999 when the map is off. A distance of exactly -1 nm rounds to -10 tenths and also
// gives 9999.
int32_t CalcDistTenths(const MapPoint& a, const MapPoint& b) {
    if (!G_MapEnabled) return 9999;
    const float nm = static_cast<float>(GreatCircleDist(NavPoint{a.nLat, a.nLon}, NavPoint{b.nLat, b.nLon}));
    const int32_t tenths = RoundHalfAway(nm * 10.0f);
    return tenths == -10 ? 9999 : tenths;
}

// A flat-earth estimate in degrees: the longitude difference is narrowed by the cosine of b's
// latitude and is not folded across the antimeridian. For example, 1 degree of longitude at 60
// degrees gives 0.5.
float MapFlatDistDeg(const MapPoint& a, const MapPoint& b) {
    const float dlat = static_cast<float>(a.nLat - static_cast<int64_t>(b.nLat)) / 262144.0f;
    const float dlon = static_cast<float>(a.nLon - static_cast<int64_t>(b.nLon)) / 262144.0f;
    const float c = std::cos(static_cast<float>(Rad(b.nLat)));
    return static_cast<float>(std::sqrt(static_cast<double>(dlat * dlat + (dlon * c) * (dlon * c))));
}

// The angular distance to p and the bearing difference give the cross-track angle. Converting to
// degrees and multiplying by 60 gives nautical miles, returned in hundredths.
int32_t CalcCrossTrack(const MapPoint& a, const MapPoint& b, const MapPoint& p) {
    const double d = CalcAngularDist(a, p);
    const double x = -std::asin(std::sin(d) * std::sin(CalcBearingRad(a, p) - CalcBearingRad(a, b)));
    const float nm = static_cast<float>(x * 180.0 / kPi * 60.0);
    return RoundHalfAway(nm * 100.0f);
}

// Each public wrapper has its own static, so a call to one does not overwrite the other's result.
static MapPoint s_dest, s_destRad;

// Longitudes are negated on the way in and out, matching the bearing routines. At a pole, where
// cos(lat) is zero, the start longitude is kept.
static void DestPoint(double d, double tc, const MapPoint& start, MapPoint* out) {
    const double lat1 = Rad(start.nLat), lon1 = -Rad(start.nLon);
    const double lat = std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(tc));
    double lon = lon1;
    if (std::cos(lat) != 0.0)
        lon = std::fmod(lon1 - std::asin(std::sin(tc) * std::sin(d) / std::cos(lat)) + kPi,
                        static_cast<double>(kTwoPiCut)) - kPi;
    out->nLat = static_cast<int32_t>(lat * 180.0 / kPi * 262144.0);
    out->nLon = static_cast<int32_t>(lon * -180.0 / kPi * 262144.0);
}

// 6000 hundredths is 60 nm, which is one degree or pi/180 radians. A course of 900 tenths is 90
// degrees.
const MapPoint* CalcDestPoint(int32_t hundredthsNm, int32_t courseTenths, const MapPoint& start) {
    DestPoint(hundredthsNm * 0.01 / 60.0 * kPi / 180.0, courseTenths * 0.1 * kPi / 180.0, start, &s_dest);
    return &s_dest;
}

const MapPoint* CalcDestPointRad(double dist, double course, const MapPoint& start) {
    DestPoint(dist, course, start, &s_destRad);
    return &s_destRad;
}
