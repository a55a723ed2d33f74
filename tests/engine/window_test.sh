#!/usr/bin/env bash
# Starts the program in its own X server, checks its window with xwininfo, then
# asks it to end (SIGTERM closes the window) and expects exit code 0.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_require Xvfb xwininfo
vk_session_open "$1"
# Xvfb picks a free display itself, so parallel runs never collide.
vk_start_xvfb
vk_start_program

info=""
for _ in $(seq 600); do
  if info="$(xwininfo -name varno_kelto 2>/dev/null)" && grep -q 'Map State: IsViewable' <<<"$info"; then
    break
  fi
  info=""
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$info" ] || fail "no window titled varno_kelto appeared"
echo "$info"
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
[ "$(field Width)" = 1280 ] || fail "width $(field Width), expected 1280"
[ "$(field Height)" = 720 ] || fail "height $(field Height), expected 720"
[ "$(field 'Absolute upper-left X')" = 10 ] || fail "x $(field 'Absolute upper-left X'), expected 10"
[ "$(field 'Absolute upper-left Y')" = 10 ] || fail "y $(field 'Absolute upper-left Y'), expected 10"

vk_end_program "after its window was closed"
echo "window 1280x720 at 10,10; closed with exit code 0"
