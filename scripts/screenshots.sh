#!/usr/bin/env bash
# Saves pictures (PNG) of the program's dialogs, its tool bar and its main window into a folder,
# default build/screenshots, one set per system DPI in a folder of its own (96dpi, 120dpi,
# 144dpi: 100 %, 125 % and 150 %):
#   bash scripts/screenshots.sh [folder] [dpi]
# With a DPI only that set is made. Builds the 64-bit programs when needed, then shows each
# window for real on a display of its own (Xvfb) inside Wine's virtual desktop, copies it from
# the screen and closes it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD:-$root/build}
out=$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)
dpis=${2:-"96 120 144"}
for dpi in $dpis; do
    case $dpi in
    '' | *[!0-9]*) echo "not a DPI: $dpi"; exit 2 ;;
    esac
done
dir=$build/x86_64
bash "$root/scripts/deps.sh" >/dev/null || exit 1
bash "$root/scripts/prefix.sh" "$build/wine/base" >/dev/null || exit 1
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
        -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null || exit 1
fi
# One program per kind of window (tests/shots/): each shows its windows and saves them.
shots="dialogshots toolbarshots configshots mainshots"
cmake --build "$dir" -j 4 --target $shots >/dev/null || exit 1

# A display of its own per set, as large as that set's Wine desktop (the real mouse the main
# window's pictures use lands where it is sent only then).
start_display() {
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display_number <"$fifo"; rm -f "$fifo"
    [ -n "${display_number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=:$display_number
}
own_display=${DISPLAY:+no}
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null' EXIT

status=0
for dpi in $dpis; do
    set_dir=$out/${dpi}dpi
    mkdir -p "$set_dir"
    # A prefix of its own (wine-run.sh makes the fresh copy of the base prefix, which has Wine's
    # virtual desktop, and sets the DPI), with a desktop large enough for the widest dialog.
    export KAVREL_PREFIX_BASE=$build/wine/base KAVREL_PREFIX=$build/wine/screenshots-$dpi
    desktop=1920x1080
    [ "$dpi" = 96 ] && desktop=1280x1024
    if [ -z "$own_display" ]; then
        [ -n "$xvfb_pid" ] && kill $xvfb_pid 2>/dev/null && wait $xvfb_pid 2>/dev/null
        start_display $desktop
    fi
    if [ "$dpi" = 96 ]; then
        unset KAVREL_LOGPIXELS
        bash "$root/cmake/wine-run.sh" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
            /d $desktop /f >/dev/null 2>&1
    else
        KAVREL_LOGPIXELS=$dpi bash "$root/cmake/wine-run.sh" cmd /c exit >/dev/null 2>&1
    fi
    export WINEPREFIX=$KAVREL_PREFIX WINEARCH=win64 WINEDEBUG=-all HOME=$build/wine/home
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    for shot in $shots; do
        wine "$dir/tests/$shot.exe" "Z:${set_dir//\//\\}" >/dev/null || status=1
    done
    wineserver -k >/dev/null 2>&1
    echo "Pictures at $dpi DPI in $set_dir"
done
exit $status
