#!/usr/bin/env bash
# Installs the build into a temporary prefix, compares its data/ with the build's,
# and starts the installed program in an X server (its libraries are found beside it).
set -euo pipefail
build="$1"
data="$2"
prefix="$(mktemp -d)"
cleanup() {
  rm -rf "$prefix"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
installed="$prefix/lib/varno_kelto"
[ -x "$installed/varno_kelto" ] || { echo "no installed program" >&2; exit 1; }
[ -x "$prefix/bin/varno_kelto" ] || { echo "no program link in bin/" >&2; exit 1; }

listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
if ! diff <(listing "$data") <(listing "$installed/data"); then
  echo "installed data/ differs from the build's" >&2
  exit 1
fi

# The installed program, started through its link in bin/, must open its window.
"$(dirname "$0")/window_test.sh" "$prefix/bin/varno_kelto"
echo "installed layout matches the build's data/; the installed program opens its window and ends with 0"
