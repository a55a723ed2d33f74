#!/usr/bin/env bash
# The real program in its own X server, with a fresh profile and the fake form API
# named by a deployment settings file: signing in with the keyboard only (type, Tab,
# Enter) reaches the signed-in page. Checked through the two database files and the
# fake's count of requests, not through pixels.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_start_fake
# A server account whose password is still the plain legacy value: the sign-in turns
# it into a verifier and pushes that.
sqlite3 "$server_db" "INSERT INTO users (uuid, email, name, password, status, updated_at)
  VALUES ('u-host-1', 'owner@example.com', 'Host Owner', '4821', 'active', '2026-01-01T00:00:00.000Z');"
vk_start_xvfb
vk_start_program
vk_activate_window
# The splash gives way to the sign-in screen, whose e-mail field takes the focus.
wait_probe routes loginScreen
wait_probe focus vkFieldEdit
press_text 'owner@example.com'
xdotool key Tab
press_text '4821'
xdotool key Return

signed_in() {
  [ -f "$local_db" ] && [ "$(sqlite3 "$local_db" "SELECT count(*) FROM users WHERE email = 'owner@example.com'" 2>/dev/null)" = 1 ]
}
wait_for 200 signed_in || fail "the sign-in did not store the account on the device"
pushed() {
  sqlite3 "$server_db" "SELECT password FROM users WHERE email = 'owner@example.com'" | grep -q '^\$argon2'
}
wait_for 200 pushed || fail "the server account did not get the password verifier"
grep -rq '"saved_user_id"' "$work/home" || fail "the sign-in was not saved for the next start"

vk_stop_program
vk_stop_fake
served="$(sed -n 's/^\([0-9]*\) requests served\.$/\1/p' "$work/fake.log")"
[ -n "$served" ] && [ "$served" -gt 0 ] || fail "the fake server saw no requests"
echo "signed in with the keyboard; the device and the server hold the account ($served requests)"
