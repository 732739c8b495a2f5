#!/usr/bin/env bash
# The real program on the simulated monitor under a private X server without a window
# manager, driven as a lab user would with xdotool: the connection, the Animal dialog
# answered with Enter, one measurement started with S/S, its data file in the demo folder
# decoded, a screenshot, File > Exit, and the program's exit status.
#
#   x_session.sh PROGRAM DUMP_TOOL [SCREENSHOT.png]
#
# Exits 77 (a skip) only when no X server can be started here.
set -uo pipefail

program=$1
dump=$2
screenshot=${3:-}
readonly step_bound=60         # seconds for each step on a loaded machine
readonly measurement_bound=180 # seconds from S/S to the data file (about 15 s unloaded)

work=$(mktemp -d "${TMPDIR:-/tmp}/tenvra-x-session.XXXXXX")
# The program's debug-log block: one of this run's own, removed with the rest.
export TENVRA_DEBUG_LOG_BLOCK=/NX7B-test-x-session-$$
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  rm -f "/dev/shm$TENVRA_DEBUG_LOG_BLOCK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/app.log" ]; then
    echo "--- the program's output:" >&2
    cat "$work/app.log" >&2
  fi
  exit 1
}

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

# until SECONDS_BOUND COMMAND...: polls COMMAND every 0.2 s until it succeeds.
until_true() {
  local bound=$1
  shift
  local deadline=$((SECONDS + bound))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.2
  done
}

for tool in Xvfb xauth xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh installs it)"
done

# A private display: the server picks a free number itself, so parallel runs never collide,
# and only holders of this cookie may connect.
export XAUTHORITY=$work/xauthority
touch "$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q add :0 . "$cookie" 2>/dev/null || skip "xauth cannot write a cookie"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" -screen 0 1280x800x24 \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display_written() { [ -s "$work/display" ]; }
if ! until_true "$step_bound" display_written || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  skip "no X server could be started: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
fi
display=:$(tr -d '\n' <"$work/display")
# The server reads every cookie in the file; clients look one up by the display's number.
xauth -q add "$display" . "$cookie"
export DISPLAY=$display
server_answers() { xdotool getmouselocation >/dev/null 2>&1; }
until_true "$step_bound" server_answers || skip "the X server on $display does not answer"

# A private home: the demo data folder and the profile are this test's own.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_DOCUMENTS_DIR=$HOME/Documents
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
# Under the leak checker: what the system's session bus library keeps is not ours.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/x_session.lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
demo=$HOME/Documents/demo

"$program" --simulate >"$work/app.log" 2>&1 &
app_pid=$!

# The window of ours whose title matches PATTERN (a regular expression), visible.
find_window() {
  xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n 1
}
main_connected() { main=$(find_window '^Tenvra7BU \(Connected\)'); [ -n "$main" ]; }
until_true "$step_bound" main_connected ||
  fail "no window titled \"Tenvra7BU (Connected)\" within ${step_bound} s"

# Set-up asks for the animal; without a window manager a key reaches a window only once
# it has the focus, which a click gives it.
animal_shown() { dialog=$(find_window '^Tenvra7BU: ID->1$'); [ -n "$dialog" ]; }
until_true "$step_bound" animal_shown || fail "the Animal dialog did not open within ${step_bound} s"
dialog_gone() { [ -z "$(find_window '^Tenvra7BU: ID->1$')" ]; }
dialog_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]; }
answer_dialog() {
  xdotool mousemove --window "$dialog" 60 10 click 1 2>/dev/null
  until_true 5 dialog_focused
  xdotool key Return 2>/dev/null
  until_true 5 dialog_gone
}
until_true "$step_bound" answer_dialog || fail "the Animal dialog did not close on Enter"

# S/S is the toolbar's first button, below the menu bar.
ls "$demo" >"$work/before" 2>/dev/null
xdotool mousemove --window "$main" 31 38 click 1 || fail "the click on S/S was not delivered"
new_file() {
  data_file=$(ls "$demo" 2>/dev/null | grep -vxFf "$work/before" | head -n 1)
  [ -n "$data_file" ]
}
until_true "$measurement_bound" new_file ||
  fail "no data file in $demo within ${measurement_bound} s of S/S"
data_file=$demo/$data_file
"$dump" "$data_file" >"$work/dump.txt" 2>&1 || fail "tenvra-dump cannot read $data_file: $(cat "$work/dump.txt")"
for field in SBP MBP DBP; do
  grep -Eq "^ *$field +[0-9]+ mmHg$" "$work/dump.txt" ||
    fail "the data file has no $field: $(cat "$work/dump.txt")"
done
"$dump" --csv "$data_file" >"$work/samples.csv" 2>&1 || fail "tenvra-dump --csv fails on $data_file"
samples=$(($(wc -l <"$work/samples.csv") - 1))
((samples > 1000)) || fail "the data file holds only $samples samples"

# The result's picture, as the X server shows it, once the window has stopped changing (the
# status pane turns to "Result" just after the file is written).
grab() { xwd -silent -id "$main" >"$work/$1.xwd" 2>/dev/null; }
settled() {
  grab now || return 1
  local same=1
  cmp -s "$work/now.xwd" "$work/last.xwd" || same=0
  mv "$work/now.xwd" "$work/last.xwd"
  ((same)) && sleep 0.3 && grab now && cmp -s "$work/now.xwd" "$work/last.xwd"
}
until_true "$step_bound" settled || fail "the window did not settle on the result within ${step_bound} s"
shot=${screenshot:-$work/result.png}
xwdtopnm "$work/last.xwd" 2>/dev/null | pnmtopng >"$shot" 2>/dev/null
[ -s "$shot" ] || fail "no screenshot of the window"

# File > Exit: the menu opens as a top-level window of its own (with an empty WM_NAME),
# with Exit its last item.
xdotool mousemove --window "$main" 20 8 click 1
menu_open() {
  menu=$(xdotool search --all --onlyvisible --maxdepth 1 --pid "$app_pid" --class tenvra7bu 2>/dev/null |
    grep -vx "$main" | head -n 1)
  [ -n "$menu" ]
}
until_true "$step_bound" menu_open || fail "the File menu did not open"
menu_height=$(xdotool getwindowgeometry --shell "$menu" 2>/dev/null | sed -n 's/^HEIGHT=//p')
[ -n "$menu_height" ] || fail "the File menu's size is not known"
xdotool mousemove --window "$menu" 40 $((menu_height - 11)) click 1
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
until_true "$step_bound" exited || fail "the program did not end within ${step_bound} s of File > Exit"
wait "$app_pid"
status=$?
app_pid=
((status == 0)) || fail "the program ended with status $status"
echo "PASS: measured into $(basename "$data_file") ($samples samples), ended with status 0"
