#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for FUZZ_SECONDS
# (default 30) from the seeds in tests/fuzz/corpus; prints the executions of each. A crash or a
# failed property stops with its input kept in build/fuzz/artifacts/.
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh           every target for ten minutes
#   FUZZ_SECONDS=60 bash scripts/fuzz.sh decodeReply  one target
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-30}
targets=("$@")
((${#targets[@]})) || targets=(HexToBytes CrcHex decodeReply cCommReceive MbapFramer RtuTransport CommandLine
    readRecording ModuleProfile)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTM48_FUZZ=ON -DTM48_BUILD_TOOLS=OFF \
    -DTM48_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$(cd "$build" && pwd)/artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
summary=()
for t in "${targets[@]}"; do
    corpus="$work/$t"
    mkdir -p "$corpus"
    cp -r "tests/fuzz/corpus/$t/." "$corpus/" 2>/dev/null || true
    log="$work/$t.log"
    rc=0
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "$corpus" >"$log" 2>&1 || rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if ((rc != 0)); then
        status=1
        summary+=("$t: FAILED after ${runs:-?} executions (exit $rc)")
        echo "---- fuzz_$t" >&2
        grep -vE '^#[0-9]+' "$log" | tail -60 >&2
    else
        summary+=("$t: ${runs:-?} executions in ${seconds} s, no crash")
    fi
done
echo "Fuzzing:"
printf '  %s\n' "${summary[@]}"
exit "$status"
