#!/usr/bin/env bash
# Installs what building, running and testing tm48tool needs, where it is missing (Debian, as root).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
          qt6-translations-l10n qt6-svg-dev
          libmodbus-dev socat xvfb xauth fonts-arphic-uming python3-fonttools fonts-dejavu-core
          clang libclang-rt-dev libboost-dev dpkg-dev file lintian mbpoll hyperfine)
# tm48ctl serve: its tests check the /metrics text with promtool.
packages+=(prometheus)
# ... and publishes to MQTT with libmosquitto; its tests start the mosquitto broker.
packages+=(libmosquitto-dev mosquitto mosquitto-clients)
# ... and tells systemd it is ready, reloading and alive (sd_notify).
packages+=(libsystemd-dev)
# Its mqtts:// tests make throwaway certificates with openssl; the package test checks the
# systemd unit with systemd-analyze.
packages+=(openssl systemd)
# The Windows build (scripts/build-windows.sh) and its tests under Wine (scripts/test-windows.sh).
packages+=(g++-mingw-w64-x86-64-posix)
packages+=(nsis)
packages+=(wine64)
# ... which reads the manifest and version details back from the programs, and installs in a
# Chinese locale compiled from glibc's locale sources.
packages+=(python3-pefile locales)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
