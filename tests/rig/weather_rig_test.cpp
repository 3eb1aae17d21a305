// kv5100 as weather master on a generated map card against the receiver
// simulator (tools/wx-receiver-sim.py) in the namespace rig, in real time:
// bring-up, METAR and TFR products, the web page beside the link, recovery.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/map_e2e.h"
#include "support/png_read.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class WeatherRig : public MapE2e {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MapE2e::SetUp());
        ASSERT_NO_FATAL_FAILURE(MakeCard());
        Write("system.kvd", "NET_ENABLE, 1\nNET_WX_MODE, 1\n");
        // Reports for the K airports within two degrees of the card's start position.
        const CommandResult ids = RunCommand(
            "/usr/bin/python3 -c \"import json; m = json.load(open('" + d_ +
            "/files/manifest.json')); print(','.join(a['id'] for a in m['airports'] if a['id'][0] == 'K' and "
            "abs(a['lat'] / 262144 - 45.26) < 2 and abs(a['lon'] / 262144 + 123.32) < 2))\"");
        stations_ = ids.out.substr(0, ids.out.find('\n'));
        ASSERT_FALSE(stations_.empty()) << ids.out;
    }
    // The unit in the rig, its output in unit.log.
    std::string RigUnit(const std::string& args) const {
        return Unit("--net tap:$KV_TAP " + args + " >" + d_ + "/unit.log 2>&1", "unit.flash");
    }
    // The demonstration unit booting in virtual time, its script the turn to
    // the host clock and then `lines`.
    std::string DemoUnit(int seconds, const std::string& lines = "") const {
        Write("script", kRealAfterBoot + lines);
        return RigUnit(kBootVirtual + std::string("--demo --run-for ") + std::to_string(seconds) + " --script " + d_ + "/script");
    }
    // Shell lines that wait, up to `tries` fifths of a second, until the
    // unit's flash holds each of `texts` (a new flash holds this run's log alone).
    static std::string UntilLogged(const std::vector<std::string>& texts, int tries) {
        std::string all;
        for (const std::string& t : texts) all += (all.empty() ? "" : " && ") + std::string("grep -aq \"") + t + "\" unit.flash";
        return "i=0; while [ $i -lt " + std::to_string(tries) + " ] && ! { " + all + "; }; do sleep 0.2; i=$((i + 1)); done; ";
    }
    std::string Sim(int seconds, const std::string& extra = "") const {
        return "/usr/bin/python3 " + Tool("wx-receiver-sim.py") + " --run-for " + std::to_string(seconds) +
               " --period 8 --stations " + stations_ + " --tfr 45.26,-123.32 --time 2015-12-31T13:30 --log " + d_ +
               "/sim.log " + extra;
    }
    CommandResult Rig(int limit, const std::string& unit, const std::string& peer) {
        return RunCommand(Tool("netns-rig.sh") + " -t " + std::to_string(limit) + " '" + unit + "' '" + peer + "' 2>&1");
    }
    std::string Syslog() const { return MapE2e::Syslog("unit.flash"); }
    std::string SimLog() const { return RunCommand("cat " + d_ + "/sim.log").out; }
    std::string stations_;
};

// Brought up, products taken, and curl gets the page while the link runs;
// every frame from the receiver is sent in two segments. The peer ends (and
// the rig stops the unit) once the flash log holds both products (the new
// flash holds this run's log alone) and curl has the page.
TEST_F(WeatherRig, MasterBringsTheReceiverUpAndTakesItsProducts) {
    const std::string peer = "cd " + d_ + "; " + Sim(45, "--fault split") +
                             " & r=$!; " + UntilLogged({"WX: METARS (", "WX: TFRS ("}, 250) +
                             "curl -sS --max-time 5 -o page.html http://192.168.0.175/; kill $r; wait";
    const CommandResult r = Rig(60, DemoUnit(55), peer);
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    const std::string log = Syslog();
    EXPECT_EQ(Count(log, "WX: Running"), 1u) << log << SimLog();
    EXPECT_EQ(log.find("WX: Softcycle"), std::string::npos) << "one cycle marker only";
    const size_t stations = static_cast<size_t>(Count(stations_, ",") + 1);
    EXPECT_NE(log.find("WX: METARS (" + std::to_string(stations) + "/0)"), std::string::npos) << log;
    EXPECT_NE(log.find("WX: TFRS (2)(4)"), std::string::npos) << log;
    EXPECT_EQ(log.find("WX: trc"), std::string::npos) << log;
    EXPECT_EQ(SimLog().find("command 4a10e90000"), std::string::npos) << "step 233 never sent";
    EXPECT_NE(SimLog().find("command 4e0b"), std::string::npos) << SimLog();
    const CommandResult page = RunCommand("cat " + d_ + "/page.html");
    EXPECT_NE(page.out.find("Vantorel!"), std::string::npos) << page.out;
}

// The first SYN to the receiver is lost on the wire: the namespace side,
// which gives up 192.168.0.70 before the unit starts, tells the unit that
// 192.168.0.70 is at an address nobody has, until the unit has sent its SYN
// there. TCP sends the SYN again to that address and gives up; the link
// starts over, asks again, is answered by the namespace (which has the
// address back) and connects. The spoofer (a raw socket on the TAP, the
// frames laid out here) and the receiver are ready before the unit starts.
// The unit runs in virtual time while nothing on the Linux side answers it,
// and on the host clock from TCP's giving up, when the receiver talks to it.
TEST_F(WeatherRig, AFirstSynLostStillConnects) {
    std::ofstream(d_ + "/spoof.py") << R"(import os, socket, struct, subprocess, time
tap = os.environ["KV_TAP"]
fake, unit = bytes.fromhex("02dead000070"), bytes.fromhex("0050c2510001")
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.bind((tap, 0))
s.settimeout(0.01)
arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 2, fake, socket.inet_aton("192.168.0.70"),
                  unit, socket.inet_aton("192.168.0.175"))
lie = (unit + fake + b"\x08\x06" + arp).ljust(60, b"\0")
print("ready", flush=True)

def syn_to_receiver(frame):
    """(destination MAC, sequence number) of a SYN to port 20001, else None."""
    if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 6:
        return None
    tcp = frame[14 + (frame[14] & 15) * 4:]
    if len(tcp) < 14 or struct.unpack("!H", tcp[2:4])[0] != 20001 or tcp[13] & 0x12 != 0x02:
        return None
    return frame[0:6], struct.unpack("!I", tcp[4:8])[0]

lost = []
end = time.time() + 50
while time.time() < end:
    if not lost:
        try:
            s.send(lie)
        except OSError:
            pass
    try:
        frame, where = s.recvfrom(2048)
    except socket.timeout:
        continue
    got = None if where[2] == socket.PACKET_OUTGOING else syn_to_receiver(frame)
    if got is None:
        continue
    if got[0] != fake:
        print("SYN to %s after %d lost" % (got[0].hex(":"), len(lost)), flush=True)
        break
    if not lost:
        subprocess.run(["ip", "addr", "add", "192.168.0.70/24", "dev", tap], check=True)
    lost.append(got[1])
    print("lost SYN %d to %s seq %d" % (len(lost), fake.hex(":"), got[1]), flush=True)
)";
    Write("script", "1 after NET: no SYN-ACK\n+0 time real\n");
    std::ofstream(d_ + "/unit.sh")
        << "cd " << d_ << "\nip addr del 192.168.0.70/24 dev $KV_TAP\n"
        << Sim(55, "--bind 0.0.0.0") << " &\n/usr/bin/python3 spoof.py >spoof.log 2>&1 &\n"
        << UntilFileHolds("spoof.log", "ready", 30) << UntilFileHolds("/proc/net/tcp", " 00000000:4E21 00000000:0000 0A", 30)
        << "\n"
        << RigUnit(kBootVirtual + std::string("--demo --run-for 60 --script ") + d_ + "/script") << "\n";
    // The receiver, the spoofer and the unit stop once the link runs again.
    const std::string peer = "cd " + d_ + "; " + UntilLogged({"WX: Running"}, 300) + UntilFileHolds("spoof.log", "SYN to", 5);
    const CommandResult r = Rig(65, "sh " + d_ + "/unit.sh", peer);
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    const std::string log = Syslog(), sim = SimLog(), spoof = ReadHostFile(d_ + "/spoof.log");
    // Sent at 0, 3, ... 18 s to the lie's address, one sequence number, then
    // given up at 20 s; the next SYN goes to the namespace.
    std::string seq;
    for (int n = 1; n <= 7; ++n) {
        const std::string mark = "lost SYN " + std::to_string(n) + " to 02:de:ad:00:00:70 seq ";
        const size_t at = spoof.find(mark);
        ASSERT_NE(at, std::string::npos) << spoof << r.out;
        const std::string s = spoof.substr(at + mark.size(), spoof.find('\n', at) - at - mark.size());
        if (n == 1) seq = s;
        EXPECT_EQ(s, seq) << "the SYN again, same ISS";
    }
    EXPECT_EQ(spoof.find("lost SYN 8 "), std::string::npos) << spoof;
    const size_t next = spoof.find("\nSYN to ");
    ASSERT_NE(next, std::string::npos) << spoof;
    EXPECT_NE(spoof.compare(next + 8, 17, "02:de:ad:00:00:70"), 0) << spoof;
    EXPECT_NE(spoof.find(" after 7 lost", next), std::string::npos) << spoof;
    const size_t gaveUp = log.find("NET: no SYN-ACK from 192:168:0:70");
    const size_t connected = log.find("NET: TCP connection established 192:168:0:70 port: 20001");
    ASSERT_NE(gaveUp, std::string::npos) << log << sim;
    ASSERT_NE(connected, std::string::npos) << log << sim;
    EXPECT_LT(gaveUp, connected);
    EXPECT_NE(log.find("WX: Running", connected), std::string::npos) << log;
    EXPECT_NE(sim.find(" connection 1 from 192.168.0.175"), std::string::npos) << sim;
    EXPECT_EQ(sim.find(" connection 2 "), std::string::npos) << "the lost SYN never reached the receiver\n" << sim;
}

// A receiver that falls silent is dropped after 60 s without a frame, and the
// link comes back. The unit runs on the host clock from the end of its boot
// until the receiver has fallen silent, then in virtual time while the
// minute of silence passes, and on the host clock again from the drop until
// the link is back: the receiver, in the namespace, answers the reconnection
// at the host's pace, however loaded the machine. The link is then cut and
// the run ends in virtual time. The receiver stays until the unit's run has
// ended.
TEST_F(WeatherRig, ASilentReceiverIsLeftAndTheLinkComesBack) {
    const std::string peer = "cd " + d_ + "; " + Sim(110, "--fault silent:5") + " & r=$!; " +
                             "while kill -0 $r 2>/dev/null && ! grep -q \"run ended\" " + d_ + "/unit.log; do sleep 0.2; done; "
                             "kill $r 2>/dev/null; true";
    // The receiver falls silent 5 s after the link is up.
    const CommandResult r = Rig(120, DemoUnit(115, "8 after WX: Running\n+7 time virtual\n+0 after WX: frnt\n+0 time real\n"
                                                  "+0 after WX: Running\n+1 net link off\n+0 time virtual\n"), peer);
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    const std::string log = Syslog();
    EXPECT_NE(log.find("WX: frnt"), std::string::npos) << log << SimLog();
    EXPECT_EQ(Count(log, "WX: Running"), 2u) << log << SimLog();
    EXPECT_NE(SimLog().find("connection 2"), std::string::npos) << SimLog();
}

// The map page of a master flying the generated GPS track: the receiver's
// TFR set is drawn about the start, the area active at the receiver's time
// (a circle north-east) in red, the one active only from the next day (an
// outline south-west) in yellow, each with its altitudes. The track heads
// east, track up: north-east lies up-left of the aircraft, south-west
// down-right.
TEST_F(WeatherRig, TheMapDrawsTheTfrAreasActiveInRedAndLaterInYellow) {
    ASSERT_NO_FATAL_FAILURE(MakeTrack());
    Write("system.kvd", "NET_ENABLE, 1\nNET_WX_MODE, 1\n" + MapSettings());
    // I AGREE opens the map. Once the areas are logged the link is cut (the
    // receiver answers at the host's pace) and the run goes on in virtual
    // time: three knob pushes put the knob on ZOOM; zoom in; the shot. The
    // receiver, and with it the unit, stops once the last shot is written.
    Write("script", std::string(kRealAfterBoot) + "14 press 3\n14 after WX: TFRS (\n+0 net link off\n+0 time virtual\n"
                    "+2 press 6\n+1 press 6\n+1 press 6\n+3 knob 5\n+4 knob 4 0.3\n+4 knob 2 0.3\n+2 screenshot " + d_ +
                    "/tfr.png\n+1 screenshot " + d_ + "/end.png\n");
    const std::string unit = RigUnit(kBootVirtual + std::string("--run-for 100 ") + Gps() + " --script " + d_ + "/script");
    const std::string sim = "cd " + d_ + "; " +
                            UntilFileExists("/usr/bin/python3 " + Tool("wx-receiver-sim.py") + " --run-for 95 --period 8 --stations " +
                                                stations_ + " --tfr 45.2629,-122.6769 --time 2015-12-31T13:30 --log " + d_ +
                                                "/sim.log",
                                            d_ + "/end.png");
    const CommandResult r = Rig(100, unit, sim);
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    EXPECT_NE(Syslog().find("WX: TFRS (2)(4)"), std::string::npos) << Syslog() << SimLog();
    RgbImage shot;
    ASSERT_TRUE(ReadPng(d_ + "/tfr.png", shot)) << RunCommand("cat " + d_ + "/unit.log").out;
    auto count = [&shot](uint32_t rgb, int x0, int y0, int x1, int y1) { return CountColour(shot, rgb, x0, y0, x1, y1); };
    EXPECT_GT(count(kRed, 0, 0, 318, 340), 300) << "the active circle, up-left";
    EXPECT_EQ(count(kYellow, 0, 0, 318, 340), 0);
    EXPECT_GT(count(kYellow, 320, 350, 639, 459), 200) << "tomorrow's outline, down-right";
    EXPECT_LT(count(kRed, 320, 350, 639, 459), 50);
    if (const char* keep = std::getenv("KV_SCREENS")) RunCommand("cp " + d_ + "/tfr.png " + keep + "/map-tfr.png");
}

// Standing at the start, NRST selects the nearest airport (KAAK), INFO opens
// its box and METAR its METAR page once the receiver's reports are in. The
// report's four cloud layers are wider than the row: the ceiling (BKN025)
// stays on it.
TEST_F(WeatherRig, TheAirportBoxShowsALongMetarWithItsCeiling) {
    ASSERT_NO_FATAL_FAILURE(MakeTrack("--speed 0 --jump-at -1"));
    Write("system.kvd", "NET_ENABLE, 1\nNET_WX_MODE, 1\n" + MapSettings());
    // I AGREE. Once the reports are logged the link is cut (the receiver
    // answers at the host's pace) and the run goes on in virtual time: the
    // knob on ZOOM and ten steps in (every square near the start loaded);
    // NRST, INFO, METAR. The receiver, and with it the unit, stops once the
    // last shot is written.
    Write("script", std::string(kRealAfterBoot) + "14 press 3\n14 after WX: METARS (\n+0 net link off\n+0 time virtual\n"
                    "+2 press 6\n+1 press 6\n+1 press 6\n+3 knob 11\n+3 press 2\n+2 press 2\n+1 press 2\n+3 screenshot " + d_ +
                    "/metar.png\n+1 screenshot " + d_ + "/end.png\n");
    const std::string unit = RigUnit(kBootVirtual + std::string("--run-for 100 ") + Gps() + " --script " + d_ + "/script");
    const std::string report = "METAR {id} {t} VRB03KT 180V240 M1/4SM FEW008 SCT015 BKN025 OVC040 10/09 A2990 RMK AO2";
    Write("peer.sh", "cd " + d_ + "; " + UntilFileExists(Sim(95, "--report '" + report + "'"), d_ + "/end.png") + "\n");
    const CommandResult r = Rig(100, unit, "sh " + d_ + "/peer.sh");
    if (r.status == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    EXPECT_NE(Syslog().find("WX: METARS ("), std::string::npos) << Syslog() << SimLog();
    RgbImage shot;
    ASSERT_TRUE(ReadPng(d_ + "/metar.png", shot)) << RunCommand("cat " + d_ + "/unit.log").out;
    // The clouds row (white from x 46 on): two groups end near x 140, the
    // third (the ceiling) reaches to about 197.
    EXPECT_GT(CountColour(shot, 0xFFFFFF, 46, 441, 150, 449), 100) << "the first two layers";
    EXPECT_GT(CountColour(shot, 0xFFFFFF, 160, 441, 205, 449), 40) << "the ceiling";
    if (const char* keep = std::getenv("KV_SCREENS"))
        RunCommand("cp " + d_ + "/metar.png " + keep + "/map-info-metar-long-clouds.png");
}

}  // namespace
