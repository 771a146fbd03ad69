#!/usr/bin/env bash
# End-to-end: the real korval window under Xvfb, driven with xdotool as a user
# drives it. Usage: tests/e2e/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "e2e: FAILED: $*" >&2; import -window root "$work/fail.png" 2>/dev/null && cp "$work/fail.png" "$build/e2e-fail.png"; exit 1; }
shot() { import -window root "$work/$1.png"; }
# Mean brightness (0..1) of a region of a screenshot.
mean() { convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:; }
# Colour of one pixel.
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
wait_for() {  # wait_for SECONDS COMMAND...: retries until the command succeeds
    local until=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

for n in $(seq 90 120); do [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=$display
wait_for 10 xdpyinfo || fail "Xvfb did not start"

cd "$work"
"$build/korval" >"$work/korval.log" 2>&1 &
pid=$!
win() { xdotool search --pid "$pid" --onlyvisible --name "$1" | head -1; }
wait_for 10 win "KORVAL" || fail "the window did not appear"
# The first-paint notice (a second window of the same caption): answered with Return.
windows() { [ "$(xdotool search --pid "$pid" --onlyvisible --name "^KORVAL \(R\)$" | wc -l)" -eq "$1" ]; }
wait_for 10 windows 2 || fail "the first-paint notice did not appear"
sleep 0.2
xdotool key Return
wait_for 5 windows 1 || fail "the notice did not go away"
main=$(xdotool search --pid "$pid" --onlyvisible --name "^KORVAL \(R\)$" | head -1)
[ -n "$main" ] || fail "no main window titled KORVAL (R)"

# File / Open through the dialog.
xdotool mousemove 20 8 click 1
sleep 0.4
xdotool key Down Return
wait_for 5 win "Select File" || fail "the open dialog did not appear"
sleep 0.3
xdotool type --delay 2 "$build/samples/bicycle.kvl"
xdotool key Return
wait_for 5 test "$(xdotool getwindowname "$main")" = "$build/samples/bicycle.kvl" || fail "caption is not the guide's path"

# Where the pane starts: the first black pixel down the left edge (its outline).
find_top() {
    shot open
    top=0
    for y in $(seq 0 60); do
        case $(pixel open 5 "$y") in srgb\(0,0,0\)|black) top=$y; return 0 ;; esac
    done
    return 1
}
wait_for 10 find_top || fail "no pane outline found"
height=$((768 - top))
# Level-2 box "Wheels" (second of five), then its second child "Spokes" (of four).
box2_y=$((top + height * 3 / 10))
xdotool mousemove 110 "$box2_y"
sleep 0.3
xdotool mousemove 264 $((top + height * 3 / 8))
sleep 0.2
xdotool click 1
selected() {
    shot selected
    text_mean=$(mean selected "600x200+360+$((top + height * 2 / 3 + 5))")
    pict_mean=$(mean selected "600x400+360+$((top + 20))")
    awk -v t="$text_mean" -v p="$pict_mean" 'BEGIN { exit !(t < 0.99 && p < 0.95) }'
}
wait_for 10 selected || fail "text area ($text_mean) or picture area ($pict_mean) still blank"

# Screen / Where Been: the first cell holds the thumbnail.
xdotool mousemove 110 8 click 1
sleep 0.4
xdotool key Down Return
grid() {
    shot where
    cell_mean=$(mean where "120x80+10+$((top + 20))")
    empty_mean=$(mean where "120x80+160+$((top + 20))")
    awk -v c="$cell_mean" -v e="$empty_mean" 'BEGIN { exit !(c < 0.95 && e > 0.98) }'
}
wait_for 10 grid || fail "history grid: first cell $cell_mean, second cell $empty_mean"

# Quit by closing the window as a user does: through a window manager.
openbox >/dev/null 2>&1 &
sleep 1
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key alt+F4
ended() { ! grep -q -E "State:\s+[RSD]" "/proc/$pid/status" 2>/dev/null; }
wait_for 5 ended || fail "korval did not quit"
wait "$pid" || fail "korval quit with status $?"
echo "e2e: 1 passed, 0 failed"
