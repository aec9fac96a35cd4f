#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the programs, the zip, the installer and the
# Windows test programs (scripts/build-windows.sh, build/windows), and runs them under Wine:
#   - the test suites that need no pty, on the offscreen platform;
#   - tm48ctl.exe and the window through Wine's serial layer: COM1 (and COM12) mapped in Wine's
#     registry to the pty of the Linux virtual module (tm48sim from build/test);
#   - tm48ctl.exe on a network port against tm48sim --tcp, also through a [Ports] entry in the
#     registry;
#   - tm48ctl.exe's text on a Wine console, at the console's code pages 936 and 65001;
#   - the manifest and version details of both programs, read back from their resources;
#   - the zip unpacked into a clean prefix, and the installer run silently there, in Chinese and
#     in English, its Start-menu entry followed to the program it starts.
# Prints its own "N passed, N failed" count; exits non-zero when a check failed. Without a
# Windows Qt it says so in one line and is skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-qt.sh

if ! qt=$(tm48_windows_qt 2>/dev/null); then
    echo "Windows stage skipped: no Windows Qt (TM48_QT_WINDOWS, or ../shared/qt-windows/qt6-mingw-6.4.2.tar.xz)"
    exit 0
fi
started=$SECONDS
sim=$PWD/build/test/tools/tm48sim/tm48sim
if [[ ! -x $sim ]]; then
    echo "Windows stage: no $sim (scripts/test.sh builds it first)" >&2
    exit 1
fi

set -e
TM48_WINDOWS_TESTS=ON bash scripts/build-windows.sh
windows_tests=(tst_codec tst_device tst_detect tst_trend tst_panel tst_recording tst_splash tst_app
               tst_winserial tst_windows)
cmake --build build/windows -j"$(nproc)" --target "${windows_tests[@]}"
set +e

version=$(sed -nE 's/^project\(tm48tool VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
build=$PWD/build/windows
work=$build/stage
rm -rf "$work"
mkdir -p "$work"

wine=${TM48_WINE:-/usr/lib/wine/wine64}
wineserver=${TM48_WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs .NET or the HTML engine, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="

# A prefix made once per build folder and reused; COM ports are mapped again on every run.
use_prefix() {
    export WINEPREFIX=$1
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        echo "Making the Wine prefix $WINEPREFIX (once)"
        "$wine" wineboot -i >/dev/null 2>&1
        "$wineserver" -w
    fi
}
stop_wine() { "$wineserver" -k >/dev/null 2>&1; "$wineserver" -w 2>/dev/null; true; }

passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); echo "  ok    $1"; }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "  FAIL  $1"; [[ -n ${2:-} ]] && echo "$2" | sed 's/^/        /'; }

# check NAME EXPECTED_EXIT REGEX COMMAND...: the command ends with that exit code and its
# standard output matches the extended regular expression (empty: anything).
check() {
    local name=$1 want=$2 pattern=$3 out code
    shift 3
    out=$(timeout 120 "$@" 2>"$work/stderr")
    code=$?
    if [[ $code != "$want" ]]; then
        fail "$name" "exit $code, not $want; output: $out $(head -c 600 "$work/stderr")"
    elif [[ -n $pattern ]] && ! grep -Eq "$pattern" <<<"$out"; then
        fail "$name" "output does not match /$pattern/: $out"
    else
        pass "$name"
    fi
}

# The virtual module on a socat pty pair: start_module NAME SIMARGS...; the pty the programs
# open is $work/NAME/app.
start_module() {
    local name=$1 dir=$work/$1
    shift
    mkdir -p "$dir"
    socat -d -d "pty,raw,echo=0,link=$dir/module" "pty,raw,echo=0,link=$dir/app" 2>"$dir/socat.log" &
    pids+=($!)
    for _ in $(seq 100); do [[ -e $dir/app && -e $dir/module ]] && break; sleep 0.05; done
    "$sim" --device "$dir/module" --peer "$dir/app" --log "$dir/module.log" "$@" >"$dir/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q "listening on" "$dir/sim.out" && return 0; sleep 0.05; done
    echo "tm48sim did not start: $(cat "$dir/sim.out")" >&2
    return 1
}
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [[ -n ${WINEPREFIX:-} ]] && stop_wine
}
trap cleanup EXIT

# Maps COMn to a Linux device in the prefix's registry; Wine reads it when its server starts.
map_com() {
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$(readlink -f "$2")" /f >/dev/null 2>&1
}

echo "== Windows: test programs under Wine"
use_prefix "$build/wineprefix"
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(winpath "$qt/bin");$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)"
# Wine hides the QT_* variables from Windows programs, so the platform goes on the command
# line. QtTest's own output reaches only a file under Wine: one log a test class.
offscreen=(-platform offscreen)
gui_tests=" tst_splash tst_app tst_windows "
run_suite() {
    local test=$1 exe classes class log code total=0 ok=1 reasons=""
    exe=$(find "$build/tests" -name "$test.exe" | head -1)
    # A program of several registered classes runs them one by one, each with its own log.
    classes=$(cat "tests/${test#tst_}"/*.cpp | grep -o 'TestRegistration<[A-Za-z0-9_]*>' |
        sed -E 's/.*<(.*)>/\1/' | sort -u)
    for class in ${classes:-""}; do
        log=$work/$test${class:+-$class}.txt
        local platform=()
        [[ $gui_tests == *" $test "* ]] && platform=("${offscreen[@]}")
        timeout 300 "$wine" "$exe" $class "${platform[@]}" -o "$(winpath "$log"),txt" >/dev/null 2>&1
        code=$?
        total=$((total + $(grep -Eo 'Totals: [0-9]+ passed' "$log" 2>/dev/null | grep -Eo '[0-9]+' || echo 0)))
        if ((code != 0)); then
            ok=0
            reasons+="${class:-$test}: exit $code; $(grep -E '^FAIL' -A3 "$log" 2>/dev/null | head -12)"$'\n'
        fi
    done
    if ((ok)); then pass "$test.exe ($total cases)"; else fail "$test.exe" "$reasons"; fi
}
for test in "${windows_tests[@]}"; do
    [[ $test == tst_windows || $test == tst_winserial ]] && continue  # these need COM1
    run_suite "$test"
done

echo "== Windows: tm48ctl.exe and the window on COM1 and COM12 (a pty module)"
start_module bus --hold --baud 19200 --ch1 25.3 --ch2 -3.7 --module-temp 31.7
map_com COM1 "$work/bus/app"
map_com COM12 "$work/bus/app"
stop_wine
ctl=$build/ctl/tm48ctl.exe
# com_test TEST NAME [CLASS...]: a test program on COM1; a program of several registered
# classes runs them one by one, each with its own log (QtTest's log file holds one class).
com_test() {
    local test=$1 name=$2 platform=() class log cases=0 reasons=""
    shift 2
    [[ $gui_tests == *" $test "* ]] && platform=("${offscreen[@]}")
    for class in "${@:-}"; do
        log=$work/$test${class:+-$class}.txt
        if TM48_TEST_COM=1 timeout 300 "$wine" "$(find "$build/tests" -name "$test.exe")" $class \
            "${platform[@]}" -o "$(winpath "$log"),txt" >/dev/null 2>&1; then
            cases=$((cases + $(grep -Eo 'Totals: [0-9]+ passed' "$log" | grep -Eo '[0-9]+')))
        else
            reasons+="${class:-$test}: $(grep -E '^FAIL' -A3 "$log" | head -20)"$'\n'
        fi
    done
    if [[ -z $reasons ]]; then pass "$name ($cases cases)"; else fail "$name" "$reasons"; fi
}
# The seam cases every serial backend shares, and those of the Windows library alone.
com_test tst_winserial "the serial library on COM1" tst_SerialSeam tst_WinSerialLibrary tst_PortAdapters
on_com1=(-p COM1 -b 19200)
check "read every item" 0 '^ch1 +25\.3' "$wine" "$ctl" "${on_com1[@]}" read
check "read ch1 on COM12" 0 '25\.3' "$wine" "$ctl" -p COM12 -b 19200 read ch1
check "set offset1 with read-back" 0 'offset1 +-0\.5' "$wine" "$ctl" "${on_com1[@]}" set offset1 -0.5
check "set offset1 back to 0" 0 'offset1 +0' "$wine" "$ctl" "${on_com1[@]}" set offset1 0
check "set sensor with read-back" 0 'sensor +K' "$wine" "$ctl" "${on_com1[@]}" set sensor K
check "find: COM1 at 19200" 0 'COM1.*19200' "$wine" "$ctl" find
check "bus: station 1 answers" 0 '^station 1 +id ' "$wine" "$ctl" "${on_com1[@]}" bus --from 1 --to 3 --wait 150
check "--json is UTF-8 JSON" 0 '"ch1": *25\.3' "$wine" "$ctl" "${on_com1[@]}" --json read ch1
check "verbose frames in UTF-8" 0 '' "$wine" "$ctl" "${on_com1[@]}" -v read ch1
grep -q "^received: 01 03 02" "$work/stderr" && pass "stderr carries the received frame" || fail "stderr carries the received frame" "$(cat "$work/stderr")"
check "exit 1: a station that does not answer" 1 '' "$wine" "$ctl" "${on_com1[@]}" -a 9 -t 300 read ch1
check "exit 3: COM77 does not open" 3 '' "$wine" "$ctl" -p COM77 read ch1
# Wine's ports class is empty: the ports are listed by the numbers that open, without a name.
check "ports: COM1 by its number alone" 0 $'^COM1\r?$' "$wine" "$ctl" ports
check "ports --json: objects with device and adapter" 0 '"adapter": *null' "$wine" "$ctl" --json ports
# Only what works on Windows: no serve, no RS-485 driver mode, no device paths.
help=$(timeout 60 "$wine" "$ctl" --help 2>&1 | tr -d '\r')
if grep -q 'COMn' <<<"$help" && ! grep -Eq 'serve|rs485|/dev/' <<<"$help"; then
    pass "--help lists neither serve nor --rs485 nor /dev/"
else
    fail "--help lists neither serve nor --rs485 nor /dev/" "$(grep -E 'serve|rs485|/dev/' <<<"$help")"
fi
check "serve is no command here" 2 '' "$wine" "$ctl" serve --config x.ini
check "--rs485 is refused here" 2 '' "$wine" "$ctl" "${on_com1[@]}" --rs485 read ch1
# Redirected, the text is UTF-8 bytes as on Linux.
check "redirected output is UTF-8" 0 $'ch1 +25\.3 \xc2\xb0C' "$wine" "$ctl" "${on_com1[@]}" read ch1
csv_dir=$WINEPREFIX/drive_c/温度记录
rm -rf "$csv_dir"
mkdir -p "$csv_dir"
check "watch --csv into a Chinese path" 0 '' "$wine" "$ctl" "${on_com1[@]}" watch --interval 0.2 --count 2 --csv 'C:\温度记录\通道.csv'
if [[ $(head -c 3 "$csv_dir/通道.csv" | od -An -tx1 | tr -d ' ') == efbbbf ]] &&
    [[ $(grep -c ',25\.' "$csv_dir/通道.csv") == 2 ]]; then
    pass "the CSV starts with the BOM and holds both rows"
else
    fail "the CSV starts with the BOM and holds both rows" "$(od -c "$csv_dir/通道.csv" 2>&1 | head -5)"
fi
# Ctrl+C: Wine turns a SIGINT to the program into the console's Ctrl+C event.
"$wine" "$ctl" "${on_com1[@]}" watch --interval 0.3 --count 50 --csv 'C:\温度记录\停止.csv' >"$work/watch.out" 2>&1 &
launcher=$!
for _ in $(seq 200); do (($(wc -l <"$work/watch.out") >= 2)) && break; sleep 0.1; done
kill -INT "$launcher"  # Wine runs the program in the process it was started as
wait "$launcher"
code=$?
rows=$(grep -c ',25\.' "$csv_dir/停止.csv" 2>/dev/null)
if [[ $code == 0 && ${rows:-0} -ge 2 && ${rows:-0} -lt 50 && $(tail -c 1 "$csv_dir/停止.csv" | od -An -c | tr -d ' ') == '\n' ]]; then
    pass "Ctrl+C stops watch after its step, exit 0, the CSV complete ($rows rows)"
else
    fail "Ctrl+C stops watch after its step, exit 0, the CSV complete" "exit $code, $rows rows"
fi
com_test tst_windows "the window: open COM1, read, set an offset"

echo "== Windows: tm48ctl.exe on a Wine console"
# A console of Wine's own on a pty (script(1)): tm48ctl.exe's standard streams are console
# handles there, which Wine draws on the pty in UTF-8. Run through cmd, the console first set to
# a code page with chcp; the Chinese path comes back in the message naming the file.
console_dir='C:\温度记录\不存在'
for page in 936 65001; do
    out=$(LC_ALL=C.UTF-8 timeout 120 script -qec "$wine cmd /c 'chcp $page >nul & $(winpath "$ctl") -p COM1 -b 19200 read ch1 & $(winpath "$ctl") -p COM1 -b 19200 watch --count 1 --csv $console_dir\a.csv'" /dev/null 2>&1 |
        tr -d '\r')
    if grep -q 'ch1 *25\.3 °C' <<<"$out" && grep -q '温度记录' <<<"$out"; then
        pass "console at code page $page: ° and a Chinese path read right"
    else
        fail "console at code page $page: ° and a Chinese path read right" "$(head -c 800 <<<"$out" | od -c | head -20)"
    fi
done
stop_wine

echo "== Windows: manifest and version details"
peinfo=(/usr/bin/python3 tests/windows/peinfo.py)
for exe in "$build/app/tm48tool.exe" "$ctl"; do
    name=$(basename "$exe")
    manifest=$("${peinfo[@]}" manifest "$exe" 2>&1)
    missing=()
    for want in '<dpiAwareness[^>]*>PerMonitorV2<' '<activeCodePage[^>]*>UTF-8<' \
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
        'supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"' 'level="asInvoker"'; do
        grep -Eq "$want" <<<"$manifest" || missing+=("$want")
    done
    ((${#missing[@]} == 0)) && pass "$name: the manifest asks what it should" ||
        fail "$name: the manifest asks what it should" "missing: ${missing[*]}; $manifest"
    check "$name: LegalCopyright is a copyright line" 0 '^LegalCopyright=Copyright © [0-9]{4} ' \
        "${peinfo[@]}" version "$exe"
done

echo "== Windows: tm48ctl.exe on network ports"
"$sim" --tcp 0 --hold --ch1 21.5 >"$work/tcp.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/tcp.out" && break; sleep 0.05; done
tcp_port=$(sed -nE 's/.*127\.0\.0\.1:([0-9]+).*/\1/p' "$work/tcp.out" | head -1)
check "-p modbus-tcp://127.0.0.1:$tcp_port read ch1" 0 '21\.5' \
    "$wine" "$ctl" -p "modbus-tcp://127.0.0.1:$tcp_port" read ch1
"$wine" reg add 'HKCU\Software\TM48\tm48tool\Ports' /v COM7 /d "modbus-tcp://127.0.0.1:$tcp_port" /f >/dev/null 2>&1
check "[Ports] COM7 in the registry names the network port" 0 '21\.5' "$wine" "$ctl" -p COM7 read ch1
"$wine" reg delete 'HKCU\Software\TM48\tm48tool\Ports' /f >/dev/null 2>&1
stop_wine

echo "== Windows: the zip and the installer in a clean prefix"
unset WINEPATH
use_prefix "$build/wineprefix-clean"
map_com COM1 "$work/bus/app"
stop_wine
drive_c=$WINEPREFIX/drive_c
rm -rf "$drive_c/portable"
mkdir -p "$drive_c/portable"
zip=$PWD/dist/tm48tool-$version-win64.zip
(cd "$drive_c/portable" && cmake -E tar xf "$zip")
unpacked=$drive_c/portable/tm48tool-$version-win64
check "zip: tm48ctl.exe -p COM1 read ch1" 0 '25\.3' "$wine" "$unpacked/tm48ctl.exe" -p COM1 -b 19200 read ch1
check "zip: every import is in the zip or Windows'" 0 '' bash scripts/check-windows-imports.sh "$unpacked"
# The installer, silently: per user (the default, no administrator rights needed), then for
# all users; each installed copy has its Start-menu entry and goes with its uninstaller.
setup=$PWD/dist/tm48tool-$version-win64-setup.exe
profile=$(find "$drive_c/users" -maxdepth 1 -mindepth 1 -type d -not -name Public | head -1)
per_user=$profile/AppData/Local/Programs/tm48tool
all_users="$drive_c/Program Files/tm48tool"
# The prefix is reused: a copy from an earlier run goes first, with its entries in the registry,
# which would otherwise make the installer keep that copy's mode.
for folder in "$per_user" "$all_users"; do
    [[ -f $folder/Uninstall.exe ]] && "$wine" "$folder/Uninstall.exe" /S >/dev/null 2>&1
done
for root in HKLM HKCU; do
    "$wine" reg delete "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\tm48tool" /f >/dev/null 2>&1
    "$wine" reg delete "$root\Software\Korvex" /f >/dev/null 2>&1
done
"$wineserver" -w
rm -rf "$per_user" "$all_users"
check "installer: its version details name the product" 0 '^ProductName=TM48 调试软件$' \
    "${peinfo[@]}" version "$setup"
# reg_value ROOT VALUE: a value of the uninstall entry as regedit exports it ("text" or
# dword:0000abcd); reg query would print only what the console's code page holds.
reg_value() {
    local export=$work/uninstall-entry.reg root=HKEY_CURRENT_USER
    [[ $1 == HKLM ]] && root=HKEY_LOCAL_MACHINE
    rm -f "$export"
    "$wine" regedit /E "$(winpath "$export")" \
        "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\tm48tool" >/dev/null 2>&1
    iconv -f UTF-16 -t UTF-8 "$export" 2>/dev/null | tr -d '\r' | sed -nE "s/^\"$2\"=\"?([^\"]*)\"?$/\1/p"
}
# A Chinese locale of our own (glibc's locale sources, compiled into the stage's folder): Wine
# takes the user's language from it, and without it in glibc would name files in ASCII only.
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
    echo "localedef could not compile zh_CN.UTF-8 (the package locales has its sources)" >&2
export LOCPATH=$work/locale
# install_and_remove MODE FOLDER MENU ROOT LANGUAGE-ID LOCALE [/MODE-SWITCH]: installs in the
# locale's language, checks, uninstalls, checks again.
install_and_remove() {
    local mode=$1 folder=$2 menu=$3 root=$4 language_id=$5 locale=$6 switch=${7:-} entry
    # Wine takes the user's language from the locale its server starts in.
    stop_wine
    check "installer: /S${switch:+ $switch} installs $mode silently ($locale)" 0 '' \
        env LC_ALL="$locale" "$wine" "$setup" /S $switch
    if [[ ! -f $folder/tm48tool.exe ]]; then
        fail "installer: tm48tool.exe is installed $mode (${folder#"$drive_c"/})" \
            "$(find "$drive_c" -name tm48tool.exe -not -path '*/portable/*')"
        return
    fi
    pass "installer: tm48tool.exe is installed $mode (${folder#"$drive_c"/})"
    entry=$(find "$menu" -ipath '*start menu*' -path '*/TM48 调试软件/*' -name 'TM48 调试软件.lnk' 2>/dev/null | head -1)
    [[ -n $entry ]] && pass "installer: Start-menu entry \"TM48 调试软件\" $mode" ||
        fail "installer: Start-menu entry \"TM48 调试软件\" $mode" "$(find "$menu" -iname '*.lnk')"
    local target
    target=$("${peinfo[@]}" target "$entry" 2>&1)
    [[ ${target,,} == "$(winpath "$folder/tm48tool.exe" | tr 'A-Z' 'a-z')" ]] &&
        pass "installer: the entry $mode targets the installed tm48tool.exe" ||
        fail "installer: the entry $mode targets the installed tm48tool.exe" "target: $target"
    local language name publisher size
    language=$(reg_value "$root" "Installer Language")
    [[ $language == "$language_id" ]] && pass "installer: speaks $locale (language $language_id)" ||
        fail "installer: speaks $locale (language $language_id)" "Installer Language: $language"
    name=$(reg_value "$root" DisplayName)
    publisher=$(reg_value "$root" Publisher)
    size=$(reg_value "$root" EstimatedSize)
    size=${size#dword:}
    [[ $name == "TM48 调试软件" && $publisher == Korvex && $((16#${size:-0})) -gt 1000 ]] &&
        pass "installer: Apps & Features shows the name, publisher and size $mode" ||
        fail "installer: Apps & Features shows the name, publisher and size $mode" \
            "DisplayName '$name', Publisher '$publisher', EstimatedSize '$size'"
    if [[ $mode == "per user" ]]; then
        # Started as a user starts it, through the Start-menu entry.
        xvfb-run -a timeout 60 "$wine" start /unix "$entry" >/dev/null 2>&1 &
        local starter=$! launched=0
        for _ in $(seq 150); do
            pgrep -f 'tm48tool[\\/]tm48tool\.exe' >/dev/null && { launched=1; break; }
            sleep 0.2
        done
        ((launched)) && pass "installer: the Start-menu entry starts tm48tool.exe" ||
            fail "installer: the Start-menu entry starts tm48tool.exe"
        stop_wine
        wait "$starter"
        # On an X server of its own, with the Windows platform plugin that the installer put
        # beside it (there is no offscreen one there). It runs until stopped: still running
        # after the splash and the port list means it started.
        xvfb-run -a timeout 20 "$wine" "$folder/tm48tool.exe" >/dev/null 2>&1
        local code=$?
        [[ $code == 124 ]] && pass "installer: the installed tm48tool.exe starts and runs" ||
            fail "installer: the installed tm48tool.exe starts and runs" "it ended with $code"
        stop_wine
    fi
    # The uninstaller copies itself away and returns at once; the server's end is its end.
    "$wine" "$folder/Uninstall.exe" /S >/dev/null 2>&1
    "$wineserver" -w
    if [[ ! -e $folder/tm48tool.exe && -z $(find "$menu" -iname '*TM48*.lnk' 2>/dev/null) ]]; then
        pass "uninstaller: removes the programs and the Start-menu entry $mode"
    else
        fail "uninstaller: removes the programs and the Start-menu entry $mode" "$(ls "$folder" 2>&1)"
    fi
    "$wine" reg query "$root\Software\Korvex" >/dev/null 2>&1 &&
        fail "uninstaller: leaves no maker's key $mode" ||
        pass "uninstaller: leaves no maker's key $mode"
}
# NSIS's language ids: 2052 Simplified Chinese, 1033 English (where Windows speaks neither; C is
# Wine's English).
install_and_remove "per user" "$per_user" "$profile" HKCU 2052 zh_CN.UTF-8
install_and_remove "for all users" "$all_users" "$drive_c/ProgramData" HKLM 1033 C.UTF-8 /AllUsers
stop_wine

echo "Windows stage: $passed passed, $failed failed ($((SECONDS - started)) s)"
for name in "${failures[@]}"; do echo "  failed: $name"; done
((failed == 0))
