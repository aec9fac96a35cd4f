#!/usr/bin/env bash
# Installs what is missing, builds (the benchmarks too), and runs the whole test suite with
# CTest; then checks the .deb, cross-builds for Windows and tests that under Wine
# (scripts/test-windows.sh), runs the suite again under AddressSanitizer +
# UndefinedBehaviorSanitizer, runs the threaded suites (serve, serial) under ThreadSanitizer,
# and runs each fuzzer for a short time. Any failure stops it with a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Build and test"
# The benchmarks are built too, not run (scripts/bench.sh runs them): a change that breaks
# one fails here rather than on the next measurement.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTM48_BUILD_BENCH=ON >/dev/null
cmake --build build/test -j"$jobs"
ctest_status=0
ctest --test-dir build/test --output-on-failure -j"$jobs" | tee build/test/ctest.log || ctest_status=$?

# The suite's own count, where a reader of the log looks for it: last, or at once when the
# suite failed.
print_count() {
    local summary total failed
    summary=$(grep -E '^[0-9]+% tests passed' build/test/ctest.log | tail -1 || true)
    total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$summary")
    failed=$(sed -nE 's/.*, ([0-9]+) tests failed.*/\1/p' <<<"$summary")
    echo "ctest: $((${total:-0} - ${failed:-0})) passed, ${failed:-0} failed"
}
if ((ctest_status != 0)); then
    print_count
    exit "$ctest_status"
fi

for extra in scripts/test-package.sh scripts/test-windows.sh scripts/test-sanitizers.sh scripts/test-tsan.sh \
    scripts/fuzz.sh; do
    echo "== $extra"
    bash "$extra"
done

print_count
