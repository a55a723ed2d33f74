#!/usr/bin/env bash
# Two starts on one profile: the second hands over to the running program (which is
# asked to bring its window to the front) and ends with 0, the first keeps running
# alone; a start that cannot tell says so and ends; once the first has ended, or
# crashed, a start on the profile runs again.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_require xwininfo
vk_start_fake
vk_start_xvfb
vk_start_program
vk_activate_window
first_pid=$program_pid
profile="$(dirname "$prefs")"

windows() { xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | wc -l; }
window="$(xdotool search --onlyvisible --name '^varno_kelto$' | head -n1)"
# The keyboard goes elsewhere (the screen itself), so the hand-over must bring it back.
root="$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')"
xdotool windowfocus --sync "$((root))" 2>/dev/null || true
focused() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$window" ]; }
! focused || fail "the window kept the keyboard focus"

# The second start, from another working folder, on the same profile.
program_log="$work/second.log" run_dir="$work/elsewhere"
vk_start_program
second_pid=$program_pid
program_pid=$first_pid
ended() { ! kill -0 "$second_pid" 2>/dev/null; }
wait_for 150 ended || { kill "$second_pid"; fail "the second start kept running beside the first"; }
status=0
wait "$second_pid" || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status"
grep -qxF "[Host] Varno Kelto already runs on the profile $profile; its window comes to the front." "$work/second.log" \
  || fail "the second start did not say it handed over"
asked() { grep -qxF '[Host] Another start on this profile: the window comes to the front.' "$work/program.log"; }
wait_for 50 asked || fail "the running program was not asked for its window"
kill -0 "$first_pid" 2>/dev/null || fail "the first program ended"
wait_for 50 focused || fail "the running program's window did not come to the front (the focus is on $(xdotool getwindowfocus -f 2>&1), the window is $window)"
sleep 0.5
[ "$(windows)" = 1 ] || fail "$(windows) windows on one profile"
vk_end_program "after a second start"
echo "second start handed over and ended with 0"

# A start that cannot tell (its profile folder cannot be made: a file stands there)
# says so and ends.
blocked="$work/blocked-home"
mkdir -p "$blocked"
touch "$blocked/config"
status=0
(cd "$work" && env HOME="$blocked" XDG_DATA_HOME="$blocked/data" XDG_CONFIG_HOME="$blocked/config" \
  QT_QPA_PLATFORM=offscreen VK_DEPLOYMENT_SETTINGS="$work/deployment.json" timeout 20 "$program") \
  >"$work/blocked.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a start that cannot tell ended with $status"
grep -qxF "[Host] Cannot tell whether Varno Kelto already runs on the profile $blocked/config/VarnoKelto/varno_kelto: the folder cannot be made or is not the user's own." \
  "$work/blocked.log" || fail "a start that cannot tell did not say so"
echo "a start that cannot tell says so and ends with 1"

# After a crash the lock and the socket are a dead program's: the next start runs.
program_log="$work/program.log" run_dir="$work/run"
vk_start_program
vk_activate_window
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
program_log="$work/after-crash.log"
vk_start_program
vk_activate_window
sleep 0.5
kill -0 "$program_pid" 2>/dev/null || fail "the start after a crash did not run"
vk_end_program "after a crash"
echo "a start after a crash runs"
