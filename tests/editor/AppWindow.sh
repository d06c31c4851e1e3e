# Sourced by the tests that start the built standalone app and wait for its window.

# Prints the visible window named "VRIX OSMERE" of process $1, and fails while it has none. Both
# must match: without --all xdotool takes any one of its conditions as enough, and so would take
# another program's window of the same name.
app_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" --name '^VRIX OSMERE$' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && echo "$w" && return 0
  done
  return 1
}

# Runs the calling script again (give it "$@") on a virtual display of its own, unless
# OSMERE_ON_OWN_DISPLAY says it is on one: tests running beside it start apps too, and the app of
# one must neither end another's nor take its focus. Another program's window named as the app's
# stays open there throughout, so a test that took a window by its name alone fails at once.
on_own_display() {
  [ -z "${OSMERE_ON_OWN_DISPLAY:-}" ] || return 0
  export OSMERE_ON_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
    xmessage -title "VRIX OSMERE" "not the app" >/dev/null 2>&1 &
    other=$!
    timeout 30 xdotool search --sync --onlyvisible --name "^VRIX OSMERE\$" >/dev/null ||
      { echo "FAIL: the other window did not open"; exit 1; }
    bash "$@"
    status=$?
    kill "$other" 2>/dev/null
    exit $status' on_own_display "$0" "$@"
}
