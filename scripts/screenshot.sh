#!/usr/bin/env bash
# Remakes docs/images/main-window.png: the main window on examples/firmware.lst, started
# under a virtual X server (Xvfb) and grabbed with ImageMagick's import.
# Needs Xvfb, xdotool and imagemagick; builds nothing itself (run `make build` first).
# Usage: scripts/screenshot.sh [build folder]   (DISPLAY_NUMBER=52 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:${DISPLAY_NUMBER:-52}
out=docs/images/main-window.png
program=$build/quorvane
[[ -x $program ]] || { echo "no $program: build first (make build)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
if [[ -e /tmp/.X${display#:}-lock ]]; then
    echo "display $display is in use; pick another with DISPLAY_NUMBER=..." >&2
    exit 1
fi

state=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$state"
}
trap cleanup EXIT

# State files of our own: the example listing is tracked with a short notification list,
# and the report stays quiet (no message box, no report file).
listing=examples/firmware.lst
printf '[%s]\r\nIdentifierCount=5\r\nId_0=g_SystemTickCount\r\nId_1=g_UartRxHead\r\nId_2=g_UartErrorCount\r\nId_3=g_UartConfig\r\nId_4=g_SpiCallback\r\nNotificationType=0\r\n\r\n' \
    "$listing" >"$state/list.ini"
printf '[Window]\r\nLeft=0\r\nTop=0\r\n\r\n[Settings]\r\nReportWithMessageDialog=0\r\nAutoClose=0\r\n\r\n' >"$state/settings.ini"

Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    xdotool getdisplaygeometry --display "$display" >/dev/null 2>&1 && break
    sleep 0.1
done

DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$state \
    "$program" "$listing" "$state/settings.ini" "$state/list.ini" skipadd >"$state/app.log" 2>&1 &
app_pid=$!
window=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
[[ -n $window ]] || { echo "the window did not appear" >&2; cat "$state/app.log" >&2; exit 1; }
# The start-up check loads the listing once the window is shown; let it finish painting.
sleep 2
mkdir -p "$(dirname "$out")"
DISPLAY=$display import -window "$window" "$state/shot.png"
/usr/bin/convert "$state/shot.png" -strip "$out"
echo "wrote $out"
