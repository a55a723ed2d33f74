#!/usr/bin/env bash
# The real program in its own X server against the fake form API: signed in with the
# keyboard, the settings page opened from the dashboard's quick-action menu, and the
# interface language changed to Arabic there. The window must turn right to left with
# the same pages on its stack. Followed through the program's UI probe file (object
# names, direction, focus), not through pixels.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_session_begin "$@"
vk_start_fake
sqlite3 "$server_db" "INSERT INTO users (uuid, email, name, password, status, updated_at)
  VALUES ('u-host-2', 'owner@example.com', 'Host Owner', '4821', 'active', '2026-01-01T00:00:00.000Z');"
vk_start_xvfb
vk_start_program
vk_activate_window
wait_probe routes loginScreen
wait_probe direction ltr

# The e-mail field has the focus once the sign-in screen is up; a fresh device is
# asked whether to restore from the server first, which is skipped.
wait_probe focus vkFieldEdit
vk_sign_in_skipping_restore owner@example.com 4821

vk_open_settings
wait_probe title 'App Settings'
[ "$(probed back)" = left ] || fail "the back arrow is not on the left in English"

tab_to settingsLanguage
# English, Bengali, Arabic: two steps down the language list.
xdotool key Down
sleep 0.3
xdotool key Down
wait_probe lang ar
wait_probe direction rtl
wait_probe title 'إعدادات التطبيق'
[ "$(probed routes)" = dashboardScreen,settingsScreen ] || fail "the navigation stack changed with the language"
wait_probe back right
grep -rq '"app_lang"' "$work/home" || fail "the language choice was not stored"

vk_stop_program
echo "settings turned the window to Arabic, right to left, with the dashboard and settings still stacked"
