#!/usr/bin/env bash
# Builds the programs and starts the configuration program qvo under Wine on a demonstration
# prefix, where Windows starts a few harmless programs at logon (two Run values and a Startup
# shortcut of demoapp.exe, which only notes in started.log that it ran).
#
# With a display (DISPLAY set): qvo shows on it; use it as you like, close it to end.
# Without one: a display of its own (Xvfb) is started and the road of a queued entry is walked
# with the real program, by mouse and keyboard: two entries are dragged into the queue, saved,
# the window is photographed, the queue is activated, a logon is simulated, the queue starts
# the programs, and deactivation undoes it. The picture's place is printed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${KAVREL_BUILD:-$root/build}
dir=$build/x86_64
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64.cmake" \
    -DKAVREL_PREFIX_BASE="$build/wine/base" >/dev/null
cmake --build "$dir" -j 4 --target qvo kavrel_demo qivorun qivoagt demoapp >/dev/null
bash "$root/scripts/prefix.sh" "$build/wine/base"

demo=$build/demo
[ -d "$demo/prefix" ] && WINEPREFIX=$demo/prefix wineserver -k >/dev/null 2>&1 || true
rm -rf "$demo"
mkdir -p "$demo/app"
cp -al "$build/wine/base" "$demo/prefix"
for f in "$demo"/prefix/*.reg; do cp --remove-destination "$build/wine/base/${f##*/}" "$f"; done
cp "$dir/gui/qvo.exe" "$dir/runner/qivorun.exe" "$dir/tests/kavrel_demo.exe" \
    "$dir/tests/demoapp.exe" "$demo/app/"

headless=0
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 20 display_number <"$fifo"; rm -f "$fifo"
    [ -n "${display_number:-}" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=:$display_number
    trap 'kill $xvfb_pid 2>/dev/null' EXIT
fi

export WINEPREFIX=$demo/prefix WINEARCH=win64 WINEDEBUG=-all HOME=$build/wine/home
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wineserver -p5 </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
app=$demo/app
win_app="Z:${app//\//\\}"

echo "1. Windows starts these programs at logon:"
wine "$app/kavrel_demo.exe" prepare

if [ $headless = 0 ]; then
    echo "2. qvo.exe is running on your display ($DISPLAY, inside Wine's desktop window)."
    echo "   Drag entries into the queue, Save, Actions > Activate; close it to end."
    echo "   Prefix: $WINEPREFIX"
    wine "$app/qvo.exe" </dev/null >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1 || true
    exit 0
fi

picture=$build/demo/qvo-main-window.png
echo "2. qvo.exe, driven by mouse and keyboard on a display of its own ($DISPLAY):"
wine "$app/kavrel_demo.exe" drive "$win_app\\qvo.exe" "Z:${picture//\//\\}"
echo "3. Logon (wineboot starts what the Run keys and the Startup folder name):"
wine wineboot </dev/null >/dev/null 2>&1 &
logon=$!
for _ in $(seq 1 120); do
    [ -f "$app/started.log" ] && [ "$(wc -l <"$app/started.log")" -ge 3 ] && break
    sleep 0.5
done
if [ -f "$app/started.log" ]; then sed 's/^/  /' "$app/started.log"; else echo "  nothing was started"; fi
# Only the logon is waited for: the display started above runs until the script ends.
wait "$logon" || true
echo "4. Deactivating:"
wine "$app/kavrel_demo.exe" deactivate
wineserver -k >/dev/null 2>&1 || true
echo "The picture of the main window: $picture"
