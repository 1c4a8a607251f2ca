#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest. Every test program gets a fresh copy of the
# base prefix, so Run values and shortcuts a test leaves behind never reach another test and
# are never started by a later wineboot.
#   KAVREL_PREFIX_BASE  the ready prefix made by scripts/prefix.sh (required)
#   KAVREL_PREFIX       this test's own prefix (default: the base itself, used as it is)
#   KAVREL_LOGPIXELS    the system DPI to run at (125 % is 120, 150 % is 144); only in a prefix
#                       of its own. Wine's virtual desktop becomes a screen such machines have
#                       (1920 by 1080), wider than the one at 96 DPI by more than the scale.
set -u
: "${KAVREL_PREFIX_BASE:?KAVREL_PREFIX_BASE is not set}"
prefix=${KAVREL_PREFIX:-$KAVREL_PREFIX_BASE}
if [ "$prefix" != "$KAVREL_PREFIX_BASE" ]; then
    if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1; fi
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    # The prefix's DLLs (over a gigabyte) are shared as hard links: Wine never writes them.
    # The files Wine may rewrite (the registry, the ini files) get copies of their own.
    cp -al "$KAVREL_PREFIX_BASE" "$prefix" || exit 1
    for f in "$prefix"/*.reg "$prefix"/drive_c/windows/*.ini; do
        [ -f "$f" ] && cp --remove-destination "$KAVREL_PREFIX_BASE/${f#"$prefix"/}" "$f"
    done
    # Read when Wine starts: written into the prefix's registry file before it does.
    if [ -n "${KAVREL_LOGPIXELS:-}" ]; then
        printf '\n[Control Panel\\\\Desktop]\n"LogPixels"=dword:%08x\n' "$KAVREL_LOGPIXELS" \
            >>"$prefix/user.reg"
        printf '\n[Software\\\\Wine\\\\Explorer\\\\Desktops]\n"Default"="1920x1080"\n' \
            >>"$prefix/user.reg"
    fi
fi
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export HOME=${KAVREL_WINE_HOME:-$(dirname "$KAVREL_PREFIX_BASE")/home}
mkdir -p "$HOME"
# Wine's background processes must not inherit ctest's output pipe, or the test hangs until
# its time-out: start them first with stdio on /dev/null.
wineserver -p5 </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
wine "$@"
