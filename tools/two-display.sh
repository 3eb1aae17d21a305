#!/bin/sh
# Runs a two-display installation: two kv5100 processes whose Ethernet wires
# are two crossed ports of 127.0.0.1. Display A (unit 175) owns the air-data,
# AHRS and engine streams and sends them; display B (unit 176) takes them from
# the network. Each has its own flash in DIR, its own SYSTEM.KVD and ETHERADD.
# Both are the demonstration unit (--demo): each SYSTEM.KVD is the one --demo
# writes, with the lines of the installation and of KV_SYSTEM in place of
# those that name the same keys, so that A flies the demonstration's air
# data, AHRS and engine and sends them.
#
#   two-display.sh DIR [SECONDS] [-- COMMON_ARGS...]
#
# KV_A_ARGS and KV_B_ARGS add options per display (for example
# "--script a.txt --screenshot a.png"); without --headless each opens a window.
# KV_SYSTEM adds lines to both SYSTEM.KVD files (for example "DEMO_FLAGS, 0"),
# each in place of the demonstration's line of the same key.
# KV5100 names the program (default: this repository's build/sim/kv5100). Logs: DIR/a.log, DIR/b.log.
# Headless, the two run in one board time (lockstep on their wire): the same
# inputs give the same outputs on both, however loaded the machine; with a
# window, or "-- --time real", they run in real time. KV_A_UNTIL_B=1 powers A
# off when B ends. KV_PORT sets where the search for a free pair of loopback
# ports starts. It prints both command lines as it starts them and, at the
# end, how each display ended (exit status and kv5100's last report), the
# screenshots asked for (--screenshot and script lines) and whether each was
# written; the exit status is B's when B failed, else A's.
set -eu
[ $# -ge 1 ] || { echo "usage: two-display.sh DIR [SECONDS] [-- ARGS...]" >&2; exit 2; }
dir=$1; shift
seconds=${1:-60}; [ $# -ge 1 ] && shift
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)
kv=${KV5100:-$here/../build/sim/kv5100}
mkdir -p "$dir"
# Runs started together (a parallel test suite) never share a port: each
# starts from an even pair of its own and moves past pairs already bound, as
# a neighbour's port taken as a peer would join two runs into one wire.
taken() { command -v ss >/dev/null && [ -n "$(ss -Haun "( sport = :$1 )")" ]; }
port=${KV_PORT:-$((30000 + 2 * ($$ % 10000)))}
while taken "$port" || taken $((port + 1)); do
    port=$((port + 2))
    [ "$port" -lt 65534 ] || { echo "two-display.sh: no free pair of UDP ports" >&2; exit 1; }
done

# The SYSTEM.KVD that --demo writes on a new flash, as the unit has it.
rm -f "$dir/demo.flash" "$dir/demo.flash.rtc"
"$kv" --flash "$dir/demo.flash" --demo --headless --run-for 0.001 --serial 1=null \
    --tfs-out "SYSTEM.KVD=$dir/SYSTEM-DEMO.KVD" >"$dir/demo.log" 2>&1 ||
    { echo "two-display.sh: $kv could not write the demonstration's SYSTEM.KVD:" >&2; cat "$dir/demo.log" >&2; exit 1; }
rm -f "$dir/demo.flash" "$dir/demo.flash.rtc" "$dir/demo.log"
# A display's SYSTEM.KVD: KV_SYSTEM's lines, then its own (standard input)
# of the keys KV_SYSTEM does not name, then the demonstration's of the keys
# named by neither: one source a key, whichever way the unit takes a key
# named twice.
system() {
    cat >"$dir/$1.own"
    printf '%s\n' "${KV_SYSTEM:-}" >"$dir/$1.extra"
    awk -F, 'function key(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return toupper(s) }
        FNR == 1 { for (k in now) named[k]; split("", now) }
        !/[^ \t\r]/ { next }
        !(key($1) in named) { print; now[key($1)] }' "$dir/$1.extra" "$dir/$1.own" "$dir/SYSTEM-DEMO.KVD" >"$dir/$1"
    rm -f "$dir/$1.own" "$dir/$1.extra"
}
system SYSTEM-A.KVD <<KVD
NET_ENABLE, 1
NET_IP_ADR_LOCAL, 175
NET_IP_ADR_OTHER, 176
NET_AIR_MODE, 1
NET_AHRS_MODE, 1
NET_ENG_MODE, 1
KVD
# B takes the air data (DEMO_FLAGS value 4), the AHRS (8) and the engine (16)
# from the network: not from demonstration sources of its own.
demo=$(awk -F, 'toupper($1) ~ /^[ \t]*DEMO_FLAGS[ \t]*$/ { print $2 + 0 }' "$dir/SYSTEM-DEMO.KVD")
system SYSTEM-B.KVD <<KVD
DEMO_FLAGS, $(( ${demo:-0} & ~28 ))
NET_ENABLE, 1
NET_IP_ADR_LOCAL, 176
NET_IP_ADR_OTHER, 175
NET_AIR_MODE, 2
NET_AHRS_MODE, 2
NET_ENG_MODE, 2
KVD
rm -f "$dir/SYSTEM-DEMO.KVD"

# A command line as a shell would take it back.
show() {
    for w in "$@"; do
        case $w in
        '' | *[!A-Za-z0-9_./:=,@%+-]*) printf " '%s'" "$(printf '%s' "$w" | sed "s/'/'\\\\''/g")" ;;
        *) printf ' %s' "$w" ;;
        esac
    done
}
# Starts one display in the background, saying what it runs and where its console goes.
start() {
    name=$1; shift
    echo "two-display.sh: $name:$(show "$@") >$dir/$name.log 2>&1"
    "$@" >"$dir/$name.log" 2>&1 &
}
# The screenshots a display's options ask for: --screenshot and its script's lines.
shots() {
    prev=""
    for w in "$@"; do
        case $prev in
        --screenshot) echo "$w" ;;
        --script) [ -r "$w" ] && awk '$2 == "screenshot" { print $3 }' "$w" ;;
        esac
        prev=$w
    done
}
# How a display ended: its exit status and kv5100's last report of the board.
ended() {
    name=$1; code=$2; shift 2
    # The console's lines end in CR LF; kv5100's own lines follow them.
    last=$(tr -d '\r' <"$dir/$name.log" | grep -aE '^kv5100: .*( at -?[0-9.]+ s| of board time|peer|ended)' | tail -n 1)
    # Refused before the run: the reason, before the usage that may follow it.
    [ -n "$last" ] || last=$(tr -d '\r' <"$dir/$name.log" | grep -a '^kv5100: ' | head -n 1)
    [ -n "$last" ] || last=$(tr -d '\r' <"$dir/$name.log" | tail -n 1)
    echo "two-display.sh: $name ended with status $code: ${last:-(no output)}"
    for f in $(shots "$@"); do
        if [ -s "$f" ]; then echo "two-display.sh: $name screenshot $f"; else echo "two-display.sh: $name screenshot $f NOT written"; fi
    done
}

echo "two-display.sh: the wire is udp ports $port (A) and $((port + 1)) (B) of 127.0.0.1; logs, flashes and SYSTEM.KVD files in $dir"
start a "$kv" --flash "$dir/a.flash" --demo --tfs "SYSTEM.KVD=$dir/SYSTEM-A.KVD" --env ETHERADD=02:00:00:00:00:af \
    --net "udp:$port:$((port + 1))" --run-for "$seconds" "$@" ${KV_A_ARGS:-}
a=$!
start b "$kv" --flash "$dir/b.flash" --demo --tfs "SYSTEM.KVD=$dir/SYSTEM-B.KVD" --env ETHERADD=02:00:00:00:00:b0 \
    --net "udp:$((port + 1)):$port" --run-for "$seconds" "$@" ${KV_B_ARGS:-}
b=$!
trap 'kill $a $b 2>/dev/null' INT TERM
status_a=0
status_b=0
if [ "${KV_A_UNTIL_B:-0}" = 1 ]; then
    wait $b || status_b=$?
    kill -TERM $a 2>/dev/null
    wait $a || status_a=$?
else
    wait $a || status_a=$?
    wait $b || status_b=$?
fi
ended a $status_a "$@" ${KV_A_ARGS:-}
ended b $status_b "$@" ${KV_B_ARGS:-}
echo "two-display.sh: flashes $dir/a.flash and $dir/b.flash (clocks beside them in .rtc), consoles $dir/a.log and $dir/b.log"
[ $status_b -ne 0 ] && exit $status_b
exit $status_a
