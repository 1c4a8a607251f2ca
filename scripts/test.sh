#!/usr/bin/env bash
# Builds the programs and the tests for 64-bit and 32-bit Windows and runs every test under
# Wine (the 32-bit build as a WOW64 program). Exits non-zero when anything fails.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1
build=${KAVREL_BUILD:-$root/build}
archs=${KAVREL_ARCHS:-"x86_64 i686"}
jobs=$(nproc)
status=0

# Windows need a display; tests that open none do not care.
# Xvfb picks a free display number itself, so several runs on one machine never share one.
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
for arch in $archs; do
    dir=$build/$arch
    echo "== $arch: build"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
        -DKAVREL_PREFIX_BASE="$build/wine/base" >"$build/cmake-$arch.log" 2>&1 ||
        { cat "$build/cmake-$arch.log"; exit 1; }
    cmake --build "$dir" -j "$jobs" || exit 1
    echo "== $arch: test"
    (cd "$dir" && ctest --output-on-failure -j "$jobs") || status=1
    for p in "$dir"/wine/*/; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done
done
exit $status
