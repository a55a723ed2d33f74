#!/usr/bin/env bash
# The real program in its own X server, in Arabic, nobody signed in: on the registration
# screen the dial-code button shows "+880" in its own order, and in the dial-code and
# currency pickers each chip keeps its order ("+880", "A$") and each row's name stands
# next to its chip on the right. Read from pictures of the window: the boxes come from
# the accessibility bus, the ink inside them from vk_ink_runs.
set -euo pipefail
source "$(dirname "$0")/../support/program_session.sh"
ink_runs="$5"
vk_begin_accessible_session "$1" "$2" "$3" "$4"
for tool in xwd xwdtopnm pnmtopng; do vk_require "$tool"; done
vk_set_pref app_lang '"ar"'
vk_start_program
wait_probe routes loginScreen
wait_probe direction rtl
vk_activate_window
# The ink runs inside the box of the named control, in the window's own picture.
runs_in() { # picture accessible-name [inset]
  local x y w h inset="${3:-0}"
  read -r x y w h < <(vk_box_of "$atspi" "$2")
  "$ink_runs" "$1" $((x + inset)) $((y + inset)) $((w - 2 * inset)) $((h - 2 * inset))
}

# A code such as "+880" reads left to right: the short "+" stands just before the
# tall digits, not after them.
plus_before_digits() { # runs...
  awk '
    { left[NR] = $1; right[NR] = $2; height[NR] = $4 - $3 + 1; if (height[NR] > tall) tall = height[NR] }
    END {
      first = 0; last = 0
      for (i = 1; i <= NR; i++) if (height[i] >= 0.8 * tall) { if (!first) first = i; last = i }
      before = first > 1 && height[first - 1] < 0.8 * tall && left[first] - right[first - 1] <= 4
      after = last < NR && height[last + 1] < 0.8 * tall && left[last + 1] - right[last] <= 4
      exit !(first && before && !after)
    }'
}

tab_to signUpLink
xdotool key --delay 40 space
wait_probe routes loginScreen,registerScreen
sleep 0.5
vk_screenshot "$work/register.png"
runs_in "$work/register.png" '+880' 4 >"$work/button.runs"
plus_before_digits <"$work/button.runs" || fail "the dial-code button does not read +880: $(tr '\n' ';' <"$work/button.runs")"

# A picker row: the chip is the rightmost run; the name's ink ends just left of it.
check_row() { # picture row-name what
  runs_in "$1" "$2" >"$work/row.runs"
  vk_last_run_near "$work/row.runs" 2 40 \
    || fail "$3: the name stands away from its chip: $(tr '\n' ';' <"$work/row.runs")"
}

tab_to dialCodeButton
xdotool key --delay 40 space
wait_probe dialog dialCodePicker
wait_probe focus pickerSearch
press_text bangladesh
sleep 0.5
vk_screenshot "$work/dial.png"
row='+880, Bangladesh, BD • BDT'
check_row "$work/dial.png" "$row" "the dial-code picker"
# The chip's own box: the row's right end, where its tint is the background.
read -r x y w h < <(vk_box_of "$atspi" "$row")
"$ink_runs" "$work/dial.png" $((x + w - 60)) $((y + 18)) 52 24 >"$work/chip.runs"
plus_before_digits <"$work/chip.runs" || fail "the chip does not read +880: $(tr '\n' ';' <"$work/chip.runs")"
xdotool key --delay 40 Escape
wait_probe dialog ''

tab_to primaryCurrencyRow
xdotool key --delay 40 space
wait_probe dialog primaryCurrencyPicker
wait_probe focus pickerSearch
press_text australian
sleep 0.5
vk_screenshot "$work/currency.png"
check_row "$work/currency.png" 'A$, Australian Dollar (AUD), Australia' "the currency picker"
xdotool key --delay 40 Escape
wait_probe dialog ''

# VK_SHOTS may name a folder to keep the pictures in, for looking at.
[ -z "${VK_SHOTS:-}" ] || cp "$work"/*.png "$VK_SHOTS/"
vk_stop_program
echo "in Arabic the dial code reads +880 on its button and chip, and picker rows keep their names by their chips"
