#!/usr/bin/env bash
# Builds the .deb from the test build and checks that it carries the tool, its menu entry and
# its icon, and depends on Debian's Qt 6 runtime; that it carries tm48ctl, both manual pages,
# the bash completion and the copyright file; that it carries tm48ctl serve's systemd unit and
# its config as a conffile, and systemd-analyze takes the unit; that it carries tm48ctl-serve
# where the package's tm48ctl finds it; that it carries serve's Grafana
# dashboard and Prometheus alert rules; and that lintian finds no error and no warning.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PACKAGE_BUILD_DIR:-build/test}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tm48tool ./usr/share/applications/tm48tool.desktop \
            ./usr/share/icons/hicolor/scalable/apps/tm48tool.svg \
            ./usr/share/doc/tm48tool/ARPHIC-LICENSE.txt \
            ./usr/bin/tm48ctl ./usr/share/man/man1/tm48ctl.1.gz ./usr/share/man/man1/tm48tool.1.gz \
            ./usr/share/bash-completion/completions/tm48ctl ./usr/share/doc/tm48tool/copyright \
            ./usr/lib/systemd/system/tm48-serve.service ./etc/tm48/serve.ini \
            ./usr/lib/tm48tool/tm48ctl-serve \
            ./usr/share/tm48tool/grafana/tm48-dashboard.json \
            ./usr/share/tm48tool/prometheus/tm48-alerts.yml; do
    grep -q " $path\$" <<<"$contents" || { echo "missing in the package: $path" >&2; exit 1; }
done
# The administrator's edits of the config survive an upgrade.
conffiles=$(dpkg-deb -I "$deb" conffiles 2>/dev/null || true)
grep -qx /etc/tm48/serve.ini <<<"$conffiles" || { echo "serve.ini is no conffile" >&2; exit 1; }
root="$out/root"
dpkg-deb -x "$deb" "$root"
# The package's tm48ctl hands serve over to the package's tm48ctl-serve, which refuses a config
# without lines (exit 2) in its own words; exit 3 would be tm48ctl not finding it.
printf '[metrics]\nlisten = 127.0.0.1:0\n' >"$out/serve.ini"
status=0
said=$("$root/usr/bin/tm48ctl" serve --config "$out/serve.ini" 2>&1) || status=$?
if [[ $status -ne 2 || $said != "<3>tm48ctl serve: "* ]]; then
    echo "the package's tm48ctl serve did not reach tm48ctl-serve (exit $status): $said" >&2
    exit 1
fi
# The unit as this system's systemd reads it, starting the package's own tm48ctl (which is
# not installed here; neither is its manual page).
if command -v systemd-analyze >/dev/null; then
    mkdir "$out/unit"
    sed "s|/usr/bin/tm48ctl|$root/usr/bin/tm48ctl|" "$root/usr/lib/systemd/system/tm48-serve.service" \
        >"$out/unit/tm48-serve.service"
    if ! findings=$(systemd-analyze verify --man=no "$out/unit/tm48-serve.service" 2>&1); then
        echo "systemd-analyze verify: $findings" >&2
        exit 1
    fi
fi
depends=$(dpkg-deb -f "$deb" Depends)
grep -q libqt6widgets6 <<<"$depends" || { echo "no Qt 6 runtime in Depends: $depends" >&2; exit 1; }
# The Song-style face is built in; the system's copy is not needed.
if dpkg-deb -f "$deb" Depends Recommends | grep -q fonts-arphic-uming; then
    echo "the package still asks for fonts-arphic-uming" >&2; exit 1
fi
if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
    echo "lintian: $findings" >&2
    exit 1
fi
echo "package ok: $(basename "$deb") (Depends: $depends)"
