#!/usr/bin/env bash
# The real program in its own X server against the fake form API, once per rule of the
# engine that keeps an account whole: a guest sends nothing to the server; a batch answer
# listing rows the server did not keep loses none; a restore after the server lost the
# account keeps the device's rows; a run whose pulls failed records no sync time.
# Checked through the fake's journal, the databases and the preference file.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_start_xvfb

# A new device and a new server for each part.
fresh() {
  [ -z "$program_pid" ] || vk_stop_program
  [ -z "$fake_pid" ] || vk_stop_fake
  rm -rf "$work/run" "$work/home" "$server_db" "$journal" "$probe" "$frames"
  mkdir -p "$work/run" "$work/home"
  : >"$work/program.log"
}
count() { sqlite3 "$1" "$2" 2>/dev/null || echo -1; }
# The fake lays out its tables just after it starts listening.
start_fake() {
  vk_start_fake "$@"
  server_ready() { [ "$(count "$server_db" "SELECT count(*) FROM users")" != -1 ]; }
  wait_for 100 server_ready || fail "the fake server laid out no tables"
}
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
logged() { grep -qF -- "$1" "$work/program.log"; }
stamp="'2026-01-01T00:00:00.000Z'"
created="'2026-01-01 06:00:00.000'"

# 1. A guest (user 1 on this device; on the server user 1 is someone's account) with a
# party of its own, an entry added with the keyboard, and a restart: no request of the
# account's kind reaches the server, and the other account's party never comes down.
fresh
start_fake
sqlite3 "$server_db" "INSERT INTO users (id, uuid, email, name, status, updated_at)
    VALUES (1, 'u-first', 'first@example.com', 'First', 'active', $stamp);
  INSERT INTO parties (uuid, user_id, name, phone, updated_at) VALUES ('p-private', 1, 'Private', '01700000000', $stamp);"
vk_set_pref is_guest_mode true
vk_start_program
laid_out() { [ "$(count "$local_db" "SELECT count(*) FROM users")" != -1 ]; }
wait_for 150 laid_out || fail "the program laid out no database"
vk_stop_program
sqlite3 "$local_db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
  VALUES ('p-walk-in', 1, 'Walk-in', 16, $created, $stamp, 'pending_insert');"
vk_start_program
wait_for 150 shown || fail "the guest's dashboard did not show the ledger"
vk_activate_window
vk_keyboard_entry 1500
saved() { [ "$(count "$local_db" "SELECT count(*) FROM transactions WHERE credit = 1500")" = 1 ]; }
wait_for 100 saved || fail "the guest's entry was not saved"
sleep 3 # the debounced run and the background check have had their turn
vk_stop_program
rm -f "$frames"
vk_start_program
wait_for 150 shown || fail "the guest's dashboard did not show after the restart"
sleep 3
vk_stop_program
vk_stop_fake
account_requests="$(grep -cE '"table":"(users|parties|categories|transactions|notes)"|"action":"(SyncRows|CreateRows|DeleteRows)"' "$journal" || true)"
[ "$account_requests" = 0 ] || fail "the guest's session sent $account_requests request(s) about an account: $(cat "$journal")"
[ "$(count "$local_db" "SELECT count(*) FROM parties WHERE name = 'Private'")" = 0 ] \
  || fail "another account's party reached the guest's device"

# 2. Ten new parties pushed to a server whose batch answer lists nine it did not keep:
# every party ends on the server and stays on the device.
fresh
start_fake --fault "SyncRows:parties:listed-not-stored:9"
vk_seed_signed_in 100001 u-host-3 owner@example.com 'Host Owner'
for i in 0 1 2 3 4 5 6 7 8 9; do
  sqlite3 "$local_db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
    VALUES ('p-batch-$i', 100001, 'Party $i', 16, $created, $stamp, 'pending_insert');"
done
vk_start_program
all_up() {
  [ "$(count "$server_db" "SELECT count(*) FROM parties WHERE user_id = 100001")" = 10 ] &&
    [ "$(count "$local_db" "SELECT count(*) FROM parties WHERE sync_status = 'synced'")" = 10 ]
}
wait_for 200 all_up || fail "parties lost: server $(count "$server_db" "SELECT count(*) FROM parties"), device $(count "$local_db" "SELECT count(*) FROM parties")"
sleep 2 # a later reconcile must not take any of them either
[ "$(count "$local_db" "SELECT count(*) FROM parties")" = 10 ] || fail "the device lost parties after the run"
logged "[Sync] Batch partial for parties (9/10) — falling back to per-row." || fail "no partial batch was seen"
vk_stop_program
vk_stop_fake

# 3. The account's notes reach the server; then an operator restores a server backup
# older than the account. Restore on the settings page first puts the three notes back
# on the server, then restores them: they stay here and are there again.
fresh
start_fake
vk_seed_signed_in 100001 u-host-4 owner@example.com 'Host Owner'
for i in 0 1 2; do
  sqlite3 "$local_db" "INSERT INTO notes (uuid, user_id, title, content, created_at, updated_at, sync_status)
    VALUES ('n-$i', 100001, 'Note $i', 'text', $created, $stamp, 'pending_insert');"
done
vk_start_program
wait_for 150 shown || fail "the dashboard did not show the ledger"
notes_up() {
  [ "$(count "$server_db" "SELECT count(*) FROM notes WHERE user_id = 100001")" = 3 ] &&
    [ "$(count "$local_db" "SELECT count(*) FROM notes WHERE sync_status = 'synced'")" = 3 ]
}
wait_for 200 notes_up || fail "the notes did not reach the server"
sleep 2
sqlite3 "$server_db" "DELETE FROM notes; DELETE FROM parties; DELETE FROM categories; DELETE FROM transactions;
  DELETE FROM users WHERE id = 100001;"
vk_activate_window
vk_open_settings
tab_to settingsRestoreRow
xdotool key space
tab_to confirmButton
xdotool key space
restored() { logged "[Restore] Restore complete."; }
wait_for 200 restored || fail "the restore did not complete"
! logged "[Sync] Reconciled " || fail "a run deleted rows the server had lost: $(grep -F '[Sync] Reconciled' "$work/program.log")"
[ "$(count "$local_db" "SELECT count(*) FROM notes WHERE user_id = 100001")" = 3 ] || fail "the device lost notes"
[ "$(count "$server_db" "SELECT count(*) FROM notes WHERE user_id = 100001")" = 3 ] || fail "the notes did not go back to the server"
[ "$(count "$server_db" "SELECT count(*) FROM users WHERE id = 100001")" = 1 ] || fail "the account did not go back to the server"
vk_stop_program
vk_stop_fake

# 4. Every pull of notes answers {"failed": "db down"}: no run is recorded as done.
fresh
start_fake --fault "GetConditionRows:notes:failed:db down"
vk_seed_signed_in 100001 u-host-5 owner@example.com 'Host Owner'
vk_start_program
wait_for 150 shown || fail "the dashboard did not show the ledger"
incomplete() { logged "[Sync] Sync not completed for userId=100001: pull failed for notes."; }
wait_for 200 incomplete || fail "no run named the failed pull"
sleep 1
! grep -q '"last_sync_time"' "$prefs" || fail "a run whose pull failed recorded a sync time"
! grep -q '"last_backup_time"' "$prefs" || fail "a run whose pull failed recorded a backup time"
! logged "[Sync] Sync completed successfully" || fail "a run whose pull failed was called a success"
vk_stop_program
vk_stop_fake

# 5. Signed out from the settings page while a run waits 12 s for the server's answer
# to the entries (within the client's limit): the sign-out does not wait for it, and
# when the answer comes the emptied device takes nothing of the account back.
fresh
start_fake --fault "GetConditionRows:transactions:delay:12000"
vk_seed_signed_in 43 u-host-6 owner@example.com 'Host Owner'
sqlite3 "$server_db" "INSERT INTO parties (id, uuid, user_id, name, updated_at) VALUES (100001, 'p-slow', 43, 'Karim', $stamp);
  INSERT INTO transactions (uuid, user_id, party_id, trans_datetime, credit, updated_at)
    VALUES ('t-slow', 43, 100001, '2026-01-01 10:00:00', 5, $stamp);"
vk_start_program
wait_for 150 shown || fail "the dashboard did not show the ledger"
party_down() { logged "[Sync] Pulled parties: +1"; }
wait_for 200 party_down || fail "the run never reached the pull of the entries"
vk_activate_window
vk_open_settings
tab_to settingsSignOutRow
xdotool key space
tab_to confirmButton
xdotool key space
wait_probe routes loginScreen
logged "[Sync] Run for userId=43 stopped" && fail "the sign-out waited for the server's answer"
answered() { logged "[Sync] Run for userId=43 stopped: the account was signed out meanwhile; its answers are not kept."; }
wait_for 200 answered || fail "the late answer was not dropped"
sleep 1
for table in users parties transactions categories notes; do
  [ "$(count "$local_db" "SELECT count(*) FROM $table")" = 0 ] || fail "the signed-out device holds $table rows: $(sqlite3 "$local_db" "SELECT * FROM $table")"
done
! grep -q '"last_sync_time"' "$prefs" || fail "the late answer wrote a sync time"
! grep -q '"last_backup_time"' "$prefs" || fail "the late answer wrote a backup time"
! logged "[Sync] Sync completed successfully for userId=43" || fail "the late answer was called a success"
! logged "[Sync] Pulled transactions" || fail "the late answer's entry was pulled"
vk_stop_program
vk_stop_fake

# 6. An account with its eight categories on the server signs in on a fresh profile
# (the restore offered is skipped): the device and the server keep eight, not sixteen.
fresh
start_fake
sqlite3 "$server_db" "INSERT INTO users (id, uuid, email, name, password, status, updated_at)
  VALUES (100001, 'u-host-7', 'owner@example.com', 'Host Owner', '4821', 'active', $stamp);"
for name in General Sales Purchase Salary Rent Expense Loan Personal; do
  sqlite3 "$server_db" "INSERT INTO categories (uuid, user_id, name, updated_at) VALUES ('c-$name', 100001, '$name', $stamp);"
done
vk_start_program
vk_activate_window
wait_probe routes loginScreen
sleep 1
vk_sign_in_skipping_restore owner@example.com 4821
synced() { logged "[Sync] Sync completed successfully for userId=100001."; }
wait_for 200 synced || fail "no run completed after the sign-in"
sleep 3 # the debounced run after the ledger's reload has had its turn
[ "$(count "$local_db" "SELECT count(*) FROM categories WHERE user_id = 100001")" = 8 ] \
  || fail "the device holds $(count "$local_db" "SELECT count(*) FROM categories") categories"
[ "$(count "$server_db" "SELECT count(*) FROM categories WHERE user_id = 100001")" = 8 ] \
  || fail "the server holds $(count "$server_db" "SELECT count(*) FROM categories") categories"
vk_stop_program
vk_stop_fake

echo "guest sent nothing; a lying batch answer lost no party; a lost server account cost no note; a failed pull recorded no sync; a sign-out during a slow pull took nothing back; a sign-in on a fresh profile kept eight categories"
