/*
 * Merges each navigation source into its slot of G_NavSrc.rec: NMEA and aviation-format GPS
 * receivers, a navigation radio, and an ARINC 429 adapter. UpdateNavSrc maps a serial port to its
 * slot and drops an expired course override. It then dispatches on the port's function to a
 * branch. Each branch ages its message stamps, decides whether the data are valid and counts valid
 * or invalid passes. It copies the source record only when the port's nRxCount is 1, which
 * UpdateNavSrc resets afterwards. CountInvalid clears a slot's GPS or radio part after a long
 * invalid run. Changes raise kNavHdrChanged in the shared header. Per-slot LogEpisode sets keep
 * repeated log lines to one per episode.
 */
#include "nav/navmerge.h"

#include <cmath>
#include <cstring>

#include "core/ostimer.h"
#include "core/util.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/timefmt.h"
#include "nav/arinc.h"
#include "nav/aviation.h"
#include "nav/navmath.h"
#include "nav/nmea.h"
#include "nav/vorradio.h"
#include "ui/statusbar.h"

// Consecutive invalid passes per slot; CountValid resets it, and so does a due clear.
uint32_t G_NavInvalidCount[kNavSlots];
// Valid passes since the last clear. While zero, a due clear does nothing.
uint32_t G_NavValidCount[kNavSlots];
// Tick at which the current invalid run began.
uint64_t G_NavInvalidSince[kNavSlots];
// Incremented by every UpdateNavSrc call whose port maps to a slot.
uint32_t G_NavMergePasses;

namespace {
void SetBit(uint8_t& flags, uint8_t bit, bool on) { flags = static_cast<uint8_t>(on ? (flags | bit) : (flags & ~bit)); }

constexpr double kFeetPerMetre = 3.2808399;

// Board ticks: the sources' stamps (sentences, messages, labels) can sit
// unrefreshed for hours and must never look recent again. The slot records
// keep the OS-timer count, which is the low word of these.
uint64_t Now() { return ReadTicks64(); }
// Keeps only the low 32 bits, the form stored in the slot records' stamps.
uint32_t Count(uint64_t ticks) { return static_cast<uint32_t>(ticks); }

// Same wrap as in the math file: -50 gives 3550.
int32_t Wrap3600(int32_t v) { return ((v % 3600) + 3600) % 3600; }

// Callers pass bounds inside int16's range, so the narrowing cast keeps the clamped value.
int16_t Clamp16(int32_t v, int32_t lo, int32_t hi) {
    return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

// Two bits of the header's first flag byte, 0..3.
uint32_t PhaseCode() { return (G_NavSrc.hdr.nFlags0 >> kNavHdrPhaseShift) & 3u; }

// GPS phase bits and the CDI full scale from the header's phase code.
void SetPhase(NavSrcRec& r) {
    const uint32_t phase = PhaseCode();
    // Bit 0 of the phase goes to flags A and bit 1 to flags B. Phase 2 clears the low bit, sets
    // the high bit and takes a full scale of 30 from GetCdiScale.
    r.nGpsFlagsA = static_cast<uint8_t>((r.nGpsFlagsA & ~kNavGpsPhaseLow) | ((phase & 1u) ? kNavGpsPhaseLow : 0));
    r.nGpsFlagsB = static_cast<uint8_t>((r.nGpsFlagsB & ~kNavGpsPhaseHigh) | ((phase & 2u) ? kNavGpsPhaseHigh : 0));
    r.nCdiFullScale = static_cast<uint8_t>(GetCdiScale(static_cast<uint8_t>(phase)));
    r.reserved35 = 0;
}

// A source's valid bit dropped: those that follow the slot (the autopilot,
// the GOTO leg) hear of it at once, not only when the part is cleared.
void DropValid(uint8_t& flags, uint8_t bit) {
    // Only a set-to-clear transition marks the header changed. Clearing a bit that is already
    // clear does not.
    if (flags & bit) G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
    flags &= static_cast<uint8_t>(~bit);
}

// The clear rule, for one part of a slot while its data are invalid.
void CountInvalid(int32_t slot, bool gpsPart, const char* memsetLog, bool byPasses) {
    const uint64_t now = Now();
    // The post-increment sees 0 only on the first invalid pass of a run, so that pass stamps the
    // run's start.
    if (G_NavInvalidCount[slot]++ == 0) G_NavInvalidSince[slot] = now;
    // The aviation format counts passes. The other sources wait kNavTimeoutTicks from the start of
    // the run.
    const bool due = byPasses ? G_NavInvalidCount[slot] >= kNavAvtnClearPasses
                              : TicksElapsed64(now, G_NavInvalidSince[slot], kNavTimeoutTicks);
    if (!due) return;
    // Resetting the count means a further clear needs a new full run.
    G_NavInvalidCount[slot] = 0;
    if (G_NavValidCount[slot] == 0) return;   // never valid since the last clear: nothing to clear
    G_NavValidCount[slot] = 0;
    RamLogPrintf(memsetLog, FormatTime(4));
    NavSrcRec& r = G_NavSrc.rec[slot];
    if (gpsPart) {
        // After the clear, the stamp is renewed and the phase bits and full scale are written
        // again, so the cleared part still carries the header's current phase.
        ClearNavPart(slot, kNavGpsPartAt, kNavGpsPartBytes);
        r.nGpsStamp = Count(now);
        SetPhase(r);
    } else {
        ClearNavPart(slot, kNavRadioPartAt, kNavRadioPartBytes);
        r.nRadioStamp = Count(now);
    }
    G_RedrawReq = 1;
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

// The lines a source repeats as it comes and goes, each held to one an
// episode per slot: its messages timing out, its data turning invalid, its
// fix failing.
constexpr int32_t kAgeKinds = 7;   // NMEA's sentences; the radio has six messages
struct SlotLogEpisodes {
    LogEpisode age[kAgeKinds];
    LogEpisode timeout;              // the aviation format's or the ARINC adapter's messages
    LogEpisode invalid;
    LogEpisode integrity;
};
// Indexed by slot, like G_NavSrc.rec.
SlotLogEpisodes s_logEpisodes[kNavSlots];

// A valid pass: the invalid run ends.
void CountValid(int32_t slot) {
    G_NavInvalidCount[slot] = 0;
    ++G_NavValidCount[slot];
}

// Callers call this only when the fix bit goes from set to clear.
void LogIntegrityFail(int32_t slot) { EpisodePrintf(s_logEpisodes[slot].integrity, "GPS_INTEG_FAIL @%s\n", FormatTime(4)); }

// ---- NMEA --------------------------------------------------------------


void Age(uint32_t* received, uint64_t* stamp, uint32_t limit, LogEpisode& episode, const char* log) {
    // After a lapse the stamp moves to now, so the next timeout needs another full limit. The line
    // is printed only if the message had been received, once per lapse.
    const uint64_t now = Now();
    if (!TicksElapsed64(now, *stamp, limit)) return;
    if (*received) EpisodePrintf(episode, log, FormatTime(4));
    *received = 0;
    *stamp = now;
}

// The age indices follow the call order here. RTE has its own limit, kNavRouteTicks.
void AgeSentences(int32_t slot, NmeaGpsRec& g) {
    LogEpisode* e = s_logEpisodes[slot].age;
    Age(&g.rmb.bReceived, &g.rmb.nStamp, kNavTimeoutTicks, e[0], "GPS NMEA: RMB Message Timeout @%s\n");
    Age(&g.rmc.bReceived, &g.rmc.nStamp, kNavTimeoutTicks, e[1], "GPS NMEA: RMC Message Timeout @%s\n");
    Age(&g.bod.bReceived, &g.bod.nStamp, kNavTimeoutTicks, e[2], "GPS NMEA: BOD Message Timeout @%s\n");
    Age(&g.apb.bReceived, &g.apb.nStamp, kNavTimeoutTicks, e[3], "GPS NMEA: APB Message Timeout @%s\n");
    Age(&g.route.bReceived, &g.route.nStamp, kNavRouteTicks, e[4], "GPS NMEA: RTE Message Timeout @%s\n");
    Age(&g.gga.bReceived, &g.gga.nStamp, kNavTimeoutTicks, e[5], "GPS NMEA: GGA Message Timeout @%s\n");
    Age(&g.rmh.bReceived, &g.rmh.nStamp, kNavTimeoutTicks, e[6], "GPS NMEA: RMH Message Timeout @%s\n");
}

bool GgaFix(int32_t quality) {
    switch (quality) {
    // Any other quality, including 0, gives no fix.
    case 1: case 2: case 3: case 4: case 5: case 8: return true;
    default: return false;
    }
}

// RMC modes that count as a fix without GGA: the autonomous, differential,
// estimated and simulated letters, and NMEA 4's precise and RTK ones.
bool RmcFix(uint8_t mode) {
    switch (mode) {
    case 'A': case 'D': case 'E': case 'S': case 'P': case 'R': case 'F': return true;
    default: return false;
    }
}

int16_t GgaAltitude(const NmeaGga& g) {
    // Metres are converted; any other unit is taken as feet. 1000 M gives 3280.84, then 3281.
    const double feet = g.cAltUnit == 'M' ? static_cast<double>(g.fAltitude) * kFeetPerMetre : g.fAltitude;
    // The negated test also sends NaN to the cap.
    if (!(feet < kNavNoAltitude - 1)) return kNavNoAltitude - 1;   // 0x7FFF means "none"
    if (feet < -32768.0) return -32768;
    return static_cast<int16_t>(NavRound(feet));
}

// Step 2: validity and the fix; true when the GPS data are valid.
bool NmeaValidity(int32_t slot, NmeaGpsRec& g) {
    // The RMC sentence alone decides validity. A valid pass sets the type to 1 and renews the GPS
    // stamp.
    NavSrcRec& r = G_NavSrc.rec[slot];
    if (!g.rmc.bReceived) {
        if (r.nGpsFlagsA & kNavGpsValid)
            EpisodePrintf(s_logEpisodes[slot].invalid, "GPS NMEA: dataValid:0, RMC:%d @%s\n",
                          static_cast<int>(g.rmc.bReceived), FormatTime(4));
        DropValid(r.nGpsFlagsA, kNavGpsValid);
        r.nGpsAltitude = kNavNoAltitude;
        return false;
    }
    r.nGpsFlagsA |= kNavGpsValid;
    r.nType = 1;
    r.nGpsStamp = Count(Now());
    bool fix;
    // With GGA, its quality decides the fix, and the altitude is kept only with a fix. Without
    // GGA, the RMC mode letter decides and no altitude is given.
    if (g.gga.bReceived) {
        fix = GgaFix(g.gga.nQuality);
        r.nGpsAltitude = fix ? GgaAltitude(g.gga) : kNavNoAltitude;
    } else {
        fix = RmcFix(g.rmc.cMode);
        r.nGpsAltitude = kNavNoAltitude;
    }
    if (!fix && (r.nGpsFlagsB & kNavGpsFix)) LogIntegrityFail(slot);
    r.nGpsFlagsB = static_cast<uint8_t>(fix ? (r.nGpsFlagsB | kNavGpsFix) : (r.nGpsFlagsB & ~kNavGpsFix));
    return true;
}

// The value is negated when the hemisphere letter equals the negative one, S or W.
float Signed(float v, uint8_t letter, uint8_t negative) { return letter == negative ? -v : v; }

// Own position valid: a fix and a position off (0, 0) inside the globe's ranges.
void SetOwnPosition(NavSrcRec& r) {
    // Rounded to thousandths of a degree, so (0.0004, 0.0004) counts as the null position.
    const int32_t latK = NavRound(r.fLat * 1000.0), lonK = NavRound(r.fLon * 1000.0);
    // In floating point: "rounds to at most 90" is below 90.5, and NaN fails.
    const bool inside = std::fabs(r.fLat) < 90.5f && std::fabs(r.fLon) < 180.5f;
    const bool ownPos = (r.nGpsFlagsB & kNavGpsFix) && (latK != 0 || lonK != 0) && inside;
    r.nGpsFlagsB = static_cast<uint8_t>(ownPos ? (r.nGpsFlagsB | kNavGpsOwnPos) : (r.nGpsFlagsB & ~kNavGpsOwnPos));
}

// Empty identifiers and those starting with '-' are skipped.
bool Usable(const char* ident) { return ident[0] != 0 && ident[0] != '-'; }

void CopyIdent(char (&dst)[8], const char* src) {
    // Zero-filling first means at most 7 characters are copied and dst is always terminated.
    std::memset(dst, 0, sizeof dst);
    std::strncpy(dst, src, sizeof dst - 1);
}

// Steps 7 and 9: the waypoint identifier and the desired track.
void NmeaWaypointAndCourse(NavSrcRec& r, const NmeaGpsRec& g, double variation) {
    // The identifier is taken from BOD, then RMB, then APB. It counts as valid only when RMB gave
    // a waypoint position.
    const bool wptPos = (r.nGpsFlagsA & kNavGpsWptPos) != 0;
    const char* ident = nullptr;
    if (g.bod.bReceived && Usable(g.bod.szDest)) ident = g.bod.szDest;
    else if (g.rmb.bReceived && Usable(g.rmb.szDest)) ident = g.rmb.szDest;
    else if (g.apb.bReceived && Usable(g.apb.szDest)) ident = g.apb.szDest;
    std::memset(r.szWaypoint, 0, sizeof r.szWaypoint);
    r.nGpsFlagsA &= static_cast<uint8_t>(~kNavGpsWptValid);
    if (ident != nullptr) {
        CopyIdent(r.szWaypoint, ident);
        if (wptPos) r.nGpsFlagsA |= kNavGpsWptValid;
    }

    // Override 1 takes the user's course in whole degrees as the desired track and marks it valid
    // whatever sentences came. nCourse is left as set.
    if (r.nCrsOverride == 1) {
        r.nDesiredTrack = static_cast<int16_t>(Wrap3600(r.nCourse * 10));
        r.nGpsFlagsA |= kNavGpsDtkValid;
        return;
    }
    bool have = true;
    int32_t dtk = 0;
    // The precedence is RMH, then BOD, then APB. With none of them the track is 0 and not valid.
    if (g.rmh.bReceived) {
        // RMH's desired track is in whole degrees; the variation joins it in tenths.
        dtk = g.rmh.anField[0] * 10 + NavRound(10.0 * variation);
    } else if (g.bod.bReceived) {
        // The magnetic bearing; a GPS that sends only the true one gets the variation.
        dtk = g.bod.bHasMag ? NavRound(10.0 * g.bod.fBrgMag) : NavRound(10.0 * (g.bod.fBrgTrue + variation));
    } else if (g.apb.bReceived) {
        dtk = NavRound(10.0 * g.apb.fBrgOrigDest);
        // Any other reference letter is taken as already magnetic.
        if (g.apb.cBrgOrigDestRef == 'T') dtk += NavRound(10.0 * variation);
    } else {
        have = false;
    }
    r.nDesiredTrack = static_cast<int16_t>(Wrap3600(dtk));
    const bool dtkValid = have && wptPos;
    r.nGpsFlagsA = static_cast<uint8_t>(dtkValid ? (r.nGpsFlagsA | kNavGpsDtkValid) : (r.nGpsFlagsA & ~kNavGpsDtkValid));
    // Whole degrees from tenths: 935 rounds to 94, and 3599 rounds to 360, which % 360 turns into
    // 0.
    r.nCourse = static_cast<int16_t>(NavRound(r.nDesiredTrack * 0.1) % 360);
}

// Step 14: the slot's route from RTE and WPL, identifiers cut to five
// characters; the NMEA list is cleared once every position has come.
void RebuildRoute(NavSrcRec& r, NmeaGpsRec& g) {
    NmeaRoute& rt = g.route;
    // The route is rebuilt only when entries exist and every sentence of the group has arrived.
    if (rt.nCount == 0 || rt.nSentence < rt.nSentences) return;   // a group still arriving
    // The slot is recovered from r's position, so r must be an element of G_NavSrc.rec.
    ClearNavPart(static_cast<int32_t>(&r - G_NavSrc.rec), kNavRoutePartAt, kNavRoutePartBytes);
    // At most kNavRoutePoints entries are kept; extra entries are dropped.
    uint32_t n = rt.nCount < static_cast<uint32_t>(kNavRoutePoints) ? rt.nCount : kNavRoutePoints;
    r.nRouteCount = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        const NmeaRouteEntry& e = rt.entry[i];
        NavRoutePoint& p = r.route[i];
        std::strncpy(p.szIdent, e.szIdent, sizeof p.szIdent - 1);
        if (e.bFilled) {
            p.nFlags |= kNavRoutePosValid;
            p.fLat = Signed(e.fLat, e.cNs, 'S');
            p.fLon = Signed(e.fLon, e.cEw, 'W');
        }
        // Matches the current waypoint on five characters. This relies on NmeaWaypointAndCourse
        // running first, as NmeaCopy does.
        if (r.szWaypoint[0] != 0 && std::strncmp(e.szIdent, r.szWaypoint, 5) == 0) p.nFlags |= kNavRouteActive;
    }
    r.nRouteStamp = Count(Now());
    if (rt.bComplete) {
        // The received flag and stamp survive the reset, so clearing the list does not look like
        // an RTE timeout.
        const uint32_t received = rt.bReceived;
        const uint64_t stamp = rt.nStamp;
        std::memset(rt.entry, 0, sizeof rt.entry);
        rt.nCount = rt.nFilled = rt.bComplete = 0;
        rt.bReceived = received;
        rt.nStamp = stamp;
    }
}

// Steps 4 to 14 with a new message.
void NmeaCopy(int32_t slot, NmeaGpsRec& g) {
    NavSrcRec& r = G_NavSrc.rec[slot];
    const NmeaRmc& c = g.rmc;
    r.nGpsFlagsA |= kNavGpsTrack;
    // West variation is positive. Magnetic track = true + variation: 100.0 true with 5 W gives
    // 1050.
    const double variation = c.cVarEw == 'W' ? c.fVariation : -static_cast<double>(c.fVariation);
    r.nTrackMag = static_cast<int16_t>(Wrap3600(NavRound(10.0 * (c.fTrack + variation)) + 3600));
    r.nTrackTrue = static_cast<int16_t>(Wrap3600(NavRound(10.0 * c.fTrack)));
    r.nMagVar = static_cast<int16_t>(NavRound(10.0 * variation));
    // The magnitude is taken first, so a negative speed field is not clamped to 0.
    r.nGroundSpeed = Clamp16(std::abs(NavRound(10.0 * c.fSpeed)), 0, 32767);
    r.fLat = Signed(c.fLat, c.cNs, 'S');
    r.fLon = Signed(c.fLon, c.cEw, 'W');

    SetOwnPosition(r);

    if (g.rmb.bReceived) {
        // A destination latitude of exactly 0 counts as no waypoint position.
        r.nGpsFlagsA = static_cast<uint8_t>(g.rmb.fDestLat != 0.0f ? (r.nGpsFlagsA | kNavGpsWptPos)
                                                                    : (r.nGpsFlagsA & ~kNavGpsWptPos));
        r.fWptLat = Signed(g.rmb.fDestLat, g.rmb.cNs, 'S');
        r.fWptLon = Signed(g.rmb.fDestLon, g.rmb.cEw, 'W');
    } else {
        r.nGpsFlagsA &= static_cast<uint8_t>(~kNavGpsWptPos);
        // Without RMB the waypoint position falls back to own position.
        r.fWptLat = r.fLat;
        r.fWptLon = r.fLon;
    }

    // The old values are kept so jumps in the desired track or cross-track can be detected below.
    const int16_t oldDtk = r.nDesiredTrack, oldXtk = r.nCrossTrack;
    // In hundredths, clamped to ±9999 and negated for steer-left: 0.125 gives 13 (12.5 rounded
    // away from zero).
    int32_t xtk = g.rmb.bReceived ? NavRound(100.0 * g.rmb.fXte) : 0;
    xtk = Clamp16(xtk, -9999, 9999);
    if (g.rmb.cSteer == 'L') xtk = -xtk;
    r.nCrossTrack = static_cast<int16_t>(xtk);
    NmeaWaypointAndCourse(r, g, variation);
    int32_t dd = Wrap3600(r.nDesiredTrack - oldDtk);
    if (dd > 1800) dd = 3600 - dd;
    // A desired-track change of 1.1 degrees or more, or a cross-track jump over 100, withdraws
    // usability. Example: old 3590, new 5 wraps to 15, which clears it. Otherwise only an RMB pass
    // sets it, and without RMB it stays as it was.
    if (dd >= 11 || std::abs(r.nCrossTrack - oldXtk) > 100) r.nGpsFlagsA &= static_cast<uint8_t>(~kNavGpsXtkUsable);
    else if (g.rmb.bReceived) r.nGpsFlagsA |= kNavGpsXtkUsable;
    SetPhase(r);

    // RMB's bearing becomes magnetic with the variation; it is 0 without RMB.
    r.nBearing = static_cast<int16_t>(g.rmb.bReceived ? Wrap3600(NavRound(10.0 * (g.rmb.fBearing + variation))) : 0);
    // Gives -1 below kNavMinSpeedTenths.
    r.nSpeedToWpt = static_cast<int16_t>(SinTableScale(r.nBearing, r.nTrackMag, r.nGroundSpeed));
    r.nDistance = g.rmb.bReceived ? Clamp16(std::abs(NavRound(10.0 * g.rmb.fRange)), 0, 32767) : 0;
    r.nDistanceCopy = r.nDistance;
    // The time comes from the great-circle distance between the two positions, not from RMB's
    // range. It needs both positions, otherwise -1.
    if ((r.nGpsFlagsA & kNavGpsWptPos) && (r.nGpsFlagsB & kNavGpsOwnPos))
        r.nTimeToWpt = CalcEte(NavPointFromDegrees(r.fLat, r.fLon), NavPointFromDegrees(r.fWptLat, r.fWptLon),
                               r.nGroundSpeed);
    else
        r.nTimeToWpt = -1;

    // Vertical guidance lasts while the vertical sentence keeps coming with status A.
    const bool vertical = g.rmh.bReceived && g.rmh.cStatus == 'A';
    SetBit(r.nGpsFlagsA, kNavGpsVertical, vertical);
    SetBit(r.nGpsFlagsB, kNavGpsVertValid, vertical);
    if (vertical) {
        // The two RMH fields are truncated to bytes, then 'd' and a terminator are added.
        r.abVertGuide[0] = static_cast<uint8_t>(g.rmh.anField[1]);
        r.abVertGuide[1] = static_cast<uint8_t>(g.rmh.anField[2]);
        r.abVertGuide[2] = 'd';
        r.abVertGuide[3] = 0;
    }
    RebuildRoute(r, g);
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void NmeaBranch(int32_t slot, uint32_t port) {
    NmeaGpsRec& g = G_NmeaGps[slot];
    // Aging first lets this pass's validity see a lapse at once.
    AgeSentences(slot, g);
    NavSrcRec& r = G_NavSrc.rec[slot];
    if (!g.route.bReceived && r.nRouteCount != 0) {
        ClearNavPart(slot, kNavRoutePartAt, kNavRoutePartBytes);   // a stale route is not shown
        G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
    }
    if (!NmeaValidity(slot, g)) {
        CountInvalid(slot, true, "GPS NMEA: MemSet @%s\n", false);
        return;
    }
    CountValid(slot);
    // Only a new message is copied. On other passes the record keeps its last values.
    if (G_Serial[port].nRxCount == 1) NmeaCopy(slot, g);
}

// ---- aviation format ---------------------------------------------------------

void AvtnCopy(int32_t slot, const AvtnGpsRec& a) {
    NavSrcRec& r = G_NavSrc.rec[slot];
    r.nGpsFlagsA |= kNavGpsTrack;
    r.nMagVar = static_cast<int16_t>(a.nVariation);
    // The format's track is whole degrees and the variation is tenths. Track 95 with variation 30
    // gives magnetic 950 and true 920.
    r.nTrackMag = static_cast<int16_t>(Wrap3600(a.nTrack * 10));
    r.nTrackTrue = static_cast<int16_t>(Wrap3600(a.nTrack * 10 - a.nVariation));
    r.nGroundSpeed = Clamp16(a.nSpeed * 10, 0, 32767);
    // Without a position the previous one is kept.
    if (a.bHasPos) {
        r.fLat = a.fLat;
        r.fLon = a.fLon;
    }
    SetOwnPosition(r);
    const bool wpt = a.bHasWpt && a.szWaypoint[0] != 0;
    std::memset(r.szWaypoint, 0, sizeof r.szWaypoint);
    // Copies 7 bytes into the zero-filled array, so the last byte stays a terminator.
    if (wpt) std::memcpy(r.szWaypoint, a.szWaypoint, sizeof r.szWaypoint - 1);
    SetBit(r.nGpsFlagsA, kNavGpsWptValid, wpt);
    r.nDistance = wpt ? Clamp16(a.nDistance, 0, 32767) : 0;
    r.nDistanceCopy = r.nDistance;
    r.nCrossTrack = a.bHasXtk ? Clamp16(a.nXtk, -9999, 9999) : 0;
    SetBit(r.nGpsFlagsA, kNavGpsXtkUsable, a.bHasXtk != 0);
    r.nBearing = static_cast<int16_t>(a.bHasBrg ? Wrap3600(a.nBearing) : 0);
    if (r.nCrsOverride == 1) {
        r.nDesiredTrack = static_cast<int16_t>(Wrap3600(r.nCourse * 10));
        r.nGpsFlagsA |= kNavGpsDtkValid;
    } else {
        r.nDesiredTrack = static_cast<int16_t>(a.bHasDtk ? Wrap3600(a.nDtk) : 0);
        SetBit(r.nGpsFlagsA, kNavGpsDtkValid, a.bHasDtk != 0);
        r.nCourse = static_cast<int16_t>(NavRound(r.nDesiredTrack * 0.1) % 360);
    }
    SetPhase(r);
    r.nSpeedToWpt = static_cast<int16_t>(SinTableScale(r.nBearing, r.nTrackMag, r.nGroundSpeed));
    // The format gives no waypoint position: the time comes from its distance.
    r.nTimeToWpt = wpt && r.nGroundSpeed >= kNavMinSpeedTenths && r.nDistance > 0
                       ? NavRound(r.nDistance * 3600.0 / r.nGroundSpeed) : -1;
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void AvtnBranch(int32_t slot, uint32_t port) {
    AvtnGpsRec& a = G_AvtnGps[slot];
    NavSrcRec& r = G_NavSrc.rec[slot];
    const uint64_t now = Now();
    // A single stamp covers the whole format. After a lapse it is renewed, so the timeout fires
    // once per lapse.
    if (TicksElapsed64(now, a.nStamp, kNavTimeoutTicks)) {
        if (a.bReceived) EpisodePrintf(s_logEpisodes[slot].timeout, "GPS AVIATION: Message Timeout @%s\n", FormatTime(4));
        a.bReceived = 0;
        a.nStamp = now;
    }
    if (!a.bReceived) {
        if (r.nGpsFlagsA & kNavGpsValid)
            EpisodePrintf(s_logEpisodes[slot].invalid, "GPS AVIATION: Data Invalid @%s\n", FormatTime(4));
        DropValid(r.nGpsFlagsA, kNavGpsValid);
        // Here the part is cleared after kNavAvtnClearPasses invalid passes, not after a time.
        CountInvalid(slot, true, "GPS AVAIATION: MemSet @%s\n", true);
        return;
    }
    r.nGpsFlagsA |= kNavGpsValid;
    r.nType = 1;
    r.nGpsStamp = Count(now);
    // Any status other than 'V' counts as a fix.
    SetBit(r.nGpsFlagsB, kNavGpsFix, a.cStatus != 'V');
    r.nGpsAltitude = kNavNoAltitude;
    CountValid(slot);
    if (G_Serial[port].nRxCount == 1) AvtnCopy(slot, a);
}

// ---- navigation radio ----------------------------------------------------------

struct VorAgeRow { VorMsgKind kind; const char* log; };
// Each row's position selects its age episode. The static_assert keeps the table within kAgeKinds.
constexpr VorAgeRow kVorAgeRows[] = {
    {kVor21, "SL30, V21: Message Timeout @%s\n"}, {kVor22, "SL30, V22: Message Timeout @%s\n"},
    {kVor23, "SL30, V23: Message Timeout @%s\n"}, {kVor24, "SL30, V24: Message Timeout @%s\n"},
    {kVor25, "SL30, V25: Message Timeout @%s\n"}, {kVor28, "SL30, V28: Message Timeout @%s\n"},
};
static_assert(sizeof kVorAgeRows / sizeof kVorAgeRows[0] <= kAgeKinds);

// The radio's flag byte in the record's bits: the wire has FROM and TO the
// other way round, and localizer one bit lower.
struct VorFlagRow { int32_t wire; uint8_t NavSrcRec::*flags; uint8_t bit; };
// Pointers to members let one loop set or clear every mapped bit on each copy.
constexpr VorFlagRow kVorFlagRows[] = {
    {kVorLocalizer, &NavSrcRec::nRadioFlagsA, kNavRadioLoc},
    {kVorTo, &NavSrcRec::nRadioFlagsA, kNavRadioTo},
    {kVorFrom, &NavSrcRec::nRadioFlagsA, kNavRadioFrom},
    {kVorGsSuper, &NavSrcRec::nRadioFlagsA, kNavRadioGsPresent},
    {kVorGsValid, &NavSrcRec::nRadioFlagsA, kNavRadioGsValid},
    {kVorNavValid, &NavSrcRec::nRadioFlagsB, kNavRadioCdiValid},
    {kVorNavSuper, &NavSrcRec::nRadioFlagsB, kNavRadioArinc},
};

void RadioCopy(int32_t slot, const VorRadioRec& v) {
    NavSrcRec& r = G_NavSrc.rec[slot];
    for (const VorFlagRow& row : kVorFlagRows) SetBit(r.*row.flags, row.bit, (v.nFlags & row.wire) != 0);
    // Full scale is +-100; the radio may send up to +-127, which pegs the needle.
    r.nCdi = Clamp16(v.nCdi, -100, 100);
    // The record's vertical deviation is positive above the path (fly down),
    // as the radio's text gives it: -100 full up, +100 full down.
    r.nVertDev = Clamp16(v.nVertDev, -100, 100);
    // Under override 2 the record's nObs is kept and sent to the radio while the radio reports no
    // OBS or a different one, at most as often as NavObsResendDue allows.
    if (r.nCrsOverride == 2) {
        // The user's course goes to the radio until the radio reports it.
        if ((!v.bObsValid || v.nObs != r.nObs) && NavObsResendDue(slot)) SendNavObs(slot, r.nObs);
    } else if (v.bObsValid && !(r.nRadioFlagsA & kNavRadioLoc)) {
        r.nObs = static_cast<int16_t>(v.nObs);
    }
    // Message 23 is already the radial from the station.
    const bool radial = v.msg[kVor23].bReceived && v.bRadialValid;
    // A stale radial keeps its old value; only the valid bit clears.
    if (radial) r.nRadial = static_cast<int16_t>(v.nRadial);
    SetBit(r.nRadioFlagsB, kNavRadioRadialValid, radial);
    const bool freq = v.msg[kVor28].bReceived != 0;
    // Both frequencies read 0 without message 28.
    r.nActiveFreq = static_cast<int16_t>(freq ? v.nActiveFreq : 0);
    r.nStandbyFreq = static_cast<int16_t>(freq ? v.nStandbyFreq : 0);
    // The one receiver's standby channel, tracked in monitor mode; it has no frequencies of its own.
    const bool second = v.msg[kVor24].bReceived && v.bRadial2Valid;
    r.nRadial2 = static_cast<int16_t>(second ? v.nRadial2 : 0);
    SetBit(r.nRadioFlagsB, kNavRadioRadial2Valid, second);
    // The second frequencies are always zeroed.
    r.nActiveFreq2 = r.nStandbyFreq2 = 0;
    const bool station = v.msg[kVor25].bReceived && v.bStationValid;
    std::memset(r.szStation, 0, sizeof r.szStation);
    // Copies kNavStationChars bytes after the zero fill.
    if (station) std::memcpy(r.szStation, v.szStation, kNavStationChars);
    SetBit(r.nRadioFlagsB, kNavRadioStationValid, station);
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void RadioBranch(int32_t slot, uint32_t port) {
    NavSrcRec& r = G_NavSrc.rec[slot];
    // The type and radio stamp are written on every pass, valid or not.
    r.nType = 2;
    r.nRadioStamp = Count(Now());
    VorRadioRec* v = VorRadioOfPort(port);
    if (v != nullptr) {
        LogEpisode* e = s_logEpisodes[slot].age;
        for (const VorAgeRow& row : kVorAgeRows)
            Age(&v->msg[row.kind].bReceived, &v->msg[row.kind].nStamp, kNavTimeoutTicks, e[&row - kVorAgeRows], row.log);
    }
    // The radio is valid only while messages 21 and 22 are both current.
    if (v == nullptr || !v->msg[kVor21].bReceived || !v->msg[kVor22].bReceived) {
        r.nRadioFlagsA &= static_cast<uint8_t>(~kNavRadioValid);
        CountInvalid(slot, false, "SL-30: MemSet @%s\n", false);
        return;
    }
    r.nRadioFlagsA |= kNavRadioValid;
    CountValid(slot);
    if (G_Serial[port].nRxCount == 1) RadioCopy(slot, *v);
}

// ---- ARINC 429 adapter -------------------------------------------------------------

// A label of the adapter's record taken in during the last 5 s.
bool LabelFresh(const ArincAdapterRec& a, int32_t i, bool normal = true) {
    const ArincLabelData& d = a.label[i];
    // A zero stamp means never received. With normal set, only SSM 3 counts; the frequency label
    // passes false to skip that test.
    return d.nStamp != 0 && !TicksElapsed64(Now(), d.nStamp, kArincFreshTicks) && (!normal || d.nSsm == 3);
}

int32_t LabelValue(const ArincAdapterRec& a, int32_t i) { return a.label[i].nValue; }

// Ages the message kinds first..last; true while one of them is received.
bool AgeKinds(int32_t slot, ArincAdapterRec& a, int32_t first, int32_t last, const char* log) {
    // The line is logged only when some kind was fresh before aging and none is after, once per
    // lapse. The result is whether any kind in the range is still fresh.
    const uint64_t now = Now();
    bool before = false, after = false;
    for (int32_t k = first; k <= last; ++k) {
        before = before || a.bFresh[k];
        if (TicksElapsed64(now, a.nKindStamp[k], kNavTimeoutTicks)) {
            a.bFresh[k] = 0;
            a.nKindStamp[k] = now;
        }
        after = after || a.bFresh[k];
    }
    if (before && !after) EpisodePrintf(s_logEpisodes[slot].timeout, log, FormatTime(4));
    return after;
}

// Localizer channels: 108.10 to 111.95 MHz with an odd tenths digit.
bool LocalizerFreq(int32_t tenKhz) { return tenKhz >= 10810 && tenKhz <= 11195 && (tenKhz / 10 % 10) % 2 == 1; }

void ArincRadioCopy(NavSrcRec& r, const ArincAdapterRec& a) {
    r.nRadioFlagsB |= kNavRadioArinc;
    const bool cdi = LabelFresh(a, kAl173);
    SetBit(r.nRadioFlagsB, kNavRadioCdiValid, cdi);
    // Each valid bit follows its label's freshness. A stale label keeps the previous deviation.
    if (cdi) r.nCdi = Clamp16(NavRound(LabelValue(a, kAl173) * 0.5714), -32768, 32767);
    const bool gs = LabelFresh(a, kAl174);
    SetBit(r.nRadioFlagsA, kNavRadioGsPresent, gs);
    SetBit(r.nRadioFlagsA, kNavRadioGsValid, gs);
    if (gs) r.nVertDev = Clamp16(NavRound(LabelValue(a, kAl174) * 0.66667), -32768, 32767);
    const bool radial = LabelFresh(a, kAl222);
    SetBit(r.nRadioFlagsB, kNavRadioRadialValid, radial);
    // A stale radial keeps its old value.
    if (radial) r.nRadial = static_cast<int16_t>(Wrap3600(LabelValue(a, kAl222)));
    const bool freq = LabelFresh(a, kAl034, false);
    r.nActiveFreq = freq ? Clamp16(LabelValue(a, kAl034), 0, 32767) : 0;
    // The localizer test reads the tenths digit: 10930 gives 3, odd, so it is a localizer channel.
    // 11000 gives 0, so it is not.
    SetBit(r.nRadioFlagsA, kNavRadioLoc, freq && LocalizerFreq(r.nActiveFreq));
    if (LabelFresh(a, kAl100) && r.nCrsOverride != 2)
        r.nObs = static_cast<int16_t>(Wrap3600(NavRound(LabelValue(a, kAl100) * 0.1) * 10) / 10);
    std::memset(r.szStation, 0, sizeof r.szStation);
    // The adapter gives no identifier, so the station shows asterisks.
    std::memcpy(r.szStation, "****", 4);
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void ArincGpsCopy(NavSrcRec& r, const ArincAdapterRec& a) {
    if (LabelFresh(a, kAl147)) r.nMagVar = static_cast<int16_t>(-LabelValue(a, kAl147));   // east positive on the bus
    if (LabelFresh(a, kAl313)) {
        r.nGpsFlagsA |= kNavGpsTrack;
        r.nTrackTrue = static_cast<int16_t>(Wrap3600(LabelValue(a, kAl313)));
        // The magnetic track is computed from the variation stored above, which may be from an
        // earlier pass.
        r.nTrackMag = static_cast<int16_t>(Wrap3600(r.nTrackTrue + r.nMagVar));
    }
    if (LabelFresh(a, kAl312)) r.nGroundSpeed = Clamp16(std::abs(LabelValue(a, kAl312)), 0, 32767);
    if (LabelFresh(a, kAl310) && LabelFresh(a, kAl311)) {
        // Both labels must be fresh; otherwise the previous position is kept.
        r.fLat = static_cast<float>(LabelValue(a, kAl310) / 262144.0);
        r.fLon = static_cast<float>(LabelValue(a, kAl311) / 262144.0);
    }
    SetOwnPosition(r);
    SetPhase(r);
    // A fresh value of 1 to 255 overrides the full scale that SetPhase just wrote.
    if (LabelFresh(a, kAl326) && LabelValue(a, kAl326) > 0 && LabelValue(a, kAl326) <= 255)
        r.nCdiFullScale = static_cast<uint8_t>(LabelValue(a, kAl326));
    const bool xtk = LabelFresh(a, kAl116);
    SetBit(r.nGpsFlagsA, kNavGpsXtkUsable, xtk);
    r.nCrossTrack = xtk ? Clamp16(-LabelValue(a, kAl116), -9999, 9999) : 0;   // right of course: steer left
    if (r.nCrsOverride == 1) {
        r.nDesiredTrack = static_cast<int16_t>(Wrap3600(r.nCourse * 10));
        r.nGpsFlagsA |= kNavGpsDtkValid;
    } else {
        const bool dtk = LabelFresh(a, kAl114);
        SetBit(r.nGpsFlagsA, kNavGpsDtkValid, dtk);
        // The desired track and the bearing below are moved from true to magnetic with the stored
        // variation.
        r.nDesiredTrack = static_cast<int16_t>(dtk ? Wrap3600(LabelValue(a, kAl114) + r.nMagVar) : 0);
        r.nCourse = static_cast<int16_t>(NavRound(r.nDesiredTrack * 0.1) % 360);
    }
    r.nBearing = static_cast<int16_t>(LabelFresh(a, kAl115) ? Wrap3600(LabelValue(a, kAl115) + r.nMagVar) : 0);
    r.nDistance = LabelFresh(a, kAl251) ? Clamp16(std::abs(LabelValue(a, kAl251)), 0, 32767) : 0;
    r.nDistanceCopy = r.nDistance;
    r.nSpeedToWpt = static_cast<int16_t>(SinTableScale(r.nBearing, r.nTrackMag, r.nGroundSpeed));
    // Time from distance and speed, as for the aviation format.
    r.nTimeToWpt = r.nDistance > 0 && r.nGroundSpeed >= kNavMinSpeedTenths
                       ? NavRound(r.nDistance * 3600.0 / r.nGroundSpeed) : -1;
    const bool vertical = LabelFresh(a, kAl117);
    SetBit(r.nGpsFlagsA, kNavGpsVertical, vertical);
    SetBit(r.nGpsFlagsB, kNavGpsVertValid, vertical);
    // Stored little-endian; 0 when label 117 is stale.
    NavPutU32(r.abVertGuide, vertical ? a.nVertWord : 0);
    const bool roll = a.bRollSteer && LabelFresh(a, kAl121);
    // Needs both the adapter's flag and a fresh label 121; otherwise zeros are stored.
    NavSetRollSteer(r, roll, roll ? LabelValue(a, kAl121) : 0, roll ? a.nRollWord : 0);
    G_NavSrc.hdr.nFlags1 |= kNavHdrChanged;
}

void ArincBranch(int32_t slot, uint32_t port) {
    ArincAdapterRec& a = G_ArincAdapter[slot];
    NavSrcRec& r = G_NavSrc.rec[slot];
    // Adapter type 2 feeds the radio part; any other type feeds the GPS part.
    const uint8_t type = a.nType == 2 ? 2 : 1;
    r.nType = type;
    // While no course slot is chosen, the header's course-source bits follow this adapter's type.
    if (G_NavSrc.hdr.nCrsSlot >= kNavNoneSlot) {
        const uint8_t bits = type == 2 ? kNavHdrCrsRadio : kNavHdrCrsGps;
        G_NavSrc.hdr.nFlags0 = static_cast<uint8_t>((G_NavSrc.hdr.nFlags0 & ~(kNavHdrCrsGps | kNavHdrCrsRadio)) | bits);
    }
    // Sampled once, before either branch runs.
    const bool fresh = G_Serial[port].nRxCount == 1;
    if (type == 2) {
        // The radio is valid while kind 0 is fresh. The GPS is valid while any of kinds
        // 1..kArincKinds-1 is fresh.
        if (!AgeKinds(slot, a, 0, 0, "VOR ARINC: Freq Message Timeout @%s\n")) {
            DropValid(r.nRadioFlagsA, kNavRadioValid);
            CountInvalid(slot, false, "ARINC_VOR: MemSet @%s\n", false);
            return;
        }
        r.nRadioFlagsA |= kNavRadioValid;
        r.nRadioStamp = Count(Now());
        CountValid(slot);
        if (fresh) ArincRadioCopy(r, a);
        return;
    }
    if (!AgeKinds(slot, a, 1, kArincKinds - 1, "GPS ARINC: Flags Message Timeout @%s\n")) {
        DropValid(r.nGpsFlagsA, kNavGpsValid);
        CountInvalid(slot, true, "ARINC_GPS: MemSet @%s\n", false);
        return;
    }
    r.nGpsFlagsA |= kNavGpsValid;
    r.nGpsStamp = Count(Now());
    // The integrity line is logged only when the fix bit goes from set to clear.
    if (!a.nGpsInteg && (r.nGpsFlagsB & kNavGpsFix)) LogIntegrityFail(slot);
    SetBit(r.nGpsFlagsB, kNavGpsFix, a.nGpsInteg != 0);
    r.nGpsAltitude = kNavNoAltitude;
    CountValid(slot);
    if (fresh) ArincGpsCopy(r, a);
}

}  // namespace

uint32_t NavGetU32(const uint8_t* p) {
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void NavPutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Layout: byte 0 is the flag, bytes 1-4 the value, bytes 5-8 the word, all read with NavGetU32.
bool NavRollSteerFlag(const NavSrcRec& rec) { return rec.abRollSteer[0] != 0; }
int32_t NavRollSteerValue(const NavSrcRec& rec) { return static_cast<int32_t>(NavGetU32(rec.abRollSteer + 1)); }
uint32_t NavRollSteerWord(const NavSrcRec& rec) { return NavGetU32(rec.abRollSteer + 5); }

void NavSetRollSteer(NavSrcRec& rec, bool on, int32_t value, uint32_t word) {
    rec.abRollSteer[0] = on ? 1 : 0;
    NavPutU32(rec.abRollSteer + 1, static_cast<uint32_t>(value));
    NavPutU32(rec.abRollSteer + 5, word);
}

bool NavSlotIsArinc(const NavSrcRec& rec) {
    // The slot comes from the record's position. Only the first three records have ports.
    const ptrdiff_t slot = &rec - G_NavSrc.rec;
    if (slot < 0 || slot > 2) return false;
    const uint8_t port = G_NavSrc.hdr.nPort[slot];
    // Function 5 is the ARINC branch in UpdateNavSrc.
    return port < static_cast<uint8_t>(kSerialPorts) && G_Serial[port].nFunction == 5;
}

// Saturates at +-INT32_MAX, so that std::abs and negation of the result stay
// defined; NaN gives 0.
int32_t NavRound(double value) {
    // 2.5 gives 3 and -2.5 gives -3.
    const int32_t v = SaturateI32(value < 0 ? value - 0.5 : value + 0.5);
    return v == INT32_MIN ? -INT32_MAX : v;
}

int32_t NavSlotOfPort(uint32_t port) {
    // Ports above 4 map to no slot. Otherwise the first of the three slots naming the port wins,
    // and -1 means none.
    if (port > 4) return -1;
    for (int32_t s = 0; s < 3; ++s)
        if (G_NavSrc.hdr.nPort[s] == port) return s;
    return -1;
}

uint16_t GetCdiScale(uint8_t phase) {
    // Phase 1 gives 100 and phase 2 gives 30. Phases 0 and 3 both give 200.
    switch (phase) {
    case 1: return 100;
    case 2: return 30;
    default: return 200;
    }
}

void UpdateNavSrc(int32_t arg) {
    // A negative argument is ignored.
    if (arg < 0) return;
    const uint32_t port = static_cast<uint32_t>(arg);
    const int32_t slot = NavSlotOfPort(port);
    if (slot < 0) return;
    // Only calls that reach a slot are counted.
    ++G_NavMergePasses;
    NavSrcRec& r = G_NavSrc.rec[slot];
    r.bInUse = 1;
    // The course stamp is the knob's OS-timer count, compared on every pass while set.
    if (r.nCrsOverride != 0 && TicksElapsed(Count(Now()), r.nCrsStamp, kNavOverrideTicks)) r.nCrsOverride = 0;
    // Unlisted functions update nothing, but still reset nRxCount below.
    switch (G_Serial[port].nFunction) {
    case 2: case 14: case 19: NmeaBranch(slot, port); break;
    case 4: RadioBranch(slot, port); break;
    case 5: ArincBranch(slot, port); break;
    case 6: case 8: case 22: AvtnBranch(slot, port); break;
    default: break;
    }
    // The reset comes after the branch, which reads nRxCount. It stops later passes without a new
    // message from copying again.
    if (G_Serial[port].nRxCount == 1) G_Serial[port].nRxCount = 0;
}
