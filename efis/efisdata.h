// What the instruments know of their records' health, decided in one place
// so that every instrument shows stale data the same way.
#pragma once
#include <cstdint>

// The attitude is live while the AHRS record is fresh and not failed.
bool AhrsAttitudeLive();
// The heading: the attitude live and the magnetometer not in error.
bool AhrsHeadingLive();
// Air data: fresh while the freshness countdown runs.
bool AirDataLive();
// Whether a value may be drawn as a number: the air data fresh and the
// readings it comes from valid (inside their A/D window and calibrated, or
// so marked by the sending display). Every drawer asks these, never the
// freshness alone.
bool AirspeedShowable();    // IAS
bool AltitudeShowable();    // indicated and density altitude, vertical speed
bool TasShowable();         // TAS and the wind from it (also needs a valid OAT)
// The OAT: valid, and fresh while it comes with the air data (from the
// engine converter when no air-data module is installed).
bool OatShowable();
// The angle of attack: the airspeed showable and, when the wing pressure is
// read here, its reading valid (the ratio is made from both).
bool AoaShowable();
// The status monitor's attitude state (AhrsAttState: 0 normal, 1 stale,
// 2 hard failure, 3 fault, 4 miscompare) and magnetometer flag (AhrsMagFlag).
int32_t AhrsAttitudeState();
int32_t AhrsMagState();
