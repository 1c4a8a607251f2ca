#!/usr/bin/env bash
# Saves screenshots (PNG) of the configuration program's windows into build/screenshots/ (or
# the folder given first), taken under Wine inside its virtual desktop:
#     bash scripts/screenshots.sh [folder] [name...]
# Names choose shots of the screenshot program (tests/screenshots/screenshots.cpp lists them).
# Without names every shot is taken, and the tests run once more with KAVREL_SCREENSHOTS set,
# so the windows that tests show save theirs as well (tests/VclTesting.h, MaybeScreenshot).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1
build=${KAVREL_BUILD:-$root/build}
out=${1:-$build/screenshots}
[ $# -gt 0 ] && shift
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display_number <"$fifo"; rm -f "$fifo"
    [ -n "${display_number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=:$display_number
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

bash "$root/scripts/prefix.sh" "$build/wine/base" || exit 1
dir=$build/x86_64
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
    -DKAVREL_PREFIX_BASE="$build/wine/base" >"$build/cmake-x86_64.log" 2>&1 ||
    { cat "$build/cmake-x86_64.log"; exit 1; }
# Wine sees the machine's root as drive Z:.
winout="Z:${out//\//\\}"
status=0
if [ $# -eq 0 ]; then
    cmake --build "$dir" -j "$(nproc)" || exit 1
    (cd "$dir" && KAVREL_SCREENSHOTS=$winout ctest -j "$(nproc)" >"$build/screenshots-tests.log" 2>&1) ||
        { echo "some tests failed: $build/screenshots-tests.log"; status=1; }
    for p in "$dir"/wine/*/; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done
else
    cmake --build "$dir" -j "$(nproc)" --target kavrel_screenshots || exit 1
fi
export KAVREL_PREFIX_BASE=$build/wine/base KAVREL_PREFIX=$build/wine/screenshots
bash "$root/cmake/wine-run.sh" "$dir/tests/kavrel_screenshots.exe" "$winout" "$@" || status=1
WINEPREFIX=$KAVREL_PREFIX wineserver -k >/dev/null 2>&1
ls "$out"/*.png 2>/dev/null
exit $status
