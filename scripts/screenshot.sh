#!/usr/bin/env bash
# Runs the real program on a private Xvfb display and saves two PNGs of the screen:
# the splash window as soon as it shows, and the console once its shell is up.
#   scripts/screenshot.sh [OUT_DIR] [SECONDS_AFTER_CONSOLE]
# The program gets a fresh data folder; both it and the display end afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
outdir="${1:-build/screenshots}"
settle="${2:-9}"
bin="build/kivodex"
[ -x "$bin" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1360x800x24 -nolisten tcp +extension RANDR 2>/dev/null &
xvfb=$!
read -r -t 10 num <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$num" GDK_BACKEND=x11
unset WAYLAND_DISPLAY

"$bin" --data-dir "$work/data" >"$work/kivodex.log" 2>&1 &
app=$!
mkdir -p "$outdir"

# Waits (up to 60 s) until the program has a visible window whose name matches $1 (empty: any).
wait_window() {
  for _ in $(seq 1 1200); do
    if [ -n "$1" ]; then
      xdotool search --onlyvisible --pid "$app" --name "$1" >/dev/null 2>&1 && return 0
    else
      xdotool search --onlyvisible --pid "$app" >/dev/null 2>&1 && return 0
    fi
    kill -0 "$app" 2>/dev/null || { cat "$work/kivodex.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "no window '$1' appeared" >&2
  cat "$work/kivodex.log" >&2
  exit 1
}

# The splash first; give its page a moment to paint.
wait_window ""
sleep 1
import -window root "$outdir/splash.png"
echo "saved $outdir/splash.png"

# The console takes over once its page has loaded the settings; its start-up animation and the
# hold after it come before the shell.
wait_window "^KIVODEX$"
sleep "$settle"
import -window root "$outdir/console.png"
echo "saved $outdir/console.png"
