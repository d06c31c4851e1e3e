#!/usr/bin/env bash
# The standalone app, asked to quit, saves its settings file as every other user file is saved: a
# file it could not read (an I/O error, or no read permission) keeps its bytes, a read-only one is
# left as it is, a private one stays private, and a link stays a link with its target written.
# Usage: StandaloneQuitTest.sh APP (on a virtual display of its own).
set -u
. "$(dirname "$0")/AppWindow.sh"
on_own_display "$@"
app=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$work"' EXIT

# Reads of the file named by OSMERE_FAIL_READS_OF fail as a failing disk fails them (EIO); writes
# and every other file go through.
cc -shared -fPIC -o "$work/failreads.so" -x c - -ldl <<'EOF' || { echo "FAIL: could not build the fault"; exit 1; }
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

static int failed (const char* path, int flags)
{
    const char* victim = getenv ("OSMERE_FAIL_READS_OF");
    if (victim == NULL || path == NULL || strcmp (path, victim) != 0 || (flags & O_ACCMODE) != O_RDONLY)
        return 0;
    // With OSMERE_FAIL_FIRST_READS=N only the first N of them fail: a fault that passes.
    static int reads = 0;
    const char* first = getenv ("OSMERE_FAIL_FIRST_READS");
    if (first != NULL && reads++ >= atoi (first))
        return 0;
    errno = EIO;
    return 1;
}

#define OPEN(name)                                                                                             \
    int name (const char* path, int flags, ...)                                                               \
    {                                                                                                          \
        mode_t mode = 0;                                                                                       \
        if (flags & (O_CREAT | O_TMPFILE))                                                                     \
        {                                                                                                      \
            va_list args;                                                                                      \
            va_start (args, flags);                                                                            \
            mode = va_arg (args, mode_t);                                                                      \
            va_end (args);                                                                                     \
        }                                                                                                      \
        if (failed (path, flags))                                                                              \
            return -1;                                                                                         \
        int (*real) (const char*, int, ...) = dlsym (RTLD_NEXT, #name);                                        \
        return real (path, flags, mode);                                                                       \
    }
// The app and the framework open files with these alone.
OPEN (open)
OPEN (open64)
EOF

original='<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="lastStateFile" val="/home/me/Tom &amp; Jerry.xml"/>
</PROPERTIES>
'
uid=$(id -u)

# Starts the app with HOME=$1 (and the environment after it), waits for its window, asks it to quit
# as a keyboard break does, and waits for it to end. Sets `why` when any of that fails.
start_and_quit() {
  local home=$1; shift
  why=
  env HOME="$home" "$@" "$app" >"$home/app.log" 2>&1 &
  pid=$!
  local end=$((SECONDS + 20)) window=
  while [ $SECONDS -lt $end ] && [ -z "$window" ] && kill -0 "$pid" 2>/dev/null; do
    window=$(app_window "$pid")
    sleep 0.1
  done
  if [ -z "$window" ]; then
    why="no window"
  else
    kill -INT "$pid"
    end=$((SECONDS + 20))
    while [ $SECONDS -lt $end ] && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && why="it did not quit"
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

mode_of() { stat -c %a "$1"; }
# The app saved this file: what it had, and the window's place added at quit.
saved() { grep -q 'Tom &amp; Jerry' "$1" && grep -q 'name="windowX"' "$1"; }

failed=0
check() {
  local name=$1 why=$2
  if [ -z "$why" ]; then echo "PASS $name"; else echo "FAIL $name: $why"; failed=1; fi
}

for c in read-error no-permission read-only private link passing-read-error; do
  home="$work/home-$c"
  mkdir -p "$home/.config" "$home/dotfiles"
  settings="$home/.config/VRIX OSMERE.settings"
  target="$home/dotfiles/osmere.settings"
  if [ "$c" = link ]; then
    printf '%s' "$original" >"$target"
    ln -s ../dotfiles/osmere.settings "$settings"
  else
    printf '%s' "$original" >"$settings"
  fi
  printf '%s' "$original" >"$work/original"

  case $c in
    read-error)
      start_and_quit "$home" LD_PRELOAD="$work/failreads.so" OSMERE_FAIL_READS_OF="$settings"
      [ -z "$why" ] && ! cmp -s "$settings" "$work/original" && why="the file was written over"
      ;;
    no-permission)
      # Mode bits do not stop root's reads.
      if [ "$uid" = 0 ]; then echo "SKIP $c: runs as root"; continue; fi
      chmod 000 "$settings"
      start_and_quit "$home"
      [ -z "$why" ] && [ "$(mode_of "$settings")" != 0 ] && why="mode $(mode_of "$settings")"
      chmod 600 "$settings"
      [ -z "$why" ] && ! cmp -s "$settings" "$work/original" && why="the file was written over"
      ;;
    read-only)
      chmod 444 "$settings"
      start_and_quit "$home"
      [ -z "$why" ] && [ "$(mode_of "$settings")" != 444 ] && why="mode $(mode_of "$settings")"
      [ -z "$why" ] && ! cmp -s "$settings" "$work/original" && why="the file was written over"
      ;;
    private)
      chmod 600 "$settings"
      start_and_quit "$home"
      [ -z "$why" ] && ! saved "$settings" && why="not saved"
      [ -z "$why" ] && [ "$(mode_of "$settings")" != 600 ] && why="mode $(mode_of "$settings") after the save"
      ;;
    link)
      start_and_quit "$home"
      [ -z "$why" ] && [ "$(readlink "$settings")" != ../dotfiles/osmere.settings ] && why="the link is gone"
      [ -z "$why" ] && ! saved "$target" && why="the link's target was not saved"
      ;;
    passing-read-error)
      # The file's reads fail as the app starts (its check, then the settings' own read) and read
      # well after: the session's window place and audio setup are saved over the file's own keys.
      start_and_quit "$home" LD_PRELOAD="$work/failreads.so" OSMERE_FAIL_READS_OF="$settings" OSMERE_FAIL_FIRST_READS=2
      [ -z "$why" ] && ! saved "$settings" && why="not saved"
      for key in windowY audioSetup shouldMuteInput; do
        [ -z "$why" ] && ! grep -q "name=\"$key\"" "$settings" && why="no $key"
      done
      ;;
  esac
  [ -z "$why" ] && ls "$home/.config" | grep -q unreadable && why="a file was kept aside"
  check "$c" "$why"
done
exit $failed
