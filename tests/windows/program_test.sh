#!/usr/bin/env bash
# Runs varno_kelto.exe under Wine with the stand-in engine and checks what the engine
# was asked, its exit code and its window:
#   program_test.sh <state-folder> <program> <case>
set -euo pipefail
state="$1"
program="$2"
case_name="$3"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
log="$work/engine.log"
: >"$log"

fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- engine log" >&2
  cat "$log" >&2
  exit 1
}
# Runs the program with the stand-in's settings given as NAME=value words.
run() {
  local status=0
  env VARNO_STANDIN_LOG="$log" "$@" timeout 60 "$here/wine_run.sh" "$state" "$program" \
    "${arguments[@]}" >"$work/out.txt" 2>&1 || status=$?
  echo "$status"
}
expect_line() { grep -qxF -- "$1" "$log" || fail "no line \"$1\""; }
expect_no_line() { ! grep -q -- "$1" "$log" || fail "unexpected line matching \"$1\""; }
utf8_hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

plugin_order="vk_connectivity vk_file_selection vk_firebase_core vk_time_zone vk_local_auth vk_permissions vk_printing vk_sharing vk_url_launcher"
arguments=()

case "$case_name" in
start_and_close)
  # A plain start: no arguments, the window at 10,10 with 1280 x 720 at 96 DPI, the nine
  # registrations in order, shown only with the first frame, closed with exit code 0.
  status="$(run VARNO_STANDIN_SCRIPT=report,fontchange,close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  expect_line "arguments 0"
  expect_line 'project data\assets|data\icudtl.dat|data\app.so'
  expect_line "entrypoint (default)"
  got="$(sed -n 's/^registrar //p' "$log" | tr '\n' ' ' | sed 's/ $//')"
  [ "$got" = "$plugin_order" ] || fail "registrations in the order: $got"
  for name in $plugin_order; do
    [ "$name" = vk_firebase_core ] && continue
    expect_line "plugin $name registrar=$name"
  done
  # Registration comes before the view is drawn; the window shows with the first frame.
  [ "$(grep -n '^registrar vk_url_launcher' "$log" | cut -d: -f1)" -lt \
    "$(grep -n '^redraw' "$log" | cut -d: -f1)" ] || fail "redraw before the registrations"
  expect_line "frame visible=0"
  expect_line "after frame visible=1"
  grep -q '^window title=varno_kelto x=10 y=10 width=1280 height=720 visible=1 ' "$log" \
    || fail "window not at 10,10 1280x720 visible"
  client="$(sed -n 's/^window .* client=\([0-9x]*\) view=\([0-9x]*\) focus=\([01]\)$/\1 \2 \3/p' "$log")"
  read -r client_size view_size focus <<<"$client"
  [ "$client_size" = "$view_size" ] || fail "view $view_size does not fill the client area $client_size"
  [ "$focus" = 1 ] || fail "the view has no focus"
  expect_line "create ${client_size/x/ }"
  expect_line "fonts reloaded"
  tail -n1 "$log" | grep -qx release || fail "the engine was not released last"
  ;;
arguments)
  arguments=(-a "b c" "été" "হিসাব")
  status="$(run VARNO_STANDIN_SCRIPT=close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  expect_line "arguments 4"
  want="$(for a in "${arguments[@]}"; do echo "argument $(utf8_hex "$a")"; done)"
  got="$(grep '^argument ' "$log")"
  [ "$got" = "$want" ] || fail "arguments arrived as: $got"
  ;;
dpi_144)
  status="$(run VARNO_STANDIN_DPI=144 VARNO_STANDIN_SCRIPT=report,close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  grep -q '^window title=varno_kelto x=15 y=15 width=1920 height=1080 ' "$log" \
    || fail "window not at 15,15 1920x1080 at 144 DPI"
  ;;
dpi_changed)
  status="$(run VARNO_STANDIN_SCRIPT=dpichanged:100:50:1700:950,report,close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  grep -q '^window title=varno_kelto x=100 y=50 width=1600 height=900 ' "$log" \
    || fail "window not moved to the suggested rectangle"
  client="$(sed -n 's/^window .* client=\([0-9x]*\) view=\([0-9x]*\) .*/\1 \2/p' "$log")"
  read -r client_size view_size <<<"$client"
  [ "$client_size" = "$view_size" ] || fail "view $view_size does not follow the client area $client_size"
  ;;
engine_claims_size)
  # WM_SIZE answered by the engine never reaches the window's own handling.
  status="$(run VARNO_STANDIN_CLAIM=5 VARNO_STANDIN_SCRIPT=resize:1000:700,report,close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  expect_line "claimed 5"
  grep -q '^window .* width=1000 height=700 ' "$log" || fail "window not resized"
  client="$(sed -n 's/^window .* client=\([0-9x]*\) view=\([0-9x]*\) .*/\1 \2/p' "$log")"
  read -r client_size view_size <<<"$client"
  created="$(sed -n 's/^create \([0-9]*\) \([0-9]*\)$/\1x\2/p' "$log")"
  [ "$view_size" = "$created" ] || fail "view resized to $view_size though the engine took WM_SIZE"
  [ "$client_size" != "$view_size" ] || fail "the resize did not change the client area"
  ;;
no_first_frame)
  status="$(run VARNO_STANDIN_NO_FRAME=1 VARNO_STANDIN_SCRIPT=report,close)"
  [ "$status" = 0 ] || fail "exit code $status, expected 0"
  grep -q '^window title=varno_kelto .* visible=0 ' "$log" || fail "window shown without a frame"
  ;;
view_fails|engine_fails)
  what="${case_name%_fails}"
  status="$(run VARNO_STANDIN_FAIL="$what" VARNO_STANDIN_SCRIPT=close)"
  [ "$status" = 1 ] || fail "exit code $status, expected 1"
  expect_no_line '^registrar '
  expect_no_line '^redraw'
  expect_no_line 'frame'
  expect_line "release"
  ;;
missing_plugin_library)
  # The program links its plug-in libraries: without one it does not start at all.
  mkdir "$work/bin"
  cp "$(dirname "$program")"/*.dll "$program" "$work/bin/"
  rm "$work/bin/sharing_plugin.dll"
  program="$work/bin/$(basename "$program")"
  status="$(run VARNO_STANDIN_SCRIPT=close)"
  [ "$status" != 0 ] || fail "started without sharing_plugin.dll"
  expect_no_line '^create '
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "ok [$case_name]"
