#!/usr/bin/env bash
# One X server and one Wine prefix for all the host tests of a run:
#   wine_session.sh start <state-folder>   starts Xvfb and a persistent wineserver
#   wine_session.sh stop <state-folder>    ends both (the prefix stays for the next run)
# A missing tool fails the run.
set -euo pipefail
action="$1"
state="$2"
source "$(dirname "$0")/wine_env.sh" "$state"

case "$action" in
start)
  command -v Xvfb >/dev/null || { echo "missing tool: Xvfb (package xvfb)" >&2; exit 1; }
  mkdir -p "$state"
  if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
    kill "$(cat "$state/xvfb.pid")" || true
  fi
  rm -f "$state/display"
  # Xvfb picks a free display itself, so parallel runs never collide.
  # Nothing started here may hold the test's output open, or CTest waits for it.
  Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp -noreset 3>"$state/display" \
    </dev/null >/dev/null 2>"$state/xvfb.log" &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
  [ -s "$state/display" ] || { echo "Xvfb did not start" >&2; cat "$state/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$state/display")"
  # The server stays up between the tests instead of starting for each program. The
  # first run makes the prefix (about 10 s); later runs reuse it.
  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" wineboot.exe --init </dev/null >"$state/wineboot.log" 2>&1
  # Xvfb has no window manager: unmanaged windows spare a 2 s wait on every first show.
  "$WINE" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >>"$state/wineboot.log" 2>&1
  ;;
stop)
  "$WINESERVER" -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/display"
  fi
  ;;
*)
  echo "usage: wine_session.sh start|stop <state-folder>" >&2
  exit 2
  ;;
esac
