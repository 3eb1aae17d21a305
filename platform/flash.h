// NOR flash: 64 sectors of 128 KB backed by a host file; erased bytes are
// 0xFF and programming only clears bits.
//
// The monitor erases and programs through Erase and Program, in one call
// that holds the application's interrupts. The part's own command interface
// is also on the bus at the flash's addresses (16-bit writes, as an x16 part
// of the common command set takes them), for the one thing the application
// does itself: a sector erase that goes on while the application works.
// Modelled: block erase (0x20, then 0xD0 at an address in the sector), erase
// suspend (0xB0; it takes hold kSuspendTicks later), resume (0xD0), read
// status (0x70), clear status (0x50), read array (0xFF). The erase proceeds
// only while it is not suspended and takes kEraseTicks of that time; the
// sector reads erased as far as the erase has come, so a power cut or reset
// in the middle leaves it torn. Not modelled: reads of array data while the
// part erases (they read the data, where the part would give its status), a
// second erase while one is suspended (the monitor's calls first finish it,
// as its driver must), locking, identifier and query reads, buffered writes.
#pragma once
#include <cstdint>

#include "platform/device.h"

namespace platform {

class Board;

constexpr uint32_t kFlashSectorBytes = 0x20000;
constexpr uint32_t kFlashSectorCount = 64;
constexpr uint32_t kFlashBytes = kFlashSectorBytes * kFlashSectorCount;

class Flash final : public Device {
public:
    explicit Flash(Board& board) : board_(board) {}
    // Maps the file, creating it erased when missing; false with errno on failure.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    uint8_t* Data() { return data_; }
    // The monitor's erase and program. A sector erase the application left
    // suspended (or running) is finished first, its remaining time spent.
    int  Erase(uint32_t sector);                                   // 0 or -1
    int  Program(uint32_t offset, const uint8_t* src, uint32_t n); // 0, or -1 when out of range, a bit would need setting, or the sector is being erased
    // Tests: the operation after `ops` more is torn by a power cut (a write
    // keeps its first half, an erase reaches half the sector) and returns
    // kPowerCut; the caller stops the board. A negative count disarms.
    static constexpr int kPowerCut = -2;
    void ArmPowerCut(int32_t ops) { cutAfter_ = ops; }
    // Tests: the next `ops` operations fail (-1) and change nothing; an erase
    // started on the bus ends at once with the erase-error status.
    void FailNext(int32_t ops) { failOps_ = ops; }
    // Durations of the operations in OS-timer ticks.
    static constexpr uint64_t kEraseTicks = 2580480;   // 0.7 s per sector
    static constexpr uint64_t kProgramTicksPer32 = 74; // 20 us per 32 bytes
    static constexpr uint64_t kSuspendTicks = 74;      // 20 us from the suspend command to the suspended status

    // The command interface on the bus.
    uint32_t Read(uint32_t offset, int width) override;
    void     Write(uint32_t offset, uint32_t value, int width) override;
    void     Reset() override;   // the part's reset line: an erase under way stops where it is
    // Tests: the bus erase's work done so far, in ticks (0 when none is under way).
    uint64_t EraseDone();

private:
    enum class Op : uint8_t { Idle, Erasing, Suspended };
    int  Fault();   // 0, -1 or kPowerCut for the operation being made
    void Update(uint64_t now);    // the bus erase brought to `now`
    void EraseUpTo(uint64_t done);
    void FinishBusErase();
    uint32_t Status() const;
    Board& board_;
    uint8_t* data_ = nullptr;
    int32_t cutAfter_ = -1;
    int32_t failOps_ = 0;
    // The bus erase.
    Op       op_ = Op::Idle;
    uint32_t opSector_ = 0;
    uint64_t done_ = 0;          // erase time spent so far
    uint32_t erasedBytes_ = 0;   // of the sector, from its start
    uint64_t lastAt_ = 0;        // board time up to which done_ counts
    uint64_t suspendAt_ = 0;     // when an asked-for suspend takes hold; 0 none
    bool     statusMode_ = false;
    bool     eraseSetup_ = false;
    uint8_t  errors_ = 0;        // status bits 5 (erase) and 4 (sequence, with 5)
};

}  // namespace platform
