#!/usr/bin/env bash
# Cross-builds tm48tool.exe and tm48ctl.exe for 64-bit Windows (Release) with Debian's
# MinGW-w64 against the Windows Qt (see scripts/windows-qt.sh for where it is found), and leaves
# the portable zip and the installer in dist/:
#   dist/tm48tool-<version>-win64.zip, dist/tm48tool-<version>-win64-setup.exe
# The build folder is build/windows; scripts/test-windows.sh builds its test programs there too
# (TM48_WINDOWS_TESTS=ON configures them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-qt.sh

if ! qt=$(tm48_windows_qt); then
    echo "No Windows Qt: set TM48_QT_WINDOWS or put qt6-mingw-6.4.2.tar.xz in ../shared/qt-windows/" >&2
    exit 1
fi
for tool in x86_64-w64-mingw32-g++-posix makensis; do
    command -v "$tool" >/dev/null || { echo "Missing $tool: bash scripts/setup.sh installs it" >&2; exit 1; }
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O2 as Debian and Qt build: GCC 12 at -O3 warns falsely about some vector inserts.
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DTM48_BUILD_TOOLS=OFF -DTM48_BUILD_TESTS="${TM48_WINDOWS_TESTS:-OFF}" "${launcher[@]}" >/dev/null
cmake --build build/windows -j"$(nproc)" --target tm48tool tm48ctl

mkdir -p dist
if ! (cd build/windows && cpack -C Release -B "$PWD/cpack" >cpack.log 2>&1); then
    cat build/windows/cpack.log >&2
    exit 1
fi
version=$(sed -nE 's/^project\(tm48tool VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
for package in "tm48tool-$version-win64.zip" "tm48tool-$version-win64-setup.exe"; do
    cp "build/windows/cpack/$package" dist/
    echo "wrote dist/$package"
done
