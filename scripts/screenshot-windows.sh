#!/usr/bin/env bash
# Renders the main window of tm48tool.exe, as Wine draws it on an X server, to
# docs/screenshot-windows.png (or the path given): the unpacked zip runs on a headless Xvfb,
# and the part of the screen the window covers is saved. Needs the zip (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot-windows.png}
version=$(sed -nE 's/^project\(tm48tool VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
work=$PWD/build/windows/screenshot
rm -rf "$work"
mkdir -p "$work/fb"
export WINEPREFIX=$PWD/build/windows/wineprefix-clean WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
(cd "$work" && cmake -E tar xf "$OLDPWD/dist/tm48tool-$version-win64.zip")

# A display of its own; a black root, so that the window is what is not black.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -br -nolisten tcp -fbdir "$work/fb" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
sleep 1
# The splash shows for a few seconds before the main window.
DISPLAY=$display "$wine" "$work/tm48tool-$version-win64/tm48tool.exe" >/dev/null 2>&1 &
sleep "${TM48_SCREENSHOT_WAIT:-25}"
python3 - "$work/fb/Xvfb_screen0" "$out" <<'PY'
# The Xvfb frame buffer (an XWD file, 32 bits a pixel, BGRX) to a PNG cropped to what is not
# black.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
header_size, width, height, bytes_per_line, ncolors = header[0], header[4], header[5], header[12], header[19]
pixels = data[header_size + ncolors * 12:]
rows = [pixels[y * bytes_per_line:y * bytes_per_line + width * 4] for y in range(height)]
lit = [y for y in range(height) if rows[y].strip(b"\0")]
left = min(len(r[:width * 4]) - len(r[:width * 4].lstrip(b"\0")) for r in (rows[y] for y in lit)) // 4
right = max(len(r.rstrip(b"\0")) for r in (rows[y] for y in lit)) // 4 + 1
top, bottom = lit[0], lit[-1] + 1
def rgb(row):
    out = bytearray()
    for x in range(left, right):
        b, g, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]
        out += bytes((r, g, b))
    return bytes(out)
raw = b"".join(b"\0" + rgb(rows[y]) for y in range(top, bottom))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open(sys.argv[2], "wb").write(png)
print(f"wrote {sys.argv[2]} ({right - left}x{bottom - top})")
PY
