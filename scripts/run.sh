#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts tm48tool.
#   scripts/run.sh          the demo when no serial adapter is plugged in, else the real ports
#   scripts/run.sh --demo   the tool wired to the virtual module as COM1 (throwaway settings)
#   scripts/run.sh --real   the tool on this machine's serial ports, with your own settings
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
case "${1:-}" in
    --demo) mode=demo ;;
    --real) mode=real ;;
    "") ;;
    *) echo "usage: $0 [--demo|--real]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTM48_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target tm48tool tm48sim

tool=build/release/app/tm48tool
sim=build/release/tools/tm48sim/tm48sim

if [[ $mode == auto ]]; then
    mode=demo
    for dev in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [[ -e $dev ]] && mode=real && break
    done
fi

# Without a display the window can only run on a virtual screen.
display=()
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display found: running on a virtual X screen (xvfb-run)."
    display=(xvfb-run -a)
fi

if [[ $mode == real ]]; then
    exec "${display[@]}" "$tool"
fi

demo=$(mktemp -d /tmp/tm48demo.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$demo"
}
trap cleanup EXIT INT TERM

socat pty,raw,echo=0,link="$demo/module" pty,raw,echo=0,link="$demo/com1" 2>"$demo/socat.log" &
pids+=($!)
for _ in $(seq 100); do [[ -e $demo/module && -e $demo/com1 ]] && break; sleep 0.05; done
[[ -e $demo/com1 ]] || { echo "socat did not create the pty pair" >&2; exit 1; }

# The ramp profile gives the trend window three crossing curves within a few minutes.
"$sim" --device "$demo/module" --peer "$demo/com1" --log "$demo/requests.log" --profile ramp \
    >"$demo/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$demo/sim.log" 2>/dev/null && break; sleep 0.05; done

# A settings store of its own: COM1 is the virtual module, 9600 preselected.
mkdir -p "$demo/config/TM48"
cat >"$demo/config/TM48/tm48tool.conf" <<CONF
[Config]
ComPort=0
Baudrate=5

[Ports]
COM1=$demo/com1
Defaults=false
CONF

echo "Demo: the virtual TM48 answers on COM1 at 9600 bit/s, station 1 (or 0)."
XDG_CONFIG_HOME="$demo/config" "${display[@]}" "$tool"
