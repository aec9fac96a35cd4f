#!/usr/bin/env bash
# Builds the threaded parts with ThreadSanitizer in build/tsan (serve's pollers, its shares,
# its metrics and MQTT threads, and the serial layer they open lines with) and runs their
# suites there: tst_serve, with the tm48ctl it starts, and tst_serial. Any report from any
# process fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sanitizer-reports.sh
source scripts/sanitizer-reports.sh
root=$(pwd)
build=${TSAN_BUILD_DIR:-build/tsan}
started=$SECONDS

# gcc's runtime, not clang 14's: that one fails its own check in the child whenever Qt starts a
# process (QProcess clones with the parent's memory), and the suites start tm48ctl, tm48sim,
# mosquitto and promtool. -O1 -g1 as in the other sanitizer build. Only what the two suites
# need is built, two jobs at a time.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DTM48_SANITIZE_THREAD=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target tst_serve tst_serial tm48ctl

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Reports go to files, so that one from tm48ctl serve (whose output a test reads, and CTest
# never shows) is not lost.
# die_after_fork=0: Qt starts a process by cloning with the parent's memory (vfork's way), so
# what the runtime marks in the child before exec is marked in the parent too, which would then
# die at its next thread start.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tests/tsan.supp:log_path=$reports/tsan"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$build" -R '^(serve|serial)$' --output-on-failure -j2 || status=$?

sanitizer_reports "$reports" ThreadSanitizer || status=1
if ((status == 0)); then
    echo "ThreadSanitizer: no reports ($((SECONDS - started)) s)."
fi
exit "$status"
