#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest; then the same
# suite under AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzzer for a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Build and test"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

for extra in scripts/test-package.sh scripts/test-sanitizers.sh scripts/fuzz.sh; do
    if [[ -f $extra ]]; then
        echo "== $extra"
        bash "$extra"
    fi
done
