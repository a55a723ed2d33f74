#!/usr/bin/env bash
# The real program in its own X server, in Arabic, with a saved sign-in: a note written
# all in Latin letters reads as written on its card ("Call" first, the full stop last,
# the line at the right), the profile's Edit button keeps its pencil beside its label,
# and in the administration's users list a name stands beside its avatar. Read from pictures of the window: the boxes come from the accessibility bus,
# the ink inside them from vk_ink_runs.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
ink_runs="$5"
vk_begin_accessible_session "$1" "$2" "$3" "$4"
for tool in xwd xwdtopnm pnmtopng; do vk_require "$tool"; done
vk_seed_signed_in 100001 u-host-3 owner@example.com 'Host Owner'
note='Call +880 1711-000000 at 10:30, see www.example.org.'
sqlite3 "$local_db" "INSERT INTO notes (uuid, user_id, title, content, note_date, pined, created_at, updated_at)
  VALUES ('n-host-1', 100001, 'Supplier', '$note', '05 Mar 2025, 02:07 PM', 0,
          '2025-03-05 14:07:00.000000', '2025-03-05T08:07:00.000Z');"
# An administrator, so the users list is there to read.
sqlite3 "$local_db" "UPDATE users SET role = 'admin' WHERE id = 100001;"
sqlite3 "$server_db" "UPDATE users SET role = 'admin' WHERE id = 100001;"
vk_set_pref app_lang '"ar"'
vk_start_program
wait_probe routes dashboardScreen
wait_probe direction rtl
vk_activate_window
box_of() { vk_box_of "$atspi" "$1"; }

tab_to fabButton
xdotool key --delay 40 space
tab_to fab_profile
xdotool key --delay 40 space
wait_probe routes dashboardScreen,profileScreen
sleep 0.5
vk_screenshot "$work/profile.png"
read -r x y w h < <(box_of 'تعديل الملف الشخصي')
"$ink_runs" "$work/profile.png" $((x + 4)) $((y + 4)) $((w - 8)) $((h - 8)) >"$work/edit.runs"
# The pencil is the rightmost run; the label ends just before it.
vk_last_run_near "$work/edit.runs" 3 16 \
  || fail "the pencil stands apart from its label: $(tr '\n' ';' <"$work/edit.runs")"

tab_to backButton
xdotool key --delay 40 space
wait_probe routes dashboardScreen

# The administration's users list: the name ends just left of the avatar's letter.
tab_to adminButton
xdotool key --delay 40 space
wait_probe routes dashboardScreen,adminHomeScreen
tab_to adminUsers
xdotool key --delay 40 space
wait_probe routes dashboardScreen,adminHomeScreen,adminUsersScreen
sleep 1
vk_screenshot "$work/users.png"
read -r x y w h < <(box_of 'Host Owner, admin, owner@example.com')
"$ink_runs" "$work/users.png" $((x + 14)) $((y + 12)) $((w - 28)) 22 >"$work/user.runs"
vk_last_run_near "$work/user.runs" 3 60 \
  || fail "the user's name stands away from the avatar: $(tr '\n' ';' <"$work/user.runs")"
tab_to backButton
xdotool key --delay 40 space
wait_probe routes dashboardScreen,adminHomeScreen
tab_to backButton
xdotool key --delay 40 space
wait_probe routes dashboardScreen

tab_to nav_note
xdotool key --delay 40 space
sleep 1
vk_screenshot "$work/notes.png"
read -r x y w h < <(box_of "Supplier, $note")
# The content's line: below the title row, inside the card's margins.
"$ink_runs" "$work/notes.png" $((x + 8)) $((y + 44)) $((w - 16)) 20 >"$work/note.runs"
awk -v right="$((x + w))" '
  { left[NR] = $1; end[NR] = $2; height[NR] = $4 - $3 + 1 }
  END { exit !(NR > 10 && height[1] >= 7 && height[NR] <= 4 && right - end[NR] <= 24) }' "$work/note.runs" \
  || fail "the Latin note does not read as written at the right: $(tr '\n' ';' <"$work/note.runs")"


# VK_SHOTS may name a folder to keep the pictures in, for looking at.
[ -z "${VK_SHOTS:-}" ] || cp "$work"/*.png "$VK_SHOTS/"
vk_stop_program
echo "in Arabic a Latin note reads as written, the Edit button keeps its pencil and a user name its avatar"
