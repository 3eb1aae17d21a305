// A board with the graphics library up, the EFIS streams installed, fresh
// attitude and air data, and the pane laid out for a screen configuration.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/boot.h"
#include "core/irq.h"
#include "core/ostimer.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "efis/efis.h"
#include "efis/efisview.h"
#include "engine/instrument.h"
#include "gui/gui.h"
#include "gui/lcd.h"
#include "nav/navsrc.h"
#include "sim/screenshot.h"
#include "storage/nvram.h"
#include "support/board_fixture.h"
#include "support/png_read.h"
#include "ui/keys.h"
#include "ui/pages.h"

// Test fixture that brings up the timer and graphics, enables only the air-data and AHRS streams,
// and resets engine, instrument and navigation records so each test starts level, with fresh data
// and no course. Helpers overwrite attitude, air data or a GPS course; Page then lays out the
// screen configuration, and Draw renders either the air-data pane or the EFIS page. Px reads the
// page being drawn, and Shot and ExpectMatches save it as a PNG and compare it with a reference
// image.
class EfisPageTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        InitOsTimer();
        GUI_Init();
        InitPalette();
        G_ClockEdit = 10;
        // Clearing every stream first leaves the AOA and engine streams off until a test switches
        // them on.
        for (NetStreamCfg& c : G_NetStreamCfg) c = {};
        for (int s : {kStreamAir, kStreamAhrs}) G_NetStreamCfg[s].INST = 1;
        G_EnginePane = {};
        for (InstCfg& c : G_InstCfg) c = {};   // knots, feet, Fahrenheit
        G_AirspeedCfg = {45, 50, 85, 120, 160};
        Attitude(0, 0, 900);
        Air(1000, 3500, 0);
        G_AirData.nBaroSetting = 29920;
        G_AirData.nTas = 1060;
        // With no course or bearing slot, no HSI or information box is drawn until GpsCourse
        // points both at slot 0.
        G_NavSrc.hdr.nCrsSlot = kNavNoneSlot;
        G_NavSrc.hdr.nBrgSlot = kNavNoneSlot;
        G_NavSrc.hdr.nMapSrcSlot = kNavNoneSlot;
        G_NavSrc.hdr.MAP_LATLON_PORT = kNavNoPort;
        G_NavSrc.hdr.nAltBug = 4500;
    }
    static void Attitude(int32_t roll, int32_t pitch, int32_t heading) {
        G_Ahrs.nRoll = roll;
        G_Ahrs.nPitch = pitch;
        G_Ahrs.nHeading = heading;
        // Every call also resets the load factor and freshness, so tests that only change angles
        // still get valid attitude.
        G_Ahrs.nLoadFactor = 100;
        G_Ahrs.nFresh = 40;
    }
    static void Air(int32_t ias, int32_t alt, int32_t vs) {
        G_AirData.nIas = ias;
        G_AirData.nBaroAlt = alt;
        G_AirData.nVs = vs;
        G_AirData.nFresh = 40;
        G_InstReading[kInstAltitude].bValid = 1;   // in their windows and calibrated
        G_InstReading[kInstAirspeed].bValid = 1;
        G_InstReading[kInstWing].bValid = 1;
        G_AirData.bOatValid = 1;
    }
    // A GPS course in slot 0: desired track and cross-track (0.01 NM).
    static void GpsCourse(int32_t dtk, int32_t xtk, bool vertical = false, int8_t vdev = 0) {
        NavSrcRec& r = G_NavSrc.rec[0];
        r.nType = 1;
        r.nGpsFlagsA = kNavGpsValid | kNavGpsWptValid | kNavGpsTrack | kNavGpsXtkUsable | kNavGpsDtkValid |
                       (vertical ? kNavGpsVertical : 0);
        r.nGpsFlagsB = static_cast<uint8_t>(kNavGpsFix | kNavGpsOwnPos | (vertical ? kNavGpsVertValid : 0));
        r.nDesiredTrack = static_cast<int16_t>(dtk);
        r.nBearing = static_cast<int16_t>(dtk);
        r.nCrossTrack = static_cast<int16_t>(xtk);
        r.nCdiFullScale = 100;
        r.abVertGuide[0] = static_cast<uint8_t>(vdev);
        // Five bytes copy the four letters and the terminating zero.
        std::memcpy(r.szWaypoint, "KOSH", 5);
        r.nDistance = 123;
        r.nTimeToWpt = 754;
        r.nGroundSpeed = 1100;
        r.nTrackMag = static_cast<int16_t>(dtk);
        G_NavSrc.hdr.nCrsSlot = 0;
        G_NavSrc.hdr.nBrgSlot = 0;
    }
    static void Page(int32_t page) {
        G_CurPage = page;
        // Page must come before Draw, because InitScreenConfig sets the pane layout for the
        // current page number.
        InitScreenConfig();
    }
    static void Draw() {
        // These four page numbers go to the air-data pane; every other page goes to the EFIS page.
        if (G_CurPage == 4 || G_CurPage == 14 || G_CurPage == 32 || G_CurPage == 36) DrawAirDataPane();
        else DrawEfisPage();
    }
    // The display is 640 one-byte colour indexes per row, and y counts from the top of the page
    // being drawn.
    uint8_t Px(int x, int y) { return board().display().Memory()[(y + G_FlipCtl.nDrawPageY) * 640 + x]; }
    // Writes the page just drawn as a PNG (shown as after the flip).
    std::string Shot(const std::string& name) {
        // The process id in the name keeps parallel test runs from overwriting each other's files.
        const std::string png = "/tmp/kv_efis_" + std::to_string(getpid()) + "_" + name + ".png";
        // Moving the display start to the drawn page makes the screenshot capture that page.
        LCD_SetDisplayStart(0, static_cast<int>(G_FlipCtl.nDrawPageY));
        std::string error;
        EXPECT_TRUE(WriteScreenshotPng(board().display(), png.c_str(), error)) << error;
        return png;
    }
    // The page against the reference PNG kept beside the tests
    // (KV_UPDATE_GOLDEN=1 rewrites the reference).
    void ExpectMatches(const std::string& golden) {
        const std::string png = Shot(golden);
        const std::string reference = std::string(KV_EFIS_TEST_DIR) + "/" + golden + ".png";
        if (std::getenv("KV_UPDATE_GOLDEN")) {
            // The copy happens before the reference is read, so an update run compares the image
            // with itself and passes.
            ASSERT_EQ(std::system(("cp " + png + " " + reference).c_str()), 0);
        }
        RgbImage a, b;
        ASSERT_TRUE(ReadPng(png, a));
        ASSERT_TRUE(ReadPng(reference, b)) << reference;
        EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb)
            << golden << " differs: the page drawn is kept in " << png;
        // HasFailure covers any failure in the test so far, so the PNG stays on disk whenever
        // something failed.
        if (!::testing::Test::HasFailure()) std::remove(png.c_str());
    }
};
