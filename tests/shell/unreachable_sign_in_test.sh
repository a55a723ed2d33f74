#!/usr/bin/env bash
# The real program against a server it cannot reach securely (TLS refused: the form API
# and the remote configuration named with https on a plain server): signing in says
# the server could not be reached, never that the password is wrong.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_start_fake
sqlite3 "$server_db" "INSERT INTO users (uuid, email, name, password, status, updated_at)
  VALUES ('u-host-1', 'owner@example.com', 'Host Owner', '4821', 'active', '2026-01-01T00:00:00.000Z');"
sed -i 's|"http://127.0.0.1|"https://127.0.0.1|g' "$work/deployment.json"
vk_start_xvfb
vk_start_program
vk_activate_window
wait_probe routes loginScreen
wait_probe focus vkFieldEdit
press_text 'owner@example.com'
xdotool key Tab
press_text '4821'
xdotool key Return
wait_probe toast 'No Internet Connection'
[ ! -f "$local_db" ] || [ "$(sqlite3 "$local_db" "SELECT count(*) FROM users")" = 0 ] \
  || fail "a sign-in that reached no server stored an account"
echo "a server refused at the TLS handshake reads as unreachable, not as a wrong password"
