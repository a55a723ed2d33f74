#!/usr/bin/env bash
# The real program in its own X server, a fresh profile in the language given, against
# the fake form API: signed in with the keyboard, the account restored from the server,
# then the dashboard, a party page, the entry editor with its date picker, the party's
# statement and settings, each reached by keyboard and pictured into the folder given
# (<lang>_<page>.png), beside the gallery's pictures, for looking at side by side.
# Followed through the program's UI probe file.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$1" "$2" "$3"
lang="$4"
shots="$5"
for tool in xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
mkdir -p "$shots"
rm -f "$shots/${lang}_"*.png

vk_start_fake
sqlite3 "$server_db" "
  INSERT INTO users (id, uuid, email, name, mobile, password, status, updated_at)
    VALUES (100001, 'u-walk', 'karim@example.com', 'Karim Store', '+880 1811 111111', '4821', 'active',
            '2026-01-01T00:00:00.000Z');
  INSERT INTO parties (id, uuid, user_id, name, currency_id, phone, address, created_at, updated_at)
    VALUES (100001, 'p-walk', 100001, 'Rahim Traders', 16, '+880 1711 000000', '12 Lake Road, Dhaka',
            '2026-01-02 09:00:00.000', '2026-01-02T03:00:00.000Z');
  INSERT INTO transactions (id, uuid, user_id, party_id, date_str, trans_datetime, credit, debit, note,
                            created_at, updated_at)
    VALUES (100001, 't-walk-1', 100001, 100001, '05/01/2026', '2026-01-05 10:00:00', 1500, 0, 'Rice',
            '2026-01-05 10:00:00.000', '2026-01-05T04:00:00.000Z'),
           (100002, 't-walk-2', 100001, 100001, '09/01/2026', '2026-01-09 11:30:00', 0, 400, 'Transport',
            '2026-01-09 11:30:00.000', '2026-01-09T05:30:00.000Z');"
vk_set_pref app_lang "\"$lang\""
vk_start_xvfb
vk_start_program
vk_activate_window
wait_probe routes loginScreen
wait_probe lang "$lang"
# The e-mail field (its inner edit) has the focus once the sign-in screen is up.
wait_probe focus vkFieldEdit
sleep 0.5
vk_screenshot "$shots/${lang}_signin.png"

press_text 'karim@example.com'
xdotool key Tab
press_text '4821'
xdotool key Return
# A fresh device is offered the server's data first: take it.
wait_probe focus restoreDataButton
sleep 0.3
vk_screenshot "$shots/${lang}_restore.png"
xdotool key space
wait_probe routes dashboardScreen
has_party() { [ "$(sqlite3 "$local_db" "SELECT count(*) FROM parties WHERE uuid = 'p-walk'" 2>/dev/null)" = 1 ]; }
wait_for 150 has_party || fail "the restore brought no party"
sleep 1.5
vk_screenshot "$shots/${lang}_dashboard.png"

# The party from the home tab's list.
tab_to partyList
xdotool key Return
wait_probe routes dashboardScreen,partyDetailScreen
sleep 0.5
vk_screenshot "$shots/${lang}_party.png"

# The entry editor and its date picker.
tab_to partyReceiveButton
xdotool key space
wait_probe routes dashboardScreen,partyDetailScreen,addEditTransactionScreen
wait_probe focus amountField
sleep 0.3
vk_screenshot "$shots/${lang}_entry.png"
tab_to dateRow
xdotool key space
# The calendar's days take the focus.
wait_probe focus qt_calendar_calendarview
sleep 0.5
vk_screenshot "$shots/${lang}_datepicker.png"
xdotool key Escape
wait_probe focus dateRow
tab_to backButton
xdotool key space
wait_probe routes dashboardScreen,partyDetailScreen

# The party's statement.
tab_to partyStatementButton
xdotool key space
wait_probe routes dashboardScreen,partyDetailScreen,partyStatementScreen
sleep 1
vk_screenshot "$shots/${lang}_statement.png"
tab_to backButton
xdotool key space
wait_probe routes dashboardScreen,partyDetailScreen
tab_to partyDetailBack
xdotool key space
wait_probe routes dashboardScreen

# Settings from the quick-action menu.
tab_to fabButton
xdotool key space
tab_to fab_settings
xdotool key space
wait_probe routes dashboardScreen,settingsScreen
sleep 0.5
vk_screenshot "$shots/${lang}_settings.png"

vk_stop_program
echo "walked the program in $lang by keyboard; pictures in $shots"
