#!/bin/sh
# The README's picture of the main page: the demonstration unit as a new user
# first sees it after accepting the notice, at a fixed clock so that it
# repeats byte for byte.
#
#   tools/main-page-screen.sh [KV5100 [OUT.png]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kv5100=${1:-$here/../build/sim/kv5100}
out=${2:-$here/../docs/screens/main-page.png}
work=$(mktemp -d /tmp/kv5100-main-page.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '8 press 3 0.2\n20 screenshot %s\n' "$out" >"$work/script.txt"
"$kv5100" --headless --demo --clock 2024-05-01T12:00:00 --flash "$work/unit.flash" \
    --script "$work/script.txt" --run-for 21 >"$work/console.txt" 2>&1 || { cat "$work/console.txt"; exit 1; }
echo "$out"
