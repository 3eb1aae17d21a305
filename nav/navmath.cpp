/*
 * Converts integer grid positions to radians and derives great-circle angles and distances,
 * initial bearings, times en route and heading differences from them. Distances come from the
 * haversine in double precision, in nautical miles. Bearings are computed in single precision and
 * returned in tenths of a degree, 0 to 3599. The angle helpers work in the same tenths, so a
 * bearing can be compared directly with a track or a course.
 */
#include "nav/navmath.h"

#include <cmath>

#include "core/util.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kNmPerRadian = 60.0 * 180.0 / kPi;   // a nautical mile is a minute of arc
constexpr float  kTwoPiBearing = 6.2831802f;          // the bearing's fmod, as the map uses it

// Exact: the distance keeps the grid's resolution on short legs.
double Radians(int32_t units) { return static_cast<double>(units) / kNavUnitsPerDegree * kPi / 180.0; }

// The bearing's single-precision degrees, as the map computes it.
float RadiansF(int32_t units) {
    return static_cast<float>(static_cast<double>(static_cast<float>(units) / static_cast<float>(kNavUnitsPerDegree)) *
                              kPi / 180.0);
}

// Halves round away from zero before saturating to int32: 2.5 gives 3, -2.5 gives -3.
int32_t RoundAway(double v) { return SaturateI32(v < 0 ? v - 0.5 : v + 0.5); }

// The C++ remainder keeps the dividend's sign, so the second add-and-mod lifts negatives into
// 0..3599: -50 gives 3550.
int32_t Wrap3600(int32_t v) { return ((v % 3600) + 3600) % 3600; }
}

NavPoint NavPointFromDegrees(float lat, float lon) {
    return {SaturateI32(static_cast<double>(lat) * kNavUnitsPerDegree),
            SaturateI32(static_cast<double>(lon) * kNavUnitsPerDegree)};
}

// Despite its name, this returns the central angle between the points in radians, from the
// spherical law of cosines.
double GreatCircleBrg(const NavPoint& a, const NavPoint& b) {
    const double lat1 = Radians(a.nLat), lat2 = Radians(b.nLat);
    const double dlon = Radians(a.nLon) - Radians(b.nLon);
    double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(dlon);
    // Rounding can push the cosine just past ±1, where acos would return NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c);
}

double GreatCircleDist(const NavPoint& a, const NavPoint& b) {
    // Haversine: keeps short legs exact where the law of cosines loses them.
    const double lat1 = Radians(a.nLat), lat2 = Radians(b.nLat);
    const double sdlat = std::sin((lat2 - lat1) / 2);
    const double sdlon = std::sin((Radians(b.nLon) - Radians(a.nLon)) / 2);
    double h = sdlat * sdlat + std::cos(lat1) * std::cos(lat2) * sdlon * sdlon;
    // The clamp keeps sqrt and asin in their domain when rounding pushes h just above 1.
    if (h > 1.0) h = 1.0;
    return 2.0 * std::asin(std::sqrt(h)) * kNmPerRadian;
}

int32_t CalcBearing(const NavPoint& a, const NavPoint& b) {
    // Longitudes enter negated (west positive), in single precision.
    const float lat1 = RadiansF(a.nLat), lat2 = RadiansF(b.nLat);
    const float dlon = RadiansF(b.nLon) - RadiansF(a.nLon);   // lon1 - lon2 with west positive
    const float y = std::sin(dlon) * std::cos(lat2);
    const float x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dlon);
    // atan2 gives -π..π and fmod keeps the sign, so a negative angle stays negative until
    // Wrap3600: -90 degrees becomes -900 tenths, then 2700.
    const float theta = std::fmod(std::atan2(y, x), kTwoPiBearing);
    const float degrees = static_cast<float>(static_cast<double>(theta) * 180.0 / kPi);
    return Wrap3600(RoundAway(static_cast<double>(degrees) * 10.0));
}

int32_t CalcDistTenths(const NavPoint& a, const NavPoint& b) {
    // The distance is narrowed to float before it is scaled, so 12.34 nm gives 123 tenths.
    const float nm = static_cast<float>(GreatCircleDist(a, b));
    return RoundAway(static_cast<double>(nm) * 10.0);
}

int32_t CalcEte(const NavPoint& from, const NavPoint& to, int32_t speedTenths) {
    if (speedTenths < kNavMinSpeedTenths) return -1;
    const double nm = GreatCircleDist(from, to);
    // Also rejects a NaN distance. Coincident points give -1, not 0.
    if (!(nm > 0.0)) return -1;
    // With the speed in tenths of a knot this is seconds: 10 nm at 1200 gives 10 * 36000 / 1200 =
    // 300.
    return RoundAway(nm * 36000.0 / speedTenths);
}

// Folds two headings into 0..900, so a heading and its reciprocal give 0. Example: 100 against
// 3500 wraps to 200. 0 against 1300 wraps to 2300, mirrors to 1300, then folds to 500.
int32_t FoldedAngle(int32_t heading1, int32_t heading2) {
    int32_t d = Wrap3600(heading1 - heading2);
    if (d > 1800) d = 3600 - d;
    if (d > 900) d = 1800 - d;
    return d;
}

int32_t HeadingWithin90(int32_t heading1, int32_t heading2) {
    int32_t d = Wrap3600(heading1 - heading2);
    if (d > 1800) d = 3600 - d;
    // Returns 1 when the headings differ by at most 90.0 degrees either way.
    return d <= 900 ? 1 : 0;
}

int32_t SinTableScale(int32_t bearing, int32_t track, int32_t speedTenths) {
    if (speedTenths < kNavMinSpeedTenths) return -1;
    // The FoldedAngle index stays in 0..900. The product is taken in int64 before the shift
    // divides it by 2^18.
    const int64_t c = CosTab10[static_cast<size_t>(FoldedAngle(bearing, track))];
    return static_cast<int32_t>((static_cast<int64_t>(speedTenths) * c) >> 18);
}
