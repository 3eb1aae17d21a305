// A fresh emulated board for each test, in virtual time, on a new erased flash.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "platform/board.h"

// The system log written in the first log sector since it was last erased.
std::string SysLogSectorText();
// The records of the system log's sector in use, up to its write position.
std::string SysLogInUseText();
// The lines of the RAM log, joined.
std::string RamLogText();
// The system log as a long run leaves it: sector 61 full and the first
// `usedIn60` records of 60, each "old SS/RRRR\n" (its sector and record).
void LayOldSysLog(platform::Board& board, uint32_t usedIn60);
// How often `what` stands in `text`.
size_t CountOf(const std::string& text, const std::string& what);

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A file put into the flash file system as a host tool would.
    static void Put(const char* name, const std::string& text);
    // A file of the flash file system, or "<missing>".
    static std::string Contents(const char* name);

    platform::Board& board() { return *board_; }
    // Bytes sent so far on an on-chip serial port (1 is the debug port).
    std::string SerialOut(int port = 1);
    // Closes the flash file and opens it again, as across a power cycle.
    void ReopenFlash();
    // Every firmware global as the start routine leaves it, as a power cycle
    // or an application restart does (the board is left as it is).
    static void FreshApplication();
    // The main loop's share of the erases beside it (a slice, then 3 ms)
    // until `reached` says so; whether it did.
    bool ServeErasesUntil(bool (*reached)(platform::Board&));
    // A power cut: the flash file reopened as the next start finds it, the
    // board powered on, every firmware global fresh.
    void PowerCut();
    // Runs `fn` as application code and returns how the board stopped it
    // (or StopReason::None when fn returned).
    platform::StopReason RunApp(const std::function<void()>& fn);

    std::string flashPath_;
    platform::Board* board_ = nullptr;
    platform::TimeMode mode_ = platform::TimeMode::Virtual;   // set before SetUp
};
