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
# journal $journal. Extra environment for the program goes in the array vk_program_env
# (it comes last, so QT_QPA_PLATFORM=offscreen there runs the program without X).

vk_session_begin() {
  vk_require Xvfb xdotool sqlite3
  vk_session_open "$@"
}

# vk_session_begin without its tool check, for a test that needs other tools (it calls
# vk_require itself). Without a fake server the program reads its own deployment file.
vk_session_open() { # program [fake base-deployment]
  program="$1"
  fake="${2:-}"
  base_deployment="${3:-}"
  work="$(mktemp -d)"
  probe="$work/probe.txt"
  frames="$work/frames.txt"
  server_db="$work/server.db"
  journal="$work/journal.jsonl"
  local_db="$work/home/data/VarnoKelto/varno_kelto/varno_kelto.db"
  prefs="$work/home/config/VarnoKelto/varno_kelto/preferences.json"
  # Where vk_start_program runs the program, its profile and its log; a test may point
  # them elsewhere before a start.
  run_dir="$work/run"
  home_dir="$work/home"
  program_log="$work/program.log"
  xvfb_pid=""
  fake_pid=""
  program_pid=""
  bus_pid=""
  vk_program_env=()
  mkdir -p "$work/home" "$work/run"
  trap vk_session_end EXIT
}

vk_require() { # tool...
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
}

vk_session_end() {
  local pid
  for pid in "$program_pid" "$fake_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  # The bus's activated helpers (the accessibility registry) may still write there for a
  # moment: a folder left behind must not turn a passed test into a failure.
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work" 2>/dev/null; } || true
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

# Presses a key and waits for the probe to show the focus moving, at most tries
# times 0.05 s (30 unless given); no move is no failure.
press_and_wait() { # key [tries]
  local before _
  before="$(probed focus)"
  xdotool key "$1"
  for _ in $(seq "${2:-30}"); do
    [ "$(probed focus)" != "$before" ] && return 0
    sleep 0.05
  done
  return 0
}

# Tab until the named control has the focus (the window's reading order). Each press
# waits for the focus to move, so a slow machine never skips a stop.
tab_to() {
  local name="$1" _
  for _ in $(seq 80); do
    [ "$(probed focus)" = "$name" ] && return 0
    press_and_wait Tab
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
  local deployment=()
  [ -z "$fake" ] || deployment=(VK_DEPLOYMENT_SETTINGS="$work/deployment.json")
  mkdir -p "$run_dir" "$home_dir"
  # exec: $program_pid is the program itself, so a signal to it reaches the program.
  (cd "$run_dir" && exec env HOME="$home_dir" XDG_DATA_HOME="$home_dir/data" XDG_CONFIG_HOME="$home_dir/config" \
    "${deployment[@]}" VK_FIRST_FRAME_REPORT="$frames" VK_UI_PROBE="$probe" \
    QT_QPA_PLATFORM=xcb "${vk_program_env[@]}" "$program") >>"$program_log" 2>&1 &
  program_pid=$!
}

vk_stop_program() {
  kill -TERM "$program_pid"
  wait "$program_pid" || true
  program_pid=""
}

# Asks the program to end, as vk_stop_program, and fails unless it ends with 0.
vk_end_program() { # [what the failure adds after "the program ended with N"]
  local status=0
  kill -TERM "$program_pid"
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" = 0 ] || fail "the program ended with $status ${1:-when asked to end}"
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
  window_found() {
    window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && return 0
    [ -z "$program_pid" ] || kill -0 "$program_pid" 2>/dev/null || fail "the program ended early"
    return 1
  }
  wait_for 150 window_found || fail "no window titled varno_kelto"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  sleep 0.5
}

# Adds a received entry of the given whole amount through the quick-action menu with the
# keyboard only (Tab, Space, digits, Enter); the dashboard must be shown and focused.
vk_keyboard_entry() { # digits
  local digit
  tab_to fabButton
  xdotool key --delay 40 space
  wait_probe focus fab_add_party
  xdotool key --delay 40 Tab
  wait_probe focus fab_received
  xdotool key --delay 40 space
  wait_probe focus amountField
  for digit in $(echo "$1" | grep -o .); do xdotool key --delay 40 "$digit"; done
  xdotool key --delay 40 Return
}

# Signs in with the keyboard on the sign-in screen (its e-mail field has the focus) and
# skips the restore a fresh device is offered, confirming the skip; each step acts on
# what the probe shows, so a late dialog is answered when it is there.
vk_sign_in_skipping_restore() { # email password
  press_text "$1"
  xdotool key Tab
  press_text "$2"
  xdotool key Return
  for _ in $(seq 60); do
    [ "$(probed routes)" = dashboardScreen ] && break
    case "$(probed focus)" in
      restoreDataButton) tab_to skipRestoreButton ;;
      skipRestoreButton) press_and_wait space 40 ;;
      cancelButton) tab_to confirmButton ;;
      confirmButton) press_and_wait space 40 ;;
      *) sleep 0.1 ;;
    esac
  done
  wait_probe routes dashboardScreen
}

# Opens the settings page from the dashboard's quick-action menu with the keyboard.
vk_open_settings() {
  tab_to fabButton
  xdotool key space
  tab_to fab_settings
  xdotool key space
  wait_probe routes dashboardScreen,settingsScreen
}

# A session bus of the test's own, with the accessibility bus on it: the program started
# afterwards publishes its controls there, where vk_atspi_press finds and presses them
# as a screen reader does.
vk_start_accessibility() {
  command -v dbus-daemon >/dev/null || { echo "missing tool: dbus-daemon" >&2; exit 1; }
  dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
  bus_pid=$!
  wait_for 100 test -s "$work/bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")"
  vk_program_env+=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
}

# Where the named control stands on the screen: "x y" of its centre, from its box as
# assistive tools see it.
vk_centre_of() { # atspi-tool accessible-name
  local x y w h
  read -r x y w h < <("$1" '*' "$2" extents) || return 1
  echo "$((x + w / 2)) $((y + h / 2))"
}

# The named control's box in the window's own picture, "x y width height", from its box
# as assistive tools see it (screen coordinates, less the window's place).
vk_box_of() { # atspi-tool accessible-name
  local window x y w h WINDOW X Y WIDTH HEIGHT SCREEN
  window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] || fail "no window to find $2 in"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  wait_for 50 "$1" '*' "$2" extents >/dev/null 2>&1 || fail "no box for $2"
  read -r x y w h < <("$1" '*' "$2" extents)
  echo "$((x - X)) $((y - Y)) $w $h"
}

# Whether the last ink run of a list (as the ink-runs tool writes it) stands within
# max-gap pixels of the run before it, with at least min-runs runs in all.
vk_last_run_near() { # runs-file min-runs max-gap
  awk -v n="$2" -v gap="$3" '
    { left[NR] = $1; right[NR] = $2 }
    END { exit !(NR >= n && left[NR] - right[NR - 1] <= gap) }' "$1"
}

# A picture of the program's window as a PNG file. The window's own capture: a
# whole-screen one shows separate windows black without a window manager.
vk_screenshot() { # file
  local window
  window="$(xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] || fail "no window to take a picture of"
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$1" 2>/dev/null || fail "no picture written to $1"
}

# Types a text one key at a time by key name: Qt reads keys through the keyboard map,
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

# The start of a test that drives the program with an assistive tool as well: the
# arguments are the program, the fake server, the base deployment file and the
# accessibility client (then in $atspi).
vk_begin_accessible_session() {
  atspi="$4"
  vk_session_begin "$1" "$2" "$3"
  vk_start_fake
  vk_start_xvfb
  vk_start_accessibility
}
