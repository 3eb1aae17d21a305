/*
 * Keeps the calibration of the four fuel tanks: up to 15 points per tank, each a display value
 * with a ground and a flight A/D value, read from and written to a key-value config file. After
 * any load or edit, CalcTankSlopes turns the points into one straight-line segment per pair of
 * points in each column. TankLevelFromAd later finds the segment an A/D mean falls in and stores
 * its slope and intercept in the tank's gauge record. The column is chosen afresh on each call
 * from airspeed or RPM, so one A/D value can read through different segments as flight state
 * changes.
 */
#include "engine/tanks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/boot.h"
#include "core/syslog.h"
#include "efis/airdata.h"
#include "engine/enginecfg.h"
#include "engine/instrument.h"
#include "engine/layout.h"
#include "storage/config.h"

// One record per tank, indexed by instrument less kInstTank1; zero-initialised.
TankRecord G_TankTable[kTanks] = {};

namespace {
// The file id passed to ReadConfigFile and WriteEngineFile for TANKS.KVC.
constexpr int kTanksFile = 6;
// The last condition logged per tank: the error line is written when it changes.
int32_t s_logged[kTanks] = {0, 0, 0, 0};
}  // namespace

// Limits a point count to 1..kTankPoints so it can index the point arrays: 0 gives 1 and 20 gives
// 15.
static int32_t ClampCount(int32_t n) { return n < 1 ? 1 : (n > kTankPoints ? kTankPoints : n); }

void ParseTanksCal() {
    char key[kCfgFieldBytes];
    for (int32_t t = 0; t < kTanks; ++t) {
        const char* name = InstrumentNames[kInstTank1 + t];
        TankRecord& rec = G_TankTable[t];
        std::snprintf(key, sizeof key, "%s.%s", name, "NUM_CAL_PTS");
        LookupCfgInt(key, &rec.nCount);
        // A count of 0 means the full table of 15 points.
        if (rec.nCount == 0) rec.nCount = kTankPoints;
        rec.nCount = ClampCount(rec.nCount);   // the record holds 15 points
        // All 15 points are looked up, not only the first nCount.
        for (int32_t i = 0; i < kTankPoints; ++i) {
            std::snprintf(key, sizeof key, "%s.%s%d", name, "DISPLAY_VALUE_", static_cast<int>(i));
            LookupCfgInt(key, &rec.point[i].nDisplay);
            std::snprintf(key, sizeof key, "%s.%s%d", name, "AD_VALUE_GND_", static_cast<int>(i));
            LookupCfgInt(key, &rec.point[i].nAdGround);
            std::snprintf(key, sizeof key, "%s.%s%d", name, "AD_VALUE_FLT_", static_cast<int>(i));
            LookupCfgInt(key, &rec.point[i].nAdFlight);
        }
        // Segments are rebuilt from the new points before any level is read.
        CalcTankSlopes(kInstTank1 + t);
    }
}

void LoadTanksCal() {
    // Only a read that returns 0 is parsed; otherwise the tables keep their values.
    if (ReadConfigFile(kTanksFile, kExtKvc) == 0) ParseTanksCal();
}

int32_t FormatTanksCal() {
    int32_t n = 0;
    auto put = [&n](const char* key, int32_t value) {
        // Pairs past kCfgPairs are dropped without notice. A full table needs 4 × (1 + 3 × 15) =
        // 184 pairs.
        if (n >= kCfgPairs) return;
        std::snprintf(G_CfgKey[n], kCfgFieldBytes, "%s", key);
        std::snprintf(G_CfgValue[n], kCfgFieldBytes, "%d", static_cast<int>(value));
        ++n;
    };
    char key[kCfgFieldBytes];
    for (int32_t t = 0; t < kTanks; ++t) {
        const char* name = InstrumentNames[kInstTank1 + t];
        const TankRecord& rec = G_TankTable[t];
        // Unlike parsing, only the first count points are written, so points beyond a lowered
        // count are not saved.
        const int32_t count = ClampCount(rec.nCount);
        std::snprintf(key, sizeof key, "%s.NUM_CAL_PTS", name);
        put(key, count);
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(key, sizeof key, "%s.DISPLAY_VALUE_%d", name, static_cast<int>(i));
            put(key, rec.point[i].nDisplay);
            std::snprintf(key, sizeof key, "%s.AD_VALUE_GND_%d", name, static_cast<int>(i));
            put(key, rec.point[i].nAdGround);
            std::snprintf(key, sizeof key, "%s.AD_VALUE_FLT_%d", name, static_cast<int>(i));
            put(key, rec.point[i].nAdFlight);
        }
    }
    G_CfgCount = static_cast<uint32_t>(n);
    return n;
}

int32_t SaveTanksCal() {
    // The file store is defragmented first; the pairs are formatted into the shared key tables as
    // the write's argument.
    TFS_Defrag(0);
    return WriteEngineFile("TANKS.KVC", FormatTanksCal(), kTanksFile, kExtKvc, kPopupWhite);
}

// Column 0 is ground, any other value flight.
static int32_t Ad(const TankPoint& p, int32_t column) { return column == 0 ? p.nAdGround : p.nAdFlight; }

void CalcTankSlopes(int32_t inst) {
    if (inst < kInstTank1 || inst > kInstTank4) return;
    TankRecord& rec = G_TankTable[inst - kInstTank1];
    rec.nCount = ClampCount(rec.nCount);
    const int32_t count = rec.nCount;
    for (int32_t c = 0; c < 2; ++c) {
        bool stopped = false;
        for (int32_t i = 0; i + 1 < count && !stopped; ++i) {
            const TankPoint& p0 = rec.point[i];
            const TankPoint& p1 = rec.point[i + 1];
            TankSegment& s = rec.segment[c][i];
            s.nStartAd = Ad(p0, c);
            rec.nStopAd[c] = Ad(p0, c);
            rec.nStopPoint[c] = i;
            // Two points with the same A/D end the table in this column: this and every later
            // segment become flat at the first point's display value, and the stop A/D and stop
            // point stay at this pair.
            if (Ad(p0, c) == Ad(p1, c)) {
                for (int32_t j = i; j + 1 < count; ++j)
                    rec.segment[c][j] = {0.0f, static_cast<float>(p0.nDisplay), Ad(p0, c)};
                stopped = true;
                break;
            }
            // Slope is Δdisplay / ΔA/D and intercept display − A/D × slope: points (0, 100) and
            // (100, 300) give 0.5 and −50, so A/D 200 reads 50. The differences are taken in 64
            // bits so extreme values cannot overflow.
            s.fSlope = static_cast<float>(static_cast<int64_t>(p1.nDisplay) - p0.nDisplay) /
                       static_cast<float>(static_cast<int64_t>(Ad(p1, c)) - Ad(p0, c));
            s.fIntercept = static_cast<float>(p0.nDisplay) - static_cast<float>(Ad(p0, c)) * s.fSlope;
        }
        // No repeated A/D value: a stop A/D of 0 marks no stop, and the stop point is the last
        // point.
        if (!stopped) {
            rec.nStopAd[c] = 0;
            rec.nStopPoint[c] = count - 1;
        }
        // The slot after the last segment holds the last point's display as a flat value; with a
        // count of 1 it is the only entry.
        rec.segment[c][count - 1] = {0.0f, static_cast<float>(rec.point[count - 1].nDisplay), rec.nStopAd[c]};
    }
}

// Flight column (1) when the air stream is configured and IAS is above 250, or without it when the
// RPM reading is above 17000; ground column (0) otherwise.
static int32_t TankColumn() {
    if (G_NetStreamCfg[kStreamAir].INST != 0) return G_AirData.nIas > 250 ? 1 : 0;
    return G_InstReading[kInstRpm].nValue > 17000 ? 1 : 0;
}

// Reads points 0 and 1 even when the count is 1; equal A/D values here are the case
// TankLevelFromAd answers with 0, 0 and the held flag.
bool TankCalibrated(int32_t inst) {
    if (inst < kInstTank1 || inst > kInstTank4) return false;
    const TankRecord& rec = G_TankTable[inst - kInstTank1];
    const int32_t c = TankColumn();
    return Ad(rec.point[0], c) != Ad(rec.point[1], c);
}

// Prints only when a tank's condition changes, so a steady unhandled reading logs once; condition
// 0 resets silently, letting the next unhandled reading print again.
static void LogUnhandled(int32_t tank, int32_t x, int32_t condition) {
    if (s_logged[tank] == condition) return;
    s_logged[tank] = condition;
    if (condition != 0) DebugPrintf("ERROR: Tank:%d reading:%d not handled\n", static_cast<int>(tank), static_cast<int>(x));
}

int32_t TankLevelFromAd(int32_t inst, int32_t x) {
    if (inst < kInstTank1 || inst > kInstTank4) return 0;
    const int32_t tank = inst - kInstTank1;
    TankRecord& rec = G_TankTable[tank];
    GaugeLayout& g = G_GaugeLayout[inst];
    // Negative A/D means are read as 0.
    if (x < 0) x = 0;
    const int32_t c = TankColumn();
    const int32_t count = ClampCount(rec.nCount);
    auto set = [&g](float slope, float intercept) {
        g.fActiveSlope = slope;
        g.fActiveIntercept = intercept;
    };
    // The flat value at the stop point, used when the count is below 2 or no test below matches.
    const float stopValue = rec.segment[c][ClampCount(rec.nStopPoint[c] + 1) - 1].fIntercept;
    // An uncalibrated first pair gives slope and intercept 0 and returns the held flag.
    if (Ad(rec.point[0], c) == Ad(rec.point[1], c)) {
        set(0.0f, 0.0f);
        LogUnhandled(tank, x, 0);
        return 1;
    }
    if (count < 2) {
        set(0.0f, stopValue);
        LogUnhandled(tank, x, 1);
        return 0;
    }
    // The table's direction comes from its first two points. The stop, below-first and past-last
    // tests below do not depend on i, so they decide on the first pass before any later segment is
    // tried.
    const bool rising = Ad(rec.point[0], c) < Ad(rec.point[1], c);
    const int32_t stop = rec.nStopAd[c];
    const int32_t first = Ad(rec.point[0], c), last = Ad(rec.point[count - 1], c);
    // Rising A/D 100, 300, 500 with no stop: x = 350 misses segment 0 and both ends at i = 0, then
    // falls in [300, 500) at i = 1, making segment 1 active.
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t a = Ad(rec.point[i], c), b = Ad(rec.point[i + 1], c);
        const int32_t stopPoint = ClampCount(rec.nStopPoint[c] + 1) - 1;
        // At or past a stop A/D, the level is held at the stop point's display value and 1 is
        // returned.
        if (stop != 0 && (rising ? x >= stop : x <= stop)) {
            set(0.0f, static_cast<float>(rec.point[stopPoint].nDisplay));
            LogUnhandled(tank, x, 0);
            return 1;
        }
        // A segment takes its lower end for a rising table and its upper end for a falling one.
        if (rising ? (a <= x && x < b) : (a >= x && x > b)) {
            set(rec.segment[c][i].fSlope, rec.segment[c][i].fIntercept);
            LogUnhandled(tank, x, 0);
            return 0;
        }
        if (rising ? x < first : x > first) {
            set(0.0f, static_cast<float>(rec.point[0].nDisplay));
            LogUnhandled(tank, x, 0);
            return 0;
        }
        if (rising ? x >= last : x <= last) {
            set(0.0f, static_cast<float>(rec.point[count - 1].nDisplay));
            LogUnhandled(tank, x, 0);
            return 0;
        }
    }
    set(0.0f, stopValue);
    // Reached only when no test matched, such as a table whose A/D values change direction; logged
    // as condition 2.
    LogUnhandled(tank, x, 2);
    return 0;
}
