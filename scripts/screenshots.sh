#!/usr/bin/env bash
# Saves PNG pictures of the configuration program's dialogs in build/screenshots (or the folder
# given as the first argument): the 64-bit build's dialog_shots program shows each dialog in
# Wine's virtual desktop on a display of its own and copies it from the screen.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${KAVREL_BUILD:-$root/build}
out=$(realpath -m "${1:-$build/screenshots}")
dir=$build/x86_64
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
    -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target dialog_shots >/dev/null
bash "$root/scripts/prefix.sh" "$build/wine/base"
mkdir -p "$out"

if [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display_number <"$fifo"; rm -f "$fifo"
    [ -n "${display_number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=:$display_number
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

export KAVREL_PREFIX_BASE=$build/wine/base KAVREL_PREFIX=$build/wine/screenshots
bash "$root/cmake/wine-run.sh" "$dir/tests/dialog_shots.exe" "Z:$(echo "$out" | tr / '\\')"
WINEPREFIX=$KAVREL_PREFIX wineserver -k >/dev/null 2>&1 || true
echo "Pictures in $out"
