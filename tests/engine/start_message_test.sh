#!/usr/bin/env bash
# A program whose data/ has no app library, started where a display exists: a plain
# message window says why (as assistive tools read it), the stderr line stays, and
# closing the window ends the program with 1.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
atspi="$2"
vk_require Xvfb
vk_session_open "$1"
mkdir -p "$work/inst/data/assets"
cp "$1" "$work/inst/varno_kelto"
program="$work/inst/varno_kelto"
vk_start_xvfb
vk_start_accessibility
vk_start_program

library="$work/inst/data/app.so"
line="[Engine] App library not found: $library"
said() { grep -qxF "$line" "$program_log"; }
wait_for 150 said || fail "no line: $line"
text="Varno Kelto cannot start: its app library cannot be used.

App library not found: $library"
shown() { "$atspi" '*' "label::$text" extents >/dev/null 2>&1; }
wait_for 150 shown || fail "no message window tells the cause"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended before the message was read"
"$atspi" '*' "push button::OK" Press >/dev/null || fail "the message window has no OK button"
status=0
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 100 ended || fail "closing the message window did not end the program"
wait "$program_pid" || status=$?
program_pid=""
[ "$status" = 1 ] || fail "the program ended with $status, not 1"
echo "the message window told: $text"
