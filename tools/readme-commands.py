#!/usr/bin/env python3
"""Checks the command lines of the README against this tree, so that a
command a new user copies does not fail as written.

  readme-commands.py list [README]            the command lines found
  readme-commands.py check KV5100 [README]    every literal kv5100 line's options are taken
                                              (its arguments with --help appended), every
                                              tools/ script named exists and is executable,
                                              every make target named exists; then the quick
                                              start's map card lines run as written in a
                                              scratch folder, the kv5100 line headless for
                                              40 s of board time.

Command lines are the indented code lines and the inline code spans that
begin with a program. A line with a placeholder (an upper-case word such
as FILE or DIR, "[", "|" or "...") is a synopsis, not a command.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAMS = ("kv5100", "build/", "tools/", "make ", "python3 ", "socat ", "mdir ", "mcopy ", "curl ", "srec_cat ",
            "gpsbabel ", "tail ")
PLACEHOLDER = re.compile(r"\b(FILE|DIR|IMAGE|NAME|IN|OUT|SECONDS|ARGS|DEVICE|PICTURE|OUTDIR|KV5100|SRC|DEST|KB|N|"
                         r"ID|LAT|LON|SPEC|LINE|GPIO|VALUE|COUNTS|HZ|KEY|TIME|ADDR|HOST)\b")


def commands(text):
    """(section, line, in a code block) of each command line, in README order."""
    found, section = [], ""
    for line in text.splitlines():
        if line.startswith("## "):
            section = line[3:].strip()
        if line.startswith("    ") and line.strip():
            code = re.split(r"\s{2,}#", line.strip())[0].strip()
            if code.startswith(PROGRAMS):
                found.append((section, code, True))
            continue
        for span in re.findall(r"`([^`]+)`", line):
            if span.startswith(PROGRAMS) and " " in span:
                found.append((section, span, False))
    return found


def literal(cmd):
    return not ("[" in cmd or "..." in cmd or "|" in cmd.replace("\\|", "") or PLACEHOLDER.search(cmd)
                or "$" in cmd)


def check_line(kv5100, cmd):
    """A message when the line cannot work here, else None."""
    words = shlex.split(cmd)
    if words[0] in ("kv5100", "build/sim/kv5100"):
        r = subprocess.run([kv5100] + words[1:] + ["--help"], capture_output=True, text=True)
        return None if r.returncode == 0 else "options refused: " + (r.stderr.strip().splitlines() or [""])[0]
    if words[0].startswith("tools/"):
        path = os.path.join(ROOT, words[0])
        return None if os.access(path, os.X_OK) else "no such executable script"
    if words[0] == "make":
        with open(os.path.join(ROOT, "Makefile")) as f:
            targets = re.findall(r"(?m)^([\w-]+):", f.read())
        target = words[1] if len(words) > 1 else ""
        return None if target in targets else "no make target " + target
    return None


def quick_start_map(kv5100, found):
    """Runs the quick start's card, track and kv5100 lines in a scratch
    folder that sees this tree's tools, docs and build; a message or None."""
    lines = [c for s, c, block in found if s == "Quick start" and block and literal(c)
             and not c.startswith(("make ", "tools/install-deps.sh"))]
    with tempfile.TemporaryDirectory() as d:
        for name in ("tools", "docs"):
            os.symlink(os.path.join(ROOT, name), os.path.join(d, name))
        os.makedirs(os.path.join(d, "build", "sim"))
        os.symlink(kv5100, os.path.join(d, "build", "sim", "kv5100"))
        for cmd in lines:
            argv = shlex.split(cmd)
            if argv[0].endswith("kv5100"):
                argv += ["--headless", "--run-for", "40", "--print-syslog"]
            r = subprocess.run(argv, cwd=d, capture_output=True, text=True)
            if r.returncode != 0:
                return "%s: exit %d: %s" % (cmd, r.returncode, (r.stderr or r.stdout)[-400:])
            if argv[0].endswith("kv5100") and "Map Loaded -->" not in r.stdout:
                return "%s: the map card was not loaded" % cmd
    return None if lines else "no quick-start lines found"


def main(argv):
    mode = argv[1] if len(argv) > 1 else ""
    if mode == "list":
        readme = argv[2] if len(argv) > 2 else os.path.join(ROOT, "README.md")
        for _, cmd, _ in commands(open(readme).read()):
            print(("  " if literal(cmd) else "S ") + cmd)
        return 0
    if mode == "check" and len(argv) >= 3:
        kv5100 = os.path.abspath(argv[2])
        readme = argv[3] if len(argv) > 3 else os.path.join(ROOT, "README.md")
        found = commands(open(readme).read())
        bad = 0
        checked = 0
        for _, cmd, _ in found:
            if not literal(cmd):
                continue
            checked += 1
            why = check_line(kv5100, cmd)
            if why:
                print("README: %s: %s" % (cmd, why))
                bad += 1
        why = quick_start_map(kv5100, found)
        if why:
            print("README quick start: " + why)
            bad += 1
        print("readme-commands: %d command lines, %d literal, %d failed" % (len(found), checked, bad))
        return 1 if bad else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
