#!/usr/bin/env bash
# Brings a fresh Debian machine to a working build: system packages, then the two
# embedded fonts. Safe to run again; quick when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(cmake ninja-build g++ pkg-config ccache juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev
  libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  mesa-common-dev libgl-dev xvfb xauth libgtest-dev libgmock-dev libbenchmark-dev
  lv2-dev lilv-utils libexpat1-dev locales openbox xdotool x11-utils x11-apps imagemagick)
# The machine's Node.js usually brings npm; Debian's npm only when it does not.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, for the test that presets read the same under one.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "setup: could not make the de_DE.UTF-8 locale; the decimal-comma test will say it skipped" >&2
fi

"$here/scripts/fetch-fonts.sh"
