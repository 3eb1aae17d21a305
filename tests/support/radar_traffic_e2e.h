// The moving map with radar or traffic on it, as their end-to-end runs set
// it up: a generated card and its copy, the GPS track for a first boot and
// for the boots after it, and a first flight that sets zoom and view.
#pragma once
#include <string>

#include "support/map_e2e.h"

class RadarTrafficE2e : public MapE2e {
protected:
    void SetUp() override {
        MapE2e::SetUp();
        gpsPort_ = 2;
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        const CommandResult g = RunCommand("cp " + d_ + "/card.img " + d_ + "/card2.img");
        ASSERT_EQ(g.status, 0) << g.out;
        ASSERT_NO_FATAL_FAILURE(Track(""));
    }
    // The GPS track (make-gps-track.py with `args`; by default flying east
    // from the region's start at 120 kt for 40 s, then turning) twice: for a
    // unit's first boot, which sets its ports after 7.8 s, track.nmea, and
    // for the boots after it, which take 0.7 s, again.nmea; until then the
    // port takes the file at 115,200 baud.
    void Track(const std::string& args) {
        ASSERT_NO_FATAL_FAILURE(MakeTrack(args + " --lead 0.7"));
        const CommandResult g = RunCommand("mv " + d_ + "/track.nmea " + d_ + "/again.nmea");
        ASSERT_EQ(g.status, 0) << g.out;
        ASSERT_NO_FATAL_FAILURE(MakeTrack(args));
    }
    // A GPS standing at the region's start, 45.2629 N 122.6769 W, its track
    // 090 for the first leg of fixes, nine legs and 8 s of fixes in all.
    void StillTrack(int legSeconds = 40) { Track("--speed 0 --jump-at -1 --leg " + std::to_string(legSeconds)); }
    // The map alone, the GPS on port 2, and what a test adds.
    void Settings(const std::string& name, const std::string& extra) const { Write(name, MapSettings(extra)); }
    // kv5100 headless with the GPS track of a first boot, or of a later one.
    std::string Display(const std::string& flash, const std::string& kvd, const std::string& card,
                        const std::string& args, const char* track = "track.nmea") const {
        return Unit("--serial 2=file:" + d_ + "/" + track + " " + args, flash, kvd, card);
    }
    // A first flight in virtual time that sets the map up through the keys
    // and knob: I AGREE, then `keys`. Zoom and view stay in the clock's
    // memory for the runs after it, which take again.nmea.
    void SetUpMap(const std::string& flash, const std::string& kvd, const std::string& keys) const {
        Write(flash + ".script", "14 press 3\n" + keys);
        const CommandResult r = RunCommand(Display(flash, kvd, "card.img", "--time virtual --script " + d_ + "/" + flash +
                                                                               ".script --run-for 32 2>&1"));
        ASSERT_EQ(r.status, 0) << r.out;
    }
};

// Three pushes put the knob on ZOOM. The first detent after rest only wakes
// the knob, so N detents are N - 1 zoom steps. Set in
// virtual time: a real-time board that falls behind the host clock during a
// redraw takes a detent's rise and fall at once and misses it.
inline const char* const kZoom5 = "16 press 6\n17 press 6\n18 press 6\n20 knob 6 0.3\n";
