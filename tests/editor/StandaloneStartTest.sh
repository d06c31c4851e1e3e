#!/usr/bin/env bash
# The standalone app, started with a settings file of its own that names an entity in itself (its
# framework's parser expands that without end), starts with defaults and keeps the file aside.
# Usage: StandaloneStartTest.sh APP (needs a display).
set -u
app=$1
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/.config"
settings="$home/.config/VRIX OSMERE.settings"
printf '%s' '<?xml version="1.0"?><!DOCTYPE P [<!ENTITY a "x&a;">]><PROPERTIES><VALUE name="shouldMuteInput" val="&a;"/></PROPERTIES>' >"$settings"
cp "$settings" "$home/original"

HOME="$home" "$app" >"$home/app.log" 2>&1 &
pid=$!
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the app ended at start"; cat "$home/app.log"; exit 1; }
  sleep 0.1
done

kept=("$home/.config/VRIX OSMERE (unreadable "*").settings")
[ -f "${kept[0]}" ] || { echo "FAIL: no kept file"; ls -la "$home/.config"; exit 1; }
cmp -s "${kept[0]}" "$home/original" || { echo "FAIL: the kept file is not the user's"; exit 1; }
echo "PASS: the app runs with defaults and kept ${kept[0]##*/}"
