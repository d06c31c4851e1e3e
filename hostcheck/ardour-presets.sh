#!/usr/bin/env bash
# Loads presets of a built VST3 in Ardour 7, run headless from ardour-presets.lua with the Dummy
# backend: rounds that add the plug-in to a new session's track and at once load a factory preset,
# then rounds that save a user preset and load it. Each round is an Ardour of its own with a time
# limit, so that a round that freezes is reported as such and the next one still runs.
# Not part of the test run: it needs Ardour (Debian package ardour), which the build does not.
# Usage: hostcheck/ardour-presets.sh PATH/TO/VRIX\ OSMERE.vst3 [ROUNDS (10)] [SECONDS PER ROUND (40)]
# Exits 0 only when every round loaded its preset.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle=${1:?usage: $0 PATH/TO/PLUGIN.vst3 [ROUNDS] [SECONDS PER ROUND]}
rounds=${2:-10}
limit=${3:-40}

command -v ardour7-lua >/dev/null || { echo "no ardour7-lua: apt-get install ardour" >&2; exit 2; }
[ -d "$bundle" ] || { echo "no VST3 bundle at $bundle" >&2; exit 2; }

# A copy of the bundle, as it is now, alone on the search path; Ardour's settings and plug-in cache
# in a home of their own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vst3" "$work/home"
cp -R "$bundle" "$work/vst3/"
# Ardour takes a cache entry only when it is newer than the plug-in: a copy and a scan within the
# same second would leave it unlisted.
find "$work/vst3" -exec touch -d "@$(($(date +%s) - 60))" {} +
export HOME="$work/home" VST3_PATH="$work/vst3"
# The headless interpreter reads Ardour's plug-in cache but does not scan: its scanner fills it.
if ! LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$work/vst3/"*.vst3; then
  echo "Ardour's scanner refused $bundle" >&2
  exit 2
fi

echo "Ardour $(dpkg-query -W -f='${Version}' ardour 2>/dev/null), plug-in $bundle, $rounds rounds of at most $limit s"
failed=0
for mode in factory user; do
  frozen=0 broken=0
  for round in $(seq "$rounds"); do
    log="$work/$mode-$round.log"
    start=$SECONDS
    timeout -k 5 "$limit" ardour7-lua "$here/ardour-presets.lua" "$mode" "$round" "$work/session-$mode-$round" \
      >"$log" 2>&1
    status=$?
    took=$((SECONDS - start))
    last=$(grep '^STEP ' "$log" | tail -1 | cut -c6-)
    result=$(grep '^RESULT ' "$log" | tail -1 | cut -c8-)
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "$mode round $round: FROZE while $last (no end within $limit s)"
      frozen=$((frozen + 1))
    elif [ "$status" -eq 0 ] && [ "${result%% *}" = ok ]; then
      echo "$mode round $round: ok in $took s: ${result#ok }"
    else
      echo "$mode round $round: FAILED (exit $status) while $last: ${result:-$(tail -3 "$log" | tr '\n' ' ')}"
      broken=$((broken + 1))
    fi
  done
  echo "== $mode presets: $((rounds - frozen - broken)) of $rounds rounds ok, $frozen froze, $broken failed"
  [ $((frozen + broken)) -eq 0 ] || failed=1
done
exit $failed
