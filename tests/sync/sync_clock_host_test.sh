#!/usr/bin/env bash
# The real program with a wrong clock (under faketime) against the fake form API, whose
# clock is right: the program's stamps follow the server's clock, and a stamp a wrong
# clock left in the ledger undoes no later edit made on another device.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_require faketime
vk_start_xvfb

libfaketime="$(dpkg -L libfaketime 2>/dev/null | grep -m1 '/libfaketime.so.1$' || true)"
[ -n "$libfaketime" ] || fail "libfaketime is not installed"
count() { sqlite3 "$1" "$2" 2>/dev/null || echo -1; }
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
logged() { grep -qF -- "$1" "$work/program.log"; }
seconds_of() { date -u -d "$(echo "$1" | sed 's/T/ /; s/Z$//')" +%s; }
fresh() {
  [ -z "$program_pid" ] || vk_stop_program
  [ -z "$fake_pid" ] || vk_stop_fake
  rm -rf "$work/run" "$work/home" "$server_db" "$journal" "$probe" "$frames"
  mkdir -p "$work/run" "$work/home"
  : >"$work/program.log"
  vk_program_env=()
}
start_fake() {
  vk_start_fake "$@"
  server_ready() { [ "$(count "$server_db" "SELECT count(*) FROM users")" != -1 ]; }
  wait_for 100 server_ready || fail "the fake server laid out no tables"
}

# 1. The program a day ahead: an entry added with the keyboard carries the server's time.
fresh
start_fake
vk_seed_signed_in 100001 u-clock-1 owner@example.com 'Clock Owner'
vk_program_env=(LD_PRELOAD="$libfaketime" FAKETIME="+1d" FAKETIME_DONT_FAKE_MONOTONIC=1)
vk_start_program
wait_for 150 shown || fail "the dashboard did not show the ledger"
vk_activate_window
vk_keyboard_entry 1100
entry_up() { [ "$(count "$server_db" "SELECT count(*) FROM transactions WHERE credit = 1100")" = 1 ]; }
wait_for 200 entry_up || fail "the entry did not reach the server"
stamp="$(sqlite3 "$server_db" "SELECT updated_at FROM transactions WHERE credit = 1100")"
off=$(( $(seconds_of "$stamp") - $(date -u +%s) ))
[ "${off#-}" -lt 120 ] || fail "the entry was stamped $stamp, ${off} s from the server's time"
# Its local creation time is the device's own clock: the program did run a day ahead.
created="$(sqlite3 "$local_db" "SELECT created_at FROM transactions WHERE credit = 1100")"
ahead=$(( $(date -d "$created" +%s) - $(date +%s) - 86400 ))
[ "${ahead#-}" -lt 120 ] || fail "the program's clock was not a day ahead: the entry was made at $created"
vk_stop_program
vk_stop_fake

# 2. A run in 2100 left a synced party stamped then; another device renamed it since.
# Started with its clock right, the program takes the rename and never sends its copy.
fresh
start_fake
vk_seed_signed_in 100001 u-clock-2 owner@example.com 'Clock Owner'
now="$(date -u +%Y-%m-%dT%H:%M:%S.000Z)"
sqlite3 "$server_db" "INSERT INTO parties (uuid, user_id, name, currency_id, updated_at)
  VALUES ('p-shared', 100001, 'Renamed elsewhere', 16, '$now');"
server_id="$(sqlite3 "$server_db" "SELECT id FROM parties WHERE uuid = 'p-shared'")"
sqlite3 "$local_db" "INSERT INTO parties (id, uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
  VALUES ($server_id, 'p-shared', 100001, 'Named in 2100', 16, '2100-12-17 10:00:00.000',
          '2100-12-17T10:00:00.000Z', 'synced');"
vk_start_program
wait_for 150 shown || fail "the dashboard did not show the ledger"
taken() { [ "$(count "$local_db" "SELECT name FROM parties WHERE uuid = 'p-shared'")" = "Renamed elsewhere" ]; }
wait_for 200 taken || fail "the device kept its copy stamped in 2100: $(count "$local_db" "SELECT name, updated_at FROM parties")"
sleep 2 # later runs must not send the old copy either
[ "$(count "$server_db" "SELECT name FROM parties WHERE uuid = 'p-shared'")" = "Renamed elsewhere" ] \
  || fail "the copy stamped in 2100 went up over the later rename"
! logged "is newer here than on the server; it goes up again." || fail "the program sent its copy stamped in 2100 again"
vk_stop_program
vk_stop_fake

echo "a day ahead, the program stamped with the server's time; a copy stamped in 2100 undid no later rename"
