// The demo AHRS. While the map follows the demo GPS, or another GPS with the
// demo air data flying, it flies that GPS's track: the heading that holds it
// in the demonstration's wind, reached with up to 20 degrees of bank rolled
// in at 10 degrees a second, and the pitch of the air data's climb or
// descent. Otherwise it flies a deterministic two-minute pattern that
// repeats: level, a right turn at 20 degrees of bank, level, the same turn
// to the left, with a gentle pitch wave. The heading changes at the rate
// the bank gives, the load factor is that of a level turn, and a little
// adverse slip shows while the bank changes.
#include <cmath>

#include "core/boot.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/boxes.h"
#include "efis/efisdata.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"

namespace {

constexpr double kStepSeconds = 0.040;
constexpr uint32_t kCycleSteps = 3000;          // 120 s
constexpr double kPi = 3.141592653589793;
constexpr double kDegPerRad = 180.0 / kPi;
constexpr double kGravity = 9.80665;            // m/s^2
constexpr double kKnot = 0.514444;              // m/s
constexpr double kSpeed = 120.0;                // kt, without air data
constexpr double kBank = 20.0;                  // degrees
constexpr double kRollIn = 5.0;                 // seconds to roll in or out
constexpr double kStartHeading = 90.0;
constexpr double kBankPerDegree = 2.0;          // bank asked per degree off the heading wanted
constexpr double kRollRate = 10.0;              // degrees a second
constexpr double kPitchCruise = 2.0;            // degrees, level flight

uint32_t s_step = 0;
double s_heading = kStartHeading;
double s_bank = 0.0;
bool s_following = false;
int32_t s_track = 0;            // the GPS track last seen, tenths
uint32_t s_trackSteps = 0;      // steps since it changed
double s_trackRate = 0.0;       // degrees a second it turned by then
bool s_headingSteerOff = false; // once a run

// Bank in degrees (right positive) at t seconds into the cycle.
double BankAt(double t) {
    struct Turn { double start, end, sign; };
    constexpr Turn kTurns[] = {{20.0, 60.0, 1.0}, {80.0, 120.0, -1.0}};
    for (const Turn& turn : kTurns) {
        if (t < turn.start || t >= turn.end) continue;
        const double in = t - turn.start, out = turn.end - t;
        const double edge = in < kRollIn ? in : (out < kRollIn ? out : kRollIn);
        return turn.sign * kBank * (1.0 - std::cos(kPi * edge / kRollIn)) / 2.0;
    }
    return 0.0;
}

double PitchWave(double t) { return kPitchCruise + 1.5 * std::sin(2.0 * kPi * t / 40.0); }

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Wrap180(double d) { return std::fmod(std::fmod(d, 360.0) + 540.0, 360.0) - 180.0; }

// The rate at which the GPS track turns, degrees a second: the GPS tells
// its track once a second, so the bank is set for the turn and not only
// chased after each step of it.
void TakeTrack(int32_t track) {
    ++s_trackSteps;
    if (track != s_track) {
        const double seconds = s_trackSteps * kStepSeconds;
        s_trackRate = Wrap180((track - s_track) / 10.0) / (seconds > 1.1 ? 1.0 : seconds);
        s_track = track;
        s_trackSteps = 0;
    } else if (s_trackSteps * kStepSeconds > 1.1) {
        s_trackRate = 0.0;
    }
}

// The heading (degrees) that holds the track of the GPS the map follows
// when it is the demonstration GPS, or another with the demo air data
// flying; false otherwise (a unit with its own air data keeps the pattern).
bool HeadingWanted(double* heading) {
    const NavSrcRec* s = MapSourceSlot();
    if (!GroundVectorValid(s) || !(IsDemoGps(s) || DemoAirFlies())) return false;
    int32_t h = 0, groundSpeed = 0;
    DemoWindTriangle(s->nTrackMag, &h, &groundSpeed);
    *heading = h / 10.0;
    TakeTrack(s->nTrackMag);
    return true;
}

// A GPS of another source on the map's port with the demo air data flying:
// the demonstration flies that GPS's track itself, and an autopilot armed
// on the heading bug would turn against it, so the heading steering goes
// off once, at the first step, before the autopilot can arm it while the
// GPS has no fix yet (the HDG soft key can still turn it on), as the demo
// air data's altitude steering does. Its route, if it sends one, is still captured.
void TakeOtherGps() {
    if (s_headingSteerOff || !DemoAirFlies()) return;
    const NavSrcRec* s = MapSourceSlot();
    if (s == nullptr || IsDemoGps(s)) return;
    s_headingSteerOff = true;
    G_NavSrc.hdr.nFlags0 = static_cast<uint8_t>(G_NavSrc.hdr.nFlags0 & ~kNavHdrHdgSteer);
}

// m/s: the air data's TAS while flying the route; the pattern keeps 120 kt.
double Speed() { return (s_following && TasShowable() ? G_AirData.nTas / 10.0 : kSpeed) * kKnot; }

// The bank of this step: towards the heading wanted, or the pattern's.
double NextBank(double t) {
    double wanted = 0.0;
    if (!HeadingWanted(&wanted)) {
        s_following = false;
        return BankAt(t);
    }
    if (!s_following) {   // aligned at once when the GPS comes, so the first screen agrees
        s_following = true;
        s_heading = wanted;
        s_bank = 0.0;
        s_trackRate = 0.0;
    }
    const double turn = std::atan(s_trackRate / kDegPerRad * Speed() / kGravity) * kDegPerRad;
    const double ask = Clamp(turn + Wrap180(wanted - s_heading) * kBankPerDegree, -kBank, kBank);
    return s_bank + Clamp(ask - s_bank, -kRollRate * kStepSeconds, kRollRate * kStepSeconds);
}

// Flying the route: level pitch plus the flight path of the air data's
// vertical speed; else the pattern's wave.
double PitchAt(double t) {
    if (!s_following || !AirDataLive() || G_AirData.nTas <= 0) return PitchWave(t);
    const double feetPerMinute = G_AirData.nTas / 10.0 * 6076.12 / 60.0;
    return kPitchCruise + std::atan2(static_cast<double>(G_AirData.nVs), feetPerMinute) * kDegPerRad;
}

}  // namespace

void DemoAhrsStep() {
    TakeOtherGps();
    const uint32_t step = s_step++ % kCycleSteps;
    const double t = step * kStepSeconds;
    const double bank = NextBank(t);
    if (step == 0 && !s_following) s_heading = kStartHeading;   // the two turns cancel; no drift between laps
    const double pitch = PitchAt(t);
    const double rollRate = (s_following ? bank - s_bank : BankAt(t + kStepSeconds) - bank) / kStepSeconds;
    const double pitchRate = (PitchAt(t + kStepSeconds) - pitch) / kStepSeconds;
    const double turnRate = kGravity * std::tan(bank / kDegPerRad) / Speed() * kDegPerRad;   // degrees/s
    const double load = 1.0 / std::cos(bank / kDegPerRad);
    s_bank = bank;
    s_heading = std::fmod(s_heading + turnRate * kStepSeconds + 360.0, 360.0);

    AhrsRecord& a = G_Ahrs;
    a.nRoll = RoundHalfAwayF(bank * 10.0);
    a.nPitch = RoundHalfAwayF(pitch * 100.0);
    a.nHeading = RoundHalfAwayF(s_heading * 10.0) % 3600;
    a.nRollRate = RoundHalfAwayF(rollRate * 10.0);
    a.nPitchRate = RoundHalfAwayF(pitchRate * 10.0);
    a.nYawRate = RoundHalfAwayF(turnRate * 10.0);
    a.nAccelX = 0;
    a.nAccelY = RoundHalfAwayF(-3.0 * rollRate);   // adverse yaw while rolling, mg
    a.nAccelZ = RoundHalfAwayF(load * 1000.0);
    a.nStatus = 0;
    a.nStatusAge = 0;
    ApplyAttitudeAdjust(&a, AhrsClockSettings());
    a.nLatAccel = a.nAccelY;
    a.nLoadFactor = ClampLoadFactor(RoundHalfAwayF(load * 100.0));
    KeepLoadFactorExtremes(a.nLoadFactor);
    a.nFresh = kAhrsFreshLoad;
    ApUpdateAhrs();
}
