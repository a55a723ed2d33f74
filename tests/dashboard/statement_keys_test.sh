#!/usr/bin/env bash
# The real program in its own X server, a party's page and statement from the keyboard
# and an assistive tool at 420 px: the statement's Share button shows its focus, the
# statement filter's drop-downs tell their current entry, and after the PDF is saved
# through the save window the focus is back on Share. Checked through the probe file,
# the accessibility bus, pictures and the saved file.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
contrast="$5"
vk_begin_accessible_session "$@"
vk_require xwd xwdtopnm pnmtopng
vk_seed_signed_in 100001 u-host-8 owner@example.com 'Host Owner'
sqlite3 "$local_db" "INSERT INTO parties (uuid, user_id, name, currency_id, created_at, updated_at, sync_status)
  VALUES ('p-host-st', 100001, 'Statement Party', 16, '2026-01-01 06:00:00.000', '2026-01-01T00:00:00.000Z', 'pending_insert');"
vk_start_program
shown() { grep -q '^ledger-frame ' "$frames" 2>/dev/null; }
wait_for 150 shown || fail "the dashboard did not show the ledger"
vk_activate_window
found() { "$atspi" '*' "$1" actions >/dev/null 2>&1; }
window="$(xdotool search --onlyvisible --name '^varno_kelto$' | head -n1)"
xdotool windowsize "$window" 420 800
sleep 1

wait_for 100 found 'Statement Party, *' || fail "no party card on the accessibility bus"
tab_to partyList
xdotool key --delay 40 Return
wait_probe routes dashboardScreen,partyDetailScreen
tab_to partyStatementButton
xdotool key --delay 40 Return
wait_probe routes dashboardScreen,partyDetailScreen,partyStatementScreen

# The filter's drop-downs tell their entry.
tab_to statementFilterButton
xdotool key --delay 40 Return
wait_probe dialog statementFilterDialog
wait_for 50 found 'Transaction Type: *' || fail "the statement filter's type drop-down does not tell its entry"
xdotool key --delay 40 Escape
wait_probe dialog ''

# Share's focus mark: a picture focused and one not.
tab_to statementShareButton
sleep 0.3
vk_screenshot "$work/focused.png"
read -r x y w h < <("$atspi" '*' 'Share' extents) || fail "no Share on the accessibility bus"
read -r left top < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
press_and_wait Tab
sleep 0.3
vk_screenshot "$work/unfocused.png"
marked="$("$contrast" "$work/focused.png" "$work/unfocused.png" $((x - left - 4)) $((y - top - 4)) $((w + 8)) $((h + 8)))"
[ "$marked" -ge "$w" ] || fail "the focus mark of Share changes $marked pixels by 3:1 or more"

# Save the PDF through the save window, opened from Share with the keyboard; when the
# save window closes, the focus is back on Share.
tab_to statementShareButton
xdotool key --delay 40 Return
sleep 0.5
for _ in 1 2 3 4; do xdotool key --delay 60 Down; done
xdotool key --delay 40 Return
dialog_window() { xdotool search --onlyvisible --class 'varno_kelto' 2>/dev/null | grep -vx "$window" | head -n1; }
wait_for 100 dialog_window || fail "no save window opened"
sleep 0.5
xdotool windowactivate --sync "$(dialog_window)" 2>/dev/null || xdotool windowfocus --sync "$(dialog_window)"
xdotool key --delay 40 Return
saved() { find "$home_dir" -name '*.pdf' | grep -q .; }
wait_for 100 saved || fail "no PDF was saved"
wait_probe focus statementShareButton
echo "the statement's filter tells its entries, Share shows its focus and has it again after the save"
