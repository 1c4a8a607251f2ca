#!/usr/bin/env bash
# Creates the base Wine prefix that every test copies: 64-bit, with the 32-bit (WOW64) part,
# a virtual desktop so windows show at once without a window manager.
set -eu
base=$1
[ -f "$base/.kavrel-ready" ] && exit 0
rm -rf "$base"
mkdir -p "$base" "$(dirname "$base")/home"
export WINEPREFIX=$base WINEARCH=win64 WINEDEBUG=-all HOME="$(dirname "$base")/home"
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x700 /f </dev/null >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
touch "$base/.kavrel-ready"
