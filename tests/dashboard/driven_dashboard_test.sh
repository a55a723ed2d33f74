#!/usr/bin/env bash
# The real program in its own X server, signed in, driven as users drive it: a tab
# opened by an assistive tool's press action, a double click on "Save Party" whose
# second click stays in the closing dialog, keys typed into a note's read view, and
# the dashboard's back rule from Alt+Left, Escape and the mouse back button. Checked
# through the program's probe file, the accessibility bus and the device's database.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_begin_accessible_session "$@"
vk_seed_signed_in 100001 u-host-4 owner@example.com 'Host Owner'
# Enough parties that the home list lies under the dialogs.
for i in $(seq 1 14); do
  sqlite3 "$local_db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
    VALUES ('p-host-$i', 100001, 'Party $i', 16, '2026-01-01 06:00:00.000', '2026-01-01T00:00:00.000Z', 'pending_insert');"
done

vk_start_program
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
wait_for 150 shown || fail "the dashboard did not show the ledger"
vk_activate_window
wait_probe routes dashboardScreen

# The Parties tab is a button whose press action opens it.
found() { "$atspi" '*' "$1" actions >"$work/atspi.txt" 2>&1; }
wait_for 100 found 'page tab::Parties' || fail "the accessibility bus shows no Parties tab: $(cat "$work/atspi.txt")"
grep -q 'Press' "$work/atspi.txt" || fail "the Parties tab offers no press action: $(cat "$work/atspi.txt")"
"$atspi" '*' 'page tab::Parties' Press || fail "pressing the Parties tab failed"
wait_for 50 found 'Search by name or phone...' || fail "the press did not open the Parties tab"
xdotool key --delay 40 alt+Left
wait_for 50 found 'page tab::Home' || fail "back did not return to the home tab"

# A double click on "Save Party": the first saves and closes, the second must not open
# the party under the button.
tab_to fabButton
xdotool key --delay 40 space
wait_probe focus fab_add_party
xdotool key --delay 40 space
wait_probe dialog partyDialog
xdotool type --delay 40 'Zed Traders'
read -r x y < <(vk_centre_of "$atspi" 'Save Party') || fail "no Save Party button on the accessibility bus"
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click --repeat 2 --delay 120 1
saved() { [ "$(sqlite3 "$local_db" "SELECT count(*) FROM parties WHERE name = 'Zed Traders'")" = 1 ]; }
wait_for 50 saved || fail "the party was not saved once"
wait_probe dialog ''
sleep 1
[ "$(probed routes)" = dashboardScreen ] || fail "the second click reached the page under the dialog: $(probed routes)"

# A new note: the title, Tab to the content's read view, typing there keeps every key.
tab_to fabButton
xdotool key --delay 40 space
wait_probe focus fab_add_party
tab_to fab_note
xdotool key --delay 40 space
wait_probe focus noteTitleField
xdotool type --delay 40 'Host note'
xdotool key --delay 40 Tab
wait_probe focus noteReadView
xdotool type --delay 60 'onetwothree four'
xdotool key --delay 40 alt+Left
stored() {
  [ "$(sqlite3 "$local_db" "SELECT content FROM notes WHERE title = 'Host note'" 2>/dev/null)" = 'onetwothree four' ]
}
wait_for 50 stored || fail "the note holds '$(sqlite3 "$local_db" "SELECT content FROM notes WHERE title = 'Host note'")'"
wait_probe routes dashboardScreen

# The back rule on the only page: every back input shows the hint; a second one within
# 2 s closes the program.
press_back_expecting_hint() { # xdotool arguments
  wait_probe toast ''
  xdotool "$@"
  wait_probe toast 'Press back again to exit'
}
press_back_expecting_hint key --delay 40 alt+Left
press_back_expecting_hint key --delay 40 Escape
read -r x y < <(vk_centre_of "$atspi" 'page tab::Home')
xdotool mousemove "$x" "$((y - 200))"
sleep 0.3
press_back_expecting_hint click 8
xdotool key --delay 40 Escape
closed() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 50 closed || fail "a second back press within 2 s did not close the program"
program_pid=""
echo "tab pressed by its action, one save for a double click, every typed key kept, the back rule reached"
