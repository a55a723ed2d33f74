#!/usr/bin/env bash
# The real program in its own X server with a saved sign-in against the fake form API:
# it opens on the dashboard, an entry is added with the keyboard only (Tab, Space,
# digits, Enter), and the fake's journal receives the entry. Checked through the
# program's probe file, the device's database and the fake's journal, not pixels.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_start_fake
vk_start_xvfb
vk_seed_signed_in 100001 u-host-2 owner@example.com 'Host Owner'

vk_start_program
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
wait_for 150 shown || fail "the dashboard did not show the ledger"
vk_activate_window

# The probe file tells where the focus is. Tab in reading order to the quick-action
# button, open the menu (its first entry takes the focus), on to "Received", open the
# editor (its amount field takes the focus), type, save.
focus_is() { grep -qx "focus=$1" "$probe" 2>/dev/null; }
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
  [ "$(sqlite3 "$server_db" "SELECT count(*) FROM transactions WHERE user_id = 100001 AND credit = 1500" 2>/dev/null)" = 1 ]
}
wait_for 150 on_server || fail "the entry did not reach the server"
vk_stop_program

vk_stop_fake
grep '"table":"transactions"' "$journal" | grep -E '"action":"(CreateRows|SyncRows)"' \
  | grep -q '1500' || fail "the fake's journal holds no push of the entry"
echo "the dashboard opened with the saved sign-in; the keyboard's entry reached the server's journal"
