#!/usr/bin/env bash
# The real program in its own X server against the fake form API: signed in with the
# keyboard, the settings page opened from the dashboard's quick-action menu, and the
# interface language changed to Arabic there. The window must turn right to left with
# the same pages on its stack. Followed through the program's UI probe file (object
# names, direction, focus), not through pixels.
set -euo pipefail
program="$1"
fake="$2"
base_deployment="$3"
for tool in Xvfb xdotool sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
probe="$work/probe.txt"
xvfb_pid=""
fake_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  echo "== probe" >&2
  cat "$probe" >&2 2>/dev/null || true
  for log in "$work"/*.log; do echo "== $log" >&2; cat "$log" >&2; done
  exit 1
}
# The value of one probe line.
probed() { sed -n "s/^$1=//p" "$probe" 2>/dev/null || true; }
wait_probe() {
  local key="$1" want="$2" i
  for i in $(seq 100); do
    [ "$(probed "$key")" = "$want" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "the probe never showed $key=$want"
}
# Tab until the named control has the focus (the window's reading order). Each press
# waits for the probe to show the focus moving, so a slow machine never skips a stop.
tab_to() {
  local name="$1" i before j
  for i in $(seq 80); do
    before="$(probed focus)"
    [ "$before" = "$name" ] && return 0
    xdotool key Tab
    for j in $(seq 30); do
      [ "$(probed focus)" != "$before" ] && break
      sleep 0.05
    done
  done
  fail "Tab never reached $name"
}

"$fake" --db "$work/server.db" --write-deployment "$work/deployment.json" \
  --base-deployment "$base_deployment" >"$work/fake.log" 2>&1 &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/deployment.json" ] && break; sleep 0.1; done
[ -s "$work/deployment.json" ] || fail "the fake server did not start"
sqlite3 "$work/server.db" "INSERT INTO users (uuid, email, name, password, status, updated_at)
  VALUES ('u-host-2', 'owner@example.com', 'Host Owner', '4821', 'active', '2026-01-01T00:00:00.000Z');"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home" "$work/run"
(cd "$work/run" && HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  VK_DEPLOYMENT_SETTINGS="$work/deployment.json" VK_UI_PROBE="$probe" QT_QPA_PLATFORM=xcb exec "$program") \
  >"$work/program.log" 2>&1 &
program_pid=$!

window=""
for _ in $(seq 150); do
  window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled varno_kelto appeared"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
wait_probe routes loginScreen
wait_probe direction ltr

press_text() {
  local text="$1" i c
  for ((i = 0; i < ${#text}; i++)); do
    c="${text:i:1}"
    case "$c" in
      @) c=at ;;
      .) c=period ;;
    esac
    xdotool key --delay 15 "$c"
  done
}
# The e-mail field has the focus once the sign-in screen is up.
sleep 1
press_text 'owner@example.com'
xdotool key Tab
press_text '4821'
xdotool key Return
# A fresh device is asked whether to restore from the server first: skip it, and
# confirm the skip. Each step acts on what the probe shows, so a late dialog is
# answered when it is there.
press_and_wait() {
  local before
  before="$(probed focus)"
  xdotool key "$1"
  for _ in $(seq 40); do
    [ "$(probed focus)" != "$before" ] && return 0
    sleep 0.05
  done
}
for _ in $(seq 60); do
  [ "$(probed routes)" = dashboardScreen ] && break
  case "$(probed focus)" in
    restoreDataButton) tab_to skipRestoreButton ;;
    skipRestoreButton) press_and_wait space ;;
    cancelButton) tab_to confirmButton ;;
    confirmButton) press_and_wait space ;;
    *) sleep 0.1 ;;
  esac
done
wait_probe routes dashboardScreen

tab_to fabButton
xdotool key space
tab_to fab_settings
xdotool key space
wait_probe routes dashboardScreen,settingsScreen
wait_probe title 'App Settings'
[ "$(probed back)" = left ] || fail "the back arrow is not on the left in English"

tab_to settingsLanguage
# English, Bengali, Arabic: two steps down the language list.
xdotool key Down
sleep 0.3
xdotool key Down
wait_probe lang ar
wait_probe direction rtl
wait_probe title 'إعدادات التطبيق'
[ "$(probed routes)" = dashboardScreen,settingsScreen ] || fail "the navigation stack changed with the language"
wait_probe back right
grep -rq '"app_lang"' "$work/home" || fail "the language choice was not stored"

kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=""
echo "settings turned the window to Arabic, right to left, with the dashboard and settings still stacked"
