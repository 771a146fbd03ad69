#!/usr/bin/env bash
# The desktop benchmark: whole processes in real windows under Xvfb, timed on
# the screen by bench_screenwatch (it gives the input with XTest, or starts the
# program, and polls a few pixels of the screen until they show the result).
# The viewer is measured beside a plain Qt Widgets window and, where they are
# installed, the image viewers feh and qimgv; the programs alternate in rounds
# (their order turned every round) so that whatever else the machine does
# falls on all of them. Figures: the medians and worsts over all rounds, and
# the ratio to a peer as the median of the per-round ratios.
#
#   bench/desktop.sh BUILD_DIR [--install-peers]
#     --install-peers   installs feh, qimgv and openbox with apt-get first
#   KORVAL_DESKTOP_ROUNDS (default 7), KORVAL_DESKTOP_REST_MS (default 1000:
#   how long the pointer rests on a box, or the viewer waits, before each press),
#   KORVAL_DESKTOP_ONLY=scale1|openbox|scale2 (one part only),
#   KORVAL_DESKTOP_SHOTS=DIR (the screen as each change was seen, to look at)
#
# The photographs: ten 4000 x 3000 JPEGs (quality 90), each a different
# plasma with noise and two flat squares of its own colour, one in the middle
# and one in the bottom right corner, made once into BUILD_DIR/desktop-photos.
# A photo counts as on the screen when the pixels in the middle of both
# squares, where the viewer shows them, have that colour: a picture painted
# from the top down or in tiles is seen when it is whole. A start-up ends at
# the first paint: a point of the viewer's (or the plain window's) white pane,
# or the middle of a peer's first photo.
set -euo pipefail
build=$(cd "${1:?usage: bench/desktop.sh BUILD_DIR [--install-peers]}" && pwd)
shift
install=0
for a in "$@"; do
    case $a in
        --install-peers) install=1 ;;
        *) echo "desktop benchmark: unknown option $a" >&2; exit 2 ;;
    esac
done
rounds=${KORVAL_DESKTOP_ROUNDS:-7}
rest=${KORVAL_DESKTOP_REST_MS:-1000}
only=${KORVAL_DESKTOP_ONLY:-}
part() { [ -z "$only" ] || [ "$only" = "$1" ]; }
watch=$build/bench_screenwatch

if ((install)); then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends feh qimgv openbox >/dev/null
fi
missing=()
for tool in Xvfb xdotool xprop xdpyinfo convert python3; do command -v $tool >/dev/null || missing+=("$tool"); done
[ -x "$watch" ] || missing+=("$watch")
if ((${#missing[@]})); then
    echo "desktop benchmark skipped: ${missing[*]} not found (Debian: xvfb xdotool x11-utils imagemagick python3)"
    exit 0
fi
peers=()
for p in feh qimgv; do
    if command -v $p >/dev/null; then peers+=("$p"); else echo "desktop benchmark: $p is not installed, its rows are left out (--install-peers installs it)"; fi
done
has() { [[ " ${peers[*]} " == *" $1 "* ]]; }
wm=0
if command -v openbox >/dev/null; then wm=1; else echo "desktop benchmark: openbox is not installed, start-up under a window manager is left out"; fi

work=$(mktemp -d)
started=()  # programs started for a measurement, ended at exit whatever happens
xvfb="" wmpid=""
cleanup() {
    local p
    for p in "${started[@]}" $wmpid $xvfb; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the photographs and the guide ------------------------------------------
colours=(c03020 20a040 2040c0 c0c020 c020c0 20c0c0 e08020 8020e0 808080 60a0e0)
photos=$build/desktop-photos
recipe="plasma 800x600 blur 1 resize 4000x3000 noise 0.25 squares 600 middle 800 corner q90 ${colours[*]}"
if [ "$(cat "$photos/recipe" 2>/dev/null)" != "$recipe" ]; then
    echo "desktop benchmark: making ten 12 MP photographs (once, about a minute and a half)"
    rm -rf "$photos"
    mkdir -p "$photos"
    photo() {
        convert -size 800x600 -seed $((7 * $1 + 1)) plasma:fractal -blur 0x1 -resize '4000x3000!' \
            -attenuate 0.25 +noise Gaussian -fill "#${colours[$1 - 1]}" -draw 'rectangle 1700,1200 2299,1799' -draw 'rectangle 3200,2200 3999,2999' \
            -quality 90 "$photos/p$(printf %02d "$1").jpg"
    }
    for i in $(seq 1 10); do
        photo "$i" &
        ((i % 2)) || wait
    done
    wait
    echo "$recipe" >"$photos/recipe"
fi
{
    echo "Ten photographs"
    for i in $(seq 1 10); do echo "$i 0 2 p$(printf %02d "$i").jpg Photo $i"; done
    echo 9999
    for i in $(seq 1 10); do printf -- '- %d\nPhoto %d\nA photograph, number %d of ten.\n\n' "$i" "$i" "$i"; done
} >"$work/photos.txt"
guide=$photos/photos.kvl
"$build/kvl" pack "$work/photos.txt" "$guide" >/dev/null 2>"$work/pack.log" || { cat "$work/pack.log" >&2; exit 1; }
files=()
for i in $(seq 1 10); do files+=("$photos/p$(printf %02d "$i").jpg"); done

# Settings of every program kept in the work folder, the same each run.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_SCALE_FACTOR QT_QPA_PLATFORM

# ---- the X server ---------------------------------------------------------------
wait_for() {  # wait_for SECONDS COMMAND...
    local until=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.05
    done
}
start_x() {  # start_x WIDTH HEIGHT [openbox]
    local n display=""
    for n in $(seq 40 89); do [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
    # A black root window: every program's first paint is a change from black.
    Xvfb "$display" -screen 0 "$1x$2x24" -br -noreset -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    wait_for 10 xdpyinfo || { echo "desktop benchmark: Xvfb did not start" >&2; exit 1; }
    wmpid=""
    if [ "${3:-}" = openbox ]; then
        openbox >"$work/openbox.log" 2>&1 &
        wmpid=$!
        wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
            { echo "desktop benchmark: openbox did not start: $(tail -3 "$work/openbox.log")" >&2; exit 1; }
    fi
    SW=$1 SH=$2
}
stop_x() {
    [ -z "$wmpid" ] || kill "$wmpid" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb="" wmpid=""
}
# Programs started by bench_screenwatch are not this shell's children: they
# are ended by their pid and waited for through /proc.
end() {
    kill "$1" 2>/dev/null || true
    ended() { ! grep -q -E "State:\s+[RSDT]" "/proc/$1/status" 2>/dev/null; }
    wait_for 5 ended "$1" || { kill -9 "$1" 2>/dev/null || true; }
}
peak() { awk '/^VmHWM:/ { print $2 / 1024 }' "/proc/$1/status"; }

samples=$work/samples.tsv
: >"$samples"
failures=$work/failures
: >"$failures"
note() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$samples"; }
failed() { echo "$1" >>"$failures"; echo "desktop benchmark: $1" >&2; }
measure() {  # measure FIGURE PROGRAM ROUND WATCH-ARGS...: one timed change, noted (not if FIGURE is -)
    local fig=$1 prog=$2 round=$3 out
    shift 3
    if [ -n "${KORVAL_DESKTOP_SHOTS:-}" ] && [ "$fig" != - ]; then
        mkdir -p "$KORVAL_DESKTOP_SHOTS"
        set -- --shot "$KORVAL_DESKTOP_SHOTS/$(echo "$fig-$prog-$round" | tr -c 'a-zA-Z0-9\n-' _)-$(date +%s%N).ppm" "$@"
    fi
    if out=$("$watch" --timeout 20000 "$@" 2>>"$work/watch.log"); then
        [ "$fig" = - ] || note "$fig" "$prog" "$round" "${out%% *}"
        echo "$out"
    else
        failed "$fig, $prog, round $round: $(tail -1 "$work/watch.log")"
        return 1
    fi
}

# ---- the viewer -----------------------------------------------------------------
# Answers the first-paint notice (Return once it has the keyboard).
answer_notice() {  # answer_notice PID
    local pid=$1
    notice() { xdotool search --all --pid "$pid" --onlyvisible --name '^KORVAL \(R\)$' | head -1; }
    wait_for 10 sh -c "xdotool search --all --pid $pid --onlyvisible --name '^KORVAL \(R\)\$' | grep -q ." || return 1
    answered() {
        local w
        w=$(notice)
        [ -z "$w" ] && return 0
        xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
        wait_for 2 sh -c "! xdotool search --all --pid $pid --onlyvisible --name '^KORVAL \(R\)\$' | grep -q ."
    }
    wait_for 10 answered
}
# The points that show a photo fitted into a W x H area centred at X,Y: the
# middle of its two squares (the corner one's middle is 1600, 1100 pixels of
# the photo away from the middle).
photo_at() {  # photo_at X Y W H: sets at=(--at ... --at ...)
    local dx dy
    if (($3 * 3 <= $4 * 4)); then dx=$((1600 * $3 / 4000)) dy=$((1100 * $3 / 4000)); else dx=$((1600 * $4 / 3000)) dy=$((1100 * $4 / 3000)); fi
    at=(--at "$1,$2" --at "$(($1 + dx)),$(($2 + dy))")
}
# The viewer's pane in logical pixels from its top on the screen; S the scale:
# bx, by[1..10] the boxes, at the photo's points in the picture area.
korval_layout() {  # korval_layout TOP WIDTH HEIGHT S (device pixels)
    local S=$4 top=$(($1 / $4)) W=$(($2 / $4)) H=$(($3 / $4 - $1 / $4))
    local trang=$((W / 3))
    local topx=$((trang / 10))
    bx=$((S * (topx + (trang - topx) / 4)))
    local textY=$((top + H * 2 / 3)) pictX=$((W / 3))
    photo_at $((S * (pictX + (W - pictX) / 2))) $((S * (top + (textY - top) / 2))) $((S * (W - pictX))) $((S * (textY - top)))
    for i in $(seq 1 10); do by[i]=$((S * (top + H * (2 * i - 1) / 20))); done
}
# One run of the viewer: started with the guide, every box pressed in turn,
# the window resized with photo 10 shown, its peak memory read.
korval_run() {  # korval_run ROUND SCALE
    local round=$1 S=$2 out pid top tag="" fig="start-up, no window manager"
    [ "$S" = 1 ] || { tag=", scale $S"; fig=-; }  # start-up is a figure at scale 1 only
    out=$(measure "$fig" "korval, guide named" "$round" --at $((1500 * S)),$((300 * S)) --until white --also $((640 * S)),$((300 * S)),0 \
        --run env QT_SCALE_FACTOR="$S" "$build/korval" "$guide") || return 0
    pid=${out#* }
    started+=("$pid")
    if ! answer_notice "$pid"; then failed "korval$tag, round $round: the notice was not answered"; end "$pid"; return 0; fi
    top=$("$watch" --find-black $((5 * S)),0,$((80 * S))) || { failed "korval$tag: no pane outline"; end "$pid"; return 0; }
    korval_layout "$top" "$SW" "$SH" "$S"
    local i fig
    for i in $(seq 1 10); do
        fig="photo to photo$tag"
        [ "$i" = 1 ] && fig="first press, nothing shown yet$tag"
        measure "$fig" korval "$round" "${at[@]}" --until colour:${colours[i - 1]} --click $bx,${by[i]} --rest "$rest" >/dev/null ||
            { end "$pid"; return 0; }
    done
    if [ "$S" = 1 ]; then
        local win
        win=$(xdotool search --all --pid "$pid" --onlyvisible --name 'photos\.kvl$' | head -1)
        # Smaller, then back to the screen's size: the photo drawn at the new size.
        sleep 0.5
        korval_layout "$top" 1280 800 1
        measure "resize, 12 MP photo shown" korval "$round" "${at[@]}" --until colour:${colours[9]} --resize "$win,1280,800" >/dev/null
        sleep 0.5
        korval_layout "$top" "$SW" "$SH" 1
        measure "resize, 12 MP photo shown" korval "$round" "${at[@]}" --until colour:${colours[9]} --resize "$win,$SW,$SH" >/dev/null
    fi
    note "peak memory after ten photos$tag" korval "$round" "$(peak "$pid")"
    end "$pid"
}

# ---- the peers --------------------------------------------------------------------
# qimgv opens where it was last closed: every run starts on the whole screen.
qimgv_state() {
    mkdir -p "$XDG_CONFIG_HOME/qimgv"
    printf '[General]\nmaximizedWindow=false\nwindowGeometry=@Rect(0 0 %d %d)\n' $((SW / $1)) $((SH / $1)) \
        >"$XDG_CONFIG_HOME/qimgv/savedState.conf"
}
# One run of a peer viewer: opened on photo 1, the next-image key nine times,
# for qimgv at scale 1 a resize, its peak memory.
peer_run() {  # peer_run PROGRAM ROUND SCALE
    local prog=$1 round=$2 S=$3 out pid tag="" mx=$((SW / 2)) my=$((SH / 2)) fig="start-up, no window manager"
    [ "$S" = 1 ] || { tag=", scale $S"; fig=-; }
    local cmd=()
    case $prog in
        qimgv) qimgv_state "$S"; cmd=(env QT_SCALE_FACTOR="$S" qimgv "${files[0]}") ;;
        feh) cmd=(feh --geometry "${SW}x${SH}+0+0" --scale-down "${files[@]}") ;;
    esac
    out=$(measure "$fig" "$prog" "$round" --at $mx,$my --until colour:${colours[0]} --run "${cmd[@]}") || return 0
    pid=${out#* }
    started+=("$pid")
    local win
    win=$(xdotool search --all --pid "$pid" --onlyvisible --name . | head -1)
    xdotool windowfocus --sync "$win"
    local i
    for i in $(seq 2 10); do
        sleep "$(awk -v r="$rest" 'BEGIN { print r / 1000 }')"
        photo_at $mx $my "$SW" "$SH"
        measure "photo to photo$tag" "$prog" "$round" "${at[@]}" --until colour:${colours[i - 1]} --key Right >/dev/null ||
            { end "$pid"; return 0; }
    done
    if [ "$S" = 1 ] && [ "$prog" = qimgv ]; then
        sleep 0.5
        photo_at 640 400 1280 800
        measure "resize, 12 MP photo shown" "$prog" "$round" "${at[@]}" --until colour:${colours[9]} --resize "$win,1280,800" >/dev/null
        sleep 0.5
        photo_at $mx $my "$SW" "$SH"
        measure "resize, 12 MP photo shown" "$prog" "$round" "${at[@]}" --until colour:${colours[9]} --resize "$win,$SW,$SH" >/dev/null
    fi
    note "peak memory after ten photos$tag" "$prog" "$round" "$(peak "$pid")"
    end "$pid"
}

# Start-up alone: the program started, its first paint seen, the program ended.
# The viewer: a point of its white picture area and the area's left line (a
# white pane alone, as under openbox before the frame is maximised, is not yet
# the pane's paint); the plain windows (with a message box at their first
# paint, and the bare one without): a point of their white window (drawn with
# its outline in one paint); a peer: photo 1.
startup() {  # startup FIGURE NAME ROUND
    local fig=$1 name=$2 round=$3
    case $name in
        korval) measure "$fig" korval "$round" --at 1500,300 --until white --also 640,300,0 --run --kill "$build/korval" >/dev/null ;;
        "korval, guide named") measure "$fig" "$name" "$round" --at 1500,300 --until white --also 640,300,0 --run --kill "$build/korval" "$guide" >/dev/null ;;
        "plain Qt") measure "$fig" "$name" "$round" --at 1500,300 --until white --run --kill \
            env KORVAL_PLAIN_STAY=1 QT_QPA_PLATFORM=xcb "$build/bench_plainqt" >/dev/null ;;
        "plain Qt, no message box") measure "$fig" "$name" "$round" --at 1500,300 --until white --run --kill \
            env KORVAL_PLAIN_STAY=1 KORVAL_PLAIN_BARE=1 QT_QPA_PLATFORM=xcb "$build/bench_plainqt" >/dev/null ;;
        qimgv) qimgv_state 1; measure "$fig" qimgv "$round" --at $((SW / 2)),$((SH / 2)) --until colour:${colours[0]} --run --kill qimgv "${files[0]}" >/dev/null ;;
        feh) measure "$fig" feh "$round" --at $((SW / 2)),$((SH / 2)) --until colour:${colours[0]} --run --kill feh --geometry "${SW}x${SH}+0+0" --scale-down "${files[0]}" >/dev/null ;;
    esac || true
}
# The r-th turn of a list: the order changes every round.
turn() {  # turn R ITEMS...
    local r=$1
    shift
    local items=("$@") n=$# k
    for ((k = 0; k < n; k++)); do echo "${items[(k + r) % n]}"; done
}

began=$SECONDS
echo "desktop benchmark: $rounds rounds; the load average is $(cut -d' ' -f1-3 /proc/loadavg)"
viewers=(korval "${peers[@]}")

# Scale 1, no window manager: the photos, the resize, start-up.
if part scale1; then
start_x 1920 1080
# One untimed start of each first: files, fonts and libraries in the cache, settings written.
for name in korval "plain Qt" "plain Qt, no message box" "${peers[@]}"; do startup - "$name" 0; done
for r in $(seq 1 "$rounds"); do
    mapfile -t order < <(turn "$r" "${viewers[@]}")
    for v in "${order[@]}"; do
        if [ "$v" = korval ]; then korval_run "$r" 1; else peer_run "$v" "$r" 1; fi
    done
    mapfile -t order < <(turn "$r" korval "plain Qt" "plain Qt, no message box")
    for v in "${order[@]}"; do startup "start-up, no window manager" "$v" "$r"; done
    echo "desktop benchmark: scale 1, round $r of $rounds ($((SECONDS - began)) s)"
done
stop_x
fi

# Start-up under openbox.
if ((wm)) && part openbox; then
    start_x 1920 1080 openbox
    for name in korval "plain Qt" "plain Qt, no message box" "${peers[@]}"; do startup - "$name" 0; done
    for r in $(seq 1 "$rounds"); do
        mapfile -t order < <(turn "$r" korval "korval, guide named" "plain Qt" "plain Qt, no message box" "${peers[@]}")
        for v in "${order[@]}"; do startup "start-up, openbox" "$v" "$r"; done
    done
    echo "desktop benchmark: start-up under openbox done ($((SECONDS - began)) s)"
    stop_x
fi

# Scale 2: a 3840 x 2160 screen, QT_SCALE_FACTOR=2; the viewer and qimgv.
if part scale2; then
start_x 3840 2160
for r in $(seq 1 "$rounds"); do
    two=(korval)
    has qimgv && two+=(qimgv)
    mapfile -t order < <(turn "$r" "${two[@]}")
    for v in "${order[@]}"; do
        if [ "$v" = korval ]; then korval_run "$r" 2; else peer_run "$v" "$r" 2; fi
    done
    echo "desktop benchmark: scale 2, round $r of $rounds ($((SECONDS - began)) s)"
done
stop_x
fi

cp "$samples" "$build/desktop-samples.tsv"
python3 "$(dirname "$0")/desktop_table.py" "$samples" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$((SECONDS - began))"
if [ -s "$failures" ]; then
    echo "desktop benchmark: $(wc -l <"$failures") measurements failed; their rows have fewer samples:"
    sed 's/^/  /' "$failures"
fi
