// The boot monitor's remote files end to end: a scratch folder, display A's
// files as B asks for them, the keys that reach item 14 of the
// administrator screen and the value that item shows.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/png_read.h"

// What B asks its partner for on item 14, in order.
inline const char* const kRemoteFiles[] = {"ENGINE.KVD", "TANKS.KVC", "AIRDATA.KVD", "AOA.KVC"};

class TftpE2e : public ::testing::Test {
protected:
    void SetUp() override;      // a fresh scratch folder, dir_
    void TearDown() override;   // the folder stays when the test failed, to be looked at
    // Calibration mode's row 1 opened at `at` seconds, then the cursor moved
    // down to item 14 (a run held at power-on with the calibration button).
    static std::string ToItem14(double at);
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// A's own files in DIR as A-NAME: the demonstration's engine and air-data
// settings with a line of A's own, a tank table of several blocks and an AOA file.
void WriteDisplayAFiles(const std::string& dir);

// The pixels of item 14's value column (y = 41 + 13 * 13), as one text.
std::string Item14Value(const RgbImage& img);
