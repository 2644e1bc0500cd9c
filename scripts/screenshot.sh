#!/usr/bin/env bash
# Runs the real program on a private Xvfb display and saves a PNG of the screen.
#   scripts/screenshot.sh [OUT.png] [SECONDS_AFTER_SPLASH]
# The program gets a fresh data folder; both it and the display end afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot.png}"
settle="${2:-1.5}"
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
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp +extension RANDR 2>/dev/null &
xvfb=$!
read -r -t 10 num <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$num" GDK_BACKEND=x11
unset WAYLAND_DISPLAY

"$bin" --data-dir "$work/data" >"$work/kivodex.log" 2>&1 &
app=$!

# Wait for the splash window to be mapped, then give its page time to paint.
for _ in $(seq 1 200); do
  if xdotool search --onlyvisible --pid "$app" >/dev/null 2>&1; then break; fi
  kill -0 "$app" 2>/dev/null || { cat "$work/kivodex.log" >&2; exit 1; }
  sleep 0.05
done
sleep "$settle"
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "saved $out"
