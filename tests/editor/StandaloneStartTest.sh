#!/usr/bin/env bash
# The standalone app, started over a settings file of its own on which its framework's wrapper
# would crash, stall or read nothing (and then write over the file at quit), or over something at
# that path that is not a file, opens its window with defaults at once and keeps the file aside.
# A file as the wrapper writes it stays where it is, untouched.
# Usage: StandaloneStartTest.sh APP (on a virtual display of its own).
set -u
. "$(dirname "$0")/AppWindow.sh"
on_own_display "$@"
app=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$work"' EXIT

repeat() { yes "$1" | head -n "$2" | tr -d '\n'; }
value() { printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="audioSetup" val="%s"/>\n</PROPERTIES>\n' "$1"; }

# name, then the file's text on stdin
cases=()
add() { cases+=("$1"); cat >"$work/$1"; }
add entity < <(value '&lt;!DOCTYPE D [&lt;!ENTITY a &quot;x&amp;a;&quot;&gt;]&gt;&lt;D&gt;&amp;a;&lt;/D&gt;')
add instruction < <(value '&lt;D&gt;&lt;?x?&gt;text&lt;/D&gt;')
add nested < <(value "$(repeat '&lt;a&gt;' 50000)")
add references < <(value "$(repeat '&lt;' 250000)")
add non-ascii-name < <(printf '<PROPERTIES><VALUE name="shouldMuteInput" val="0"/><\xc3\x84/></PROPERTIES>')
add long-comment < <(printf '<!--%s--><PROPERTIES><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>' "$(repeat x 9000)")
add long-root-attribute < <(printf '<PROPERTIES a="%s"><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>' "$(repeat x 9000)")
add entries < <(printf '<PROPERTIES>'; seq 1 50000 | sed 's/.*/<VALUE name="&"\/>/' | tr -d '\n'; printf '</PROPERTIES>')
cases+=(named-pipe)
add good < <(printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="windowX" val="299"/>\n  <VALUE name="lastStateFile" val="/home/me/Tom &amp; Jerry&apos;s.xml"/>\n  <VALUE name="audioSetup">\n    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="HDA Intel PCH; Front output / input"\n                 audioInputDeviceName="" audioDeviceRate="48000.0" audioDeviceBufferSize="512">\n      <MIDIINPUT name="Keys &amp; Pads" identifier="hw:1,0,0"/>\n    </DEVICESETUP>\n  </VALUE>\n  <VALUE name="shouldMuteInput" val="1"/>\n</PROPERTIES>\n')

failed=0
for c in "${cases[@]}"; do
  home="$work/home-$c"
  mkdir -p "$home/.config"
  settings="$home/.config/VRIX OSMERE.settings"
  if [ "$c" = named-pipe ]; then mkfifo "$settings"; else cp "$work/$c" "$settings"; fi

  start=$(date +%s%N)
  HOME="$home" "$app" >"$home/app.log" 2>&1 &
  pid=$!
  window=
  # A window within 30 s, which only a start that hangs misses: a hostile file held the old start far
  # longer. How long the app's read of its settings takes is measured by the readers' benchmark.
  while [ $(($(date +%s%N) - start)) -lt 30000000000 ]; do
    kill -0 "$pid" 2>/dev/null || break
    window=$(app_window "$pid") && break
    sleep 0.1
  done
  ms=$((($(date +%s%N) - start) / 1000000))
  alive=yes; kill -0 "$pid" 2>/dev/null || alive=no
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

  kept=("$home/.config/VRIX OSMERE (unreadable "*").settings")
  if [ "$alive" = no ]; then
    echo "FAIL $c: the app ended at start"; failed=1
  elif [ -z "$window" ]; then
    echo "FAIL $c: no window within $ms ms"; failed=1
  elif [ "$c" = good ]; then
    if [ -e "${kept[0]}" ] || ! cmp -s "$settings" "$work/$c"; then
      echo "FAIL $c: the file did not stay as it was"; failed=1
    else
      echo "PASS $c: window after $ms ms, the file left as it was"
    fi
  elif [ ! -e "${kept[0]}" ]; then
    echo "FAIL $c: nothing kept aside (window after $ms ms)"; failed=1
  elif [ "$c" = named-pipe ] && [ ! -p "${kept[0]}" ]; then
    echo "FAIL $c: the kept path is not the pipe"; failed=1
  elif [ "$c" != named-pipe ] && ! cmp -s "${kept[0]}" "$work/$c"; then
    echo "FAIL $c: the kept file is not the user's"; failed=1
  else
    echo "PASS $c: window after $ms ms, kept ${kept[0]##*/}"
  fi
done
exit $failed
