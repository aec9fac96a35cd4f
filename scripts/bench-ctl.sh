#!/usr/bin/env bash
# One read of CH1, whole process, by tm48ctl and by mbpoll on the same pty and virtual module,
# taken in turn (each going first every other round) so that both see the same load; prints
# both medians and their ratio. At least 30 runs each, so that one slow run moves no median.
# Usage: bench-ctl.sh TM48CTL TM48SIM [RUNS]
set -euo pipefail
ctl=$1
sim=$2
min_runs=30
runs=${3:-$min_runs}
if ((runs < min_runs)); then
    echo "bench-ctl.sh: at least $min_runs runs each, not $runs" >&2
    exit 2
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

socat pty,raw,echo=0,link="$scratch/module" pty,raw,echo=0,link="$scratch/app" 2>/dev/null &
pids+=($!)
for _ in {1..100}; do [[ -e $scratch/app && -e $scratch/module ]] && break; sleep 0.05; done
"$sim" --device "$scratch/module" --peer "$scratch/app" --hold >"$scratch/sim.log" &
pids+=($!)
for _ in {1..100}; do grep -q listening "$scratch/sim.log" && break; sleep 0.05; done

ctl_cmd=("$ctl" --port "$scratch/app" --baud 9600 read ch1)
# Holding register 0x28 (40, counted from 0), one register, once.
mbpoll_cmd=(mbpoll -m rtu -a 1 -0 -r 40 -c 1 -1 -b 9600 -P none "$scratch/app")

# Whole-process wall time in microseconds; the command must succeed.
time_us() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    local end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}

median_ms() {
    sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                        printf "%.1f", m / 1000 }'
}

# One warm-up each, so neither pays for a cold page cache.
time_us "${ctl_cmd[@]}" >/dev/null
time_us "${mbpoll_cmd[@]}" >/dev/null
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        time_us "${ctl_cmd[@]}" >>"$scratch/ctl.us"
        time_us "${mbpoll_cmd[@]}" >>"$scratch/mbpoll.us"
    else
        time_us "${mbpoll_cmd[@]}" >>"$scratch/mbpoll.us"
        time_us "${ctl_cmd[@]}" >>"$scratch/ctl.us"
    fi
done
ctl_ms=$(median_ms <"$scratch/ctl.us")
mbpoll_ms=$(median_ms <"$scratch/mbpoll.us")
ratio=$(awk -v a="$ctl_ms" -v b="$mbpoll_ms" 'BEGIN { printf "%.2f", a / b }')
echo "read ch1 at 9600 bit/s on a pty, whole process, median of $runs runs each, interleaved:" \
     "tm48ctl ${ctl_ms} ms, mbpoll ${mbpoll_ms} ms, ratio ${ratio} (goal: at most 1.00)"
