# Shared steps of the tests that run the real program in an X server of its own against
# the fake form API. Source it from a test script, then call vk_session_begin with the
# script's arguments (program, fake server, base deployment file).
#
#   source "$(dirname "$0")/../support/program_session.sh"
#   vk_session_begin "$@"
#   vk_start_fake; vk_start_xvfb; vk_start_program
#
# Everything lives in $work (removed on exit); the program's ledger is $local_db, its
# preferences $prefs, its probe file $probe, the fake's database $server_db and its
# journal $journal. Extra environment for the program goes in the array vk_program_env.

vk_session_begin() {
  program="$1"
  fake="$2"
  base_deployment="$3"
  local tool
  for tool in Xvfb xdotool sqlite3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  probe="$work/probe.txt"
  frames="$work/frames.txt"
  server_db="$work/server.db"
  journal="$work/journal.jsonl"
  local_db="$work/run/databases/varno_kelto.db"
  prefs="$work/home/config/VarnoKelto/varno_kelto/preferences.json"
  xvfb_pid=""
  fake_pid=""
  program_pid=""
  vk_program_env=()
  mkdir -p "$work/home" "$work/run"
  trap vk_session_end EXIT
}

vk_session_end() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "$1" >&2
  echo "== probe" >&2
  cat "$probe" >&2 2>/dev/null || true
  local log
  for log in "$work"/*.log; do echo "== $log" >&2; cat "$log" >&2; done
  exit 1
}

wait_for() { # tries (of 0.1 s), command...
  local tries="$1" _
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The value of one line of the program's probe file.
probed() { sed -n "s/^$1=//p" "$probe" 2>/dev/null || true; }

wait_probe() { # key value
  local key="$1" want="$2" _
  for _ in $(seq 100); do
    [ "$(probed "$key")" = "$want" ] && return 0
    [ -z "$program_pid" ] || kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "the probe never showed $key=$want"
}

# Tab until the named control has the focus (the window's reading order). Each press
# waits for the probe to show the focus moving, so a slow machine never skips a stop.
tab_to() {
  local name="$1" before _ _j
  for _ in $(seq 80); do
    before="$(probed focus)"
    [ "$before" = "$name" ] && return 0
    xdotool key Tab
    for _j in $(seq 30); do
      [ "$(probed focus)" != "$before" ] && break
      sleep 0.05
    done
  done
  fail "Tab never reached $name"
}

vk_start_fake() { # extra arguments for the fake server
  "$fake" --db "$server_db" --write-deployment "$work/deployment.json" \
    --base-deployment "$base_deployment" --journal "$journal" "$@" >"$work/fake.log" 2>&1 &
  fake_pid=$!
  wait_for 100 test -s "$work/deployment.json" || fail "the fake server did not start"
}

vk_stop_fake() {
  kill -INT "$fake_pid"
  wait "$fake_pid" || true
  fake_pid=""
}

vk_start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

vk_start_program() {
  (cd "$work/run" && env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    VK_DEPLOYMENT_SETTINGS="$work/deployment.json" VK_FIRST_FRAME_REPORT="$frames" VK_UI_PROBE="$probe" \
    QT_QPA_PLATFORM=xcb "${vk_program_env[@]}" "$program") >>"$work/program.log" 2>&1 &
  program_pid=$!
}

vk_stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid" || true
  program_pid=""
}

# Sets one preference (a JSON value) in the program's preference file.
vk_set_pref() { # key json-value
  mkdir -p "$(dirname "$prefs")"
  [ -s "$prefs" ] || echo '{}' >"$prefs"
  sqlite3 :memory: "SELECT json_set(readfile('$prefs'), '\$.$1', json('$2'));" >"$prefs.new"
  mv "$prefs.new" "$prefs"
  chmod 600 "$prefs"
}

# A first start lays out the device's database; the account and its saved sign-in are
# then put on the device as a sign-in leaves them. The server gets the same account.
vk_seed_signed_in() { # id uuid email name
  local id="$1" uuid="$2" email="$3" name="$4"
  sqlite3 "$server_db" "INSERT INTO users (id, uuid, email, name, status, updated_at)
    VALUES ($id, '$uuid', '$email', '$name', 'active', '2026-01-01T00:00:00.000Z');"
  vk_start_program
  has_users() { [ -f "$local_db" ] && sqlite3 "$local_db" "SELECT count(*) FROM users" >/dev/null 2>&1; }
  wait_for 150 has_users || fail "the program laid out no database"
  vk_stop_program
  sqlite3 "$local_db" "INSERT INTO users (id, uuid, email, name, status, created_at, updated_at, device_id)
    VALUES ($id, '$uuid', '$email', '$name', 'active', '2026-01-01 06:00:00.000',
            '2026-01-01T00:00:00.000Z', 'host-test');"
  vk_set_pref saved_user_id "$id"
}

# Waits for the window titled varno_kelto and gives it the keyboard.
vk_activate_window() {
  local window=""
  window_found() { window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"; [ -n "$window" ]; }
  wait_for 100 window_found || fail "no window titled varno_kelto"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  sleep 0.5
}

# A picture of the program's window as a PNG file. The window's own capture: a
# whole-screen one shows separate windows black without a window manager.
vk_screenshot() { # file
  local window
  window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] || fail "no window to take a picture of"
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$1" 2>/dev/null || fail "no picture written to $1"
}

# Types text one key at a time by key name: Qt reads keys through the keyboard map,
# which xdotool's remapped typing bypasses.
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
