#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release (build/bench) and prints one line
# per figure, each measured in the same run as its baseline, with the ratio and the goal.
# Start-up and memory are measured on the offscreen platform and, when xvfb-run is there,
# on a real X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log=$scratch/build.log
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM48_BUILD_BENCH=ON \
           -DTM48_BUILD_TESTS=ON &&
       cmake --build "$build" -j"$(nproc)" --target bench tm48ctl tm48sim; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

bin=$build/bench
runs=10           # start-up runs of each program; the medians are compared
idle_seconds=10
poll_ms=50        # the serial port object's poll interval, for the bare-timer reference

export QT_QPA_PLATFORM=offscreen
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

"$bin/bench_monitor"
"$bin/bench_crc"
startup=("$bin/bench_tool_startup" "$bin/bench_empty_window" "$bin/bench_text_window")
"$bin/bench_launch" startup offscreen "$runs" "${startup[@]}"
"$bin/bench_launch" phases offscreen "$runs" "$bin/bench_startup_phases"
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$bin/bench_launch" startup "xcb on Xvfb" "$runs" "${startup[@]}"
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
        "$bin/bench_launch" phases "xcb on Xvfb" "$runs" "$bin/bench_startup_phases"
fi
"$bin/bench_launch" idle "$idle_seconds" "$bin/bench_tool_idle" "$bin/bench_empty_window" "$poll_ms"
"$bin/bench_roundtrip"
"$bin/bench_trend"
"$bin/bench_trend_reading"
"$bin/bench_history_export"
"$bin/bench_trend_idle"
bash scripts/bench-ctl.sh "$build/ctl/tm48ctl" "$build/tools/tm48sim/tm48sim"
"$bin/bench_hostile_line" "$build/ctl/tm48ctl"
# serve on paced 9600 bit/s lines: polls/s against the line's limit, then four lines' CPU and
# memory over 60 s of polling and 60 s of broker outage, then the polls/s kept, CPU and memory
# while idle clients crowd the Modbus TCP share and /metrics and one floods /metrics.
"$bin/bench_serve_scale" "$build/ctl/tm48ctl" "$build/tools/tm48sim/tm48sim" 60
# 总线清单 of 1-247 at 9600 bit/s on a paced line: the window against tm48ctl inventory, and the
# share of its samples a 1 s trend keeps meanwhile.
"$bin/bench_inventory" "$build/ctl/tm48ctl" "$build/tools/tm48sim/tm48sim"
