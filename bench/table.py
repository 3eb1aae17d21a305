#!/usr/bin/env python3
"""Runs every benchmark program once and prints one table of its figures.

    bench/table.py BUILD_DIR

Each row is a figure measured in this run, with its goal where it has one;
a figure that misses its goal is marked MISSED. A program that fails, a case
it skips or does not report, or a figure that is not a number, is marked
FAILED, with its message after the mark. The last line counts both; the table
exits non-zero when any figure failed.
"""
import json
import math
import subprocess
import sys

# (program, case, how the figure is read, label, goal)
ROWS = [
    ("bench_unit", "BM_UnitDefaultPage", ("counter", "board_s_per_cpu_s"), "default page, board s per CPU s", ">= 150"),
    ("bench_unit", "BM_UnitEfisPage", ("counter", "board_s_per_cpu_s"), "EFIS page, board s per CPU s", ">= 150"),
    ("bench_unit", "BM_UnitEnginePage", ("counter", "board_s_per_cpu_s"), "engine page, board s per CPU s", ">= 150"),
    ("bench_unit", "BM_UnitMapPageTerrainGps", ("counter", "board_s_per_cpu_s"), "map page, terrain and GPS, board s per CPU s", ">= 150"),
    ("bench_unit", "BM_UnitSplitMapPage", ("counter", "board_s_per_cpu_s"), "split map page, board s per CPU s", ">= 150"),
    ("bench_efis", "BM_EfisFrameFull", ("counter", "ratio"), "EFIS frame (full page), page copies", "<= 30"),
    ("bench_efis", "BM_EfisFrameStrip", ("counter", "ratio"), "EFIS frame (engine strip), page copies", "<= 30"),
    ("bench_map", "BM_TerrainToLookupFloor/turned:0/zoom:0", ("counter", "ratio"), "terrain north up, zoom 0, x lookup floor", "<= 4"),
    ("bench_map", "BM_TerrainToLookupFloor/turned:1/zoom:0", ("counter", "ratio"), "terrain turned, zoom 0, x lookup floor", "<= 4"),
    ("bench_map", "BM_TerrainToLookupFloor/turned:1/zoom:12", ("counter", "ratio"), "terrain turned, zoom 12, x lookup floor", "<= 4"),
    ("bench_gui", "BM_FullScreenFill", ("counter", "ratio"), "full-screen fill, x memset", ""),
    ("bench_gui", "BM_FullPageCopy", ("counter", "ratio"), "full-page copy, x memcpy", ""),
    ("bench_text", ("BM_Text40SmallDisplay", "BM_Text40SmallSurface"), ("time_ratio",), "small text, display / surface", ""),
    ("bench_text", ("BM_Text40LargeDisplay", "BM_Text40LargeSurface"), ("time_ratio",), "large text, display / surface", ""),
    ("bench_ppmd", "BM_DecodeText", ("counter", "ratio_to_python"), "weather text decoding, x python3-ppmd", ""),
    ("bench_ppmd", "BM_DecodeRaster", ("counter", "ratio_to_python"), "weather raster decoding, x python3-ppmd", ""),
    ("bench_sd", "BM_ReadFile", ("counter", "bytes_per_second", 1e-6), "FAT file read, MB/s", ""),
    ("bench_sd", "BM_WriteFile", ("counter", "bytes_per_second", 1e-6), "FAT file write, MB/s", ""),
    ("bench_nexrad", "BM_NexradStageToTerrainStage", ("counter", "ratio"), "radar stage, x terrain stage", ""),
    ("bench_framers", "BM_Nmea", ("counter", "msgs_per_s", 1e-6), "NMEA framer, million messages/s", ""),
    ("bench_framers", "BM_Avtn", ("counter", "msgs_per_s", 1e-6), "aviation-data framer, million messages/s", ""),
    ("bench_framers", "BM_Arinc", ("counter", "msgs_per_s", 1e-6), "ARINC framer, million messages/s", ""),
    ("bench_framers", "BM_Dle", ("counter", "msgs_per_s", 1e-6), "DLE framer, million messages/s", ""),
    ("bench_board", "BM_BoardSecondWithTick", ("counter", "board_s_per_host_s"), "bare board with the tick, board s per host s", ""),
]


def run(build, program):
    try:
        done = subprocess.run([f"{build}/bench/{program}", "--benchmark_format=json"], capture_output=True, text=True,
                              check=False)
    except OSError as e:
        return {"error": str(e)}
    if done.returncode != 0:
        last = done.stderr.strip().splitlines()[-1:] or [""]
        return {"error": f"exit {done.returncode} {last[0]}".strip()}
    try:
        return {b["name"]: b for b in json.loads(done.stdout)["benchmarks"]}
    except (ValueError, KeyError, TypeError) as e:
        return {"error": f"no results: {e}"}


def find(results, case):
    for name, b in results.items():
        if name == case or name.startswith(case + "/"):
            return b
    return None


def number(value):
    """A reported figure as a float; None for anything else (a string, a flag, a list)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return float(value)


def figure(results, case, how):
    if "error" in results:
        return results["error"]
    if how[0] == "time_ratio":
        a, b = find(results, case[0]), find(results, case[1])
        if not a or not b:
            return "missing"
        top, bottom = number(a.get("real_time")), number(b.get("real_time"))
        if top is None or not bottom:
            return f"no times to divide: {a.get('real_time')!r} / {b.get('real_time')!r}"
        return f"{top / bottom:.2f}"
    b = find(results, case)
    if not b:
        return "missing"
    if b.get("error_occurred"):
        return b.get("error_message", "error")
    value = b.get(how[1])
    if value is None:
        return "missing"
    if number(value) is None:
        return f"not a number: {value!r}"
    return f"{number(value) * (how[2] if len(how) > 2 else 1):.2f}"


def failed(value):
    """Whether a row holds a message in place of its figure."""
    try:
        return not math.isfinite(float(value))
    except ValueError:
        return True


def missed(value, goal):
    """Whether a figure misses its goal (">= N" or "<= N"); a goal-less row or a message never does."""
    try:
        op, bound = goal.split()
        figure, bound = float(value), float(bound)
    except ValueError:
        return False
    return figure < bound if op == ">=" else figure > bound if op == "<=" else False


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    cache = {}
    rows = []
    for program, case, how, label, goal in ROWS:
        if program not in cache:
            print(f"running {program} ...", file=sys.stderr, flush=True)
            cache[program] = run(build, program)
        rows.append((label, figure(cache[program], case, how), goal))
    # A failure's message follows its mark, so that a long one moves no column.
    width = max(len(r[0]) for r in rows)
    values = max([10] + [len(r[1]) for r in rows if not failed(r[1])])
    goals = max(len(r[2]) for r in rows)
    print(f"{'figure':<{width}}  {'value':>{values}}  goal")
    misses = failures = 0
    for label, value, goal in rows:
        mark = "  FAILED" if failed(value) else "  MISSED" if missed(value, goal) else ""
        misses += mark == "  MISSED"
        failures += mark == "  FAILED"
        shown, note = ("-", f": {value}") if mark == "  FAILED" else (value, "")
        print(f"{label:<{width}}  {shown:>{values}}  {goal:<{goals}}{mark}{note}".rstrip())
    print(f"{misses} figure{'s' if misses != 1 else ''} missed {'their goals' if misses != 1 else 'its goal'}, "
          f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
