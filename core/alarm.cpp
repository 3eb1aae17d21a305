/*
 * Decides which alarms are active and sounds them one at a time. G_AlarmTable holds one slot per
 * instrument, discrete input, fuel cross-check and stall warning. AlarmInit sets each slot's mode
 * and sound from the configuration and preloads the sound files. AlarmCheck runs every rule to
 * activate or clear slots, and AlarmTask calls it and then raises at most one slot per call: the
 * stall first, the rest round-robin, with 2 s between raises. AlarmRaise records the slot in
 * G_AlarmCur and turns the GPIO 5 output on; AlarmAck clears that slot and turns the output off.
 */
#include "core/alarm.h"

#include "core/audio.h"
#include "core/battery.h"
#include "core/boot.h"
#include "core/discrete.h"
#include "core/ostimer.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "engine/instrument.h"
#include "engine/engine.h"
#include "platform/hw.h"
#include "storage/nvram.h"
#include "ui/keys.h"
#include "ui/statusbar.h"

AlarmSlot G_AlarmTable[kAlarmSlots] = {};
// -1 when no alarm is shown; Shown() treats any value outside the table the same way.
int32_t   G_AlarmCur = -1;
// One bit per sound id, so sound ids must stay below 32.
uint32_t  G_AlarmSoundsUsed = 0;

constexpr uint32_t GPSR0 = 0x40E00018;
constexpr uint32_t GPCR0 = 0x40E00024;
constexpr uint32_t kGpio5Alarm = 1u << 5;

// 110,592,000 ticks over 30 s gives 3,686,400 ticks a second, the rate all four delays share.
constexpr uint32_t kDelayTicks   = 110592000;   // 30 s: tanks and fuel check
constexpr uint32_t kRepeatTicks  = 110592000;   // 30 s between raises of one alarm
constexpr uint32_t kSpacingTicks = 7372800;     // 2 s between two raises
constexpr uint32_t kAoaRepeat    = 3686400;     // 1 s
// Seconds of running (counted by the engine timers) before engine alarms may sound;
// zero again at shutdown, so a parked engine raises no low-pressure alarm.
constexpr int32_t  kRunningCount = 5;
constexpr int32_t  kHighRpm = 15000;
// Sound ids 14 to 17 are loaded whatever the configuration.
constexpr uint32_t kAlwaysLoaded = 1u << 14 | 1u << 15 | 1u << 16 | 1u << 17;

// Carries AlarmTask's scan position and raise spacing from one call to the next; AlarmInit zeroes
// it.
static struct {
    int32_t  nNext;       // round-robin index, 0..52
    uint32_t bShowing;    // an alarm was raised by the previous call
    uint64_t nStamp;      // board ticks of the last call that raised or finished
} s_task;

void SetAlarmOutput(bool on) { HwWrite32(on ? GPSR0 : GPCR0, kGpio5Alarm); }

// Never returns 0, because a zero raise stamp stands for never raised.
static uint64_t StampNow() {
    const uint64_t now = ReadTicks64();
    return now == 0 ? 1 : now;
}

static bool IsInstrument(int32_t slot) { return slot >= 0 && slot < kInstruments; }
static bool IsInput(int32_t slot) { return slot >= kAlarmFirstInput && slot < kAlarmFirstInput + kDiscreteInputs; }

static int32_t Value(int32_t inst) { return G_InstReading[inst].nValue; }
static int32_t Value2(int32_t inst) { return G_InstReading[inst].nValue2; }

// These instruments get no rule in InstrumentRule, whatever their audio setting.
static bool NeverAlarmed(int32_t inst) {
    switch (inst) {
    case 0: case 1: case 3: case 6: case 8: case 23: case 24: return true;
    default: return inst >= 40 && inst <= 46;
    }
}

// Sound id per instrument; 0 means no sound, and InitSlot then leaves the slot off.
static uint32_t InstrumentSound(int32_t inst) {
    if (inst == kAlarmAoa) return 2;
    if (inst == 4 || inst == 5 || inst == 7) return 13;
    if (inst == kInstFuelComp) return 6;
    if (inst == 12) return 7;
    if (inst == kInstAmpsShunt || inst == kInstAmpsHall) return 1;
    if (inst == 16) return 10;
    if (inst == 17) return 11;
    if (inst >= kInstTank1 && inst <= kInstTank4) return 8;
    if (inst == kInstFlapAng) return 14;
    if (inst >= kInstEgt1 && inst <= kInstEgt6) return 5;
    if (inst >= kInstCht1 && inst <= kInstCht6) return 4;
    return 0;
}

static uint32_t InputSound(const DiscreteInput& in) {
    switch (in.nMode) {
    case 0: return 0;
    case 3: return 3;
    case 1: case 2: case 4: case 5: return 14;
    default: return 0;
    }
}

// The mode a slot returns to when it is cleared or acknowledged; an input in mode 0 yields 0
// whatever its nAlarm.
uint32_t AlarmConfigMode(int32_t slot) {
    if (IsInstrument(slot)) return static_cast<uint32_t>(G_InstCfg[slot].nAudio);
    if (IsInput(slot)) {
        const DiscreteInput& in = G_DiscreteIn.input[slot - kAlarmFirstInput];
        return in.nMode == 0 ? 0 : in.nAlarm;
    }
    if (slot == kAlarmFuelCheck) return static_cast<uint32_t>(G_InstCfg[kInstFuelComp].nAudio);
    return 0;
}

// Mode and sound at start: a slot with no sound of its own stays off.
static void InitSlot(int32_t slot) {
    AlarmSlot& a = G_AlarmTable[slot];
    if (IsInstrument(slot)) {
        const InstCfg& c = G_InstCfg[slot];
        const uint32_t sound = InstrumentSound(slot);
        if (c.nEnable != 0 && c.nAudio > 0 && sound != 0) {
            a.nMode = static_cast<uint32_t>(c.nAudio);
            a.nSound = sound;
        }
    } else if (IsInput(slot)) {
        const DiscreteInput& in = G_DiscreteIn.input[slot - kAlarmFirstInput];
        const uint32_t sound = InputSound(in);
        if (in.nAlarm >= 1 && sound != 0) {
            a.nMode = in.nAlarm;
            a.nSound = sound;
        }
    } else if (slot == kAlarmFuelCheck && G_InstCfg[kInstFuelComp].nAudio > 0) {
        a.nMode = static_cast<uint32_t>(G_InstCfg[kInstFuelComp].nAudio);
        a.nSound = 6;
    }
    if (a.nSound != 0) G_AlarmSoundsUsed |= 1u << a.nSound;
}

// A raise must only start the codec, so every sound an alarm (or the timer and
// call-outs) may play is loaded now; a missing file costs its load time here.
static void LoadAlarmSounds() {
    // Id 0 means no sound, so the loop starts at 1; the watchdog is kicked before each load.
    for (int32_t id = 1; id < kSoundSlots; ++id) {
        if ((G_AlarmSoundsUsed & 1u << id) == 0) continue;
        KickWatchdog(15);
        LoadWavFile(id);
    }
}

// Reads G_InstCfg and G_DiscreteIn, so it must run after they are set; it rebuilds every slot and
// drops any shown alarm.
void AlarmInit() {
    G_AlarmSoundsUsed = kAlwaysLoaded;
    for (int32_t slot = 0; slot < kAlarmSlots; ++slot) {
        KickWatchdog(15);
        G_AlarmTable[slot] = AlarmSlot{};
        InitSlot(slot);
    }
    LoadAlarmSounds();
    G_AlarmCur = -1;
    s_task = {};
    SetAlarmOutput(false);
}

// ---- conditions -----------------------------------------------------------------------

static void Activate(int32_t slot) { G_AlarmTable[slot].nActive = 1; }

// The shown slot is cleared through AlarmAck(1), which also resets G_AlarmCur and the output; any
// other slot gets its configured mode back. The raise stamp is kept, so the 30 s repeat still
// counts from the last raise.
static void Clear(int32_t slot) {
    if (slot == G_AlarmCur) {
        AlarmAck(1);
        return;
    }
    AlarmSlot& a = G_AlarmTable[slot];
    a.nMode = AlarmConfigMode(slot);
    a.nActive = 0;
    a.nDelayStamp = 0;
}

// Active once the condition has lasted more than 30 s.
static void Delayed(int32_t slot, uint64_t now) {
    AlarmSlot& a = G_AlarmTable[slot];
    if (a.nActive) return;
    // The stamp is set on the first call only, with 0 bumped to 1 because 0 means not timing; only
    // Clear restarts it.
    if (a.nDelayStamp == 0) a.nDelayStamp = now == 0 ? 1 : now;
    if (TicksElapsed64(now, a.nDelayStamp, kDelayTicks)) {
        a.nActive = 1;
        a.nDelayStamp = 0;
    }
}

static bool BetweenYellow(int32_t v, const InstCfg& c) { return v > c.nYellowLow && v < c.nYellowHigh; }

// Readings between the red and yellow limits change nothing. With nRedHigh 240 and nYellowHigh
// 230, a reading of 235 keeps an active alarm active until the reading drops below 230. The low
// red test is skipped when nRedLow equals nMin.
static void GenericRule(int32_t inst) {
    const InstCfg& c = G_InstCfg[inst];
    const int32_t v = Value(inst);
    if (v >= c.nRedHigh) Activate(inst);
    else if (BetweenYellow(v, c)) Clear(inst);
    else if (v < c.nRedLow && c.nRedLow != c.nMin) Activate(inst);
}

// RPM alarms only on the high side: any reading below the red low clears.
static void RpmRule() {
    const InstCfg& c = G_InstCfg[kInstRpm];
    const int32_t v = Value(kInstRpm);
    if (v >= c.nRedHigh) Activate(kInstRpm);
    else if (BetweenYellow(v, c) || v < c.nRedLow) Clear(kInstRpm);
}

// At or below the red low the 30 s delay runs, and above the yellow low the slot clears; in
// between, the slot and its delay stamp are left as they are.
static void FuelLevelRule(int32_t inst, int32_t v, uint64_t now) {
    const InstCfg& c = G_InstCfg[inst];
    if (v > c.nRedLow) {
        if (v > c.nYellowLow) Clear(inst);
    } else {
        Delayed(inst, now);
    }
}

static int32_t Airspeed() { return Value(kInstAirspeed); }

static void AoaRule() {
    // The source counts as stale only when air data comes over the network (DSRC 2) and its
    // freshness count is below 1. A stale source clears the stall alarm instead of raising it.
    const bool networkStale = G_NetStreamCfg[kStreamAir].DSRC == 2 && G_AirData.nFresh < 1;
    const bool stall = G_Aoa.nAoa >= 24 && G_Aoa.nAlarmHold == 0 && NvGetU32(kNvAoaGaugeOn) == 1 &&
                       (G_AirData.nStallIas > G_AirData.nStallArmIas || (G_DemoFlags & kDemoAoa));
    if (stall && !networkStale) Activate(kAlarmAoa);
    else Clear(kAlarmAoa);
}

static void FlapRule() {
    // With the flap instrument disabled the slot is left untouched.
    if (G_InstCfg[kInstFlapAng].nEnable == 0) return;
    if (Value(kInstFlapAng) > 300 && Airspeed() >= G_InstCfg[kInstAirspeed].nYellowLow) Activate(kInstFlapAng);
    else Clear(kInstFlapAng);
}

static void InstrumentRule(int32_t inst, uint64_t now) {
    // A slot whose audio is 0 is never evaluated and keeps whatever state it had; the fuel
    // computer is judged on its second value.
    if (G_InstCfg[inst].nAudio == 0 || NeverAlarmed(inst)) return;
    if (inst == kAlarmAoa) AoaRule();
    else if (inst == kInstRpm) RpmRule();
    else if (inst == kInstFuelComp) FuelLevelRule(inst, Value2(inst), now);
    else if (inst >= kInstTank1 && inst <= kInstTank4) FuelLevelRule(inst, Value(inst), now);
    else if (inst == kInstFlapAng) FlapRule();
    else GenericRule(inst);
}

static void InputRule(int32_t slot) {
    const int32_t i = slot - kAlarmFirstInput;
    const DiscreteInput& in = G_DiscreteIn.input[i];
    // Bit i of nState is this input's on state.
    const bool on = (G_DiscreteIn.nState >> i) & 1;
    bool active = false;
    switch (in.nMode) {
    case 0:
        G_AlarmTable[slot].nMode = 0;
        G_AlarmTable[slot].nActive = 0;
        return;
    case 2: {
        if (i > 1) return;   // counting alarms exist for inputs 1 and 2 only
        // Inputs 1 and 2 are paired with instruments 21 and 22: the alarm is on while the input is
        // on and either its count has reached its limit or that instrument is at or below its red
        // low.
        const int32_t tank = i == 0 ? 21 : 22;
        active = on && (in.nCount >= in.nLimit || Value(tank) <= G_InstCfg[tank].nRedLow);
        break;
    }
    case 3:
        // nAlarm 1 alarms whenever the input is on; nAlarm 2 only above 14,999 RPM, the same
        // threshold as kHighRpm.
        active = on && (in.nAlarm == 1 || (in.nAlarm == 2 && Value(kInstRpm) > 14999));
        break;
    case 4:
        active = on && Airspeed() >= G_InstCfg[kInstAirspeed].nYellowLow;
        break;
    default:
        active = on;
        break;
    }
    if (active) Activate(slot);
    else Clear(slot);
}

// Wide enough for any settings: the fuel total, limits and readings come
// from files and may be anything a 32-bit field holds.
static int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Tanks reading 100 and 150 sum to 250. With the fuel computer at 262 and nShiftAdj 10, the gap of
// 12 exceeds the tolerance, so the 30 s delay starts. A tank whose second value is 1 widens the
// tolerance by its distance from nMax.
static void FuelCheckRule(uint64_t now) {
    int64_t sum = 0;
    int64_t tolerance = G_InstCfg[kInstFuelComp].nShiftAdj;
    for (int32_t t = kInstTank1; t <= kInstTank4; ++t) {
        if (G_InstCfg[t].nEnable == 0) continue;
        sum += Value(t);
        if (Value2(t) == 1) tolerance += Abs(int64_t{G_InstCfg[t].nMax} - Value(t));
    }
    if (Abs(sum - Value2(kInstFuelComp)) <= tolerance) Clear(kAlarmFuelCheck);
    else Delayed(kAlarmFuelCheck, now);
}

int32_t AlarmCheck() {
    const uint64_t now = ReadTicks64();
    for (int32_t inst = 0; inst < kInstruments; ++inst) InstrumentRule(inst, now);
    // Input slots run from kAlarmFirstInput up to, but not including, kAlarmFuelCheck.
    for (int32_t slot = kAlarmFirstInput; slot < kAlarmFuelCheck; ++slot) InputRule(slot);
    FuelCheckRule(now);
    // Returns 1 while any slot is active or still timing a delay.
    for (const AlarmSlot& a : G_AlarmTable)
        if (a.nActive || a.nDelayStamp) return 1;
    return 0;
}

// ---- raising --------------------------------------------------------------------------

void AlarmRaise(int32_t slot) {
    // Out-of-range slots are ignored. The stamp is taken here, so RepeatDue and RaiseAoa time the
    // next raise from this call.
    if (slot < 0 || slot >= kAlarmSlots) return;
    G_AlarmTable[slot].nRaiseStamp = StampNow();
    G_AlarmCur = slot;
    PlaySound(static_cast<int32_t>(G_AlarmTable[slot].nSound));
    UpdateSoftKeys();
    G_RedrawReq = 1;
    SetAlarmOutput(true);
}

// A zero stamp means never raised, so such a slot is due at once.
static bool RepeatDue(const AlarmSlot& a, uint64_t now) {
    return a.nRaiseStamp == 0 || TicksElapsed64(now, a.nRaiseStamp, kRepeatTicks);
}

static bool EngineTurning() { return G_EngineRunCount >= kRunningCount; }
static bool EngineRuns() { return EngineTurning() || G_AirData.nIas >= 251; }

// Battery volts also needs G_BatState 4, and the voltage slots need mode 1 with the engine turning
// or IAS of 251 or more. Inputs need any mode of 1 or more. Every other slot needs the engine
// turning and either mode 1, or mode 2 with RPM at least kHighRpm.
static bool MayRaise(int32_t slot) {
    const AlarmSlot& a = G_AlarmTable[slot];
    if (slot == kInstBattVolts) return G_BatState == 4 && EngineRuns() && a.nMode == 1;
    if (slot == kInstMainVolts || slot == kInstAuxVolts) return EngineRuns() && a.nMode == 1;
    if (IsInput(slot)) return a.nMode >= 1;
    return EngineTurning() && (a.nMode == 1 || (a.nMode == 2 && Value(kInstRpm) >= kHighRpm));
}

// The stall alarm goes first and repeats every second, except while the
// pilot is calibrating the angle of attack, which is flown near the stall.
static bool RaiseAoa(uint64_t now) {
    const AlarmSlot& a = G_AlarmTable[kAlarmAoa];
    if (!a.nActive || a.nMode != 1 || G_MenuState == kAoaCalMenu) return false;
    if (a.nRaiseStamp != 0 && !TicksElapsed64(now, a.nRaiseStamp, kAoaRepeat)) return false;
    AlarmRaise(kAlarmAoa);
    return true;
}

// Each call runs AlarmCheck, then the spacing wait, then the stall, then the round-robin. After a
// raise, calls return until 2 s pass; the call that ends the wait also returns, so the next raise
// comes no sooner than the call after it.
void AlarmTask() {
    AlarmCheck();
    // A pass that found nothing leaves nNext at kAlarmSlots; this restarts the scan at slot 0.
    if (s_task.nNext > kAlarmSlots - 1) s_task.nNext = 0;
    const uint64_t now = ReadTicks64();
    if (s_task.bShowing) {
        if (TicksElapsed64(now, s_task.nStamp, kSpacingTicks)) {
            s_task.bShowing = 0;
            s_task.nStamp = now;
        }
        return;
    }
    if (RaiseAoa(now)) s_task.bShowing = 1;
    if (s_task.bShowing || s_task.nNext > kAlarmSlots - 1) {
        s_task.nStamp = ReadTicks64();
        return;
    }
    for (; s_task.nNext < kAlarmSlots; ++s_task.nNext) {
        const int32_t slot = s_task.nNext;
        const AlarmSlot& a = G_AlarmTable[slot];
        // The stall slot is skipped here because RaiseAoa handles it with its own 1 s repeat.
        if (!a.nActive || slot == kAlarmAoa || !RepeatDue(a, now) || !MayRaise(slot)) continue;
        AlarmRaise(slot);
        s_task.bShowing = 1;
        // Moving past the raised slot makes the next raise start from the slot after it, so one
        // lasting alarm does not hold back the rest.
        ++s_task.nNext;
        break;
    }
    s_task.nStamp = ReadTicks64();
}

// ---- acknowledgement ------------------------------------------------------------------

static bool Shown() { return G_AlarmCur >= 0 && G_AlarmCur < kAlarmSlots; }

// Mode 1 gives an instrument back its configured mode and a zero raise stamp, so if its condition
// still holds it is active again at the next check and may sound as soon as the spacing allows. An
// input is left at mode 0 and stays silent until it goes off and Clear restores its mode. Mode 2
// zeroes the mode of any slot, which then stays silent until a rule clears it.
void AlarmAck(int32_t mode) {
    if (mode == 1) {
        // Nothing shown (a key or the other display): no slot is touched.
        if (Shown()) {
            AlarmSlot& a = G_AlarmTable[G_AlarmCur];
            a.nActive = 0;
            a.nMode = IsInput(G_AlarmCur) ? 0 : AlarmConfigMode(G_AlarmCur);
            a.nDelayStamp = 0;
            a.nRaiseStamp = 0;
        }
        G_AlarmCur = -1;
        SetAlarmOutput(false);
    } else if (mode == 2 && Shown()) {
        AlarmSlot& a = G_AlarmTable[G_AlarmCur];
        a.nActive = a.nMode = a.nDelayStamp = a.nRaiseStamp = 0;
        G_AlarmCur = -1;
        SetAlarmOutput(false);
    }
    UpdateSoftKeys();
    G_RedrawReq = 1;
}
