#!/usr/bin/env bash
# The real program in its own X server with a saved sign-in against the fake form API:
# it opens on the dashboard, an entry is added with the keyboard only (Tab, Space,
# digits, Enter), and the fake's journal receives the entry. Checked through the
# program's probe file, the device's database and the fake's journal, not pixels.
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
wait_for() { # tries, command...
  local tries="$1"
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$fake" --db "$work/server.db" --write-deployment "$work/deployment.json" \
  --base-deployment "$base_deployment" --journal "$work/journal.jsonl" >"$work/fake.log" 2>&1 &
fake_pid=$!
wait_for 100 test -s "$work/deployment.json" || fail "the fake server did not start"
# The account on the server, under the id the device knows it by.
account="INSERT INTO users (id, uuid, email, name, status, updated_at)
  VALUES (100001, 'u-host-2', 'owner@example.com', 'Host Owner', 'active', '2026-01-01T00:00:00.000Z');"
sqlite3 "$work/server.db" "$account"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/home" "$work/run"
start_program() {
  (cd "$work/run" && HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    VK_DEPLOYMENT_SETTINGS="$work/deployment.json" VK_FIRST_FRAME_REPORT="$work/frames.txt" VK_UI_PROBE="$work/probe.txt" \
    QT_QPA_PLATFORM=xcb exec "$program") >>"$work/program.log" 2>&1 &
  program_pid=$!
}
stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid" || true
  program_pid=""
}

# A first start lays out the device's database; the account and its saved sign-in are
# then put on the device as a sign-in leaves them.
local_db="$work/run/databases/varno_kelto.db"
start_program
has_users() { [ -f "$local_db" ] && sqlite3 "$local_db" "SELECT count(*) FROM users" >/dev/null 2>&1; }
wait_for 150 has_users || fail "the program laid out no database"
stop_program
sqlite3 "$local_db" "INSERT INTO users (id, uuid, email, name, status, created_at, updated_at, device_id)
  VALUES (100001, 'u-host-2', 'owner@example.com', 'Host Owner', 'active', '2026-01-01 06:00:00.000',
          '2026-01-01T00:00:00.000Z', 'host-test');"
prefs="$work/home/config/VarnoKelto/varno_kelto/preferences.json"
mkdir -p "$(dirname "$prefs")"
[ -s "$prefs" ] || echo '{}' >"$prefs"
sqlite3 :memory: "SELECT json_set(readfile('$prefs'), '\$.saved_user_id', 100001);" >"$prefs.new"
mv "$prefs.new" "$prefs"

start_program
shown() { grep -q '^ledger-frame ' "$work/frames.txt" 2>/dev/null; }
wait_for 150 shown || fail "the dashboard did not show the ledger"
window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
[ -n "$window" ] || fail "no window titled varno_kelto"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5

# The probe file tells where the focus is. Tab in reading order to the quick-action
# button, open the menu (its first entry takes the focus), on to "Received", open the
# editor (its amount field takes the focus), type, save.
focus_is() { grep -qx "focus=$1" "$work/probe.txt" 2>/dev/null; }
tabs=0
until focus_is fabButton; do
  [ "$tabs" -lt 30 ] || fail "Tab never reached the quick-action button"
  xdotool key --delay 40 Tab
  tabs=$((tabs + 1))
  sleep 0.15
done
wait_for 20 focus_is fabButton || fail "the focus left the quick-action button"
xdotool key --delay 40 space
wait_for 30 focus_is fab_add_party || fail "the quick-action menu did not open with the focus on its first entry"
xdotool key --delay 40 Tab
wait_for 30 focus_is fab_received || fail "Tab did not move to Received"
xdotool key --delay 40 space
wait_for 50 focus_is amountField || fail "the editor did not open with the focus on the amount"
for digit in 1 5 0 0; do xdotool key --delay 40 "$digit"; done
xdotool key --delay 40 Return

saved() {
  [ "$(sqlite3 "$local_db" "SELECT count(*) FROM transactions WHERE user_id = 100001 AND credit = 1500" 2>/dev/null)" = 1 ]
}
wait_for 100 saved || fail "the entry was not saved on the device"
on_server() {
  [ "$(sqlite3 "$work/server.db" "SELECT count(*) FROM transactions WHERE user_id = 100001 AND credit = 1500" 2>/dev/null)" = 1 ]
}
wait_for 150 on_server || fail "the entry did not reach the server"
stop_program

kill -INT "$fake_pid"
wait "$fake_pid" || true
fake_pid=""
grep '"table":"transactions"' "$work/journal.jsonl" | grep -E '"action":"(CreateRows|SyncRows)"' \
  | grep -q '1500' || fail "the fake's journal holds no push of the entry"
echo "the dashboard opened with the saved sign-in; the keyboard's entry reached the server's journal"
