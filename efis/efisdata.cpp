#include "efis/efisdata.h"

#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "engine/instrument.h"
#include "core/boot.h"

// A stale record or a hard failure shows no attitude; a fault or a
// miscompare keeps it, under the standby box.
bool AhrsAttitudeLive() {
    const uint8_t s = G_AhrsState.nAttState;
    return G_Ahrs.nFresh > 0 && s != kAttStale && s != kAttHardFailure;
}
// The heading also needs a magnetometer that is not in error.
bool AhrsHeadingLive() { return AhrsAttitudeLive() && AhrsHeadingUsable(); }
bool AirDataLive() { return G_AirData.nFresh > 0; }

static bool ReadingValid(int inst) { return G_InstReading[inst].bValid != 0; }
bool AirspeedShowable() { return AirDataLive() && ReadingValid(kInstAirspeed); }
bool AltitudeShowable() { return AirDataLive() && ReadingValid(kInstAltitude); }
// TAS comes from IAS through the density altitude, which needs the outside
// air temperature: without a valid OAT there is no true airspeed to show.
bool OatShowable() {
    const bool withAirData = G_NetStreamCfg[kStreamAir].INST != 0;
    return G_AirData.bOatValid != 0 && (!withAirData || AirDataLive());
}
bool AoaShowable() {
    const bool ownWing = G_NetStreamCfg[kStreamAoa].NET != 2 && (G_DemoFlags & kDemoAir) == 0;
    return AirspeedShowable() && (!ownWing || G_InstReading[kInstWing].bValid != 0);
}
bool TasShowable() { return AirspeedShowable() && AltitudeShowable() && G_AirData.bOatValid != 0; }

int32_t AhrsAttitudeState() { return G_AhrsState.nAttState; }
int32_t AhrsMagState() { return G_AhrsState.nMagFlag; }
