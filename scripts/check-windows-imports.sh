#!/usr/bin/env bash
# Checks a folder of Windows programs (the unpacked zip): every DLL that a program or a shipped
# DLL imports is in the folder beside the programs or is part of Windows itself, and every DLL
# in the folder is loaded by something (a program, a DLL, or Qt as a plugin). Lists what is
# wrong and exits 1.
#   check-windows-imports.sh FOLDER
set -euo pipefail
folder=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# What every Windows has in its system folder (lower case).
windows_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d9.dll d3d11.dll
 d3d12.dll dnsapi.dll dwmapi.dll dwrite.dll d2d1.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll
 kernel32.dll mpr.dll msvcrt.dll ncrypt.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll
 opengl32.dll rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
 userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll authz.dll
 cfgmgr32.dll winhttp.dll "

imports() { "$objdump" -p "$1" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z'; }

declare -A shipped used
while IFS= read -r dll; do shipped[$(basename "$dll" | tr 'A-Z' 'a-z')]=$dll; done \
    < <(find "$folder" -maxdepth 1 -iname '*.dll')

problems=0
while IFS= read -r binary; do
    for dll in $(imports "$binary"); do
        used[$dll]=1
        [[ -n ${shipped[$dll]:-} || " $(echo $windows_dlls) " == *" $dll "* || $dll == api-ms-win-* ]] &&
            continue
        echo "missing: ${binary#"$folder"/} imports $dll" >&2
        problems=$((problems + 1))
    done
done < <(find "$folder" -iname '*.exe' -o -iname '*.dll')

for dll in "${!shipped[@]}"; do
    [[ -n ${used[$dll]:-} ]] && continue
    echo "not needed: $dll (nothing imports it)" >&2
    problems=$((problems + 1))
done
((problems == 0))
