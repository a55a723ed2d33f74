#!/usr/bin/env bash
# Runs a Windows program under the run's Wine session: wine_run.sh <state-folder> <program> [args...]
set -euo pipefail
state="$1"
shift
source "$(dirname "$0")/wine_env.sh" "$state"
[ -s "$state/display" ] || { echo "no Wine session in $state (wine_session.sh start)" >&2; exit 1; }
exec "$WINE" "$@"
