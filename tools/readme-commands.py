#!/usr/bin/env python3
"""Runs the command lines of the README as written and checks what each says
it makes, so that a command a new user copies does not fail as written.

  readme-commands.py list [README]     the command lines found: "  " literal,
                                       "S " synopsis (not run)
  readme-commands.py check KV5100 [README] [--section NAME]... [--skip-section NAME]...
                         [--line START]... [--skip-line START]... [--root DIR] [--network]
                                       runs every literal line (or those of the
                                       named sections, or those that begin with
                                       START) once, in README order, in a
                                       scratch folder per section that sees this
                                       tree's tools/, docs/, README.md and
                                       build/sim/kv5100 (KV5100), and prints each
                                       line with what it found or why it was not
                                       run; exit status 1 when a line failed

Command lines are the indented code lines and the inline code spans (also
one that runs on over a line break) that begin with a program, perhaps after
NAME=VALUE words for its environment, or with "rm -f FILE... && " before it
(files of the folder removed first; checked as the program's line). A line
with a placeholder (an upper-case word such as FILE or DIR, "[", "|" or
"...") is a synopsis, not a command.

A kv5100 line that would run until its window is closed gets "--run-for 30";
no line may open a window (DISPLAY is not passed on). The package installer
runs with a sudo and apt-get that refuse, so it checks and never installs.
Lines that would reach the unit's addresses (192.168.0.x) or that take
longer than a check should (the whole test suite, the benchmarks, a test
program) are listed as skipped with the reason. A run whose SYSTEM.KVD
installs the map must load it from its card and, when the map takes its
position from a port, show it with a fix: the check accepts the notice,
pages to the map and looks at it (terrain, and no red banner such as NO GPS
or INSERT SD CARD), and again with the line run a second time as written,
on the flash and card the first run left, as a user who closes the window
and runs the line again does; a run too short for that, or with its own
script, must still name the port (--serial) and, where the unit logs it,
receive data on it. A port a run gives a GPS track (a file of NMEA fixes)
must be a GPS port in that run, by the function its log names for the port, whichever settings
file the line names or leaves out; one of the unit's navigation sources must
take the port, and an installed map must follow a port the line feeds. A
program of a build (build/...) must be built by a make line before it in the
README (make run builds only build/sim/kv5100); a test program's
--gtest_filter must pick tests.
--network runs only the lines that reach the
unit, each inside a network namespace of tools/netns-rig.sh beside a unit
that is a weather master (root or CAP_NET_ADMIN; skipped where no namespace
can be made), so that nothing reaches this machine's network. --root DIR
takes tools/, docs/ and the Makefile from DIR in place of this tree.
"""
import fcntl
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAMS = ("kv5100", "build/", "tools/", "make ", "python3 ", "socat ", "mdir ", "mcopy ", "curl ", "srec_cat ",
            "gpsbabel ", "tail ")
PLACEHOLDER = re.compile(r"\b(FILE|DIR|IMAGE|NAME|IN|OUT|SECONDS|ARGS|DEVICE|PICTURE|OUTDIR|KV5100|SRC|DEST|KB|N|"
                         r"ID|LAT|LON|SPEC|LINE|GPIO|VALUE|COUNTS|HZ|KEY|TIME|ADDR|HOST)\b")
UNIT_ADDRESS = re.compile(r"\b192\.168\.0\.\d+\b")
ASSIGNMENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*=")
RUN_FOR = "30"           # board seconds given to a line that would run until closed
LINE_TIMEOUT = 120       # host seconds, the last guard against a line that hangs

# Files a line reads that the README leaves to the reader to have.
BLOB = bytes((i * 37 + 11) & 0xFF for i in range(300))
GPX = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.0" creator="readme-commands" xmlns="http://www.topografix.com/GPX/1/0">
<trk><name>T</name><trkseg>
<trkpt lat="45.262900" lon="-122.676900"><time>2024-05-01T12:00:00Z</time></trkpt>
<trkpt lat="45.270000" lon="-122.670000"><time>2024-05-01T12:00:10Z</time></trkpt>
</trkseg></trk>
</gpx>
"""
INPUTS = {"blob.bin": BLOB, "track.gpx": GPX.encode()}

# Lines not run, with the reason; matched on the start of the line.
SKIPPED = (
    ("make test", "builds and runs every test twice and builds Release: it is the suite this check is part of"),
    ("make bench", "runs every benchmark for minutes; each benchmark program's line is checked to start"),
    ("tools/readme-commands.py check", "this check itself"),
)


def assignments(words):
    """How many NAME=VALUE words begin a command line."""
    n = 0
    while n < len(words) and ASSIGNMENT.match(words[n]):
        n += 1
    return n


def program(words):
    """The program a command line runs, after its NAME=VALUE words."""
    return words[min(assignments(words), len(words) - 1)]


REMOVE = "rm -f "
AND = " && "


def steps(code):
    """(the removals before the line's program, each as its words; the program's line). A line is
    "rm -f FILE... && PROGRAM ...", or the program's line alone."""
    parts = code.split(AND)
    if len(parts) > 1 and all(p.startswith(REMOVE) for p in parts[:-1]):
        try:
            return [shlex.split(p) for p in parts[:-1]], parts[-1]
        except ValueError:
            pass
    return [], code


def is_command(code):
    """Whether code runs one of PROGRAMS, perhaps after NAME=VALUE words for its environment, perhaps
    after removals ("rm -f FILE... && ")."""
    code = steps(code)[1]
    try:
        words = shlex.split(code)
    except ValueError:
        return code.startswith(PROGRAMS)
    n = assignments(words)
    return (" ".join(words[n:]) if n else code).startswith(PROGRAMS) and n < len(words)


def commands(text):
    """(section, line, in a code block) of each command line, in README order. An inline code span may
    run on over a line break of its paragraph."""
    found, section, prose = [], "", []

    def spans():
        for span in re.findall(r"`([^`]+)`", " ".join(prose)):
            span = " ".join(span.split())
            if " " in span and is_command(span):
                found.append((section, span, False))
        prose.clear()

    for line in text.splitlines():
        if line.startswith("## "):
            spans()
            section = line[3:].strip()
        if line.startswith("    ") and line.strip():
            spans()
            code = re.split(r"\s{2,}#", line.strip())[0].strip()
            if is_command(code):
                found.append((section, code, True))
            continue
        if line.strip():
            prose.append(line)
        else:
            spans()
    spans()
    return found


def literal(cmd):
    return not ("[" in cmd or "..." in cmd or "|" in cmd.replace("\\|", "") or PLACEHOLDER.search(cmd)
                or "$" in cmd)


class Scratch:
    """A folder laid out as the tree a user types the README's lines in."""

    def __init__(self, kv5100, root, readme):
        self.dir = tempfile.mkdtemp(prefix="kv-readme-")
        self.kv5100 = kv5100
        self.root = root
        self.build = os.path.dirname(os.path.dirname(kv5100))
        for name in ("tools", "docs"):
            os.symlink(os.path.join(root, name), os.path.join(self.dir, name))
        os.makedirs(os.path.join(self.dir, "build", "sim"))
        os.symlink(kv5100, os.path.join(self.dir, "build", "sim", "kv5100"))
        shutil.copy(readme, os.path.join(self.dir, "README.md"))
        for name, data in INPUTS.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        # A sudo and apt-get that refuse: the installer may look, never install.
        stubs = os.path.join(self.dir, ".stubs")
        os.makedirs(stubs)
        for name in ("sudo", "apt-get"):
            with open(os.path.join(stubs, name), "w") as f:
                f.write("#!/bin/sh\necho \"readme-commands: would install: $*\" >&2\nexit 1\n")
            os.chmod(os.path.join(stubs, name), 0o755)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS",
                                                                       "MFLAGS", "MAKELEVEL")}
        self.env["PATH"] = stubs + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env["MTOOLS_SKIP_CHECK"] = "1"

    def path(self, name):
        return os.path.join(self.dir, name)

    def remove(self, removals):
        """The removals a line makes before its program, inside this folder; why not, or None."""
        for words in removals:
            for name in words[2:]:
                if os.path.isabs(name) or ".." in name.split("/"):
                    return "%s is outside the folder the line runs in" % name
                if os.path.lexists(self.path(name)):
                    os.remove(self.path(name))
        return None

    def run(self, argv, timeout=LINE_TIMEOUT, cwd=None):
        try:
            return subprocess.run(argv, cwd=cwd or self.dir, env=self.env, capture_output=True,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(argv, -1, e.stdout or b"", (e.stderr or b"") +
                                               b"\nreadme-commands: timed out after %d s" % timeout)
        except OSError as e:
            return subprocess.CompletedProcess(argv, 127, b"", str(e).encode())

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def tail(r, n=400):
    text = (r.stderr or b"").decode(errors="replace") + (r.stdout or b"").decode(errors="replace")
    return " ".join(text[-n:].split())


def failed(r):
    """None for exit status 0, else the status and the start of what the line said on standard error."""
    if r.returncode == 0:
        return None
    err = " ".join((r.stderr or b"").decode(errors="replace").split())
    return "exit %d: %s" % (r.returncode, err[:300] + (" ..." if len(err) > 300 else "") if err else tail(r))


def option(words, name):
    """The values of every `name VALUE` in words."""
    return [words[i + 1] for i, w in enumerate(words[:-1]) if w == name]


def card_files(s, image):
    """The upper-case paths of the files on a FAT image, or a message."""
    r = s.run(["mdir", "-/", "-b", "-i", image, "::"])
    if r.returncode != 0:
        return "mdir cannot read %s: %s" % (image, tail(r))
    names = [re.sub(r"^::/*", "", ln.strip()) for ln in r.stdout.decode(errors="replace").splitlines()]
    return sorted(n.upper() for n in names if n and not n.endswith("/"))


def card_file(s, image, name):
    return s.run(["mtype", "-i", image, "::/" + name]).stdout


def png_pixels(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG, as kv5100 writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, head = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if not head or head[2] != 8 or head[3] not in (2, 6) or head[6] != 0:
        raise ValueError("%s is not an 8-bit RGB PNG" % path)
    width, height, step = head[0], head[1], 3 if head[3] == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line) if step == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
        prev = line
    return width, height, rows


def count_pixels(rows, x0, y0, x1, y1, test):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(*rows[y][3 * x:3 * x + 3]))


# The run with a map page: I AGREE, PAGE four times from the EFIS and engine
# page to the map with engine, and three shots 1.5 s apart, so that a banner
# (shown again each second) is in one of them at least. A unit started again
# on the flash of a run that ended on the map comes back on the map: no PAGE.
MAP_SHOTS = (26, 27.5, 29)
MAP_AGREE = "14 press 3\n"
MAP_PAGES = "16 press 1\n18 press 1\n20 press 1\n22 press 1\n"
MAP_PANE = (170, 80, 490, 300)       # the map between the tapes, above the engine strip
MAP_BANNER = (250, 185, 390, 212)    # the red banner over the map's centre


def kvd_keys(path):
    keys = {}
    with open(path, errors="replace") as f:
        for line in f:
            key, sep, value = line.partition(",")
            if sep:
                keys[key.strip().upper()] = value.strip()
    return keys


def installed_map(s, words):
    """The SYSTEM.KVD a line puts in, when it installs the map."""
    for spec in option(words, "--tfs"):
        name, _, path = spec.partition("=")
        if name.upper() == "SYSTEM.KVD":
            keys = kvd_keys(s.path(path))
            return keys if keys.get("MAP_INSTALLED") == "1" else None
    return None


def map_page_seen(words):
    """Whether the line's own run leaves room to page to the map and shoot it."""
    given = option(words, "--run-for")
    return "--script" not in words and not (given and float(given[0]) < MAP_SHOTS[-1] + 0.5)


def map_page_script(s, words, paging=True):
    """The options that page to the map and shoot it, or None when the line's own run cannot take them."""
    if not map_page_seen(words):
        return None
    with open(s.path("readme-map.script"), "w") as f:
        f.write(MAP_AGREE + (MAP_PAGES if paging else "") +
                "".join("%g screenshot %s\n" % (t, s.path("readme-map%d.png" % i)) for i, t in enumerate(MAP_SHOTS)))
    return ["--script", s.path("readme-map.script")]


def map_port(keys):
    """The serial port (0..4) the map takes its position from, or None (none, or from the network)."""
    port = keys.get("MAP_LATLON_PORT", "")
    return port if port in ("0", "1", "2", "3", "4") else None


def unfed(words, port):
    """Why the line gives the map's port no input, or None."""
    if port and not any(spec.startswith(port + "=") for spec in option(words, "--serial")):
        return "port %s, the map's position, gets no input (--serial %s=...)" % (port, port)
    return None


def unheard(log, keys, port):
    """Why the run's log says the map's port received nothing, or None. A
    navigation source on the port that starts from the network (DSRC:2 at
    boot) logs the first data the port receives; others switch silently."""
    announced = any(keys.get("GPSNAV%s_PORT" % n) == port and
                    re.search(r"(?m)^MOD_NAVSRC%s: .*\bDSRC:2\b" % n, log) for n in "123")
    said = "DEBUG: Serial Data Recvd on Port:%s switch to SERIAL" % port
    if port and announced and said not in log:
        return ("port %s, the map's position, received nothing in the run (no \"Serial Data Recvd on Port:%s\" "
                "in its log)" % (port, port))
    return None


def terrain_shades(rows):
    """The terrain-coloured pixels of the map pane, by colour: the card's terrain takes many shades,
    the ground of an attitude indicator (another page) one."""
    shades = {}
    x0, y0, x1, y1 = MAP_PANE
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = rows[y][3 * x:3 * x + 3]
            if r > 60 and b < r and (g or b):
                shades[(r, g, b)] = shades.get((r, g, b), 0) + 1
    return shades


def check_map_page(s, words, keys):
    """None when each shot shows the card's terrain without a banner, else why not."""
    for i in range(len(MAP_SHOTS)):
        _, _, rows = png_pixels(s.path("readme-map%d.png" % i))
        shades = terrain_shades(rows)
        if sum(shades.values()) < 5000 or len(shades) < 4:
            return "the map page shows no terrain from the card"
        if count_pixels(rows, *MAP_BANNER, lambda r, g, b: (r, g, b) == (255, 0, 0)) > 50:
            why = unfed(words, map_port(keys))
            return "the map page shows its red banner (NO GPS or the card's state)" + (": " + why if why else "")
    return None


# The functions of a port that reads NMEA sentences (SERIALn_FUNC 2, 14, 19),
# as the unit names them in its log: "Serial Port:3, 4800 bps  NMEA@4800".
NMEA_FUNCTIONS = ("NMEA@4800", "NMEA/AVTN", "NRV GPS")
NO_PORT = "5"            # GPSNAVn_PORT and MAP_LATLON_PORT of a unit whose settings name none
UNIT_SYSTEM = "readme-unit-system.kvd"
NO_SYSTEM = b"kv5100: --tfs-out SYSTEM.KVD: no such file in TFS"


def gps_tracks(s, words):
    """(port, file) of each port the line gives a GPS track, a file of NMEA fixes (--serial N=file:TRACK)."""
    tracks = []
    for spec in option(words, "--serial"):
        port, _, source = spec.partition("=")
        track = source[len("file:"):].split(",")[0] if source.startswith("file:") else ""
        if track and os.path.isfile(s.path(track)) and nmea_sentences(s.path(track)):
            tracks.append((port, track))
    return tracks


def untaken(log, unit, words, tracks):
    """Why the run took a GPS track given to a port as no GPS, or None. The port's
    function is the one the run's log names, whatever set it (the settings file
    the line names, --demo's, or the defaults); unit is the SYSTEM.KVD the unit
    had after the run."""
    for port, track in tracks:
        said = re.search(r"(?m)^Serial Port:%s, *\d+ bps +(.*?) *$" % re.escape(port), log)
        if not said:
            return "port %s, given the GPS track %s, was not set up in the run (no \"Serial Port:%s\" in its log)" % (
                port, track, port)
        if said.group(1) not in NMEA_FUNCTIONS:
            return ("port %s, given the GPS track %s, is not a GPS port: the run set it up as %s (\"%s\" in its log; "
                    "SERIAL%s_FUNC, 2 in SYSTEM.KVD makes it one)" % (port, track, said.group(1), said.group(0).rstrip(),
                                                                     port))
        if not any(unit.get("GPSNAV%s_PORT" % n, NO_PORT) == port for n in "123"):
            return ("port %s, given the GPS track %s, feeds no navigation source: no GPSNAVn_PORT, %s in the unit's "
                    "SYSTEM.KVD" % (port, track, port))
    fed = [spec.partition("=")[0] for spec in option(words, "--serial")]
    follows = unit.get("MAP_LATLON_PORT", NO_PORT)
    if unit.get("MAP_INSTALLED") == "1" and follows not in fed:
        return ("the map follows no port the line feeds, not the GPS track %s on port %s: MAP_LATLON_PORT, %s in the "
                "unit's SYSTEM.KVD" % (tracks[0][1], tracks[0][0], follows))
    return None


# ---- what each kind of line says it makes ---------------------------------------------------

def check_kv5100(s, words, removals=()):
    """A run of the unit; a map run that looks at the map with a fix from a port runs again as
    written (its removals, then the unit on the flash and card the first run left)."""
    result = run_kv5100(s, words)
    keys = installed_map(s, words)
    if not (result.startswith("ok") and keys and map_port(keys) and map_page_seen(words)
            and option(words, "--flash")):
        return result
    why = s.remove(removals)
    kept = os.path.exists(s.path(option(words, "--flash")[0]))
    again = why or run_kv5100(s, words, paging=not kept)
    if not again.startswith("ok"):
        return "run again as written, on the flash the first run left: " + again
    return result + ", and again when run a second time"


def run_kv5100(s, words, paging=True):
    argv = [s.kv5100] + words[1:]
    if "--help" in words:
        r = s.run(argv)
        out = r.stdout.decode(errors="replace")
        return failed(r) or ("ok" if "--run-for" in out and "--flash" in out else "--help lists no options")
    ends = "--run-for" in words or ("--print-syslog" in words and not {"--tfs", "--tfs-out", "--monitor-command"}
                                    & set(words))
    note = ""
    if not ends:
        argv += ["--run-for", RUN_FOR]
        note = " (with --run-for %s)" % RUN_FOR
    if "--print-syslog" not in words:
        argv.append("--print-syslog")   # to read what the run did
    keys = installed_map(s, words)
    shots = map_page_script(s, words, paging) if keys else None
    tracks = gps_tracks(s, words) if "--run-for" in argv else []
    unit_out = ["--tfs-out", "SYSTEM.KVD=" + s.path(UNIT_SYSTEM)] if tracks else []
    if os.path.exists(s.path(UNIT_SYSTEM)):
        os.remove(s.path(UNIT_SYSTEM))
    r = s.run(argv + (shots or []) + unit_out)
    if unit_out and NO_SYSTEM in r.stderr and r.returncode == 1:
        r.returncode = 0   # a unit without settings file: every key at its default
    why = failed(r)
    if why:
        return why
    err = r.stderr.decode(errors="replace")
    if "--run-for" in argv and "run ended after" not in err:
        return "the run did not end as asked: " + tail(r)
    for flash in option(words, "--flash"):
        if os.path.getsize(os.path.join(s.dir, flash)) != 8 << 20:
            return "%s is not an 8 MB flash file" % flash
    for png in option(words, "--screenshot"):
        with open(os.path.join(s.dir, png), "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                return "%s is not a PNG" % png
    log = r.stdout.decode(errors="replace")
    if "--run-for" in argv and "System Booted in" not in log:
        return "the system log holds no boot"
    for card in option(words, "--sd"):
        files = card_files(s, s.path(card))
        if isinstance(files, str):
            return files
        if any(re.match(r"NRVMAP..\.KVM$", n) for n in files):
            if "Map Loaded -->" not in log:
                return "the map card %s was not loaded" % card
            note += ", map loaded"
    if tracks:
        unit = kvd_keys(s.path(UNIT_SYSTEM)) if os.path.exists(s.path(UNIT_SYSTEM)) else {}
        why = untaken(log, unit, words, tracks)
        if why:
            return why
    if keys:
        if "Map Loaded -->" not in log:
            return "SYSTEM.KVD installs the map, but none was loaded" + ("" if option(words, "--sd") else
                                                                           ": no card in the slot (--sd)")
        why = check_map_page(s, words, keys) if shots else None
        if why:
            return why
        # Whether the map page is looked at or not, its port must be fed.
        port = map_port(keys)
        why = unfed(words, port)
        if why:
            return "SYSTEM.KVD installs the map: " + why
        why = unheard(log, keys, port)
        if why:
            return why
        note += (", the map page drawn from the card" + (" with a fix" if port else "")
                 if shots else ", the map page not looked at (the line's own script or run length)")
    for port, track in tracks:
        note += ", port %s takes %s as a GPS" % (port, track)
    return "ok" + note


def check_repeat(s, words):
    """The README's example of a run that repeats: the same line twice gives the same console and flash."""
    runs = []
    for n in (1, 2):
        sub = os.path.join(s.dir, "repeat%d" % n)
        os.makedirs(sub)
        r = s.run([s.kv5100] + words[1:], cwd=sub)
        why = failed(r)
        if why:
            return why
        with open(os.path.join(sub, option(words, "--flash")[0]), "rb") as f:
            runs.append((r.stdout, f.read()))
    if runs[0][0] != runs[1][0]:
        return "two runs printed different consoles"
    if runs[0][1] != runs[1][1]:
        return "two runs left different flash files"
    return "ok, twice, the same console and flash"


def check_sd_image(s, words, r):
    image = words[1]
    files = card_files(s, s.path(image))
    if isinstance(files, str):
        return files
    for pair in [w for w in words[2:] if "=" in w and not w.startswith("-")]:
        src, dest = pair.split("=", 1)
        with open(s.path(src), "rb") as f:
            want = f.read()
        if dest.upper() not in files:
            return "%s holds no %s (it holds %s)" % (image, dest, ", ".join(files) or "nothing")
        if card_file(s, s.path(image), dest) != want:
            return "%s on %s is not %s" % (dest, image, src)
    fat = (option(words, "--fat") or ["16"])[0]
    with open(s.path(image), "rb") as f:
        boot = f.read(512)
    kind = boot[82:90] if fat == "32" else boot[54:62]
    if kind.rstrip() != b"FAT" + fat.encode():
        return "%s is not FAT%s" % (image, fat)
    return "ok, %s holds %s" % (image, ", ".join(files))


def check_map_card(s, words, r):
    image = option(words, "--image")[0]
    files = card_files(s, s.path(image))
    if isinstance(files, str):
        return files
    if not any(re.match(r"NRVMAP..\.KVM$", n) for n in files):
        return "%s holds no map file" % image
    return "ok, %s holds %d files" % (image, len(files))


def nmea_sentences(path):
    with open(path, "rb") as f:
        lines = f.read().decode(errors="replace").splitlines()
    return [ln for ln in lines if re.match(r"\$[A-Z]{2}(RMC|GGA),", ln)]


def check_gps_track(s, words, r):
    n = len(nmea_sentences(s.path(words[-1])))
    return "ok, %d RMC and GGA sentences" % n if n else "%s holds no RMC or GGA sentence" % words[-1]


def check_gpsbabel(s, words, r):
    out = option(words, "-F")[0]
    fixes = nmea_sentences(s.path(out))
    if not any("4515.77" in ln for ln in fixes):
        return "%s holds no fix of track.gpx" % out
    return "ok, %d sentences" % len(fixes)


def check_srec(s, words, r):
    src, out = words[1], option(words, "-o")[0]
    data = bytearray()
    with open(s.path(out)) as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                return "%s is not Intel HEX" % out
            rec = bytes.fromhex(line[1:])
            if sum(rec) & 0xFF:
                return "%s has a bad checksum" % out
            if rec[3] == 0:
                data += rec[4:4 + rec[0]]
    with open(s.path(src), "rb") as f:
        return "ok" if bytes(data) == f.read() else "%s does not hold %s" % (out, src)


def check_mdir(s, words, r):
    listed = r.stdout.decode(errors="replace")
    return "ok" if re.search(r"\d+ files?", listed) else "mdir listed nothing: " + tail(r)


def check_install(s, words, r):
    return "ok, nothing missing"


def check_make(s, words):
    target = words[1] if len(words) > 1 else ""
    with open(os.path.join(s.root, "Makefile")) as f:
        if not re.search(r"(?m)^%s:" % re.escape(target), f.read()):
            return "no make target " + target
    if target != "run" or len(words) > 2:
        return "ok, the target is there (not run)"
    # The run builds kv5100 in the build it comes from (up to date: nothing
    # to do) and runs it on a flash of its own, headless for 30 s.
    build = os.path.relpath(s.build, s.root)
    flash = s.path("run.flash")
    with open(os.path.join(s.build, ".readme-make-run.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)   # one build check at a time in a build
        r = s.run(["make", "run", "BUILD=" + build, "RUN_FLASH=" + flash, "JOBS=2"], cwd=s.root)
    why = failed(r)
    if why:
        return why
    if "run ended after 30.000 s" not in r.stderr.decode(errors="replace"):
        return "the run did not end after 30 s: " + tail(r)
    if "System Booted in" not in r.stdout.decode(errors="replace"):
        return "make run printed no system log"
    return "ok, headless for 30 s (BUILD=%s, its own flash)" % build


def check_bench(s, words):
    name = os.path.basename(program(words))
    if not os.path.exists(os.path.join(s.root, "bench", name[len("bench_"):] + ".cpp")):
        return "no benchmark " + name
    path = os.path.join(s.build, "bench", name)
    if not os.access(path, os.X_OK):
        return "skipped: not built here (its source is there)"
    r = s.run([path, "--benchmark_list_tests=true"])
    return failed(r) or ("skipped running: measures for a while (make bench); it lists %d cases"
                         % len(r.stdout.split()))


def check_pty_socat(s, words):
    """socat on the pseudo-terminal a unit's port gets, named on standard error."""
    unit = subprocess.Popen([s.kv5100, "--headless", "--flash", s.path("pty.flash"), "--serial", "0=pty"],
                            cwd=s.dir, env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    try:
        name = None
        for raw in unit.stderr:
            m = re.search(rb"serial port 0 is (/dev/\S+)", raw)
            if m:
                name = m.group(1).decode()
                break
        if not name:
            return "the unit named no pseudo-terminal"
        argv = [re.sub(r"^/dev/pts/\d+", name, w) for w in words]
        r = subprocess.run(argv, cwd=s.dir, env=s.env, input=b"$GPRMC\r\n", capture_output=True,
                           timeout=LINE_TIMEOUT)
        return failed(r) or "ok, on %s" % name
    finally:
        unit.terminate()
        unit.wait()


def ran(after):
    """A check that runs the line first and, when it exits 0, looks at what it made."""
    def check_line(s, words):
        r = s.run(words)
        return failed(r) or after(s, words, r)
    return check_line


def check_in_namespace(s, words):
    """A line that talks to the unit, run beside a weather master (which
    serves its page on port 80 and its relay on 2112) on a TAP device inside
    the network namespace of tools/netns-rig.sh, once the unit answers ARP."""
    with open(s.path("net.kvd"), "w") as f:
        f.write("NET_ENABLE, 1\nNET_WX_MODE, 1\n")
    with open(s.path("net.script"), "w") as f:
        f.write("8 time real\n")   # boots in virtual time, then keeps the host's pace for its peer
    unit = ("%s --flash %s --demo --tfs SYSTEM.KVD=%s --headless --net tap:$KV_TAP --time virtual --script %s "
            "--run-for 60 >%s 2>&1" % tuple(shlex.quote(x) for x in (
                s.kv5100, s.path("net.flash"), s.path("net.kvd"), s.path("net.script"), s.path("net.log"))))
    peer = ("cd %s; for i in $(seq 40); do arping -c 1 -w 1 -I $KV_TAP 192.168.0.175 >/dev/null 2>&1 && break; done; "
            "%s </dev/null >line.out 2>line.err; echo \"line status $?\"" % (shlex.quote(s.dir), shlex.join(words)))
    r = s.run([os.path.join(s.root, "tools", "netns-rig.sh"), "-t", "40", unit, peer])
    if r.returncode == 77:
        return "skipped: no network namespace here (needs CAP_NET_ADMIN)"
    out = r.stdout.decode(errors="replace")
    if "line status 0" not in out:
        with open(s.path("line.err"), "rb") as f:
            return "in the namespace: %s %s" % (out.strip(), " ".join(f.read().decode(errors="replace").split()))
    with open(s.path("line.out"), "rb") as f:
        got = f.read()
    if words[0] == "curl" and b"</html>" not in got:
        return "the page did not come whole: %r" % got[:200]
    return "ok, in a network namespace beside a weather master" + (", %d bytes" % len(got) if got else "")


# What each make target builds, as the Makefile's rules do: make run only the
# unit's program, the others every program of their build (the tests under
# build/tests/, the benchmarks under build/bench/).
MAKE_BUILDS = {"run": ("build/sim/kv5100",), "build": ("build/",), "build-asan": ("build-asan/",),
               "build-release": ("build-release/sim/kv5100",), "test-normal": ("build/",),
               "test": ("build/", "build-asan/", "build-release/sim/kv5100"), "bench": ("build/",)}
BUILD_DIRS = ("build/", "build-asan/", "build-release/")


def make_targets(cmd):
    """The targets a literal make line names."""
    try:
        words = shlex.split(cmd)
    except ValueError:
        return []
    if not words or words[0] != "make" or not literal(cmd):
        return []
    return [w for w in words[1:] if not w.startswith("-") and "=" not in w]


def unbuilt(prog, targets):
    """Why a program of a build is not there after the lines before it (which made targets), or None."""
    if not prog.startswith(BUILD_DIRS):
        return None
    builders = [t for t, made in MAKE_BUILDS.items() if any(prog.startswith(m) for m in made)]
    if any(t in builders for t in targets):
        return None
    fewer = "".join(" (make %s builds only %s)" % (t, ", ".join(MAKE_BUILDS[t]))
                    for t in dict.fromkeys(targets) if t in MAKE_BUILDS)
    return "no line before it builds %s: %s%s" % (prog, "make %s does" % builders[0] if builders
                                                   else "no make target does", fewer)


def check_test_program(s, words):
    """A test program of the build: there, and its --gtest_filter picks tests. Not run: a test run takes
    a while, and one with KV_SCREENS=docs/screens writes into this tree's docs/screens."""
    name = program(words)
    source = os.path.join(s.root, "tests", os.path.basename(name).replace("kv_tests_", "", 1))
    if not os.path.isdir(source):
        return "no test program %s (no %s)" % (name, os.path.relpath(source, s.root))
    path = os.path.join(s.build, os.path.relpath(name, "build"))
    if not os.access(path, os.X_OK):
        return "skipped: not built here (its source is there)"
    filters = [w for w in words if w.startswith("--gtest_filter=")]
    r = s.run([path, "--gtest_list_tests"] + filters)
    why = failed(r)
    if why:
        return why
    n = sum(1 for ln in r.stdout.decode(errors="replace").splitlines() if ln.startswith("  "))
    if not n:
        return "%s picks no test" % (filters[0] if filters else "the program lists no test")
    return "skipped running: takes a while, and may write screenshots; it picks %d test%s" % (n, "s"[:n > 1])


def check_unknown(s, words):
    """A line this check does not know: named, so that a check is added for it."""
    if words[0].startswith("tools/") and not os.access(os.path.join(s.root, words[0]), os.X_OK):
        return "no such executable script"
    return "no check of what this line makes: add one to tools/readme-commands.py"


def handler(words, cmd, network):
    """The check of a line, or a reason it is not run."""
    for start, why in SKIPPED:
        if cmd == start or cmd.startswith(start + " "):
            return None, why
    if UNIT_ADDRESS.search(cmd):
        if network:
            return check_in_namespace, None
        return None, "reaches the unit's address, there only inside a network namespace: run with --network"
    if network:
        return None, "not a network line"
    prog = program(words)
    if prog in ("kv5100", "build/sim/kv5100"):
        return (check_repeat if "--clock" in words and "--run-for" in words and "--help" not in words
                else check_kv5100), None
    if prog == "make":
        return check_make, None
    table = {"tools/install-deps.sh": check_install, "tools/make-sd-image.sh": check_sd_image,
             "tools/make-map-card.py": check_map_card, "tools/make-gps-track.py": check_gps_track,
             "gpsbabel": check_gpsbabel, "srec_cat": check_srec, "mdir": check_mdir}
    if prog in table:
        return ran(table[prog]), None
    if prog == "socat" and any(w.startswith("/dev/pts/") for w in words):
        return check_pty_socat, None
    if prog.startswith("build/bench/"):
        return check_bench, None
    if prog.startswith("build/tests/"):
        return check_test_program, None
    return check_unknown, None


def starts(cmd, prefixes):
    return any(cmd == p or cmd.startswith(p + " ") for p in prefixes)


def check(kv5100, readme, picked, root, network):
    """picked: {"--section": [...], "--skip-section": [...], "--line": [...], "--skip-line": [...]}."""
    found = commands(open(readme).read())
    bad = ran = 0
    scratch = {}
    seen = set()
    made = []   # the make targets of the lines so far, whether this check runs them or not
    try:
        for section, cmd, _ in found:
            before = list(made)
            made += make_targets(cmd)
            if (not literal(cmd) or (picked["--section"] and section not in picked["--section"])
                    or section in picked["--skip-section"] or (picked["--line"] and not starts(cmd, picked["--line"]))
                    or starts(cmd, picked["--skip-line"])):
                continue
            if cmd in seen:   # a line the README repeats runs once
                continue
            seen.add(cmd)
            removals, main = steps(cmd)
            try:
                words = shlex.split(main)
            except ValueError as e:
                print("FAIL %s: %s" % (cmd, e))
                bad += 1
                continue
            fn, why = handler(words, main, network)
            if fn is None:
                if not network:
                    print("SKIP %s: %s" % (cmd, why))
                continue
            if section not in scratch:
                scratch[section] = Scratch(kv5100, root, readme)
            try:
                s = scratch[section]
                result = unbuilt(program(words), before) or s.remove(removals) or (
                    check_kv5100(s, words, removals) if fn is check_kv5100 else fn(s, words))
            except (OSError, IndexError, ValueError) as e:
                result = "%s: %s" % (type(e).__name__, e)
            ran += 1
            if result.startswith(("ok", "skipped")):
                print("ok   %s: %s" % (cmd, result))
            else:
                print("FAIL %s: %s" % (cmd, result))
                bad += 1
    finally:
        for s in scratch.values():
            s.close()
    print("readme-commands: %d command lines, %d run, %d failed" % (len(found), ran, bad))
    return 1 if bad or not ran else 0


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    if mode == "list":
        readme = argv[2] if len(argv) > 2 else os.path.join(ROOT, "README.md")
        for section, cmd, _ in commands(open(readme).read()):
            print(("  " if literal(cmd) else "S ") + cmd)
        return 0
    if mode == "check" and len(argv) >= 3:
        network = "--network" in argv
        rest, positional, root = [a for a in argv[3:] if a != "--network"], [], ROOT
        picked = {"--section": [], "--skip-section": [], "--line": [], "--skip-line": []}
        while rest:
            if (rest[0] in picked or rest[0] == "--root") and len(rest) >= 2:
                if rest[0] == "--root":
                    root = os.path.abspath(rest[1])
                else:
                    picked[rest[0]].append(rest[1])
                rest = rest[2:]
            else:
                positional.append(rest.pop(0))
        readme = os.path.abspath(positional[0]) if positional else os.path.join(ROOT, "README.md")
        return check(os.path.abspath(argv[2]), readme, picked, root, network)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
