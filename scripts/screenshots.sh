#!/usr/bin/env bash
# Saves pictures (PNG) of the program's dialogs and its tool bar into a folder, default
# build/screenshots:
#   bash scripts/screenshots.sh [folder]
# Builds the 64-bit programs when needed, then shows each dialog for real on a display of its
# own (Xvfb) inside Wine's virtual desktop, copies it from the screen and closes it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVREL_BUILD:-$root/build}
out=$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)
dir=$build/x86_64
bash "$root/scripts/deps.sh" >/dev/null || exit 1
bash "$root/scripts/prefix.sh" "$build/wine/base" >/dev/null || exit 1
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
        -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null || exit 1
fi
# One program per kind of window (tests/shots/): each shows its windows and saves them.
shots="dialogshots toolbarshots configshots"
cmake --build "$dir" -j 4 --target $shots >/dev/null || exit 1

if [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display_number <"$fifo"; rm -f "$fifo"
    [ -n "${display_number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=:$display_number
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

# A prefix of its own (wine-run.sh makes the fresh copy of the base prefix, which has Wine's
# virtual desktop), with a desktop large enough for the widest dialog.
export KAVREL_PREFIX_BASE=$build/wine/base KAVREL_PREFIX=$build/wine/screenshots
bash "$root/cmake/wine-run.sh" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
    /d 1280x1024 /f >/dev/null 2>&1
export WINEPREFIX=$KAVREL_PREFIX WINEARCH=win64 WINEDEBUG=-all HOME=$build/wine/home
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
status=0
for shot in $shots; do
    wine "$dir/tests/$shot.exe" "Z:${out//\//\\}" || status=1
done
wineserver -k >/dev/null 2>&1
exit $status
