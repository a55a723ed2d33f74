#!/usr/bin/env bash
# The real program in its own X server, driven as users drive it at every window size:
# behind the password-reset dialog an assistive tool's press on "Sign Up" does nothing;
# signed in, with a 500-letter party name in the ledger, the home cards follow the
# window from 1280 down to 800 and 420 px; Return presses the quick-action button and
# its tiles, whose focus is plain to see; the entry editor fits 420 px and the window's
# minimum, its drop-downs tell their current entry and a wheel over an unfocused one
# scrolls the page without changing it; the party and ledger filters' drop-downs tell theirs;
# in the settings a wheel over the language box changes nothing.
# Checked through the probe file, the accessibility bus, pictures and the database.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
contrast="$5"
vk_begin_accessible_session "$@"
vk_require xwd xwdtopnm pnmtopng

window_id() { xdotool search --onlyvisible --name '^varno_kelto$' 2>/dev/null | head -n1; }
# Left edge and width of the window on the screen.
window_box() { xdotool getwindowgeometry "$(window_id)" | sed -n 's/.*Position: \([0-9]*\),.*/\1/p;s/.*Geometry: \([0-9]*\)x.*/\1/p' | paste -sd' '; }
resize_to() { # width height
  xdotool windowsize "$(window_id)" "$1" "$2"
  sleep 1
}
# Fails unless the named control lies inside the window from side to side.
inside_window() { # accessible-name what
  local x y w h left width
  read -r x y w h < <("$atspi" '*' "$1" extents) || fail "no $2 on the accessibility bus"
  read -r left width < <(window_box)
  [ "$x" -ge "$left" ] && [ $((x + w)) -le $((left + width)) ] ||
    fail "$2 lies at $x..$((x + w)), outside the window's $left..$((left + width))"
}
found() { "$atspi" '*' "$1" actions >/dev/null 2>&1; }

# Nobody signed in: the reset dialog over the login screen.
vk_start_program
wait_probe routes loginScreen
vk_activate_window
tab_to forgotPasswordLink
xdotool key --delay 40 space
wait_probe dialog resetPasswordDialog
wait_for 50 found 'Sign Up' || fail "no Sign Up on the accessibility bus"
"$atspi" '*' 'Sign Up' Press >/dev/null 2>&1 || true
sleep 1
[ "$(probed routes)" = loginScreen ] || fail "a press behind the reset dialog opened $(probed routes)"
vk_stop_program

vk_seed_signed_in 100001 u-host-7 owner@example.com 'Host Owner'
long="$(printf 'Longname %.0s' $(seq 1 60))"
long="${long:0:500}"
for name in "$long" 'Party 1' 'Party 2'; do
  sqlite3 "$local_db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
    VALUES ('p-$RANDOM$RANDOM', 100001, '$name', 16, '2026-01-01 06:00:00.000', '2026-01-01T00:00:00.000Z', 'pending_insert');"
done
vk_start_program
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
wait_for 150 shown || fail "the dashboard did not show the ledger"
vk_activate_window
wait_for 100 found 'Party 1, *' || fail "no party card on the accessibility bus"
for size in '800 720' '420 800'; do
  resize_to $size
  inside_window 'Party 1, *' "the party card at ${size% *} px"
done

# A focus mark a user can see: pictures with the control focused and after one Tab,
# compared inside the control's box (and 4 px around it); at least a line of pixels as
# long as the control is wide must change by 3:1 or more.
focus_mark() { # object-name accessible-name
  local x y w h left top marked
  tab_to "$1"
  sleep 0.3
  vk_screenshot "$work/focused.png"
  read -r x y w h < <("$atspi" '*' "$2" extents) || fail "no $2 on the accessibility bus"
  read -r left top < <(xdotool getwindowgeometry "$(window_id)" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  press_and_wait Tab
  sleep 0.3
  vk_screenshot "$work/unfocused.png"
  marked="$("$contrast" "$work/focused.png" "$work/unfocused.png" $((x - left - 4)) $((y - top - 4)) $((w + 8)) $((h + 8)))"
  [ "$marked" -ge "$w" ] || fail "the focus mark of $2 changes $marked pixels by 3:1 or more"
}
focus_mark fabButton 'Quick Actions'

# Return presses the quick-action button and a tile; Save Party shows its focus.
tab_to fabButton
xdotool key --delay 40 Return
wait_probe focus fab_add_party
xdotool key --delay 40 Return
wait_probe dialog partyDialog
focus_mark partySave 'Save Party'
xdotool key --delay 40 Escape
wait_probe dialog ''
tab_to fabButton
xdotool key --delay 40 Return
wait_probe focus fab_add_party
focus_mark fab_received 'Received'
tab_to fab_received
xdotool key --delay 40 Return
wait_probe focus amountField
focus_mark saveButton 'Save Received Entry'
tab_to amountField

# The editor at 420 px and at the window's minimum, with the long name in its list.
inside_window 'Give (-)' 'the Give button at 420 px'
inside_window 'Select Party (Optional): No Party (General Entry)' 'the party drop-down, named with its entry,'
for digit in 7 7; do xdotool key --delay 40 "$digit"; done
read -r x y < <(vk_centre_of "$atspi" 'Select Party (Optional): No Party (General Entry)')
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click --delay 150 5 click --delay 150 5
sleep 0.5
found 'Select Party (Optional): No Party (General Entry)' || fail "a wheel over the unfocused party drop-down changed it"
resize_to 296 559
inside_window 'Give (-)' 'the Give button at 296 px'
xdotool key --delay 40 Return
saved() { [ "$(sqlite3 "$local_db" "SELECT count(*) FROM transactions WHERE credit = 77 AND party_id IS NULL")" = 1 ]; }
wait_for 50 saved || fail "the entry was not saved without a party: $(sqlite3 "$local_db" "SELECT party_id, credit FROM transactions")"
wait_probe routes dashboardScreen

# The party filter's drop-downs name their current entry.
resize_to 420 800
tab_to partyFilterButton
xdotool key --delay 40 Return
wait_probe dialog partyFilterDialog
wait_for 50 found 'Sort Order: Recent Activity' || fail "the sort drop-down does not tell its entry"
tab_to filterSort
xdotool key --delay 40 Down
wait_for 50 found 'Sort Order: Name (A to Z)' || fail "the sort drop-down's name did not follow its new entry"
xdotool key --delay 40 Escape
wait_probe dialog ''

# So do the ledger filter's.
"$atspi" '*' 'page tab::Ledger' Press || fail "no Ledger tab to press"
tab_to ledgerFilterButton
xdotool key --delay 40 Return
wait_probe dialog transactionFilterDialog
wait_for 50 found 'Transaction Type: *' || fail "the ledger filter's type drop-down does not tell its entry"
xdotool key --delay 40 Escape
wait_probe dialog ''

# Settings: the App Language box shows its focus, and a wheel step over it while it
# has none leaves the language as it is.
"$atspi" '*' 'page tab::Home' Press || fail "no Home tab to press"
tab_to fabButton
xdotool key --delay 40 Return
wait_probe focus fab_add_party
tab_to fab_settings
xdotool key --delay 40 Return
wait_probe routes dashboardScreen,settingsScreen
focus_mark settingsLanguage 'App Language: English'
read -r x y < <(vk_centre_of "$atspi" 'App Language: English') || fail "no App Language box on the accessibility bus"
xdotool mousemove "$x" "$y"
sleep 0.3
xdotool click 5
sleep 1
[ "$(probed lang)" = en ] || fail "a wheel step over the unfocused App Language box switched the language to $(probed lang)"
read -r _ moved < <(vk_centre_of "$atspi" 'App Language: English') || fail "the App Language box changed its entry"
[ "$moved" -lt "$y" ] || fail "the wheel over the App Language box did not scroll the page ($y to $moved)"
echo "behind a dialog nothing is pressed; cards, editor and drop-downs fit and tell their entries; Return presses; the focus shows"
