#!/usr/bin/env bash
# Builds the programs and walks the road of a queued entry on a demonstration Wine prefix:
# two programs registered to start at logon are taken over into the queue with their delays,
# the queue is activated, a logon is simulated, the queue starts them, and deactivation
# undoes it all. Prints what happened at each step.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${KAVREL_BUILD:-$root/build}
dir=$build/x86_64
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
    -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target kavrel_demo qivorun qivoagt demoapp >/dev/null
bash "$root/scripts/prefix.sh" "$build/wine/base"

demo=$build/demo
[ -d "$demo/prefix" ] && WINEPREFIX=$demo/prefix wineserver -k >/dev/null 2>&1 || true
rm -rf "$demo"
mkdir -p "$demo/app"
cp -al "$build/wine/base" "$demo/prefix"
for f in "$demo"/prefix/*.reg; do cp --remove-destination "$build/wine/base/${f##*/}" "$f"; done
cp "$dir/tests/kavrel_demo.exe" "$dir/tests/demoapp.exe" "$dir/runner/qivorun.exe" "$demo/app/"

export WINEPREFIX=$demo/prefix WINEARCH=win64 WINEDEBUG=-all HOME=$build/wine/home
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wineserver -p5 </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
app=$demo/app

echo "1. Two programs are registered to start at logon:"
wine "$app/kavrel_demo.exe" prepare
echo "2. Kavrel takes them over into its queue and activates it:"
wine "$app/kavrel_demo.exe" queue
echo "3. Logon (wineboot starts what the Run keys name):"
wine wineboot </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 60); do
    [ -f "$app/started.log" ] && [ "$(wc -l <"$app/started.log")" -ge 2 ] && break
    sleep 0.5
done
if [ -f "$app/started.log" ]; then sed 's/^/  /' "$app/started.log"; else echo "  nothing was started"; fi
wait
echo "4. Deactivating:"
wine "$app/kavrel_demo.exe" deactivate
wineserver -k >/dev/null 2>&1 || true
