// Flash sector erase and write through the monitor, with application
// interrupts held off for the duration of the call; and a sector erase run
// by the application itself, in slices, for work that cannot stop 0.7 s.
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
