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
if [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:97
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
