#!/usr/bin/env bash
# Fetches the two embedded fonts (SIL Open Font License) at pinned versions and checks
# them byte for byte before the build may embed them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/resources"

fonts=(
  "@expo-google-fonts/saira-condensed@0.4.1|600SemiBold/SairaCondensed_600SemiBold.ttf|SairaCondensedSemiBold.ttf|5ff1f7697e8b0ec1e46c772d0d1a7b164811898133699da7c05fc8dde3235bac"
  "@expo-google-fonts/syncopate@0.4.1|700Bold/Syncopate_700Bold.ttf|SyncopateBold.ttf|de482d4a6a2157d39a58d23c282273b91b76d237413afef112cda34a08a68563"
)

for entry in "${fonts[@]}"; do
  IFS='|' read -r pkg inner name sum <<<"$entry"
  target="$dest/$name"
  if [ -f "$target" ] && echo "$sum  $target" | sha256sum -c --quiet - 2>/dev/null; then
    continue
  fi
  work="$(mktemp -d)"
  (cd "$work" && npm pack --silent "$pkg" >/dev/null)
  tar xzf "$work"/*.tgz -C "$work" "package/$inner"
  if ! echo "$sum  $work/package/$inner" | sha256sum -c --quiet -; then
    echo "fetch-fonts: $pkg gave a file whose checksum does not match; refusing it" >&2
    rm -rf "$work"; exit 1
  fi
  mkdir -p "$dest"
  mv "$work/package/$inner" "$target"
  rm -rf "$work"
done
