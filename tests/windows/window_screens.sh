#!/usr/bin/env bash
# The setup window as a person sees it, under Wine on the session's Xvfb
# display: runs the window harness, looks at screenshots at known points and
# works the window with xdotool.
#   window_screens.sh <build folder> working|finished|failure|chinese|drag|keyboard|high-contrast
# Screenshots land in <build folder>/screenshots.
set -euo pipefail
build=$(cd "$1" && pwd)
scenario=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/wine-env.sh
. "$root/scripts/wine-env.sh"

harness=$build/tests/windows/window_harness.exe
shots=$build/screenshots
mkdir -p "$shots"
log=$(setup_log_path)
pid=

fail() {
    echo "FAILED ($scenario): $*" >&2
    [ -f "$log" ] && sed 's/^/  log: /' "$log" >&2
    exit 1
}
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    if [ -n "${installed_font:-}" ]; then rm -f "$installed_font"; fi
    if [ -n "${saved_colours:-}" ]; then import_registry "$saved_colours" && rm -f "$saved_colours"; fi
}
trap cleanup EXIT

start_harness() {
    rm -f "$log"
    # The window of the scenario before may still be on its way out (without
    # a window manager Wine waits ~2 s to withdraw it): start once it is gone,
    # so that the search below cannot find it instead of this run's window.
    for _ in $(seq 100); do
        [ -z "$(xdotool search --name '^Corvane Setup$' 2>/dev/null || true)" ] && break
        sleep 0.1
    done
    wine "$harness" "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 200); do
        window=$(xdotool search --name '^Corvane Setup$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window appeared"
}
# Where the window is now (Wine maps it first and moves it to the centre after).
locate() {
    eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
    left=$X top=$Y
}
wait_for_log() {
    for _ in $(seq 300); do
        grep -qF "$1" "$log" 2>/dev/null && { locate; return 0; }
        sleep 0.1
    done
    fail "the log never said \"$1\""
}
wait_for_failures() {  # until the log holds <n> failed runs
    for _ in $(seq 300); do
        [ "$(grep -c 'phase -> Failed' "$log")" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the log never held $1 failed runs"
}
wait_for_exit() {
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || { pid=; return 0; }
        sleep 0.1
    done
    fail "the window did not close"
}
shot() {
    xwd -root -display "$DISPLAY" | convert-im6.q16 xwd:- "$shots/$1.png"
    current=$shots/$1.png
}
# The colour at a point of the card (points = pixels at this display's scale).
colour_at() {
    convert-im6.q16 "$current" -format "%[hex:p{$((left + $1)),$((top + $2))}]" info:
}
expect_colour() {
    local got
    got=$(colour_at "$1" "$2")
    [ "$got" = "$3" ] || fail "$4: expected #$3 at ($1, $2) of the card, found #$got (see $current)"
}
# How many pixels of a box of the card are within 40 per channel of a colour.
count_near() {
    local x=$1 y=$2 w=$3 h=$4 hex=$5
    convert-im6.q16 "$current" -crop "${w}x${h}+$((left + x))+$((top + y))" +repage \
        -fuzz 16% -fill white -opaque "#$hex" -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
expect_some() {
    local n
    n=$(count_near "$1" "$2" "$3" "$4" "$5")
    [ "$n" -ge "$6" ] || fail "$7: only $n pixels near #$5 in the box ($1, $2, $3 x $4) (see $current)"
}

COLOURS_KEY='HKEY_CURRENT_USER\Control Panel\Colors'
import_registry() {  # <.reg file>
    wine reg import "$(winepath -w "$1" 2>/dev/null)" >/dev/null 2>&1 </dev/null
}

case $scenario in
working)  # dark theme, downloading at 40 %
    start_harness hold dark
    wait_for_log "phase -> Downloading"
    sleep 2.5
    shot working-dark
    [ "$WIDTH" = 640 ] && [ "$HEIGHT" = 330 ] || fail "window is ${WIDTH}x$HEIGHT, not 640x330"
    # The window icon, as Wine hands it to X (WM_GETICON does not cross
    # processes under Wine).
    # Read whole before it is searched: grep -q leaving early would end
    # xprop with SIGPIPE, which pipefail takes for a missing icon.
    icons=$(xprop -display "$DISPLAY" -id "$window" _NET_WM_ICON)
    grep -q "Icon (128 x 128)" <<<"$icons" || fail "no 128 x 128 window icon"
    expect_colour 100 60 202124 "card fill"
    expect_colour 60 183 8AB4F8 "progress fill (accent)"
    expect_colour 590 183 3C3E42 "empty track"
    expect_some 200 104 240 24 E8EAED 40 "status text"
    expect_some 270 243 40 36 1A73E8 40 "logo"
    expect_some 596 14 30 30 8AB4F8 8 "close glyph"
    expect_some 556 14 30 30 8AB4F8 8 "minimise glyph"
    ;;
finished)  # light theme, installed but to be opened by hand
    start_harness manual light
    wait_for_log "phase -> Done"
    sleep 2.5
    shot finished-light
    expect_colour 100 60 FFFFFF "card fill"
    expect_colour 300 183 188038 "full bar in success green"
    expect_colour 288 257 1A73E8 "Close button (primary)"
    expect_some 150 104 340 26 202124 40 "status text"
    sleep 3
    kill -0 "$pid" 2>/dev/null || fail "a run to be opened by hand closed the window"
    xdotool mousemove $((left + 320)) $((top + 257)) click 1
    wait_for_exit
    ;;
failure)  # dark theme: the failure view, hover colours, Try again, Close
    start_harness fail dark
    wait_for_log "phase -> Failed"
    xdotool mousemove $((left + 100)) $((top + 300))
    sleep 1
    shot failure-dark
    expect_some 180 92 280 28 F28B82 40 "failure title"
    expect_some 60 138 520 28 AAAFB5 60 "failure message"
    expect_some 40 172 560 14 92979E 30 "log line"
    expect_colour 232 204 8AB4F8 "Try again (primary)"
    expect_colour 350 196 202124 "Close (secondary)"
    expect_some 270 243 40 36 1A73E8 40 "logo"
    xdotool mousemove $((left + 350)) $((top + 204))
    sleep 0.5
    shot failure-dark-close-hovered
    expect_colour 350 196 3C3E42 "Close while hovered"
    xdotool mousemove $((left + 232)) $((top + 204))
    sleep 0.5
    shot failure-dark-retry-hovered
    expect_colour 232 204 6E9BE6 "Try again while hovered"
    xdotool click 1
    wait_for_log "harness: run 2 started"
    wait_for_log "FAILED: Failed to download the installer"
    sleep 1
    xdotool mousemove $((left + 378)) $((top + 204)) click 1
    wait_for_exit
    [ "$(grep -c 'harness: run' "$log")" = 2 ] || fail "expected exactly two runs"
    tail -n 1 "$log" | grep -q "setup exiting" || fail "the log does not end with \"setup exiting\""
    ;;
chinese)  # a Chinese system font in the prefix's Fonts folder
    installed_font=$WINEPREFIX/drive_c/windows/Fonts/simsun.ttc
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$installed_font"
    start_harness fail light
    wait_for_log "phase -> Failed"
    sleep 1
    shot failure-chinese-light
    grep -qF "fonts: cjk=true (strings render in Chinese)" "$log" || fail "the Chinese font was not registered"
    expect_some 240 92 160 28 C5221F 60 "Chinese failure title"
    expect_some 200 190 240 30 FFFFFF 100 "button labels"
    ;;
drag)  # dragging the card moves the window; dragging from a button does not
    start_harness hold dark
    wait_for_log "phase -> Downloading"
    xdotool mousemove $((left + 100)) $((top + 300)) mousedown 1
    sleep 0.2
    xdotool mousemove $((left + 140)) $((top + 320))
    sleep 0.2
    xdotool mousemove $((left + 180)) $((top + 340))
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
    before_left=$left before_top=$top
    locate
    [ "$left" -eq $((before_left + 80)) ] && [ "$top" -eq $((before_top + 40)) ] ||
        fail "the window moved from ($before_left, $before_top) to ($left, $top), not by (80, 40)"
    # Pressing on a control (minimise) and dragging off it neither moves
    # the window nor minimises it.
    xdotool mousemove $((left + 571)) $((top + 29)) mousedown 1
    sleep 0.2
    xdotool mousemove $((left + 500)) $((top + 120))
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
    before_left=$left before_top=$top
    locate
    [ "$left" -eq "$before_left" ] && [ "$top" -eq "$before_top" ] || fail "a drag from a control moved the window"
    [ "$(xdotool getwindowname "$window")" = "Corvane Setup" ] && [ "$WIDTH" = 640 ] ||
        fail "the window changed after a drag from a control"
    ;;
keyboard)  # the failure view worked with keys only; the focus ring after keys, none after a click
    start_harness fail dark
    wait_for_log "phase -> Failed"
    xdotool mousemove $((left + 100)) $((top + 300))
    xdotool windowfocus "$window" 2>/dev/null || true
    sleep 0.5
    # Above Try again and Close the ring keeps a point clear of the log line,
    # whose box ends at row 184.75: its top edge lies in rows 186-187, and
    # rows 183-185 show none of it.
    shot keyboard-nothing-focused
    [ "$(count_near 232 183 60 5 E8EAED)" = 0 ] || fail "a focus ring before any key was used"
    xdotool key Tab
    sleep 0.5
    shot keyboard-try-again-focused
    expect_some 232 186 60 2 E8EAED 60 "the focus ring around Try again after Tab"
    [ "$(count_near 232 183 60 3 E8EAED)" = 0 ] || fail "the focus ring comes closer than a point to the log line"
    [ "$(count_near 348 186 60 2 E8EAED)" = 0 ] || fail "a focus ring around Close"
    xdotool mousemove $((left + 100)) $((top + 300)) click 1
    sleep 0.5
    shot keyboard-after-click
    [ "$(count_near 232 186 60 2 E8EAED)" = 0 ] || fail "the focus ring stayed after a click"
    xdotool key Return  # the focused Try again
    wait_for_log "harness: run 2 started"
    wait_for_failures 2
    sleep 0.5
    xdotool key KP_Enter  # nothing focused on the new view: its default, Try again
    wait_for_log "harness: run 3 started"
    wait_for_failures 3
    sleep 0.5
    xdotool key Tab Tab
    sleep 0.5
    shot keyboard-close-focused
    expect_some 348 186 60 2 E8EAED 60 "the focus ring around Close after Tab, Tab"
    xdotool key space
    wait_for_exit
    [ "$(grep -c 'harness: run' "$log")" = 3 ] || fail "expected exactly three runs"
    tail -n 1 "$log" | grep -q "setup exiting" || fail "the log does not end with \"setup exiting\""

    for script in fail hold; do  # Escape closes the failure view, and the window while a run works
        start_harness "$script" light
        wait_for_log "phase -> $([ "$script" = fail ] && echo Failed || echo Downloading)"
        xdotool windowfocus "$window" 2>/dev/null || true
        sleep 0.5
        xdotool key Escape
        wait_for_exit
        [ "$(grep -c 'harness: run' "$log")" = 1 ] || fail "Escape started another run ($script)"
    done
    ;;
high-contrast)  # a high-contrast scheme: the system's colours, no glow
    # Wine cannot switch high contrast on: the test build reads it as on
    # while the file CORVANE_TEST_HIGH_CONTRAST names exists.
    saved_colours=$build/saved-colours.reg
    wine reg export "$COLOURS_KEY" "$(winepath -w "$saved_colours" 2>/dev/null)" /y >/dev/null 2>&1 </dev/null ||
        fail "cannot save the prefix's system colours"
    scheme=$build/high-contrast-colours.reg
    printf '%s\n' REGEDIT4 "" "[$COLOURS_KEY]" '"Window"="0 0 0"' '"WindowText"="255 255 255"' \
        '"Hilight"="26 235 255"' '"HilightText"="0 0 0"' '"ButtonFace"="0 0 0"' '"ButtonText"="255 255 0"' \
        '"GrayText"="63 242 63"' > "$scheme"
    import_registry "$scheme"
    rm -f "$scheme"
    gate=$build/high-contrast-on
    touch "$gate"
    CORVANE_TEST_HIGH_CONTRAST=$(winepath -w "$gate" 2>/dev/null) start_harness fail dark
    wait_for_log "phase -> Failed"
    xdotool mousemove $((left + 100)) $((top + 300))
    sleep 1
    shot failure-high-contrast
    rm -f "$gate"
    grep -qF "high contrast: on (drawing with the system colours)" "$log" || fail "high contrast was not taken up"
    expect_colour 100 60 000000 "card fill (window)"
    expect_colour 320 326 000000 "no glow at the bottom of the card"
    expect_some 180 92 280 28 FFFFFF 40 "failure title (window text)"
    expect_some 60 138 520 28 FFFFFF 60 "failure message (window text)"
    expect_colour 232 204 1AEBFF "Try again (highlight)"
    expect_some 232 196 60 18 000000 10 "its label (highlight text)"
    expect_some 350 196 50 18 FFFF00 10 "Close's label (button text)"
    expect_some 596 14 30 30 1AEBFF 8 "close glyph (highlight)"
    ;;
*)
    fail "unknown scenario"
    ;;
esac
echo "$scenario: passed"
