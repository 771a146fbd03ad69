#!/usr/bin/env bash
# End-to-end: the real korval window under Xvfb, driven with xdotool as a user
# drives it, once with a window manager (openbox) and once without one; and
# under a Wayland compositor (weston).
# Usage: tests/e2e/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
buspid=""  # a session bus of the accessibility scenario's own
trap 'kill $(jobs -p) $buspid 2>/dev/null || true; rm -rf "$work"' EXIT
SW=1280
SH=1024

fail() {
    echo "e2e ($mode): FAILED: $*" >&2
    import -window root "$work/fail.png" 2>/dev/null && cp "$work/fail.png" "$build/e2e-fail-$mode.png"
    # The protocol weston spoke with the viewer, when it ran.
    [ ! -f "$work/weston.log" ] || cp "$work/weston.log" "$build/e2e-fail-$mode-weston.log"
    # What the screen reader heard and did, when it ran.
    [ ! -f "$work/orca.log" ] || cp "$work/orca.log" "$build/e2e-fail-$mode-orca.log"
    exit 1
}
shot() { import -window root "$work/shot-$1.png"; }
# Mean brightness (0..1) of a region of a screenshot.
mean() { convert "$work/shot-$1.png" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:; }
# Colour of one pixel, as r,g,b.
pixel() { convert "$work/shot-$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# Text in a region: some of its pixels are dark.
has_text() { awk -v m="$(convert "$work/shot-$1.png" -crop "$2" +repage -colorspace Gray -format "%[fx:minima]" info:)" 'BEGIN { exit !(m < 0.3) }'; }
black() { [ "$(pixel "$1" "$2" "$3")" = "0,0,0" ]; }
wait_for() {  # wait_for SECONDS COMMAND...: retries until the command succeeds
    local until=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

# The guide: topic 2's picture takes about a second to decode, topic 3's is green.
convert -size 6000x6000 gradient:red-blue -depth 8 "$work/slow.png"
convert -size 40x30 xc:'#00ff00' "$work/green.png"
printf '%s\n' "e2e guide" "1 2 1 green.png Top" "2 0 2 slow.png Slow" "3 0 2 green.png Green" "9999" \
    "- 2" "Slow" "The text of the slow topic." "" "- 3" "Green" "The text of the green topic." "" >"$work/g.txt"
"$build/kvl" pack "$work/g.txt" "$work/g.kvl"

# Geometry of the pane as the Parts compute it, from its top (on the screen) and size.
layout() {  # layout TOP W H [LEFT]
    top=$1; W=$2; H=$3; left=${4:-0}
    textY=$((top + H * 2 / 3)); pictX=$((left + W / 3))
    # Level-2 boxes: the column is W/3 wide; TopXIncrement is a tenth of it.
    local trang=$((W / 3)); local topx=$((trang / 10))
    box2x=$((topx + (trang - topx) / 4)); slowY=$((top + H / 4)); greenY=$((top + H * 3 / 4))
}
# The regions and the history cells of a pane W x H at TOP: the text area's top
# line, the grid's lines between rows and the pane's bottom outline. A row's
# top line is at the truncated k * H / 5, the row above ends at its own
# truncated top plus H / 5: where the two differ by a pixel, the line between
# them is two pixels wide.
check_grid() {  # check_grid SHOT
    local k y above
    for k in 1 2 3 4; do
        y=$((top + (H * k * 1000 / 5) / 1000))
        above=$(awk -v t="$top" -v h="$H" -v k="$k" 'BEGIN { print t + int(int((k - 1) * h / 5) + h / 5) }')
        black "$1" 30 "$y" || return 1
        black "$1" 30 "$above" || return 1
        [ "$above" -lt "$y" ] || above=$y
        black "$1" 30 $((above - 1)) && return 1
    done
    black "$1" 30 $((top + H - 1)) || return 1
    for k in 1 2 3; do black "$1" $((left + W * k / 7)) $((top + 30)) || return 1; done
}

# Starts Xvfb on a free display (xvfb: its pid) and, if asked, openbox (wm).
start_x() {  # start_x [openbox]
    local n display=""
    for n in $(seq 90 120); do [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
    # No reset when the last client leaves: a reset after xdpyinfo's check
    # turned openbox's connection away now and then.
    Xvfb "$display" -screen 0 ${SW}x${SH}x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    wait_for 10 xdpyinfo || fail "Xvfb did not start"
    wm=""
    if [ "${1:-}" = openbox ]; then
        openbox >"$work/openbox-$mode.log" 2>&1 &
        wm=$!
        wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
            fail "openbox did not start on $display: $(tail -3 "$work/openbox-$mode.log" | tr '\n' ' ')"
    fi
}
stop_x() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
# The visible windows of korval ($pid) whose name matches, and their number.
wins() { xdotool search --all --pid "$pid" --onlyvisible --name "$1"; }
count() { [ "$(wins "$1" | wc -l)" -eq "$2" ]; }
# menu X KEYS...: opens the menu bar's menu at X and, once its window is up,
# types the keys. Keys typed before the menu is up would go to the pane.
menu() {
    local x=$1; shift
    menu_windows=$(wins '.*' | wc -l)
    xdotool mousemove "$x" $((top / 2)) click 1
    wait_for 5 count '.*' $((menu_windows + 1)) || fail "the menu at x=$x did not open"
    xdotool key "$@"
}
# Screen / Main Menu: back from Where Been. Waits until the menu is gone and the
# normal view is drawn; its redisplay drops the input given while it ran, so
# the next input comes a little after.
main_menu() {
    menu 110 Down Down Return
    wait_for 5 count '.*' "$menu_windows" || fail "the Screen menu did not close"
    normal() { shot normal && ! check_grid normal; }
    wait_for 5 normal || fail "Main Menu did not leave Where Been"
    sleep 0.3
}
# Where the pane starts: the first black pixel down its left edge (its outline).
find_top() {  # find_top [LAST_ROW]
    shot first
    local y
    for y in $(seq 0 "${1:-80}"); do black first 5 "$y" && { top=$y; return 0; }; done
    return 1
}

scenario() {
    mode=$1
    start_x "$mode"

    cd "$work"
    "$build/korval" >"$work/korval-$mode.log" 2>&1 &
    pid=$!
    if [ "$mode" = openbox ]; then
        # A Return typed as soon as the first paint shows (the picture area
        # white), before the window manager has mapped the notice and given
        # it the keyboard, answers the notice.
        local until=$((SECONDS + 10))
        until [ "$(convert x:root[1x1+$((SW * 2 / 3))+$((SH / 3))] -format "%[fx:int(255*p{0,0}.r)],%[fx:int(255*p{0,0}.g)],%[fx:int(255*p{0,0}.b)]" info: 2>/dev/null)" = 255,255,255 ]; do
            [ $SECONDS -lt $until ] || fail "no first paint"
        done
        xdotool key Return
        sleep 0.5
    else
        # The main window and the first-paint notice share the caption.
        wait_for 10 count '^KORVAL \(R\)$' 2 || fail "the first-paint notice did not appear"
        notice=$(wins '^KORVAL \(R\)$' | tail -1)
        xdotool windowfocus --sync "$notice" key Return
    fi
    wait_for 5 count '^KORVAL \(R\)$' 1 || fail "the notice did not go away"
    main=$(wins '^KORVAL \(R\)$')
    geometry() {
        eval "$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print "ax=" $4} /Absolute upper-left Y/ {print "ay=" $4}
                                           /Width:/ {print "aw=" $2} /Height:/ {print "ah=" $2}')"
    }

    # The first paint ran on the pane at its final size: the pane's outline,
    # the text area and the history cells (Where Been) all fit it.
    wait_for 10 find_top || fail "no pane outline found"
    local wtop=$top
    geometry
    local menubar=$((wtop - ay))
    layout "$wtop" $SW $((SH - wtop))
    black first $((pictX + 50)) "$textY" || fail "the text area's top line is not at $textY"
    black first $((pictX + 50)) $((top + H - 1)) || fail "the pane's bottom outline is not at $((top + H - 1))"
    # The window has the keyboard once the notice is answered, with or
    # without a window manager: a shortcut works before any click.
    xdotool key ctrl+h
    grid() { shot grid && check_grid grid; }
    wait_for 5 grid || fail "Ctrl+H right after the notice: no Where Been, or its cells do not match the pane ($W x $H at $top)"
    main_menu

    # File / Open through the dialog.
    menu 20 Down Return
    wait_for 5 count '^Select File$' 1 || fail "the open dialog did not appear"
    local dialog
    dialog=$(wins '^Select File$')
    xdotool windowfocus --sync "$dialog"
    sleep 0.5  # the dialog puts the focus on its file name field once it is shown
    # Typed as a person types (the name completer comes up meanwhile), then Return.
    xdotool type --delay 80 "$work/g.kvl"
    xdotool key Return
    captioned() { [ "$(xdotool getwindowname "$main")" = "$work/g.kvl" ]; }
    wait_for 15 captioned || fail "caption is not the guide's path: $(xdotool getwindowname "$main" 2>&1)"

    # A press on the slow topic, and while its picture loads a press on the
    # green one: the second press has no effect.
    xdotool mousemove $box2x "$slowY" click 1
    sleep 0.2
    xdotool mousemove $box2x "$greenY" click 1
    local cx=$((pictX + (SW - pictX) / 2)) cy=$((top + H / 3))
    shown() { shot load && [ "$(pixel load $cx $cy)" != "255,255,255" ]; }
    wait_for 15 shown || fail "the slow picture was not shown"
    sleep 1
    shot load
    [ "$(pixel load $cx $cy)" != "0,255,0" ] || fail "a press given during the load was carried out"
    menu 110 Down Return
    cells() { shot cells && [ "$(pixel cells 90 $((top + 100)))" != "255,255,255" ]; }
    wait_for 5 cells || fail "the history has no first cell"
    [ "$(mean cells "120x120+$((W / 7 + 30))+$((top + 40))")" = 1 ] || fail "a second history cell was added"
    main_menu

    # A press in the picture area released over the menu bar: the release is
    # not the pane's, so the next box entered is selected.
    xdotool mousemove $cx $cy mousedown 1
    xdotool mousemove $cx $((top / 2))
    xdotool mouseup 1
    sleep 0.2
    xdotool mousemove 5 $((top / 2))
    sleep 0.2
    xdotool mousemove $box2x "$greenY"
    green() { shot green && [ "$(pixel green $cx $cy)" = "0,255,0" ]; }
    wait_for 5 green || fail "the box entered after a release outside the pane was not selected"
    # A load drops the input given before it ended: the next input waits a little.
    sleep 0.3
    xdotool mousemove $cx $cy

    # A press in the picture area released over the text pane: the release
    # is the text pane's, so the next box entered is selected.
    xdotool mousemove $cx $cy mousedown 1
    xdotool mousemove $cx $((textY + 40))
    xdotool mouseup 1
    sleep 0.2
    xdotool mousemove $box2x "$slowY"
    slow() { shot slow && [ "$(pixel slow $cx $cy)" != "0,255,0" ] && [ "$(pixel slow $cx $cy)" != "255,255,255" ]; }
    wait_for 15 slow || fail "the box entered after a release over the text pane was not selected"
    sleep 0.3
    xdotool mousemove $box2x "$greenY" click 1
    wait_for 5 green || fail "the green topic was not selected again"
    sleep 0.3

    # A right click in the picture area: the context menu opens once the
    # release has reached the pane, so after the menu is closed a move into
    # a box only highlights it, as after a left click.
    # The menu is a window of its own.
    local windows
    windows=$(wins '.*' | wc -l)
    xdotool mousemove $cx $cy click 3
    wait_for 5 count '.*' $((windows + 1)) || fail "the context menu did not open"
    xdotool key Escape
    wait_for 5 count '.*' "$windows" || fail "the context menu did not close"
    xdotool mousemove $box2x "$slowY"
    sleep 1.5
    green || fail "a move after a right click selected the box it entered"
    xdotool mousemove $cx $cy

    # Shrink and grow again: text pane, picture and Where Been follow.
    if [ "$mode" = openbox ]; then
        xdotool mousemove $((SW / 2)) 8 click --repeat 2 --delay 80 1
        restored() { geometry; [ "$aw" -lt $SW ] && [ "$ay" -gt 0 ]; }
        wait_for 5 restored || fail "a double-click on the title bar did not restore the frame"
        [ "$ax" -ge 0 ] && [ $((ax + aw)) -le $SW ] && [ $((ay + ah)) -le $SH ] && [ "$ay" -ge 10 ] ||
            fail "the restored frame ($aw x $ah at $ax,$ay) is not on the screen with its title bar"
    else
        xdotool windowsize --sync "$main" 900 650
        geometry
    fi
    # The pane of the smaller frame: below the menu bar, as tall as the rest.
    layout $((ay + menubar)) "$aw" $((ah - menubar)) "$ax"
    small() {
        shot small
        [ "$(pixel small $((pictX + W / 3)) $((top + H / 3)))" = "0,255,0" ] &&
            has_text small "$((W * 2 / 3 - 40))x$((H / 3 - 20))+$((pictX + 10))+$((textY + 10))"
    }
    wait_for 5 small || fail "after a shrink to $aw x $ah the picture or the text is not on its area (pane $W x $H at $left,$top: $(pixel small $((pictX + W / 3)) $((top + H / 3))))"

    if [ "$mode" = openbox ]; then
        xdotool mousemove $((ax + aw / 2)) $((ay - 8)) click --repeat 2 --delay 80 1
    else
        xdotool windowsize --sync "$main" $SW $SH
    fi
    layout "$wtop" $SW $((SH - wtop))
    big() {
        shot big
        [ "$(pixel big $cx $cy)" = "0,255,0" ] &&
            has_text big "$((W * 2 / 3 - 40))x$((H / 3 - 20))+$((pictX + 10))+$((textY + 10))"
    }
    wait_for 5 big || fail "after maximising again the picture or the text pane is not on its area"
    menu 110 Down Return
    wait_for 5 grid || fail "after maximising again the history cells do not match the pane"

    if [ "$mode" = openbox ]; then
        # Quit by closing the window as a user does.
        xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
        xdotool key alt+F4
        ended() { ! grep -q -E "State:\s+[RSD]" "/proc/$pid/status" 2>/dev/null; }
        wait_for 5 ended || fail "korval did not quit"
        wait "$pid" || fail "korval quit with status $?"
    else
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    fi
    stop_x
    echo "e2e ($mode): passed"
}

# A guide named on the command line, driven with keys only.
keys() {
    mode=keys
    start_x openbox
    cd "$work"
    "$build/korval" "$work/g.kvl" >"$work/korval-keys.log" 2>&1 &
    pid=$!
    wait_for 10 count '^KORVAL \(R\)$' 1 || fail "the first-paint notice did not appear"
    xdotool windowfocus --sync "$(wins '^KORVAL \(R\)$')" key Return
    local main
    wait_for 10 count "^$work/g.kvl\$" 1 || fail "the guide named on the command line is not the caption"
    main=$(wins "^$work/g.kvl\$")
    wait_for 10 find_top || fail "no pane outline found"
    layout "$top" $SW $((SH - top))
    local trang=$((W / 3)) topx=$((W / 30))
    xdotool windowfocus --sync "$main"
    # Down twice: the second level-2 box (Green) highlighted, its thick border drawn.
    xdotool key Down Down
    highlighted() { shot hl && black hl $((topx + 2)) "$greenY" && ! black hl $((topx + 2)) "$slowY"; }
    wait_for 5 highlighted || fail "the arrow keys did not highlight the Green box"
    # Return presses it: the green picture.
    xdotool key Return
    local cx=$((pictX + (SW - pictX) / 2)) cy=$((top + H / 3))
    green() { shot green && [ "$(pixel green $cx $cy)" = "0,255,0" ]; }
    wait_for 5 green || fail "Return did not select the highlighted topic"
    sleep 0.3  # the load drops the keys given before it ended
    # Ctrl+F opens the find box, Escape closes it; found words select their topic.
    xdotool key ctrl+f
    wait_for 5 count '^Find Topic$' 1 || fail "Ctrl+F opened no find box"
    xdotool key Escape
    wait_for 5 count '^Find Topic$' 0 || fail "Escape did not close the find box"
    xdotool key ctrl+f
    wait_for 5 count '^Find Topic$' 1 || fail "Ctrl+F opened no find box again"
    sleep 0.3
    xdotool type --delay 20 "slow topic"
    xdotool key Return
    slow() { shot slow && [ "$(pixel slow $cx $cy)" != "0,255,0" ] && [ "$(pixel slow $cx $cy)" != "255,255,255" ]; }
    wait_for 15 slow || fail "the topic found was not selected"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    stop_x
    echo "e2e (keys): passed"
}

# A screen scaled 200%: the same layout, each logical pixel two by two.
scaled() {
    mode=scaled
    start_x
    cd "$work"
    QT_SCALE_FACTOR=2 "$build/korval" "$work/g.kvl" >"$work/korval-scaled.log" 2>&1 &
    pid=$!
    wait_for 10 count '^KORVAL \(R\)$' 1 || fail "the first-paint notice did not appear"
    # Return once the notice has the keyboard: on a loaded machine the first
    # press can come before it takes the focus, and a user presses again.
    answered() {
        xdotool windowfocus --sync "$(wins '^KORVAL \(R\)$')" key Return 2>/dev/null || true
        wait_for 3 count '^KORVAL \(R\)$' 0
    }
    wait_for 10 answered || fail "the notice did not go away"
    wait_for 10 find_top 120 || fail "no pane outline found"
    # The pane in logical pixels; each of its lines two device pixels wide:
    # the picture area's bottom line (logical row TextY - 1) and the text
    # area's top line (row TextY) lie on top of each other.
    local w=$((SW / 2)) h=$(((SH - top) / 2))
    local textY=$((top + 2 * (h * 2 / 3))) pictX=$((2 * (w / 3)))
    lines() {
        shot lines
        black lines 5 "$top" && black lines 5 $((top + 1)) && ! black lines 5 $((top + 2)) &&
            black lines $((pictX + 40)) $((textY - 2)) && black lines $((pictX + 40)) $((textY + 1)) &&
            ! black lines $((pictX + 40)) $((textY + 2)) && ! black lines $((pictX + 40)) $((textY - 3)) &&
            black lines "$pictX" $((top + 40)) && black lines $((pictX + 1)) $((top + 40)) &&
            ! black lines $((pictX + 2)) $((top + 40))
    }
    wait_for 5 lines || fail "at scale 2 the regions' lines are not where the arithmetic puts them, two pixels wide"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    stop_x
    echo "e2e (scaled): passed"
}

# A screen reader's view: the window read over the accessibility bus (AT-SPI)
# while it is driven by keys alone.
accessible() {
    mode=accessible
    start_x openbox
    cd "$work"
    # A session bus of our own and the accessibility bus on it.
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
    buspid=$(echo "$bus" | tail -1)
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    local launcher=$!
    ask() { /usr/bin/python3 "$here/atspi.py" "$@"; }
    local sample="$build/samples/bicycle.kvl" source="$here/../../samples/bicycle.txt"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/korval" >"$work/korval-accessible.log" 2>&1 &
    pid=$!
    wait_for 10 count '^KORVAL \(R\)$' 2 || fail "the first-paint notice did not appear"
    xdotool key Return
    wait_for 5 count '^KORVAL \(R\)$' 1 || fail "the notice did not go away"
    xdotool windowfocus --sync "$(wins '^KORVAL \(R\)$')"
    # F10 opens the File menu, Return its Open item; the path typed, Return.
    xdotool key F10
    sleep 1  # the menu is up and has the keyboard
    xdotool key Return
    wait_for 5 count '^Select File$' 1 || fail "F10 and Return did not open the open dialog"
    sleep 0.5
    xdotool type --delay 5 "$sample"
    xdotool key Return
    wait_for 10 count "^${sample//./\\.}\$" 1 || fail "the guide was not opened"
    wait_for 10 find_top || fail "no pane outline found"
    layout "$top" $SW $((SH - top))

    # Every box title of the guide is read, the level-3 ones as the arrows open their strips.
    local expected seen
    expected=$(awk 'NR > 1 && $1 == 9999 { exit } NR > 1 { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); gsub(/@/, " "); print }' "$source" | sort)
    seen=$(ask titles) || fail "no boxes over AT-SPI"
    local k
    for k in 1 2 3 4 5; do
        xdotool key Down
        sleep 0.3
        seen=$(printf '%s\n%s' "$seen" "$(ask titles)")
    done
    [ "$(echo "$seen" | sort -u)" = "$expected" ] ||
        fail "the box titles over AT-SPI are not the guide's: $(echo "$seen" | sort -u | tr '\n' ',')"

    # Keys alone select a topic; its text is read back, heading first.
    heading() {  # the heading of the section of the topic titled $1
        awk -v title="$1" 'NR > 1 && !done { if ($1 == 9999) done = 1; else { id = $1; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); gsub(/@/, " "); if ($0 == title) want = id } }
                           done && prev != "" { print; exit } done && $1 == "-" && $2 == want { prev = 1 }' "$source" | sed 's/^\t/         /'
    }
    reads() {  # reads TITLE: the text pane's text begins with that topic's heading
        local text
        text=$(ask text) || return 1
        [ "$(echo "$text" | head -1)" = "$(heading "$1")" ]
    }
    # Up to Brakes, Right into its children's strip, Return: one of them is read.
    xdotool key Up Right Return
    local first
    selected() {  # a level-3 box has the focus and its text is read
        first=$(ask focused) && [ "$first" != "Steering and seat" ] && [ "$first" != "Brakes" ] && reads "$first"
    }
    wait_for 5 selected || fail "the text of the box with the focus ($(ask focused)) was not read back: $(ask text | head -2)"
    sleep 0.3  # the load drops the keys given before it ended
    # Left twice: to the first-level box; Return.
    xdotool key Left Left Return
    local second="Bicycle"
    on_second() { [ "$(ask focused)" = "$second" ] && reads "$second"; }
    wait_for 5 on_second || fail "the text of $second was not read back: $(ask focused): $(ask text | head -2)"
    ask picture | grep -q "^$second | Picture " || fail "the picture is not named: $(ask picture)"
    sleep 0.3

    # Where Been by keys: its cells named, the focus frame moved, Return goes back.
    xdotool key ctrl+h
    cells() { [ "$(ask cells)" = "$(printf '%s, bicycle.kvl\n%s, bicycle.kvl' "$first" "$second")" ]; }
    wait_for 5 cells || fail "Where Been's cells over AT-SPI: $(ask cells | tr '\n' ',')"
    xdotool key Down
    focused_on() { [ "$(ask focused)" = "$1, bicycle.kvl" ]; }
    wait_for 5 focused_on "$second" || fail "the focus frame is not on the newest cell: $(ask focused)"
    # The frame is drawn at the next paint, which may come after the focus is told.
    framed() { shot frame && [ "$(pixel frame $((W / 7 + 4)) $((top + 10)))" = "0,0,255" ]; }
    wait_for 3 framed || fail "no focus frame drawn on the second cell"
    xdotool key Left
    wait_for 5 focused_on "$first" || fail "Left did not move the focus frame: $(ask focused)"
    xdotool key Return
    wait_for 5 reads "$first" || fail "Return in Where Been did not go back to $first"
    xdotool key ctrl+h
    wait_for 5 cells || true
    xdotool key Escape
    wait_for 5 reads "$first" || fail "Escape did not leave Where Been"

    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$launcher" 2>/dev/null || true
    kill "$buspid" 2>/dev/null || true
    buspid=""
    unset DBUS_SESSION_BUS_ADDRESS
    stop_x
    echo "e2e (accessible): passed"
}

# A blind reader's session: the real screen reader (Orca) follows the viewer
# over the accessibility bus and speaks through speech-dispatcher (espeak-ng,
# its sound sent nowhere); what it speaks is read from its debug log while the
# viewer is driven by keys alone.
screenreader() {
    mode=screenreader
    start_x openbox
    cd "$work"
    local home="$work/orca-home"
    mkdir -p "$home/config/speech-dispatcher" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '%s\n' 'DefaultModule espeak-ng' 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"' \
        'AudioOutputMethod "alsa"' 'AudioALSADevice "null"' >"$home/config/speech-dispatcher/speechd.conf"
    local saved_home=$HOME
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
    buspid=$(echo "$bus" | tail -1)
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    local launcher=$!
    local log="$work/orca.log" orca="" try
    # Orca takes long to start on a busy machine, and now and then not at all: it is started again.
    for try in 1 2 3; do
        /usr/bin/python3 "$here/orcalog.py" "$log" >"$work/orca.out" 2>&1 &
        orca=$!
        wait_for 60 grep -q "ORCA: Startup complete" "$log" && break
        echo "e2e ($mode): try $try: Orca did not start: $(tail -2 "$log" "$work/orca.out" 2>/dev/null | tr '\n' ' ')" >&2
        kill "$orca" 2>/dev/null || true
        wait "$orca" 2>/dev/null || true
        [ "$try" -lt 3 ] || fail "Orca did not start"
    done
    # What Orca has spoken since the mark, one utterance a line.
    local mark=0
    spoken() { grep -a "SPEECH OUTPUT: '" "$log" | tail -n +$((mark + 1)) | sed "s/^.*SPEECH OUTPUT: '//; s/' *{.*\$//; s/'\$//"; }
    marks() { mark=$(grep -a -c "SPEECH OUTPUT: '" "$log" || true); }
    # says [SECONDS] PATTERN: waits until Orca has spoken an utterance matching it (grep -E) since the mark.
    heard() { spoken | grep -q -E -- "$1"; }
    says() {
        local t=10; [ $# -lt 2 ] || { t=$1; shift; }
        wait_for "$t" heard "$1"
    }
    # press KEY PATTERN WHAT: the key, then Orca speaks the pattern. A modifier
    # is held until Orca has spoken, as a user holds it: Orca tells word from
    # character moves by the keys held when the caret moved.
    press() {
        local mods="" key=$1
        [ "${1%+*}" = "$1" ] || { mods=${1%+*}; key=${1##*+}; }
        marks
        [ -z "$mods" ] || xdotool keydown ${mods//+/ }
        xdotool key "$key"
        local ok=0
        says "$2" || ok=$?
        [ -z "$mods" ] || xdotool keyup ${mods//+/ }
        [ "$ok" = 0 ] || fail "$3: Orca said $(spoken | tr '\n' '|')"
    }
    local sample="$build/samples/bicycle.kvl"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/korval" "$sample" >"$work/korval-screenreader.log" 2>&1 &
    pid=$!
    wait_for 15 count '^KORVAL \(R\)$' 1 || fail "the first-paint notice did not appear"
    says 20 "^Welcome to KORVAL" || fail "Orca did not read the notice: $(spoken | tr '\n' '|')"
    # The notice's lines after its first, as Orca read them.
    grep -a -q "^From the keys: the arrows move between the boxes, Return opens one, Tab reads its text, F10 opens the menus\." "$log" ||
        fail "Orca did not read the keys from the notice"
    marks
    answered() { xdotool windowfocus --sync "$(wins '^KORVAL \(R\)$')" key Return 2>/dev/null || true; wait_for 3 count '^KORVAL \(R\)$' 0; }
    wait_for 10 answered || fail "the notice did not go away"
    says 20 "bicycle\.kvl" || fail "Orca did not follow the main window: $(spoken | tr '\n' '|')"
    sleep 1

    # The boxes by the arrows: their titles.
    press Down "^Frame and fork push button" "Down did not name the first second-level box"
    press Left "^Bicycle push button" "Left did not name the first-level box"
    # Return opens its topic: the title and the start of the text.
    press Return "^Open: " "opening the topic was not spoken"
    spoken | grep -q "^Bicycle push button" || fail "the opened topic's box was not named: $(spoken | tr '\n' '|')"
    sleep 0.5  # the load drops the keys given before it ended

    # Tab: the text, named by the topic, read line by line and word by word.
    local text
    text=$(/usr/bin/python3 "$here/atspi.py" text) || fail "no text over AT-SPI"
    press Tab "^Bicycle read only text" "Tab did not bring Orca to the text"
    local row
    for row in 2 3 4; do
        local line
        line=$(echo "$text" | sed -n "${row}p" | sed 's/ *$//')
        [ -n "$line" ] || line=blank
        press Down "^$(printf '%s' "$line" | sed 's/[][\.*^$(){}?+|/]/\\&/g') *\$" "Down did not read row $row ($line)"
    done
    # Ctrl+Right: the first word of row 4, passed over.
    local word
    word=$(echo "$text" | sed -n 4p | awk '{ print $1 }')
    press ctrl+Right "^$(printf '%s' "$word" | sed 's/[][\.*^$(){}?+|/]/\\&/g') *\$" "Ctrl+Right did not read the word $word"

    # A larger text: the keys stay in the text, at the same place; said.
    press ctrl+equal "Text size 14" "a larger text size was not spoken"
    says "$word" || fail "after the text size change Orca did not read the line of the reading position: $(spoken | tr '\n' '|')"
    ! spoken | grep -q "panel" || fail "the text size change moved Orca to the pane: $(spoken | tr '\n' '|')"

    # Say all (the desktop layout's KP_Add) reads the topic from the reading
    # position to its end, sentence by sentence (Orca logs each as it goes).
    local last
    last=$(echo "$text" | grep -v '^ *$' | tail -1 | awk '{ print $NF }')
    local before
    before=$(grep -a -c "DEFAULT SAY ALL: \[text | Bicycle\]" "$log" || true)
    read_to_end() { grep -a "DEFAULT SAY ALL: \[text | Bicycle\]" "$log" | tail -n +$((before + 1)) | grep -q -F -- "$last"; }
    xdotool key KP_Add
    wait_for 90 read_to_end || fail "say all did not read to the end of the topic ($last): $(grep -a "DEFAULT SAY ALL" "$log" | tail -3 | tr '\n' '|')"
    grep -a "DEFAULT SAY ALL: \[text | Bicycle\]" "$log" | tail -n +$((before + 1)) | head -1 | grep -q -F -- "$word" ||
        fail "say all did not start at the reading position ($word)"
    sleep 0.5

    # Shift+Tab: back to the box.
    press shift+Tab "^Bicycle push button" "Shift+Tab did not name the box"
    # Where Been and back from it.
    press Right " push button\.?$" "Right after Shift+Tab did not go on from the box"
    local second
    second=$(spoken | grep " push button\.\?$" | tail -1 | sed 's/ push button\.\?$//')
    press Return "^Open: " "opening the second topic ($second) was not spoken"
    sleep 0.5
    press ctrl+h "Where Been" "Where Been was not spoken"
    press Down "^$second, bicycle\.kvl" "Down in Where Been did not name the newest cell ($second)"
    press Left "^Bicycle, bicycle\.kvl" "Left in Where Been did not name the first cell"
    press Return "^Open: " "the return from Where Been was not spoken"
    spoken | grep -q "^Bicycle push button" || fail "back from Where Been, the topic's box was not named: $(spoken | tr '\n' '|')"
    sleep 0.5
    # Orca's own Where Am I (the desktop layout's KP_Enter) agrees: the box of the topic.
    press KP_Enter "^Bicycle" "Where Am I did not name the topic's box"
    spoken | grep -q "push button" || fail "Where Am I did not say the box is a push button: $(spoken | tr '\n' '|')"
    # Find: the topic found is said on its box when the find box has closed.
    marks
    xdotool key ctrl+f
    wait_for 5 count '^Find Topic$' 1 || fail "Ctrl+F opened no find box"
    says "Find Topic" || fail "Orca did not follow into the find box: $(spoken | tr '\n' '|')"
    sleep 0.3
    xdotool type --delay 20 "chain"
    press Return "^Open: " "the topic found was not spoken"
    spoken | grep -q " push button" || fail "the topic found was not named by its box: $(spoken | tr '\n' '|')"
    sleep 0.5
    # The picture expanded and back.
    press ctrl+e "Expanded Image" "Expanded Image was not spoken"
    press ctrl+n "Normal Image Size" "Normal Image Size was not spoken"

    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$orca" 2>/dev/null || true
    wait "$orca" 2>/dev/null || true
    kill "$launcher" 2>/dev/null || true
    kill "$buspid" 2>/dev/null || true
    buspid=""
    unset DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
    export HOME=$saved_home
    stop_x
    echo "e2e (screenreader): passed"
}

# Under a Wayland compositor: weston's X11 backend inside Xvfb, so that
# xdotool's input reaches weston through its output window and a screenshot of
# the X screen is what weston drew. weston logs the protocol it speaks with the
# viewer: the viewer's titles are read there.
wayland() {
    mode=wayland
    left=0 top=0 W=0 H=0
    start_x
    local runtime="$work/runtime" socket="korval-e2e-$$" wlog="$work/weston.log"
    mkdir -p -m 700 "$runtime"
    # No panel, no animations, a background colour of its own.
    printf '%s\n' "[core]" "idle-time=0" "[shell]" "panel-position=none" "background-color=0xff336699" \
        "animation=none" "startup-animation=none" "close-animation=none" "focus-animation=none" "locking=false" \
        >"$work/weston.ini"
    local weston="" bg="51,102,153" try why
    output() { kill -0 "$weston" && xdotool search --classname '^weston' && shot bg && [ "$(pixel bg $((SW - 10)) $((SH - 10)))" = "$bg" ]; }
    # weston's X11 backend moves its pointer by the X pointer's steps, from
    # where it last saw it; at the start the two may disagree. A step to the
    # far corner runs into the output's edge in both, which brings them
    # together; then the pointer is drawn where it is put (and nowhere else).
    # weston draws the pointer's new place at its next frame: a screenshot
    # taken at once may still show it in the corner, so the drawing is waited for.
    colours() { convert "$work/shot-pointer.png" -crop "16x16+$1+$2" +repage -format %k info:; }
    drawn() {
        shot pointer && [ "$(colours $((SW / 2)) $((SH / 2)))" -gt 1 ] &&
            [ "$(colours $((SW - 16)) $((SH - 16)))" = 1 ] && [ "$(colours 0 0)" = 1 ]
    }
    pointing() {
        xdotool mousemove 0 0 sleep 0.1 mousemove $((SW - 1)) $((SH - 1)) sleep 0.1 mousemove $((SW / 2)) $((SH / 2))
        wait_for 3 drawn
    }
    # What weston and its shell were doing, for a try that failed: whether
    # they run, the colours counted at the pointer and at the corners, and the
    # last lines of weston's own log (its protocol lines left out).
    state() {
        echo "weston $(kill -0 "$weston" 2>/dev/null && echo runs || echo is gone)," \
            "its shell $(pgrep -f weston-desktop-shell >/dev/null && echo runs || echo is gone);" \
            "colours at the pointer, bottom right, top left:" \
            "$(colours $((SW / 2)) $((SH / 2)) 2>/dev/null) $(colours $((SW - 16)) $((SH - 16)) 2>/dev/null) $(colours 0 0 2>/dev/null)"
        grep -v '@' "$wlog" 2>/dev/null | tail -6
    }
    # Now and then weston's X11 backend fails to start, or starts without
    # taking the pointer, on a busy machine; it is started again.
    for try in 1 2 3; do
        rm -f "$wlog"
        XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --width=$SW --height=$SH \
            --socket="$socket" --config="$work/weston.ini" --log="$wlog" --logger-scopes=log,proto >/dev/null 2>&1 &
        weston=$!
        if wait_for 20 output; then
            xdotool windowfocus --sync "$(xdotool search --classname '^weston' | head -1)"
            wait_for 10 pointing && break
            why="weston's pointer does not follow the X pointer"
        else
            why="weston showed no output window with its background"
        fi
        echo "e2e ($mode): try $try: $why; $(state)" >&2
        kill "$weston" 2>/dev/null || true
        wait "$weston" 2>/dev/null || true
        [ "$try" -lt 3 ] || fail "$why"
    done
    cd "$work"
    env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="$runtime" \
        "$build/korval" "$work/g.kvl" >"$work/korval-wayland.log" 2>&1 &
    pid=$!
    # The viewer's toplevels as weston logs them: the maximised main window
    # first, then the first-paint notice.
    toplevels() { grep -o 'rq xdg_toplevel@[0-9]*\.set_title' "$wlog" | sed 's/.*@\([0-9]*\)\..*/\1/' | awk '!seen[$0]++'; }
    title() { grep -o "rq xdg_toplevel@$1\.set_title(\".*\")" "$wlog" | tail -1 | sed 's/^[^"]*"//; s/")$//'; }
    gone() { grep -q "rq xdg_toplevel@$1\.destroy()" "$wlog"; }
    wait_for 15 sh -c "[ \$(grep -o 'rq xdg_toplevel@[0-9]*\.set_title' '$wlog' | sort -u | wc -l) -ge 2 ]" ||
        fail "the main window and the first-paint notice did not appear"
    local main notice
    main=$(toplevels | head -1)
    notice=$(toplevels | sed -n 2p)
    grep -q "rq xdg_toplevel@$main\.set_maximized()" "$wlog" || fail "the main window did not ask to be maximised"
    [ "$(title "$notice")" = "KORVAL (R)" ] || fail "the notice's title is $(title "$notice")"
    # Return on the notice, again if the first press came before it had the keyboard.
    answered() { xdotool key Return; wait_for 3 gone "$notice"; }
    wait_for 10 answered || fail "the notice did not go away"
    [ "$(title "$main")" = "$work/g.kvl" ] || fail "the caption is not the guide's path: $(title "$main")"

    # The pane inside the window: its outline's left and right ends on a row
    # across the middle of the window, its top and bottom lines on a column
    # just inside its right end (clear of the title's text and buttons).
    frame() {  # frame SHOT: the window's extent (fx fy fw fh), all but weston's background
        # (a border of background round it, so that trimming has a background to trim)
        eval "$(convert "$work/shot-$1.png" -crop ${SW}x${SH}+0+0 +repage \( +clone -fill '#336699' -colorize 100 \) \
            -compose difference -composite -threshold 0 -bordercolor black -border 1 -format '%@' info: |
            awk -F'[x+]' '{ print "fw=" $1 " fh=" $2 " fx=" $3 - 1 " fy=" $4 - 1 }')"
    }
    ends() {  # ends SHOT CROP: the first and the last black pixel along a line (a row or a column)
        convert "$work/shot-$1.png" -crop "$2" +repage txt:- |
            awk 'NR > 1 && / #000000 / { split($0, a, /[,:]/); v = a[1] + a[2]; if (first == "") first = v; last = v }
                 END { if (first == "") exit 1; print first, last }'
    }
    pane() {  # pane SHOT: left, top, W, H of the pane in the window
        frame "$1"
        local e
        e=$(ends "$1" "${fw}x1+$fx+$((fy + fh / 2))") || return 1
        left=$((fx + ${e% *})); local right=$((fx + ${e#* }))
        e=$(ends "$1" "1x$fh+$((right - 2))+$fy") || return 1
        top=$((fy + ${e% *})); local bottom=$((fy + ${e#* }))
        W=$((right - left + 1)); H=$((bottom - top + 1))
        layout "$top" "$W" "$H" "$left"
    }
    # The first paint is at the final, maximised size: the text area's top line
    # and the bottom outline where the arithmetic puts them for the pane found.
    firstpaint() { shot first && pane first && black first $((pictX + 50)) "$textY" && black first $((pictX + 50)) $((top + H - 1)); }
    wait_for 10 firstpaint || fail "the first paint does not match the pane ($W x $H at $left,$top)"
    frame first
    [ "$fw" = $SW ] && [ "$fh" = $SH ] || fail "the maximised window is $fw x $fh, not the output's $SW x $SH"
    local full_W=$W full_H=$H full_top=$top full_left=$left

    # A press on the green box: its picture and its text.
    local cx=$((pictX + (left + W - pictX) / 2)) cy=$((top + H / 3))
    xdotool mousemove $box2x "$greenY" click 1
    selected() { shot sel && [ "$(pixel sel $cx $cy)" = "0,255,0" ] && has_text sel "$((W * 2 / 3 - 40))x$((H / 3 - 20))+$((pictX + 10))+$((textY + 10))"; }
    wait_for 10 selected || fail "a press on the green box did not show its picture and text"
    sleep 0.3  # the load drops the input given before it ended
    # Where Been's first cell, then back.
    xdotool key ctrl+h
    grid() { shot grid && check_grid grid; }
    wait_for 5 grid || fail "the history cells do not match the pane ($W x $H at $left,$top)"
    xdotool key Escape
    wait_for 5 selected || fail "Escape did not leave Where Been"
    # Leaving Where Been redraws the picture and drops the input given meanwhile.
    sleep 0.3

    # A press on the slow topic, and while its picture loads a press on the
    # green one: weston hands the second press to the viewer, which drops it.
    local presses
    presses=$(grep -c 'ev wl_pointer@[0-9]*\.button(' "$wlog")
    xdotool mousemove $box2x "$slowY" click 1
    sleep 0.2
    xdotool mousemove $box2x "$greenY" click 1
    shown() { shot load && [ "$(pixel load $cx $cy)" != "255,255,255" ] && [ "$(pixel load $cx $cy)" != "0,255,0" ]; }
    if ! wait_for 15 shown; then
        [ "$(pixel load $cx $cy)" != "0,255,0" ] || fail "a press given during the load was carried out (the green picture is shown)"
        fail "the slow picture was not shown"
    fi
    sleep 1
    shot load
    [ "$(pixel load $cx $cy)" != "0,255,0" ] || fail "a press given during the load was carried out"
    [ $(($(grep -c 'ev wl_pointer@[0-9]*\.button(' "$wlog") - presses)) -ge 4 ] ||
        fail "weston did not deliver both clicks to the viewer"
    xdotool key ctrl+h
    # Two cells: green, then slow; no third (the dropped green press).
    cells() { shot cells && [ "$(pixel cells $((left + W / 7 + 60)) $((top + 100)))" != "255,255,255" ]; }
    wait_for 5 cells || fail "the history has no second cell"
    [ "$(mean cells "120x120+$((left + W * 2 / 7 + 30))+$((top + 40))")" = 1 ] || fail "a third history cell was added"
    xdotool key Escape
    # Green again, for the size checks: the picture's colour marks its area.
    # Back from Where Been the slow picture is drawn again, and input given
    # while it is drawn is dropped as well: the press waits for it, and is
    # given again if it came too early.
    wait_for 15 shown || fail "Escape did not leave Where Been for the slow topic"
    again() { xdotool mousemove $box2x "$greenY" click 1; wait_for 3 selected; }
    wait_for 15 again || fail "the green box could not be selected after the load"
    sleep 0.3
    xdotool mousemove $cx $cy

    # A right click in the picture area: the menu opens once the release has
    # reached the pane, so after it is closed a move into a box only
    # highlights it.
    xdotool click 3
    menu() { shot menu && [ "$(pixel menu $((cx + 30)) $((cy + 10)))" != "0,255,0" ]; }
    wait_for 5 menu || fail "the context menu did not open"
    xdotool key Escape
    # weston draws the pointer into the screenshot: it is kept off the pixel looked at.
    xdotool mousemove $((cx + 100)) $((cy + 100))
    wait_for 5 selected || fail "the context menu did not close"
    xdotool mousemove $box2x "$slowY"
    sleep 1.5
    xdotool mousemove $((cx + 100)) $((cy + 100))
    sleep 0.2
    selected || fail "a move after a right click selected the box it entered"
    xdotool mousemove $cx $cy

    # Restore (weston's binding, Super+Shift+M, toggles maximised): three
    # quarters of the output; the pane laid out for the smaller window.
    xdotool key super+shift+m
    # While the window changes size a screenshot may hold a part-drawn frame:
    # every check is retried until the drawing is complete.
    small() {
        shot small && frame small && [ "$fw" -lt $SW ] && pane small && [ "$W" = $((SW * 3 / 4)) ] &&
            [ "$(pixel small $((pictX + W / 3)) $((top + H / 3)))" = "0,255,0" ] &&
            has_text small "$((W * 2 / 3 - 40))x$((H / 3 - 20))+$((pictX + 10))+$((textY + 10))" &&
            black small $((pictX + 50)) "$textY"
    }
    wait_for 10 small ||
        fail "restored, the window ($fw x $fh) or its pane ($W x $H at $left,$top) is not three quarters of the output, or the picture or the text is not on its area"
    [ "$fw" -ge $((SW * 70 / 100)) ] && [ "$fw" -le $((SW * 80 / 100)) ] && [ "$fh" -ge $((SH * 70 / 100)) ] &&
        [ "$fh" -le $((SH * 82 / 100)) ] || fail "the restored window is $fw x $fh, not about three quarters of $SW x $SH"
    xdotool key ctrl+h
    wait_for 5 grid || fail "restored, the history cells do not match the pane ($W x $H at $left,$top)"
    xdotool key Escape

    # Maximise again: the window fills the output, the pane as at the start.
    xdotool mousemove $((left + W / 2)) $((top + H / 3))
    xdotool key super+shift+m
    maximised() {
        shot big && frame big && [ "$fw" = $SW ] && [ "$fh" = $SH ] && pane big && [ "$W" = "$full_W" ] && [ "$H" = "$full_H" ] &&
            [ "$top" = "$full_top" ] && [ "$left" = "$full_left" ] && [ "$(pixel big $cx $cy)" = "0,255,0" ] &&
            has_text big "$((W * 2 / 3 - 40))x$((H / 3 - 20))+$((pictX + 10))+$((textY + 10))"
    }
    wait_for 10 maximised ||
        fail "maximised again, the window ($fw x $fh) or its pane ($W x $H at $left,$top) does not fill the output as at the start, or the picture or the text is not on its area"
    xdotool key ctrl+h
    wait_for 5 grid || fail "maximised again, the history cells do not match the pane"

    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$weston" 2>/dev/null || true
    wait "$weston" 2>/dev/null || true
    stop_x
    echo "e2e (wayland): passed"
}

# KORVAL_E2E_ONLY=NAME runs one scenario (openbox, bare, keys, scaled, accessible, screenreader, wayland).
if [ -n "${KORVAL_E2E_ONLY:-}" ]; then
    case "$KORVAL_E2E_ONLY" in openbox | bare) scenario "$KORVAL_E2E_ONLY" ;; *) "$KORVAL_E2E_ONLY" ;; esac
    echo "e2e: 1 passed, 0 failed"
    exit 0
fi
scenario openbox
scenario bare
keys
scaled
accessible
screenreader
wayland
echo "e2e: 7 passed, 0 failed"
