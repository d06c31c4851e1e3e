#!/usr/bin/env bash
# The name boxes, the WXYZ panel's undo, undo under DRIVE and THE CARD, driven as a person drives them: the
# built standalone on a virtual display of its own with a window manager (openbox), clicked, turned and
# typed into with xdotool. What it checks is read back from the files the app writes, and from the screen.
# usage: StandaloneDialogsTest.sh APP SCRATCH
#   APP: the built standalone; SCRATCH: an empty folder is made there and becomes $HOME.
set -euo pipefail
. "$(dirname "$0")/AppWindow.sh"
app=$1
scratch=$2

for tool in xvfb-run openbox xdotool xprop xwd convert compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

if [ -z "${OSMERE_ON_OWN_DISPLAY:-}" ]; then
  export OSMERE_ON_OWN_DISPLAY=1
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # No key repeat: xdotool holds each key only between its press and its release, which a loaded
  # machine can stretch past the repeat delay, and a held key types itself again.
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -r" bash "$0" "$@"
fi

export HOME=$scratch
presets="$HOME/Music/Vorel Science/VRIX OSMERE/Presets"
templates="$HOME/Music/Vorel Science/VRIX OSMERE/Pad Templates.xml"

fail() {
  echo "FAILED: $*"
  echo "presets: $(ls "$presets" 2>/dev/null | tr '\n' ' ')"
  echo "templates: $(grep -o 'name="[^"]*"' "$templates" 2>/dev/null | tr '\n' ' ')"
  command -v xwd >/dev/null && xwd -root -silent > "$scratch/failed.xwd" && echo "screen: $scratch/failed.xwd"
  exit 1
}

# Waits up to `seconds` for a command to succeed.
within() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
no_window_named() { ! window_named "$1"; }
# Keys go to the focused window: a dialog on a loaded machine is mapped some time before it has focus,
# and the window manager gives the focus back to the app's window some time after a dialog has gone.
focused_named() { [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }
main_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$main" ]; }
file_holds() { [ -f "$1" ] && grep -q "$2" "$1"; }

# The value of parameter $2 in preset file $1.
param() { sed -n "s/.*<PARAM id=\"$2\" value=\"\([^\"]*\)\".*/\1/p" "$1"; }

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
openbox >/dev/null 2>&1 &
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
within 10 wm_running || fail "openbox did not start"
"$app" >"$scratch/app.log" 2>&1 &
app_pid=$!

within 30 app_window "$app_pid" >/dev/null || fail "the app's window did not open"
main=$(app_window "$app_pid")
# The window manager places the window once it is mapped: wait until it stays where it is.
geometry() { xdotool getwindowgeometry --shell "$main"; }
settled() { local a; a=$(geometry); sleep 0.3; [ "$a" = "$(geometry)" ]; }
within 10 settled || fail "the app's window did not settle"
sleep 0.5
# The editor (1000 x 744 design pixels, at scale 1) sits at the bottom of the window, centred, below
# the title bar and the app's audio notice.
eval "$(geometry)"
left=$((X + (WIDTH - 1000) / 2))
top=$((Y + HEIGHT - 744 - (WIDTH - 1000) / 2))

# (No --sync: it waits for a motion that never comes when the pointer is there already.)
at() { xdotool mousemove $((left + $1)) $((top + $2)); sleep 0.1; }
click() { at "$1" "$2"; xdotool click 1; sleep 0.4; }
keys() { xdotool key "$@"; sleep 0.3; }
typed() { xdotool type --delay 40 "$1"; sleep 0.2; }

wxyz_key=(911 29)
save_key=(513 28)
templates_key=(211 621)
pad_centre=(534 585)
size_slider=(720 583)
roll_key=(73 518)

# A dialog named $1: typed name $2 as soon as the dialog has the keys, then key $3 (Return or Esc); the
# app's window has the keys again after it.
name_dialog() {
  within 10 window_named "$1" || fail "$1 did not open"
  within 10 focused_named "$1" || fail "$1 did not take the keys"
  typed "$2"
  keys "$3"
  within 10 no_window_named "$1" || fail "$3 left $1 open"
  within 10 main_focused || fail "the app's window did not take the keys back after $1"
}

# The preset SAVE dialog.
save_preset() {
  click "${save_key[@]}"
  name_dialog "Save these settings" "$@"
}

# SAVE THE PAD from the WXYZ panel's TEMPLATES menu.
save_template() {
  click "${templates_key[@]}"
  within 10 window_named menu || fail "the TEMPLATES menu did not open"
  keys Up Return # the menu's last item: SAVE THIS PAD AS A TEMPLATE...
  name_dialog "SAVE THE PAD" "$@"
}

echo "== one notch up on the WXYZ panel (Z aims at DRIVE DEPTH), Esc, undo"
click "${wxyz_key[@]}"
at "${pad_centre[@]}"
xdotool click 4
sleep 0.8 # the turn ends at a pause
keys Escape
keys ctrl+z

echo "== the SAVE dialog: Esc cancels, Return saves the typed name"
save_preset NOPE Escape
save_preset UNDONE Return
within 10 test -f "$presets/UNDONE.osmere" || fail "no UNDONE.osmere"

echo "== redo, at once after the dialog"
keys ctrl+shift+z
save_preset REDONE Return
within 10 test -f "$presets/REDONE.osmere" || fail "no REDONE.osmere"

echo "== SAVE THE PAD: Esc cancels, Return saves the typed name"
click "${wxyz_key[@]}"
save_template CHORUS Escape
save_template VERSE Return
within 10 file_holds "$templates" 'name="VERSE"' ||
  fail "no template VERSE in $templates: $(grep -o 'name="[^"]*"' "$templates" 2>/dev/null | tr '\n' ' ')"

echo "== undo, at once after the dialog: the template's name on the pad goes back"
keys ctrl+z
save_preset KEYS Return
within 10 test -f "$presets/KEYS.osmere" || fail "no KEYS.osmere"

echo "== DRIVE SIZE: a drag, then undo; ROLL, a wheel notch on DRIVE SIZE, then undo"
drag() {
  at "$1" "$2"
  xdotool mousedown 1
  for i in 1 2 3 4 5; do at $(($1 + ($3 - $1) * i / 5)) "$2"; done
  xdotool mouseup 1
  sleep 0.4
}
drag "${size_slider[@]}" 760 # on the WXYZ panel, still open
keys ctrl+z
click "${roll_key[@]}"
at 800 "${size_slider[1]}"
xdotool click 5
sleep 0.8 # the turn ends at a pause
keys ctrl+z
save_preset CONTROLS Return
within 10 test -f "$presets/CONTROLS.osmere" || fail "no CONTROLS.osmere"

echo "== DRIVE at 8 BARS on the WXYZ panel, Esc; a drag on EXACT, undo, a pause, redo"
rate_key=(773 537)
drive_key=(773 477)
exact_knob=(134 580)
keys Escape # the panel closes, if it is open
click "${wxyz_key[@]}"
click "${rate_key[@]}"
within 10 window_named menu || fail "the RATE menu did not open"
keys Up Return # the menu's last item: 8 BARS
click "${drive_key[@]}"
keys Escape
sleep 1
at "${exact_knob[@]}"
xdotool mousedown 1
for y in 570 560 550 540; do at "${exact_knob[0]}" $y; done # upwards
xdotool mouseup 1
sleep 0.8
keys ctrl+z
sleep 1.5 # DRIVE's ticks
keys ctrl+shift+z
save_preset DRIVEN Return
within 10 test -f "$presets/DRIVEN.osmere" || fail "no DRIVEN.osmere"
keys ctrl+z ctrl+z # EXACT, then DRIVE on
save_preset STILL Return
within 10 test -f "$presets/STILL.osmere" || fail "no STILL.osmere"

echo "== THE CARD, stopped: a click on row 1, then undo"
# Card row 1 as the screen shows it, read twice a moment apart: the same both times once the app has
# drawn what it shows now.
card_row_1() { xwd -root -silent | convert xwd:- -crop "14x26+$((left + 692))+$((top + 512))" +repage "$scratch/$1.png"; }
same_picture() { [ "$(compare -metric AE "$scratch/$1.png" "$scratch/$2.png" null: 2>&1)" = "0" ]; }
card_row_1_drawn() { card_row_1 "$1"; sleep 0.3; card_row_1 "$1-again"; same_picture "$1" "$1-again"; }
card_row_1_shows() { card_row_1_drawn now && same_picture now "$1"; }
card_row_1_changed_from() { card_row_1_drawn now && ! same_picture now "$1"; }
away() { at 300 730; } # no pointer, tooltip or hover over the cell when it is read
away
within 10 card_row_1_drawn card-before || fail "card row 1 did not hold still on the screen"
click 698 525
away
within 10 card_row_1_changed_from card-before || fail "the click did not change card row 1 on the screen"
keys ctrl+z
away
within 10 card_row_1_shows card-before || fail "card row 1 on the screen is not AUTO again after the undo"

echo "== WXYZ with HOLD on: a drag from the middle up and right, then HISTORY at once, handled in one burst"
# The app is stopped while the input queues, so it handles the release and the press on HISTORY before
# the pad engine's next tick, as on a loaded machine. Then undo, and redo.
hold_key=(284 595)
history_key=(859 29)
click "${wxyz_key[@]}"
click "${hold_key[@]}"
save_preset HELD Return
kill -STOP "$app_pid"
at "${pad_centre[@]}"
xdotool mousedown 1
for i in 1 2 3 4 5; do at $((pad_centre[0] + 16 * i)) $((pad_centre[1] - 16 * i)); done
xdotool mouseup 1
click "${history_key[@]}"
kill -CONT "$app_pid"
sleep 1.5
keys ctrl+z
save_preset DRAGUNDONE Return
keys ctrl+shift+z
save_preset DRAGREDONE Return
within 10 test -f "$presets/DRAGREDONE.osmere" || fail "no DRAGREDONE.osmere"

echo "== what the files hold"
ls "$presets"
status=0
check() {
  if [ "$2" = "$3" ]; then echo "ok: $1 = $3"; else echo "FAILED: $1 = $3, expected $2"; status=1; fi
}
check "presets saved" \
  "CONTROLS.osmere DRAGREDONE.osmere DRAGUNDONE.osmere DRIVEN.osmere HELD.osmere KEYS.osmere REDONE.osmere STILL.osmere UNDONE.osmere" \
  "$(cd "$presets" && echo *)"
check "templates saved" 'name="VERSE"' "$(grep -o 'name="[^"]*"' "$templates" | tr '\n' ' ' | sed 's/ $//')"
check "DRIVE DEPTH after the undo" "0.3499999940395355" "$(param "$presets/UNDONE.osmere" driveDepth)"
check "Z after the undo" "0.0" "$(param "$presets/UNDONE.osmere" vrixPadZ)"
z=$(param "$presets/REDONE.osmere" vrixPadZ)
[ "$z" != "0.0" ] || { echo "FAILED: Z after the redo is 0"; status=1; }
check "DRIVE DEPTH after the redo" "$z" "$(param "$presets/REDONE.osmere" driveDepth)"
check "DRIVE DEPTH after the template's undo" "$z" "$(param "$presets/KEYS.osmere" driveDepth)"
check "the pad's template after its undo" 'template="THE MACHINE"' \
  "$(grep -o 'template="[^"]*"' "$presets/KEYS.osmere")"
check "DRIVE SIZE after each undo" "" "$(grep -o ' size="[^"]*"' "$presets/CONTROLS.osmere")"
check "ROLL after the notch's undo" "0.0" "$(param "$presets/CONTROLS.osmere" rollOn)"
exact=$(param "$presets/DRIVEN.osmere" exactAmount)
[ "$exact" != "0.800000011920929" ] || { echo "FAILED: EXACT after the redo under DRIVE is back at 80%"; status=1; }
check "DRIVE after the redo" 'drive="1"' "$(grep -o ' drive="[^"]*"' "$presets/DRIVEN.osmere" | sed 's/^ //')"
check "EXACT after two more undos" "0.800000011920929" "$(param "$presets/STILL.osmere" exactAmount)"
check "DRIVE on after its undo" "" "$(grep -o ' drive="1"' "$presets/STILL.osmere")"
params() { grep '<PARAM' "$presets/$1.osmere"; }
# The values of preset $2 that differ from preset $1's: "vrixPadX=0.75 ...".
differing() {
  diff <(params "$1") <(params "$2") | sed -n 's/^> .*id="\([^"]*\)" value="\([^"]*\)".*/\1=\2/p' | tr '\n' ' '
}
check "values that differ after the HOLD drag's undo" "" "$(differing HELD DRAGUNDONE)"
check "HOLD after the drag's undo" ' hold="1"' "$(grep -o ' hold="[^"]*"' "$presets/DRAGUNDONE.osmere")"
x=$(param "$presets/DRAGREDONE.osmere" vrixPadX)
awk "BEGIN { exit !($x > 0.6) }" || { echo "FAILED: X after the drag's redo is $x, not right of the middle"; status=1; }
[ -n "$(differing HELD DRAGREDONE)" ] || { echo "FAILED: the drag's redo moved nothing"; status=1; }
[ $status -eq 0 ] || fail "see above"
echo "1 passed, 0 failed"
