// Flash sector erase and write through the monitor, with application
// interrupts held off for the duration of the call; and a sector erase run
// by the application itself, in slices, for work that cannot stop 0.7 s:
// the areas written in flight (the settings image, the data-log ring, the
// system log) have their sectors erased beside the main loop, one at a time.
#pragma once
#include <cstdint>

constexpr uint32_t kFlashSectorBytes = 0x20000;   // 128 KB sectors

int32_t FlashErase(int32_t sector);                                  // negative on failure
int32_t FlashWrite(uint32_t address, const void* data, uint32_t length); // negative on failure

// The flash read directly, as mapped at address 0 of the board.
const uint8_t* FlashPtr(uint32_t address, uint32_t length);

// The part's command interface: one command a 16-bit write at an address of
// the flash; after any command but read-array the part reads its status.
constexpr uint16_t kFlashCmdReadArray   = 0xFF;
constexpr uint16_t kFlashCmdReadStatus  = 0x70;
constexpr uint16_t kFlashCmdClearStatus = 0x50;
constexpr uint16_t kFlashCmdBlockErase  = 0x20;   // then kFlashCmdConfirm in the sector
constexpr uint16_t kFlashCmdConfirm     = 0xD0;   // also resumes a suspended erase
constexpr uint16_t kFlashCmdSuspend     = 0xB0;
constexpr uint16_t kFlashSrReady        = 0x80;
constexpr uint16_t kFlashSrSuspended    = 0x40;
constexpr uint16_t kFlashSrFailed       = 0x30;   // erase error, command sequence error

// One slice of a sector erase: starts the erase of `sector` (or resumes the
// one left suspended), lets it run for at most `sliceTicks` and suspends it
// unless it has ended. The monitor's vectors and code are in the flash, which
// reads only its status while it erases: interrupts are held for the slice,
// and between slices the suspended part reads (and programs other sectors)
// as usual. One sector at a time. 1 when the sector is erased, 0 while its
// erase goes on, negative when the part reports a failure.
int32_t FlashEraseSlice(int32_t sector, uint32_t sliceTicks);

// ---- erases beside the main loop ----------------------------------------------------
// The part erases one sector at a time: the areas' erases wait their turn in
// the order asked. The main loop gives one slice of 0.5 ms a pass, at most
// one every 2 ms, so that an erase takes about 3 s and no pass, frame or
// serial FIFO waits on it. Each area is told when its sector is erased
// (result 1) or the part failed (negative); until then it writes nothing
// into that sector and holds what it would have written there.
using FlashErasedFn = void (*)(int32_t sector, int32_t result);
constexpr uint32_t kFlashBesideSliceTicks = 1843;   // 0.5 ms with interrupts held
constexpr uint32_t kFlashBesideGapTicks   = 7373;   // 2 ms from one slice to the next
constexpr uint32_t kFlashBesideQueue      = 4;      // one sector for each area, and a spare

// Asks for `sector` erased beside the loop; false when it cannot be asked
// (a bad sector, the queue full). A sector already waiting is asked once.
bool FlashEraseBeside(int32_t sector, FlashErasedFn done);
// True while `sector` waits for its erase or is being erased.
bool FlashErasePending(int32_t sector);
// One slice of the first erase waiting, when its time has come; the main
// loop calls it once a pass.
void ServeFlashErase();
// What is left of `sector`'s erase, and of the erases asked before it, in
// back-to-back slices: the caller waits (interrupts are served between the
// slices). For the ground, a store that cannot hold more, and a restart.
void FlashEraseWait(int32_t sector);
// Every erase waiting, as FlashEraseWait, the watchdog fed for each (a
// longer deadline stands); the areas write what they held as their erases
// end. Every path that ends or restarts the application calls it first.
constexpr int32_t kFlashWaitWatchdogSeconds = 10;   // one sector's erase in slices takes under 1 s
void FlashEraseWaitAll();
// Forgets `sector`'s erase without telling its area (a boot pass that
// finds the sector as it is left); one the part already began is finished.
void FlashEraseForget(int32_t sector);
