# Sourced by the Windows scripts: finds the Windows build of Qt (MinGW-w64).
# tm48_windows_qt prints the Qt prefix (the folder with lib/cmake/Qt6), or returns 1 when there
# is none. It looks in TM48_QT_WINDOWS (a Qt folder, a folder holding qt6-mingw/, or a .tar.xz),
# else in the tarball ../shared/qt-windows/qt6-mingw-6.4.2.tar.xz beside the repository. A
# tarball is unpacked once into ${XDG_CACHE_HOME:-$HOME/.cache}/tm48/ and reused.

tm48_qt_prefix_in() {
    local dir=$1 candidate
    for candidate in "$dir" "$dir/qt6-mingw"; do
        if [[ -f $candidate/lib/cmake/Qt6/Qt6Config.cmake ]]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

tm48_unpack_qt() {
    local tarball=$1 cache name
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/tm48
    name=$(basename "$tarball")
    name=${name%.tar.xz}
    if [[ ! -d $cache/$name ]]; then
        echo "Unpacking $tarball into $cache/$name (once)" >&2
        mkdir -p "$cache"
        local partial
        partial=$(mktemp -d "$cache/$name.partial.XXXXXX")
        tar -xJf "$tarball" -C "$partial"
        mv "$partial" "$cache/$name"
    fi
    tm48_qt_prefix_in "$cache/$name"
}

tm48_windows_qt() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    local given=${TM48_QT_WINDOWS:-}
    if [[ -n $given ]]; then
        if [[ -d $given ]]; then
            tm48_qt_prefix_in "$given"
        elif [[ -f $given ]]; then
            tm48_unpack_qt "$given"
        else
            return 1
        fi
        return
    fi
    local tarball=$root/../shared/qt-windows/qt6-mingw-6.4.2.tar.xz
    [[ -f $tarball ]] || return 1
    tm48_unpack_qt "$tarball"
}
