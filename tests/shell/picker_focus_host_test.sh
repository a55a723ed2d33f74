#!/usr/bin/env bash
# The real program in its own X server, nobody signed in: on the registration screen
# the dial-code picker opens with the focus on its search, so "971" typed at once
# filters the list and Enter picks the row. Checked through the probe file and the
# accessibility bus (the dial-code button is named by its code).
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
vk_begin_accessible_session "$@"
vk_start_program
wait_probe routes loginScreen
vk_activate_window

tab_to signUpLink
xdotool key --delay 40 space
wait_probe routes loginScreen,registerScreen
tab_to dialCodeButton
xdotool key --delay 40 space
wait_probe dialog dialCodePicker
wait_probe focus pickerSearch
xdotool type --delay 40 '971'
xdotool key --delay 40 Return
wait_probe dialog ''
named() { "$atspi" '*' '+971' actions >/dev/null 2>&1; }
wait_for 50 named || fail "Enter did not pick +971 (the dial-code button is not named +971)"
echo "the picker opened on its search; the typed code and Enter picked +971"
