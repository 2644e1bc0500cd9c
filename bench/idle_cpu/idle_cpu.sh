#!/usr/bin/env bash
# Idle CPU of the real program: starts build/kivodex under a private Xvfb on a fresh data folder,
# lets it settle, and prints the CPU time the whole process tree (the program and its web
# processes) used over a window, as a percentage of one core. Two scenes: the first-run tour on
# screen, and a later start with the tour done (the connect-a-phone dialog on screen).
#
#   bench/idle_cpu/idle_cpu.sh [build-dir]
#   WINDOW=30 SETTLE=25 WARMUP=45 bench/idle_cpu/idle_cpu.sh build
#   SHOTS=/tmp/shots bench/idle_cpu/idle_cpu.sh    # also saves what each scene showed (ImageMagick)
#
# Run by hand; it needs Xvfb. Nothing here is a test: it prints figures.
set -euo pipefail

BUILD=${1:-build}
WINDOW=${WINDOW:-30}   # seconds measured
SETTLE=${SETTLE:-25}   # seconds from start until the measurement begins
WARMUP=${WARMUP:-45}   # first start: the Bible seed fills the database, not measured
PROGRAM="$BUILD/kivodex"
INVOKE="$BUILD/kivo-invoke"
[[ -x "$PROGRAM" && -x "$INVOKE" ]] || { echo "build $PROGRAM and $INVOKE first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 2; }

TMP=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [[ -n "$APP_PID" ]] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null || true
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT

# A private X server on a free display number; it writes the number it took.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$TMP/display" >"$TMP/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [[ -s "$TMP/display" ]] && break; sleep 0.1; done
[[ -s "$TMP/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$TMP/display")"

HOME_DIR="$TMP/home"
DATA="$TMP/data/com.kivo.kivodex"
mkdir -p "$HOME_DIR/Documents" "$DATA"
run_env=(env HOME="$HOME_DIR" XDG_DATA_HOME="$TMP/data" XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache"
         VITE_ASSET_CDN_URL=http://127.0.0.1:9 VITE_UPDATE_FEED_URL=http://127.0.0.1:9)

start_program() {
  "${run_env[@]}" "$PROGRAM" --data-dir "$DATA" >"$TMP/run-$1.log" 2>&1 &
  APP_PID=$!
}

stop_program() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

# The program and every process below it.
tree_pids() {
  local all=("$1") frontier=("$1") next
  while ((${#frontier[@]})); do
    next=()
    for p in "${frontier[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next+=("$c"); all+=("$c"); done
    done
    frontier=("${next[@]}")
  done
  printf '%s\n' "${all[@]}" | sort -un
}

# "pid name ticks" for each process of the tree (user and system time in clock ticks).
tree_ticks() {
  for p in $(tree_pids "$1"); do
    [[ -r /proc/$p/stat ]] || continue
    # The name is in parentheses and may hold spaces; the times follow it.
    local stat rest name
    stat=$(cat /proc/"$p"/stat 2>/dev/null) || continue
    name=${stat#*(}; name=${name%%)*}
    rest=${stat##*) }
    set -- $rest
    echo "$p ${name// /_} $((${12} + ${13}))"
  done
}

measure() {
  local scene=$1 hz before after
  hz=$(getconf CLK_TCK)
  sleep "$SETTLE"
  if [[ -n "${SHOTS:-}" ]] && command -v import >/dev/null; then
    mkdir -p "$SHOTS" && import -window root "$SHOTS/${scene// /-}.png" 2>/dev/null || true
  fi
  before=$(tree_ticks "$APP_PID")
  sleep "$WINDOW"
  after=$(tree_ticks "$APP_PID")
  awk -v hz="$hz" -v secs="$WINDOW" -v scene="$scene" '
    NR == FNR { start[$1] = $3; next }
    { used = $3 - (($1 in start) ? start[$1] : 0); byname[$2] += used; total += used }
    END {
      printf "%-34s %6.2f %% of one core over %d s\n", scene, 100 * total / hz / secs, secs
      for (n in byname) printf "    %-30s %6.2f %%\n", n, 100 * byname[n] / hz / secs
    }' <(echo "$before") <(echo "$after")
}

echo "warm-up start (database seeding, not measured: ${WARMUP} s)"
start_program warmup
sleep "$WARMUP"
stop_program

echo "idle CPU of the whole process tree (settle ${SETTLE} s, then ${WINDOW} s measured)"
start_program tour
measure "first-run tour showing"
stop_program

"${run_env[@]}" "$INVOKE" --data-dir "$DATA" settings_set '{"key":"tour_completed","value":"true"}' >/dev/null
start_program done
measure "tour done (phone dialog showing)"
stop_program
