#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine (default: the 64-bit build; KAVREL_ARCHS="x86_64 i686"
# for both). Each prints ratios against a baseline measured in the same run. Wine and its server
# are pinned to one processor: unpinned timings on a shared machine vary several times over.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${KAVREL_BUILD:-$root/build}
bash "$root/scripts/prefix.sh" "$build/wine/base"
# The configuration program's bench shows its window: without a display, each bench runs on
# one of its own.
display=()
[ -n "${DISPLAY:-}" ] || display=(bash "$root/cmake/own-display.sh")
for arch in ${KAVREL_ARCHS:-x86_64}; do
    dir=$build/$arch
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
        -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null
    cmake --build "$dir" -j "$(nproc)" >/dev/null
    for bench in "$dir"/bench/*_bench.exe; do
        echo "== $arch: $(basename "$bench" .exe) $*"
        KAVREL_PREFIX_BASE=$build/wine/base KAVREL_PREFIX=$dir/wine/bench \
            "${display[@]}" taskset -c "$(( $(nproc) - 1 ))" "$root/cmake/wine-run.sh" "$bench" "$@"
    done
    WINEPREFIX=$dir/wine/bench wineserver -k >/dev/null 2>&1 || true
done
