#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer + UndefinedBehaviorSanitizer in build/asan and
# runs the whole test suite there. Any report from any process (the tests, and the virtual
# module they start) fails the run; only Qt's own leaks are suppressed (tests/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sanitizer-reports.sh
source scripts/sanitizer-reports.sh
root=$(pwd)
build=${ASAN_BUILD_DIR:-build/asan}
jobs=$(nproc)

# -O1 keeps the instrumented build quick to compile and the suite quick to run; -g1 is enough
# for file:line in a report.
cmake -S . -B "$build" -G Ninja -DTM48_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" -j"$jobs"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Reports go to files, so that one from a child process (which CTest never shows) is not lost.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=$?

sanitizer_reports "$reports" Sanitizer || status=1
if ((status == 0)); then
    echo "Sanitizers: no reports."
fi
exit "$status"
