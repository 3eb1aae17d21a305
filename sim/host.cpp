/*
 * Turns the command line into HostOptions, loads demonstration settings and host files into the
 * flash file system, and runs the unit until it powers off, its run time ends or a fatal error
 * occurs. Each application start is forked into a child process; the parent only waits for it and,
 * when a window is open, draws the display and forwards input meanwhile. The child's exit and the
 * board's LastStop decide whether the loop restarts the application, resets the board, idles in
 * the monitor or ends. g_childPid and g_stopSignal are shared between the signal handler and
 * RunOnce, and g_window is shared by OpenHostWindow, WaitChild and RunUnit. Exit statuses are 0
 * for a power-off, a closed window or a clean run end; 1 for a run end with a non-zero application
 * status, a lost peer or a failed screenshot; 2 for a setup error; and 3 for a fork failure or a
 * crashed child.
 */
#include "sim/host.h"
#include "sim/nethost.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/start.h"
#include "sim/screenshot.h"
#include "sim/script.h"

using platform::Board;
using platform::BoardStop;
using platform::StopReason;

// Appended to the errors for unknown options and missing values, and forms the first part of
// HelpText.
static const char kUsage[] =
    "usage: kv5100 [--flash FILE] [--sd IMAGE [--sd-write-protect]] [--time virtual|real] [--run-for SECONDS]\n"
    "              [--clock host|YYYY-MM-DDTHH:MM:SS]\n"
    "              [--env NAME=VALUE]... [--hold GPIO,...]\n"
    "              [--serial N=pty|file:IN[,OUT]|tcp:PORT|loop|arinc-loader:CAPTURE[,OPT]...|null]... [--print-syslog]\n"
    "              [--headless] [--screenshot FILE.png] [--script FILE] [--audio FILE.wav]\n"
    "              [--demo] [--tfs NAME=FILE]... [--tfs-out NAME=FILE]...\n"
    "              [--net udp:LOCAL_PORT:PEER_PORT|tap:IFNAME] [--monitor-command LINE]... [--help]";

// One line per option for --help; the README has the details.
static const char kOptionHelp[] =
    "\n"
    "  --flash FILE             the board's 8 MB flash (default ~/.local/share/kv5100/flash.bin), made when missing;\n"
    "                           the clock chip lives beside it in FILE.rtc\n"
    "  --demo                   a new flash gets the demonstration settings (ignored for an existing flash)\n"
    "  --clock host|TIME        the clock's time when FILE.rtc is made (YYYY-MM-DDTHH:MM:SS; default host)\n"
    "  --sd IMAGE               the FAT card image in the slot; --sd-write-protect locks it\n"
    "  --time virtual|real      board time at its own pace (headless default) or held to the host clock\n"
    "  --run-for SECONDS        end the run after this much board time (default: until power-off or Ctrl-C)\n"
    "  --headless               no window even with a display\n"
    "  --screenshot FILE.png    the shown page at the end of the run\n"
    "  --script FILE            timed keys, knob, inputs, supply, A/D counts, pulses and screenshots\n"
    "  --audio FILE.wav         what the audio codec plays\n"
    "  --serial N=SPEC          port N (0..4) to a pty, file:IN[,OUT], tcp:PORT, loop, arinc-loader:... or null;\n"
    "                           port 1 is the console on standard output\n"
    "  --env NAME=VALUE         a factory monitor variable (SERIALNUM, ETHERADD, IPADD, ...)\n"
    "  --hold GPIO,...          buttons held at power-on (62: calibration)\n"
    "  --tfs NAME=FILE          put a host file into the flash file system before the start\n"
    "  --tfs-out NAME=FILE      copy a flash file system file to the host after the run\n"
    "  --net SPEC               the Ethernet wire: udp:LOCAL_PORT:PEER_PORT or tap:IFNAME\n"
    "  --monitor-command LINE   run LINE in the boot monitor before power-on\n"
    "  --print-syslog           print the system log (after the run with --run-for, else at once)\n"
    "  --help                   this text\n";

std::string HelpText() { return std::string(kUsage) + "\n" + kOptionHelp; }

// The folder is $XDG_DATA_HOME/kv5100 when that variable is set and non-empty, otherwise
// $HOME/.local/share/kv5100, or ./.local/share/kv5100 without HOME. For example, HOME=/home/u
// gives /home/u/.local/share/kv5100/flash.bin.
static std::string DefaultFlashPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string dir = data && *data ? std::string(data) : std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.local/share";
    dir += "/kv5100";
    // The loop starts at index 1, so a leading slash never produces an empty path. mkdir results
    // are ignored, so levels that already exist cause no error.
    std::string cmd = dir;
    // Create each missing level of the folder.
    for (size_t i = 1; i <= cmd.size(); ++i)
        if (i == cmd.size() || cmd[i] == '/') mkdir(cmd.substr(0, i).c_str(), 0755);
    return dir + "/flash.bin";
}

// "61,63": the pins of buttons held while the unit powers on.
static bool ParseHold(const std::string& list, std::vector<int>& pins) {
    // Using <= lets an empty string or a trailing comma reach one more round, where the empty item
    // is rejected. "61,63" gives 61, then 63, then true; "61," and "" both return false.
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        long pin = std::strtol(item.c_str(), &end, 10);
        // Anything other than a complete decimal from 0 to 95 fails the whole list. Examples are
        // "6x", "-1" and "96".
        if (item.empty() || *end || pin < 0 || pin > 95) return false;
        pins.push_back(static_cast<int>(pin));
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
    return false;
}

// Options are read left to right. A repeated single-value option keeps its last value, while
// --env, --tfs, --tfs-out, --serial, --hold and --monitor-command accumulate. On failure, error
// holds the message and false is returned.
bool ParseOptions(int argc, char** argv, HostOptions& opts, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument by advancing the shared loop index i. If the option is last,
        // it fails with the usage text.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value\n" + kUsage;
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--flash") {
            if (!value(opts.flashPath)) return false;
        } else if (a == "--sd") {
            if (!value(opts.sdPath)) return false;
        } else if (a == "--sd-write-protect") {
            opts.sdWriteProtect = true;
        } else if (a == "--time") {
            if (!value(v)) return false;
            if (v == "virtual") opts.timeMode = platform::TimeMode::Virtual;
            else if (v == "real") opts.timeMode = platform::TimeMode::Real;
            else return error = "--time takes virtual or real, not " + v, false;
            // Records that --time was given explicitly, so the TAP default below and
            // OpenHostWindow leave the chosen mode alone.
            opts.timeGiven = true;
        } else if (a == "--run-for") {
            if (!value(v)) return false;
            char* end = nullptr;
            // The negated comparison also rejects NaN. The upper limit is 1e7 seconds of board
            // time.
            opts.runForSeconds = std::strtod(v.c_str(), &end);
            // Below one timer tick the end would be tick 0, which means no end.
            if (end == v.c_str() || *end || !(opts.runForSeconds * platform::kOsTimerHz >= 1) ||
                opts.runForSeconds > 1e7)
                return error = "--run-for takes a positive number of seconds, at least one timer tick, not " + v, false;
        } else if (a == "--clock") {
            if (!value(v)) return false;
            opts.clockGiven = true;
            if (v == "host") opts.clockStart = platform::RtcChip::kHostClock;
            else if (!platform::RtcChip::ParseTime(v.c_str(), &opts.clockStart))
                return error = "--clock takes host or YYYY-MM-DDTHH:MM:SS (years 2000..2099), not " + v, false;
        } else if (a == "--env") {
            if (!value(v)) return false;
            size_t eq = v.find('=');
            // The split is at the first '=', so "A=B=C" sets A to "B=C". An empty value is
            // accepted, but an empty name is not.
            if (eq == 0 || eq == std::string::npos) return error = "--env takes NAME=VALUE, not " + v, false;
            opts.env.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--tfs") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            // Unlike --env, both the TFS name and the host path must be non-empty.
            if (eq == 0 || eq == std::string::npos || eq + 1 == v.size())
                return error = "--tfs takes NAME=FILE, not " + v, false;
            opts.tfs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--tfs-out") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            if (eq == 0 || eq == std::string::npos || eq + 1 == v.size())
                return error = "--tfs-out takes NAME=FILE, not " + v, false;
            opts.tfsOut.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--hold") {
            if (!value(v)) return false;
            if (!ParseHold(v, opts.hold)) return error = "--hold takes GPIO numbers 0..95 separated by commas, not " + v, false;
        } else if (a == "--screenshot") {
            if (!value(opts.screenshotPath)) return false;
        } else if (a == "--script") {
            if (!value(opts.scriptPath)) return false;
        } else if (a == "--audio") {
            if (!value(opts.audioPath)) return false;
        } else if (a == "--demo") {
            opts.demo = true;
        } else if (a == "--headless") {
            opts.headless = true;
        } else if (a == "--serial") {
            if (!value(v)) return false;
            SerialBinding b;
            if (!ParseSerialOption(v, b, error)) return false;
            opts.serial.push_back(b);
        } else if (a == "--net") {
            // netSpec is stored before it is checked, but a failed check ends parsing with false.
            if (!value(opts.netSpec) || !ValidNetSpec(opts.netSpec, error)) return false;
        } else if (a == "--monitor-command") {
            if (!value(v)) return false;
            opts.monitorCommands.push_back(v);
        } else if (a == "--print-syslog") {
            opts.printSyslog = true;
        } else if (a == "--help" || a == "-h") {
            // --help returns at once. Later arguments are not checked, and no default flash path
            // is made.
            opts.help = true;
            return true;
        } else {
            error = "unknown option " + a + "\n" + kUsage;
            return false;
        }
    }
    // The default is computed only after every option parsed. DefaultFlashPath creates folders, so
    // that happens only when no --flash was given.
    if (opts.flashPath.empty()) opts.flashPath = DefaultFlashPath();
    // A TAP's peer is a Linux stack, which lives in real time; units on a
    // datagram wire share one board time.
    if (opts.netSpec.rfind("tap:", 0) == 0 && !opts.timeGiven) opts.timeMode = platform::TimeMode::Real;
    return true;
}

// The factory demonstration: air data, AHRS, engine, navigation and traffic
// installed, each from its demonstration source, and the moving map, which
// draws from the card given with --sd.
static const char kDemoSystemKvd[] =
    "EFIS_INSTALLED, 1\n"
    "AHRS_TYPE, 0\n"
    "NET_AHRS_MODE, 0\n"
    "ENGINE_INSTALLED, 1\n"
    "NET_ENG_MODE, 0\n"
    "AIR_INSTALLED, 1\n"
    "NET_AIR_MODE, 0\n"
    "NET_SERIAL_SHARE, 1\n"
    "MAP_INSTALLED, 1\n"
    "LOG_ENABLE, 5\n"
    "DEMO_FLAGS, 124\n"
    "VOLTS.MIN, 100\n"
    "VOLTS.MAX, 160\n"
    "VOLTS.RED_HIGH, 155\n"
    "VOLTS.YELLOW_HIGH, 150\n"
    "VOLTS.YELLOW_LOW, 125\n"
    "VOLTS.RED_LOW, 115\n"
    "VOLTS.ENABLE, 1\n"
    "VOLTS.AUDIO, 1\n";

// The main bus: the board's 14000 counts read 13.8 V; the battery and the
// backup bus on the same scale (12400 counts 12.2 V, 12200 counts 12.0 V).
#define KV_DEMO_VOLTS_CAL(name)              \
    name ".NUM_CAL_PTS, 2\n"                 \
    name ".AD_VALUE_1, 0\n"                  \
    name ".DISPLAY_VALUE_1, 0\n"             \
    name ".AD_VALUE_2, 14000\n"              \
    name ".DISPLAY_VALUE_2, 138\n"
// Adjacent string literals join the three macro expansions into one text with a calibration block
// for each of the three buses.
static const char kDemoSystemKvc[] = KV_DEMO_VOLTS_CAL("VOLTS") KV_DEMO_VOLTS_CAL("BATVOLTS") KV_DEMO_VOLTS_CAL("BACKVOLTS");
#undef KV_DEMO_VOLTS_CAL

// A four-cylinder engine with limits around the demonstration readings, so
// that the engine page shows every gauge in its colours.
static const char kDemoEngineKvd[] =
    "ENGINE_TYPE, STD_4CYL\n"
    "FUEL_COMP.GREEN_LOW, 100\n"
    "FUEL_COMP.RED_LOW, 50\n"
    "FUEL_COMP.CROSSCHECK_LIMIT, 20\n"
    "FUEL_COMP.ENABLE, 1\n"
    "RPM.MAX, 30000\n"
    "RPM.RED_HIGH, 27000\n"
    "RPM.YELLOW_HIGH, 26000\n"
    "RPM.PULSES_PER_2REVS, 2\n"
    "RPM.ENABLE, 1\n"
    "MANIFOLD.MAX, 350\n"
    "MANIFOLD.MIN, 100\n"
    "MANIFOLD.RED_HIGH, 320\n"
    "MANIFOLD.YELLOW_HIGH, 300\n"
    "MANIFOLD.RED_LOW, 100\n"
    "MANIFOLD.ENABLE, 1\n"
    "FUEL_PSI.MAX, 400\n"
    "FUEL_PSI.RED_HIGH, 350\n"
    "FUEL_PSI.YELLOW_HIGH, 320\n"
    "FUEL_PSI.YELLOW_LOW, 80\n"
    "FUEL_PSI.RED_LOW, 50\n"
    "FUEL_PSI.ENABLE, 1\n"
    "FUEL_FLOW.MAX, 200\n"
    "FUEL_FLOW.RED_HIGH, 190\n"
    "FUEL_FLOW.YELLOW_HIGH, 180\n"
    "FUEL_FLOW.K_FACTOR, 680\n"
    "FUEL_FLOW.ENABLE, 1\n"
    "AMPS_SHUNT.MAX, 600\n"
    "AMPS_SHUNT.MIN, -600\n"
    "AMPS_SHUNT.RED_HIGH, 500\n"
    "AMPS_SHUNT.YELLOW_HIGH, 400\n"
    "AMPS_SHUNT.YELLOW_LOW, -400\n"
    "AMPS_SHUNT.RED_LOW, -500\n"
    "AMPS_SHUNT.ENABLE, 1\n"
    "OIL_PSI.MAX, 1000\n"
    "OIL_PSI.RED_HIGH, 950\n"
    "OIL_PSI.YELLOW_HIGH, 900\n"
    "OIL_PSI.YELLOW_LOW, 250\n"
    "OIL_PSI.RED_LOW, 150\n"
    "OIL_PSI.ENABLE, 1\n"
    "OIL_TEMP.MAX, 2500\n"
    "OIL_TEMP.MIN, 500\n"
    "OIL_TEMP.RED_HIGH, 2450\n"
    "OIL_TEMP.YELLOW_HIGH, 2300\n"
    "OIL_TEMP.YELLOW_LOW, 1000\n"
    "OIL_TEMP.RED_LOW, 500\n"
    "OIL_TEMP.ENABLE, 1\n"
    "TANK_1.MAX, 250\n"
    "TANK_1.YELLOW_LOW, 60\n"
    "TANK_1.RED_LOW, 30\n"
    "TANK_1.ENABLE, 1\n"
    "TANK_2.MAX, 250\n"
    "TANK_2.YELLOW_LOW, 60\n"
    "TANK_2.RED_LOW, 30\n"
    "TANK_2.ENABLE, 1\n"
    "EGT_1.MAX, 17000\n"
    "EGT_1.MIN, 10000\n"
    "EGT_1.RED_HIGH, 16500\n"
    "EGT_1.YELLOW_HIGH, 15500\n"
    "EGT_1.RED_LOW, 10000\n"
    "EGT_1.ENABLE, 1\n"
    "EGT_2.ENABLE, 1\n"
    "EGT_3.ENABLE, 1\n"
    "EGT_4.ENABLE, 1\n"
    "CHT_1.MAX, 5000\n"
    "CHT_1.RED_HIGH, 4600\n"
    "CHT_1.YELLOW_HIGH, 4300\n"
    "CHT_1.ENABLE, 1\n"
    "CHT_2.ENABLE, 1\n"
    "CHT_3.ENABLE, 1\n"
    "CHT_4.ENABLE, 1\n"
    "FLAP_ANG.ENABLE, 1\n";

// Airspeed bands and limits around the demonstration flight (75..145 kt,
// 1500..4500 ft), so that its fast end reaches the caution range. Airspeed
// fields are in tenths of a knot, the V speeds in knots, OAT in tenths of a
// degree F, vertical speed in ft/min.
static const char kDemoAirdataKvd[] =
    "ALTITUDE.MAX, 20000\n"
    "ALTITUDE.MIN, -1000\n"
    "ALTITUDE.ENABLE, 1\n"
    "AIRSPEED.MAX, 2000\n"
    "AIRSPEED.RED_HIGH, 1700\n"
    "AIRSPEED.YELLOW_HIGH, 1400\n"
    "AIRSPEED.ENABLE, 1\n"
    "OAT.MAX, 1200\n"
    "OAT.MIN, -400\n"
    "OAT.ENABLE, 1\n"
    "VERTSPEED.MAX, 4000\n"
    "VERTSPEED.MIN, -4000\n"
    "VERTSPEED.ENABLE, 1\n"
    "AIRSPEED.VS0, 50\n"
    "AIRSPEED.VS1, 58\n"
    "AIRSPEED.VFE, 100\n"
    "AIRSPEED.VNO, 140\n"
    "AIRSPEED.VNE, 170\n";

// sizeof of a string array counts its terminating NUL, so size - 1 stores only the text. Add
// returns 0 on success.
static bool AddDemoFile(Board& board, const char* name, const char* text, size_t size) {
    return board.tfs().Add(name, nullptr, nullptr, reinterpret_cast<const uint8_t*>(text), static_cast<int>(size - 1)) == 0;
}

// Sample checklists and maintenance items for the auxiliary pages.
static const char kDemoChklstKvd[] =
    "CHKLST0.TITLE, Before Start\n"
    "CHKLST0.LINE1, Preflight inspection  COMPLETE\n"
    "CHKLST0.LINE2, Seat belts  FASTENED\n"
    "CHKLST0.LINE3, Fuel selector  BOTH\n"
    "CHKLST0.LINE4, Circuit breakers  IN\n"
    "CHKLST2.TITLE, Run-up\n"
    "CHKLST2.LINE1, Throttle  1700 RPM\n"
    "CHKLST2.LINE2, Magnetos  CHECK\n"
    "CHKLST2.LINE3, Carb heat  CHECK\n"
    "CHKLST5.TITLE, Cruise\n"
    "CHKLST5.LINE1, Power  SET\n"
    "CHKLST5.LINE2, Mixture  LEAN\n";
static const char kDemoMaintKvd[] =
    "DESC, Oil change\nLASTDATE, 03/15/2024\nLASTTACH, 412.50\nINTERVAL, 50\nUNITS, tach hours\nNEXTLINE, 0\n"
    "DESC, Annual inspection\nLASTDATE, 01/31/2024\nLASTTACH, 380.00\nINTERVAL, 365\nUNITS, Days\nNEXTLINE, 0\n"
    "DESC, ELT battery\nLASTDATE, 06/01/2020\nLASTTACH, 100.00\nINTERVAL, 1461\nUNITS, Days\nNEXTLINE, 0\n";

// The && chain stops at the first file that Add refuses, leaving later files unwritten and
// returning false.
bool WriteDemoConfig(Board& board) {
    return AddDemoFile(board, "SYSTEM.KVD", kDemoSystemKvd, sizeof kDemoSystemKvd) &&
           AddDemoFile(board, "CHKLST.KVD", kDemoChklstKvd, sizeof kDemoChklstKvd) &&
           AddDemoFile(board, "MAINT.KVD", kDemoMaintKvd, sizeof kDemoMaintKvd) &&
           AddDemoFile(board, "SYSTEM.KVC", kDemoSystemKvc, sizeof kDemoSystemKvc) &&
           AddDemoFile(board, "ENGINE.KVD", kDemoEngineKvd, sizeof kDemoEngineKvd) &&
           AddDemoFile(board, "AIRDATA.KVD", kDemoAirdataKvd, sizeof kDemoAirdataKvd) && WriteDemoAircraft(board) &&
           WriteDemoSounds(board);
}

// Each host file is read whole in 4096-byte chunks before Add. A read error ends the loop like end
// of file, so the bytes read so far are stored.
bool WriteTfsFiles(Board& board, const HostOptions& opts, std::string& error) {
    for (const auto& [name, path] : opts.tfs) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return error = "--tfs " + name + ": cannot read " + path, false;
        std::vector<uint8_t> data;
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        const int rc = board.tfs().Add(name.c_str(), nullptr, nullptr, data.data(), static_cast<int>(data.size()));
        // A non-zero code from Add is turned into text, and the remaining --tfs files are skipped.
        if (rc != 0) return error = "--tfs " + name + ": " + platform::TfsErrorText(rc), false;
    }
    return true;
}

// The TFS file is read whole before the host file is opened, so a missing TFS name leaves the host
// path untouched.
bool ReadTfsFiles(Board& board, const HostOptions& opts, std::string& error) {
    for (const auto& [name, path] : opts.tfsOut) {
        const int fd = board.tfs().Open(name.c_str(), platform::kTfsModeRead);
        if (fd < 0) return error = "--tfs-out " + name + ": no such file in TFS", false;
        std::vector<char> data;
        char buf[4096];
        int n;
        while ((n = board.tfs().Read(fd, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
        board.tfs().Close(fd);
        FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // A failing fclose is reported even when fwrite succeeded, since buffered data may not
        // have reached the file.
        if (f && std::fclose(f) != 0) return error = "--tfs-out " + name + ": cannot write " + path, false;
        if (!ok) return error = "--tfs-out " + name + ": cannot write " + path, false;
    }
    return true;
}

// Board time is kept in OS timer ticks, so ticks divided by kOsTimerHz gives seconds.
static double Seconds(const Board& board) { return static_cast<double>(board.Now()) / platform::kOsTimerHz; }

// Each start of the application runs in a new child process forked from this
// one, which never runs firmware code: the child begins with every firmware
// global as the start routine leaves it, and finds the board (shared memory)
// and the flash (shared file mapping) as the last run left them.
constexpr int kChildStopped = 64;

// The running application process (0: none) and the signal that asked for
// the end of the run; the handler only kills and records.
static volatile sig_atomic_t g_childPid = 0;
// Written by OnStopSignal and read by RunOnce. volatile sig_atomic_t is the type a handler may
// write and normal code then read.
static volatile sig_atomic_t g_stopSignal = 0;

// SIGINT and SIGTERM are the power switch: the application stops where it
// is, and the flash file holds what it had written.
static void OnStopSignal(int sig) {
    g_stopSignal = sig;
    // SIGKILL ends the child without any cleanup. Only what it had already written into the shared
    // flash mapping remains.
    if (g_childPid > 0) kill(static_cast<pid_t>(g_childPid), SIGKILL);
    else if (Board* board = Board::Current()) board->RequestStop(StopReason::PowerOff);   // idling in the monitor
}

// sa_flags is left at zero, so SA_RESTART is not set and an interrupted waitpid returns -1. This
// is why the waits in WaitChild loop until they succeed.
void InstallStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// The application never outlives kv5100, however kv5100 ends: the kernel
// kills it when its parent dies, and a parent that died before the request
// was made is caught at once. The power switch is the parent's alone.
static void TieToParent(pid_t parent) {
    // Ctrl-C reaches the whole process group. Ignoring SIGINT and SIGTERM here leaves the power
    // switch to the parent's handler, which kills the child.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl ran, PDEATHSIG never fires. The child is then adopted, so
    // getppid differs from parent and the child exits at once.
    if (getppid() != parent) _exit(kChildStopped);
}

// A BoardStop ends the application normally. fflush(nullptr) is needed because _exit skips stdio
// flushing, and kChildStopped tells RunOnce that the child stopped normally rather than crashed.
[[noreturn]] static void RunApplicationChild(pid_t parent) {
    TieToParent(parent);
    try {
        AppStart();
    } catch (const BoardStop&) {
    }
    std::fflush(nullptr);
    _exit(kChildStopped);
}

// Shared by OpenHostWindow, WaitChild and RunUnit. It stays closed in headless runs, so WaitChild
// only blocks in waitpid then.
static HostWindow g_window;

// Waits for the child; with a window, shows the page meanwhile. False when
// the user closed the window (the child is ended), which ends the run.
static bool WaitChild(Board& board, pid_t pid, int& ws) {
    // While the window is open, the child is polled without blocking about every 16 ms, and the
    // display is redrawn between polls. Input the event queue cannot take is dropped with a
    // message.
    while (g_window.IsOpen()) {
        if (waitpid(pid, &ws, WNOHANG) == pid) return true;
        std::vector<ControlInput> input;
        const bool open = g_window.Update(board.display(), input);
        for (const ControlInput& in : input)
            if (!QueueControl(board, in)) std::fprintf(stderr, "kv5100: window input dropped: the event queue is full\n");
        if (!open) {
            kill(pid, SIGKILL);
            // waitpid is retried until the killed child is reaped, including after EINTR from a
            // stop signal.
            while (waitpid(pid, &ws, 0) < 0) {
            }
            g_window.Close();
            return false;
        }
        usleep(16000);
    }
    while (waitpid(pid, &ws, 0) < 0) {
    }
    return true;
}

static const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal"; }

// A power-off by signal is a normal end: status 0, and the false return ends the run.
static bool PowerOffBySignal(Board& board, int& status) {
    std::fprintf(stderr, "kv5100: %s: power off at %.3f s\n", SignalName(g_stopSignal), Seconds(board));
    status = 0;
    return false;
}

// Returns true only when the child exited with kChildStopped. Otherwise status is set and false
// ends the run.
static bool RunOnce(Board& board, int& status) {
    if (g_stopSignal) return PowerOffBySignal(board, status);
    // BeginApplication runs before fork, so the child starts from the state it sets.
    board.BeginApplication();
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("kv5100: fork");
        status = 3;
        return false;
    }
    if (pid == 0) RunApplicationChild(parent);
    g_childPid = pid;
    // Covers a signal that arrived after the check at the top but before g_childPid was set, when
    // the handler had no child to kill.
    if (g_stopSignal) kill(pid, SIGKILL);   // asked for before the child was known
    int ws = 0;
    const bool windowOpen = WaitChild(board, pid, ws);
    g_childPid = 0;
    if (g_stopSignal) return PowerOffBySignal(board, status);
    if (!windowOpen) {
        std::fprintf(stderr, "kv5100: window closed at %.3f s\n", Seconds(board));
        status = 0;
        return false;
    }
    // Any exit other than kChildStopped counts as a failure with status 3. That includes a signal
    // death, another exit code or an exit call made by firmware code.
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != kChildStopped) {
        if (WIFSIGNALED(ws))
            std::fprintf(stderr, "kv5100: the application crashed (signal %d) at %.3f s\n", WTERMSIG(ws), Seconds(board));
        else
            std::fprintf(stderr, "kv5100: the application ended unexpectedly (status %d)\n", WEXITSTATUS(ws));
        status = 3;
        return false;
    }
    return true;
}

// What the board does after the application stopped; false ends the run.
static bool AfterStop(Board& board, StopReason reason, int exitStatus, int& status) {
    switch (reason) {
    case StopReason::AppRestart:
        std::fprintf(stderr, "kv5100: application restart at %.3f s\n", Seconds(board));
        return true;
    case StopReason::WatchdogReset:
        std::fprintf(stderr, "kv5100: watchdog reset at %.3f s\n", Seconds(board));
        board.Reset();
        return true;
    case StopReason::PowerOff:
        std::fprintf(stderr, "kv5100: power off at %.3f s\n", Seconds(board));
        status = 0;
        return false;
    case StopReason::RunEnd:
        std::fprintf(stderr, "kv5100: run ended after %.3f s of board time\n", Seconds(board));
        // For example, an application that returned 5 to the monitor before the run end makes the
        // run exit with status 1.
        status = exitStatus == 0 ? 0 : 1;
        return false;
    case StopReason::PeerLost:
        status = 1;
        return false;
    case StopReason::AppExit:
    case StopReason::None:
        break;
    }
    std::fprintf(stderr, "kv5100: application returned %d to the monitor at %.3f s\n", exitStatus, Seconds(board));
    try {
        board.IdleInMonitor();
    } catch (const BoardStop& s) {
        // exitStatus is passed along, so a run end while idling after an application exit still
        // reports that exit.
        return AfterStop(board, s.reason, exitStatus, status);
    }
}

// Returns false when headless or when the window cannot open. An open window switches to real time
// unless --time was given.
bool OpenHostWindow(HostOptions& opts) {
    if (opts.headless || !g_window.Open()) return false;
    if (!opts.timeGiven) opts.timeMode = platform::TimeMode::Real;
    return true;
}

static void SayStartupStopped(Board& board) {
    std::fprintf(stderr,
                 "kv5100: BOOTSTOP is in TFS: the monitor leaves the application unstarted at %.3f s "
                 "(--monitor-command \"tfs rm BOOTSTOP\" starts it again)\n",
                 Seconds(board));
}

// fromReset is true at power-on and after a watchdog reset. Only then is BOOTSTOP honoured, so an
// application restart or a return to the monitor goes straight back to RunOnce.
static int RunLoop(Board& board) {
    int status = 0;
    bool fromReset = true;   // power-on: the monitor's start-up decides
    for (;;) {
        if (fromReset && board.StartupStopped()) {
            SayStartupStopped(board);
            try {
                board.IdleInMonitor();
            } catch (const BoardStop& s) {
                if (!AfterStop(board, s.reason, 0, status)) return status;
            }
            // After idling, the next round checks BOOTSTOP again only if the monitor was left by a
            // watchdog reset.
            fromReset = board.LastStop() == StopReason::WatchdogReset;
            continue;
        }
        if (!RunOnce(board, status)) return status;
        if (!AfterStop(board, board.LastStop(), board.ExitStatus(), status)) return status;
        fromReset = board.LastStop() == StopReason::WatchdogReset;
    }
}

// The wire is bound before the monitor's commands: "tftp" uses it.
bool RunMonitorCommands(Board& board, const HostOptions& opts, std::string& error) {
    if (!opts.netSpec.empty() && !BindNetwork(board, opts.netSpec, error))
        return error = "--net " + opts.netSpec + ": " + error, false;
    for (const std::string& command : opts.monitorCommands) {
        int r = -1;
        try {
            // mon_docommand returns 0 on success. If it throws BoardStop, r stays -1, so that
            // command also ends with the monitor's refusal.
            r = mon_docommand(command.c_str(), 1);
        } catch (const BoardStop&) {   // "call": there is no application yet
        }
        if (r != 0) return error = "--monitor-command " + command + ": the monitor refused it", false;
    }
    return true;
}

// Applies the options to the board, powers it on, runs until the end, then reports lost serial
// bytes, loader results and wire losses, and writes the screenshot. Serial or script errors return
// 2 before power-on, with the window closed.
int RunUnit(Board& board, const HostOptions& opts) {
    if (opts.runForSeconds > 0)
        board.SetRunEnd(static_cast<uint64_t>(opts.runForSeconds * platform::kOsTimerHz));
    // Bound before the --serial loop, so a --serial 1=... binding that follows can replace the
    // console output.
    board.uart(1).BindOutput(STDOUT_FILENO);   // the debug port is the console unless bound otherwise
    for (SerialBinding b : opts.serial) {
        std::string error;
        if (!BindSerialPort(board, b, error)) {
            std::fprintf(stderr, "kv5100: --serial %d=%s: %s\n", b.port, b.spec.c_str(), error.c_str());
            g_window.Close();
            return 2;
        }
        if (!b.ptyName.empty()) std::fprintf(stderr, "kv5100: serial port %d is %s\n", b.port, b.ptyName.c_str());
    }
    if (!opts.scriptPath.empty()) {
        std::string error;
        if (!LoadScript(board, opts.scriptPath, error)) {
            std::fprintf(stderr, "kv5100: --script: %s\n", error.c_str());
            g_window.Close();
            return 2;
        }
    }
    for (int pin : opts.hold) board.gpio().HoldAtPowerOn(pin);
    // Without a window and a run time nothing but a signal or a power-off
    // ends the run, and the console says nothing after the banner.
    if (opts.runForSeconds <= 0 && !g_window.IsOpen())
        std::fputs("kv5100: no window and no --run-for: the unit runs until Ctrl-C (or SIGTERM) switches it off\n",
                   stderr);
    board.PowerOn();
    int status = RunLoop(board);
    // The board leaves lockstep before the reports, so a peer on the datagram wire keeps running
    // without this unit.
    board.LeaveLockstep();   // the peer goes on alone
    g_window.Close();
    // Ports 0 to 4 are checked, matching the range that --serial accepts.
    for (int port = 0; port < 5; ++port)
        if (const uint32_t lost = board.serialLine(port).Lost())
            std::fprintf(stderr, "kv5100: serial port %d: %u bytes lost (its output was closed or not read)\n", port, lost);
    for (int port = 0; port < 5; ++port)
        if (const std::string report = LoaderReport(board.serialLine(port)); !report.empty())
            std::fprintf(stderr, "kv5100: serial port %d: %s\n", port, report.c_str());
    const platform::WireLoss& loss = board.cs8900().loss();
    // Printed as lost out of total for each direction, where total is lost plus passed. For
    // example, 2 lost and 98 passed outward prints "2 of 100 frames sent".
    if (loss.Lost(platform::WireDir::Out) + loss.Lost(platform::WireDir::In) > 0)
        std::fprintf(stderr, "kv5100: wire: %u of %u frames sent and %u of %u received lost\n",
                     loss.Lost(platform::WireDir::Out), loss.Lost(platform::WireDir::Out) + loss.Passed(platform::WireDir::Out),
                     loss.Lost(platform::WireDir::In), loss.Lost(platform::WireDir::In) + loss.Passed(platform::WireDir::In));
    if (!opts.screenshotPath.empty()) {
        std::string error;
        if (!WriteScreenshotPng(board.display(), opts.screenshotPath.c_str(), error)) {
            std::fprintf(stderr, "kv5100: --screenshot: %s\n", error.c_str());
            // A failed screenshot turns a clean run into status 1, but does not replace a failure
            // status already set.
            if (status == 0) status = 1;
        }
    }
    return status;
}
