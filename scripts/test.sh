#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSMERE_BUILD_DIR:-$here/build}"
export CCACHE_BASEDIR="$here"
jobs="$(nproc)"

"$here/scripts/setup.sh"
"$here/scripts/configure.sh" "$build"
cmake --build "$build" -j "$jobs"

# GUI tests need a display; a virtual one serves when there is none.
run=(); [ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1920x1080x24")
cd "$build"
"${run[@]}" ctest --output-on-failure -j "$jobs"
