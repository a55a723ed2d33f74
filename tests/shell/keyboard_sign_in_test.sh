#!/usr/bin/env bash
# The real program in its own X server, with a fresh profile and the fake form API
# named by a deployment settings file: signing in with the keyboard only (type, Tab,
# Enter) reaches the signed-in page. Checked through the two database files and the
# fake's count of requests, not through pixels.
set -euo pipefail
program="$1"
fake="$2"
base_deployment="$3"
for tool in Xvfb xdotool sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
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
  for log in "$work"/*.log; do echo "== $log" >&2; cat "$log" >&2; done
  exit 1
}

"$fake" --db "$work/server.db" --write-deployment "$work/deployment.json" \
  --base-deployment "$base_deployment" >"$work/fake.log" 2>&1 &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/deployment.json" ] && break; sleep 0.1; done
[ -s "$work/deployment.json" ] || fail "the fake server did not start"
# A server account whose password is still the plain legacy value: the sign-in turns
# it into a verifier and pushes that.
sqlite3 "$work/server.db" "INSERT INTO users (uuid, email, name, password, status, updated_at)
  VALUES ('u-host-1', 'owner@example.com', 'Host Owner', '4821', 'active', '2026-01-01T00:00:00.000Z');"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home" "$work/run"
(cd "$work/run" && HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  VK_DEPLOYMENT_SETTINGS="$work/deployment.json" QT_QPA_PLATFORM=xcb exec "$program") >"$work/program.log" 2>&1 &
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
# The splash gives way to the sign-in screen, whose e-mail field takes the focus.
sleep 3
# One key at a time by key name: Qt reads keys through the keyboard map, which
# xdotool's remapped typing bypasses.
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
press_text 'owner@example.com'
xdotool key Tab
press_text '4821'
xdotool key Return

local_db="$work/run/databases/varno_kelto.db"
signed_in=""
for _ in $(seq 100); do
  if [ -f "$local_db" ] && [ "$(sqlite3 "$local_db" "SELECT count(*) FROM users WHERE email = 'owner@example.com'" 2>/dev/null)" = 1 ]; then
    signed_in=yes
    break
  fi
  sleep 0.2
done
[ -n "$signed_in" ] || fail "the sign-in did not store the account on the device"
pushed=""
for _ in $(seq 100); do
  if sqlite3 "$work/server.db" "SELECT password FROM users WHERE email = 'owner@example.com'" | grep -q '^\$argon2'; then
    pushed=yes
    break
  fi
  sleep 0.2
done
[ -n "$pushed" ] || fail "the server account did not get the password verifier"
grep -rq '"saved_user_id"' "$work/home" || fail "the sign-in was not saved for the next start"

kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=""
kill -INT "$fake_pid"
wait "$fake_pid" || true
fake_pid=""
served="$(sed -n 's/^\([0-9]*\) requests served\.$/\1/p' "$work/fake.log")"
[ -n "$served" ] && [ "$served" -gt 0 ] || fail "the fake server saw no requests"
echo "signed in with the keyboard; the device and the server hold the account ($served requests)"
