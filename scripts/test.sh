#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests and the host check (which loads the built
# VST3 and LV2 as a DAW does), then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the host check's thread, editor, release and teardown checks and
# the locking host under ThreadSanitizer. A failing test stage does not stop the later ones; the script fails at the end.
# OSMERE_SANITIZERS=0 skips the sanitizer builds; OSMERE_TSAN=0 skips only the ThreadSanitizer one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSMERE_BUILD_DIR:-$here/build}"
export CCACHE_BASEDIR="$here"
jobs="$(nproc)"

# Runs one stage and prints how long it took, so that CI logs show where the time goes.
failed=()
stage() {
  local name="$1"; shift
  local start=$SECONDS status=0
  "$@" || status=$?
  echo "== $name: $((SECONDS - start)) s$([ "$status" -eq 0 ] || echo ", FAILED")"
  [ "$status" -eq 0 ] || failed+=("$name")
}

# A build that fails stops the script at once.
timed() {
  local name="$1"; shift
  local start=$SECONDS
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

timed setup "$here/scripts/setup.sh"
"$here/scripts/configure.sh" "$build"
timed build cmake --build "$build" -j "$jobs"

# GUI tests need a display; a virtual one serves when there is none.
run=(); [ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1920x1080x24")
in_dir() { (cd "$1" && shift && "$@"); }
stage tests in_dir "$build" "${run[@]}" ctest --output-on-failure -j "$jobs"

if [ "${OSMERE_SANITIZERS:-1}" != 0 ]; then
  # Any sanitizer report fails the stage: the builds stop at the first error
  # (-fno-sanitize-recover), leaks fail at exit, and ThreadSanitizer exits non-zero after a report.
  supp="$here/hostcheck/sanitizers"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
  export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=7:suppressions=$supp/tsan.supp:exitcode=66"

  # The unit tests, with the state, preset and MIDI fuzz tests, under ASan and UBSan.
  asan="${build}-asan"
  "$here/scripts/configure.sh" "$asan" -DOSMERE_SANITIZE=address,undefined -DOSMERE_BENCH=OFF -DOSMERE_HOST_CHECK=OFF
  timed "asan build" cmake --build "$asan" --target OsmereTests -j "$jobs"
  stage "asan tests" "${run[@]}" "$asan/OsmereTests" --gtest_brief=1

  # The plug-in and the host check under ThreadSanitizer, as a debug build so that the
  # framework's leak detector speaks too: automation from a second thread, the editor and
  # re-preparation while the audio thread runs.
  if [ "${OSMERE_TSAN:-1}" != 0 ]; then
    tsan="${build}-tsan"
    "$here/scripts/configure.sh" "$tsan" -DCMAKE_BUILD_TYPE=Debug -DOSMERE_SANITIZE=thread -DOSMERE_TESTS=OFF \
      -DOSMERE_BENCH=OFF -DOSMERE_HOST_CHECK=ON
    timed "tsan build" cmake --build "$tsan" --target OsmereHostCheck -j "$jobs"
    # A second run only after a failed one: JUCE 7.0.5's own LV2 host (the host check's side, not
    # the plug-in) now and then deletes its window-embedding component while a message it posted
    # still points at it, about one run in eight on any tree. A fault that repeats still fails.
    stage "tsan host check" in_dir "$tsan" "${run[@]}" ctest --output-on-failure -j "$jobs" -R OsmereHostCheckThreads \
      --repeat until-pass:2
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
