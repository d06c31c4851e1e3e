#!/usr/bin/env bash
# Sets up, builds the plug-in, installs the VST3 and LV2 into ~/.vst3 and ~/.lv2 and starts
# the standalone application.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSMERE_BUILD_DIR:-$here/build}"
export CCACHE_BASEDIR="$here"

"$here/scripts/setup.sh"
"$here/scripts/configure.sh" "$build"
cmake --build "$build" --target VrixOsmere_All -j "$(nproc)"

art="$build/VrixOsmere_artefacts/Release"
[ -d "$art" ] || art="$build/VrixOsmere_artefacts"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/VRIX OSMERE.vst3" "$HOME/.lv2/VRIX OSMERE.lv2"
cp -R "$art/VST3/VRIX OSMERE.vst3" "$HOME/.vst3/"
cp -R "$art/LV2/VRIX OSMERE.lv2" "$HOME/.lv2/"
echo "Installed VST3 to ~/.vst3 and LV2 to ~/.lv2"

if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): built and installed, but cannot start the standalone window." >&2
  exit 1
fi
exec "$art/Standalone/VRIX OSMERE"
