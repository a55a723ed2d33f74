#!/usr/bin/env bash
# The real program on damaged files, as assistive tools read its window: a ledger that
# is not one stops the start on the splash with the ledger's path and SQLite's error in
# the interface language (Bengali), the file kept byte for byte; a damaged preference
# file is moved aside and the sign-in screen says the settings were reset.
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../support/program_session.sh"
texts="$(dirname "$0")/../../app/utils/lang/texts.tsv"
vk_begin_accessible_session "$@"

# The text of a key in a language column (2 English, 3 Bengali) with its line breaks.
text_of() { # key column
  local t
  t="$(awk -F'\t' -v k="$1" -v c="$2" '$1 == k { print $c }' "$texts")"
  printf '%s' "${t//\\n/$'\n'}"
}
isolated() { printf '\u2068%s\u2069' "$1"; }
shown() { "$atspi" '*' "label::$1" extents >/dev/null 2>&1; }

# A ledger of garbage, the interface in Bengali.
mkdir -p "$(dirname "$local_db")"
head -c 4096 /dev/zero | tr '\0' g >"$local_db"
before="$(sha256sum <"$local_db")"
vk_set_pref app_lang '"bn"'
vk_start_program
want="$(text_of start_ledger_unreadable 3)"
want="${want/\{path\}/$(isolated "$local_db")}"
want="${want/\{error\}/$(isolated 'file is not a database')}"
wait_for 150 shown "$want" || fail "the window does not tell why the ledger cannot be opened"
wait_probe routes splashScreen
sleep 0.5
[ "$(probed routes)" = splashScreen ] || fail "the start went on past an unreadable ledger"
vk_end_program "on an unreadable ledger"
[ "$(sha256sum <"$local_db")" = "$before" ] || fail "the unreadable ledger was changed"
echo "unreadable ledger told in Bengali"

# A damaged preference file (the saved language with it): English, the sign-in screen.
rm -f "$local_db"
printf '{"saved_user_id": 7, "app_lang": "bn"' >"$prefs"
vk_start_program
wait_probe routes loginScreen
wait_probe dialog settingsResetNotice
aside="$(ls "$prefs".damaged-* 2>/dev/null | head -n1)"
[ -n "$aside" ] || fail "the damaged preference file was not kept aside"
want="$(text_of settings_reset_message 2)"
want="${want/\{path\}/$(isolated "$aside")}"
wait_for 50 shown "$want" || fail "the sign-in screen does not say the settings were reset"
"$atspi" '*' "push button::$(text_of ok_continue 2)" Press >/dev/null || fail "the notice has no button"
wait_probe dialog ''
vk_end_program "after the notice"
echo "reset settings told over the sign-in screen"
