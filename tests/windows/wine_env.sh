# Sourced with the state folder: finds Wine and sets what every Wine run here shares.
wine_state="$1"
WINE=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINE="$candidate"; break; fi
done
[ -n "$WINE" ] || { echo "missing tool: wine64 (package wine64)" >&2; exit 1; }
WINESERVER="$(dirname "$WINE")/wineserver"
[ -x "$WINESERVER" ] || WINESERVER="$(command -v wineserver || true)"
[ -n "$WINESERVER" ] || { echo "missing tool: wineserver (package wine64)" >&2; exit 1; }
export WINEPREFIX="$wine_state/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
if [ -s "$wine_state/display" ]; then
  export DISPLAY=":$(head -n1 "$wine_state/display")"
fi
