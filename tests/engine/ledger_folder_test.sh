#!/usr/bin/env bash
# The real program's choice of ledger folder at start, seen from outside: the ledger is
# the user's data folder whatever folder the program starts in; an earlier build's
# ledger in databases/ of the working folder comes along once (a `databases` folder
# that another user owns or others can write is never used); a ledger file that cannot
# be written stops start-up with the open error instead of being swapped for a new one
# elsewhere.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_require sqlite3 chattr
[ "$(id -u)" = 0 ] || { echo "needs root (a folder of another user, the immutable flag)" >&2; exit 1; }
vk_session_open "$@"
protected=""
trap '[ -z "$protected" ] || chattr -i "$protected" 2>/dev/null || true; vk_session_end' EXIT
vk_program_env=(QT_QPA_PLATFORM=offscreen)
vk_start_fake

# Starts the program in $1 (working folder) with the profile $2, logging to $3.
start() {
  run_dir="$1" home_dir="$2" program_log="$3"
  vk_start_program
}
# Waits for a file named varno_kelto.db under $1; prints its path.
wait_for_ledger() {
  local found=""
  for _ in $(seq 150); do
    found="$(find "$1" -name varno_kelto.db -print -quit 2>/dev/null || true)"
    [ -n "$found" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$found"
}
mode_of() { stat -c %a "$1"; }

# A working folder whose databases folder is not the user's own alone.
for kind in other-owner world-writable; do
  run="$work/$kind/run"
  home="$work/$kind/home"
  mkdir -p "$run/databases"
  case "$kind" in
    other-owner) chown 65534:65534 "$run/databases" ;;
    world-writable) chmod 0777 "$run/databases" ;;
  esac
  start "$run" "$home" "$work/$kind.log"
  ledger="$(wait_for_ledger "$home")"
  [ -n "$ledger" ] || fail "$kind: no ledger appeared in the user's own data folder"
  sleep 1
  kill -0 "$program_pid" 2>/dev/null || fail "$kind: the program ended"
  vk_end_program
  [ -z "$(ls -A "$run/databases")" ] || fail "$kind: the program wrote into a folder others can reach"
  [ "$(mode_of "$ledger")" = 600 ] || fail "$kind: the ledger is $(mode_of "$ledger"), not 600"
  [ "$(mode_of "$(dirname "$ledger")")" = 700 ] || fail "$kind: the ledger's folder is not the owner's alone"
  ! grep -q 'Initialization error' "$work/$kind.log" || fail "$kind: start-up failed"
  echo "$kind databases folder passed over for $ledger"
done

# An earlier build's ledger in databases/ of the working folder (an entry of the
# user's in it) moves into the data folder once; a start from another folder then
# opens the same ledger.
run="$work/moved/run"
home="$work/moved/home"
data_ledger="$home/data/VarnoKelto/varno_kelto/varno_kelto.db"
mkdir -p "$run/databases"
vk_program_env=(QT_QPA_PLATFORM=offscreen VK_LEDGER_DIR="$run/databases")
start "$run" "$home" "$work/moved-earlier.log"
[ -n "$(wait_for_ledger "$run/databases")" ] || fail "no ledger for the earlier layout"
sleep 1
vk_end_program
vk_program_env=(QT_QPA_PLATFORM=offscreen)
rm -f "$run/databases/preferences.json" "$run/databases/varno_kelto.lock"
sqlite3 "$run/databases/varno_kelto.db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
  VALUES ('p-kept', 1, 'Kept Traders', 16, '2026-01-01 06:00:00.000', '2026-01-01T00:00:00.000Z', 'pending');"
start "$run" "$home" "$work/moved.log"
moved_line="[DB] Moved the ledger from $run/databases/varno_kelto.db to $data_ledger"
said() { grep -qxF "$moved_line" "$work/moved.log"; }
wait_for 150 said || fail "no line: $moved_line"
sleep 1
vk_end_program
[ ! -e "$run/databases/varno_kelto.db" ] || fail "the earlier ledger was left in the working folder"
[ "$(sqlite3 "$data_ledger" "SELECT name FROM parties WHERE uuid = 'p-kept'")" = "Kept Traders" ] \
  || fail "the moved ledger lost the entry"
start "$work/moved" "$home" "$work/moved-elsewhere.log"
sleep 2
vk_end_program
[ "$(find "$work/moved" -name varno_kelto.db | wc -l)" = 1 ] || fail "a start from another folder made another ledger"
! grep -q 'Moved the ledger' "$work/moved-elsewhere.log" || fail "the ledger moved a second time"
[ "$(sqlite3 "$data_ledger" "SELECT count(*) FROM parties WHERE uuid = 'p-kept'")" = 1 ] || fail "the entry is gone"
echo "$moved_line"

# A ledger that cannot be written: start-up stops with the open error, the file stays
# as it was and no second ledger is made in the next folder.
run="$work/protected/run"
home="$work/protected/home"
start "$run" "$home" "$work/protected-first.log"
ledger="$(wait_for_ledger "$home")"
[ "$ledger" = "$home/data/VarnoKelto/varno_kelto/varno_kelto.db" ] || fail "the first start made no ledger in the data folder"
sleep 1
vk_end_program
sqlite3 "$ledger" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
rm -f "$ledger-wal" "$ledger-shm"
before="$(sha256sum <"$ledger")"
chattr +i "$ledger"
protected="$ledger"
start "$run" "$home" "$work/protected.log"
line=""
for _ in $(seq 150); do
  line="$(grep -m1 '^Initialization error: ' "$work/protected.log" || true)"
  [ -n "$line" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$line" ] || fail "a write-protected ledger did not stop start-up"
expected="Initialization error: Could not open the database file $ledger: The database file is read-only"
[ "$line" = "$expected" ] || fail "unexpected line: $line"
vk_end_program
chattr -i "$ledger"
protected=""
[ "$(sha256sum <"$ledger")" = "$before" ] || fail "the write-protected ledger was changed"
[ "$(find "$home" "$run" -name varno_kelto.db | wc -l)" = 1 ] || fail "a second ledger was made in another folder"
echo "write-protected ledger: $line"
