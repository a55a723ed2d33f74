#!/usr/bin/env bash
# Starts the program in its own X server, checks its window with xwininfo, then
# asks it to end (SIGTERM closes the window) and expects exit code 0.
set -euo pipefail
program="$1"
for tool in Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
program_pid=$!

info=""
for _ in $(seq 600); do
  if info="$(xwininfo -name varno_kelto 2>/dev/null)" && grep -q 'Map State: IsViewable' <<<"$info"; then
    break
  fi
  info=""
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$info" ]; then
  echo "no window titled varno_kelto appeared" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "$info"
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
[ "$(field Width)" = 1280 ] || { echo "width $(field Width), expected 1280" >&2; exit 1; }
[ "$(field Height)" = 720 ] || { echo "height $(field Height), expected 720" >&2; exit 1; }
[ "$(field 'Absolute upper-left X')" = 10 ] || { echo "x $(field 'Absolute upper-left X'), expected 10" >&2; exit 1; }
[ "$(field 'Absolute upper-left Y')" = 10 ] || { echo "y $(field 'Absolute upper-left Y'), expected 10" >&2; exit 1; }

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
if [ "$status" != 0 ]; then
  echo "the program ended with $status after its window was closed" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "window 1280x720 at 10,10; closed with exit code 0"
