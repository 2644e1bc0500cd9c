#!/usr/bin/env bash
# Idle CPU of the real program: starts build/kivodex under a private Xvfb on a fresh data folder,
# lets it settle, and prints the CPU time the whole process tree (the program and its web
# processes) used over a window, as a percentage of one core, and per process. Scenes: the
# first-run tour on screen; a later start with the tour done (the connect-a-phone dialog on
# screen); the console idle (dialog closed); the three outputs open with a verse live (the operator's
# own steps through xdotool: the Bible tab, a click on the first verse of the chapter shown, Enter to
# put it live, then the console's Ctrl+P, Ctrl+S, Ctrl+L keys), then the same ten minutes later.
# After each scene: the proportional set size (PSS) of every process of the tree and their sum.
#
#   bench/idle_cpu/idle_cpu.sh [build-dir]
#   WINDOW=30 SETTLE=25 WARMUP=45 LONG=600 bench/idle_cpu/idle_cpu.sh build
#   KIVO_HARDWARE_ACCELERATION=always bench/idle_cpu/idle_cpu.sh   # composite through GL whatever the renderer
#   SHOTS=/tmp/shots bench/idle_cpu/idle_cpu.sh    # also saves what each scene showed (ImageMagick)
#   QUICK=1 bench/idle_cpu/idle_cpu.sh             # only the console and outputs scenes
#   THREADS=0 bench/idle_cpu/idle_cpu.sh           # without each thread's share and wakeups per second
#   PULSES=1 bench/idle_cpu/idle_cpu.sh            # also the seconds while the pulses of a step run,
#       from a second after the step (its own work left out) for PULSE_WINDOW seconds (default 5):
#       the Live Monitor label as the console opens; the Overlays tab's Go Live as the tab opens
#       with a name in its field; the verse card's LIVE badge after Enter; the status bar's LIVE
#       dots and bars and the stage's standby as the outputs open
#
# Each scene: the share of one core and the wakeups per second of the whole tree, of each process
# and of each thread, then the PSS. At the end the goals: console idle at most 1 % of a core, the
# three outputs with a verse live at most 2 %, no thread waking more than twice a second in those
# two scenes (only a seconds clock changes there), and the PSS grown by under 5 % in the long wait;
# then each process's growth in that wait: its PSS, anonymous pages, the files' share and the files'
# resident pages (a share that grows over resident pages that stay is other programs ending).
# Then the operator's live scenes, each with three outputs, beside a reference of four plain web
# views measured in the same run (build/bench/idle_scenes, on an X server of its own with four
# monitors; SCENES=0 leaves them out).
#
# At each scene the program is checked to be the one started: the program itself and every web
# process it had at its first scene still run (a dead tree reads 0 % and 0 MiB, a page loaded again
# starts from nothing). If not, the bench says what ended and stops with status 1, judging nothing.
#   SELF_CHECK=1 bench/idle_cpu/idle_cpu.sh   # kills the program half-way through the long wait:
#       ends with status 0 only when that check then refuses the scene
#
# Run by hand; it needs Xvfb. Nothing here is a test: it prints figures.
set -euo pipefail

BUILD=${1:-build}
WINDOW=${WINDOW:-30}   # seconds measured
SETTLE=${SETTLE:-25}   # seconds from start until the measurement begins
WARMUP=${WARMUP:-45}   # first start: the Bible seed fills the database, not measured
LONG=${LONG:-600}      # seconds between the outputs scene and its repeat
PULSE_WINDOW=${PULSE_WINDOW:-5}
PROGRAM="$BUILD/kivodex"
INVOKE="$BUILD/kivo-invoke"
[[ -x "$PROGRAM" && -x "$INVOKE" ]] || { echo "build $PROGRAM and $INVOKE first" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 2; }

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
         VITE_ASSET_CDN_URL=http://127.0.0.1:9 VITE_UPDATE_FEED_URL=http://127.0.0.1:9
         ${KIVO_HARDWARE_ACCELERATION:+KIVO_HARDWARE_ACCELERATION=$KIVO_HARDWARE_ACCELERATION})

start_program() {
  "${run_env[@]}" "$PROGRAM" --data-dir "$DATA" >"$TMP/run-$1.log" 2>&1 &
  APP_PID=$!
  WEB_PIDS=()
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

# When a process began (field 22 of its stat file), or nothing when it has ended or is a zombie.
started_at() {
  local stat rest
  stat=$(cat /proc/"$1"/stat 2>/dev/null) || return 1
  rest=${stat##*) }
  set -- $rest
  [[ "$1" != Z && "$1" != X ]] || return 1
  echo "${20}"
}

# The program measured is the one started: the program runs, it has a web process, and every web
# process it had at this start's first scene still runs (the engine loads a page whose process
# ended again in a new one). Else it says what ended and the bench stops, judging nothing.
KILLED=""
check_alive() {
  local scene=$1 why="" p c
  if ! started_at "$APP_PID" >/dev/null; then
    why="the program (pid $APP_PID) has ended"
  else
    if ((${#WEB_PIDS[@]} == 0)); then
      for p in $(tree_pids "$APP_PID"); do
        c=$(cat /proc/"$p"/comm 2>/dev/null) || continue
        [[ "$c" == WebKitWebProces* ]] && WEB_PIDS+=("$p:$(started_at "$p")")
      done
      ((${#WEB_PIDS[@]})) || why="the program has no web process"
    fi
    for p in "${WEB_PIDS[@]}"; do
      [[ "$(started_at "${p%%:*}")" == "${p#*:}" ]] || why="${why:+$why, }its web process ${p%%:*} has ended"
    done
  fi
  [[ -z "$why" ]] && return 0
  echo "FAILED at \"$scene\": $why; the program measured is not the one started, so nothing is judged" >&2
  if [[ -n "${SELF_CHECK:-}" && -n "$KILLED" ]]; then
    echo "self-check: the program killed in the long wait was caught"
    exit 0
  fi
  exit 1
}

# "pid/tid process/thread ticks switches" for each thread of the tree; the switches (voluntary and
# not) count how often the thread went to sleep and was woken again.
tree_thread_ticks() {
  for p in $(tree_pids "$1"); do
    local pname
    pname=$(cat /proc/"$p"/comm 2>/dev/null) || continue
    for t in /proc/"$p"/task/*; do
      local stat rest name sw
      stat=$(cat "$t"/stat 2>/dev/null) || continue
      name=${stat#*(}; name=${name%%)*}
      rest=${stat##*) }
      sw=$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t"/status 2>/dev/null)
      set -- $rest
      echo "$p/${t##*/} ${pname// /_}/${name// /_} $((${12} + ${13})) $sw"
    done
  done
}

# Threads that used at least 0.05 % of a core or woke at least once a second, busiest first.
thread_report() {
  awk -v hz="$1" -v secs="$2" '
    NR == FNR { t0[$1] = $3; s0[$1] = $4; next }
    {
      used = $3 - (($1 in t0) ? t0[$1] : 0); woke = $4 - (($1 in s0) ? s0[$1] : 0)
      pct = 100 * used / hz / secs; rate = woke / secs
      if (pct >= 0.05 || rate >= 1) printf "      %7.2f %% %7.1f wakeups/s  %s %s\n", pct, rate, $1, $2
    }' "$3" "$4" | sort -k1,1 -rn
}

# The scenes' figures, for the goals at the end: "scene|share|most wakeups of a thread|its name|PSS|anonymous PSS".
SUMMARY="$TMP/summary"
: >"$SUMMARY"

# One scene: the share of a core of the whole tree and of each process, each process's wakeups per
# second (the sum over its threads), each thread's (unless THREADS=0), and the PSS.
measure() {
  local scene=$1 hz
  hz=$(getconf CLK_TCK)
  sleep "$SETTLE"
  if [[ -n "${SHOTS:-}" ]] && command -v import >/dev/null; then
    mkdir -p "$SHOTS" && import -window root "$SHOTS/${scene// /-}.png" 2>/dev/null || true
  fi
  local t0 t1 secs
  check_alive "$scene"
  t0=$(date +%s.%N); tree_thread_ticks "$APP_PID" >"$TMP/threads-before"
  sleep "$WINDOW"
  t1=$(date +%s.%N); tree_thread_ticks "$APP_PID" >"$TMP/threads-after"
  check_alive "$scene"
  # Over the time between the starts of the two readings, a little longer than the window.
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  awk -v hz="$hz" -v secs="$secs" -v scene="$scene" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v summary="$SUMMARY" '
    NR == FNR { t0[$1] = $3; s0[$1] = $4; next }
    {
      used = $3 - (($1 in t0) ? t0[$1] : 0); woke = $4 - (($1 in s0) ? s0[$1] : 0)
      split($1, id, "/"); split($2, nm, "/"); proc = id[1] " " nm[1]
      ticks[proc] += used; wakes[proc] += woke; total += used; all += woke
      if (woke > most) { most = woke; busiest = $2 }
    }
    END {
      share = 100 * total / hz / secs
      printf "%-34s %6.2f %% of one core, %6.1f wakeups/s over %.0f s (load average %s)\n", scene, share, all / secs, secs, load
      for (p in ticks) printf "    %-36s %6.2f %% %7.1f wakeups/s\n", p, 100 * ticks[p] / hz / secs, wakes[p] / secs
      printf "%s|%.2f|%.1f|%s|", scene, share, most / secs, busiest >> summary
    }' "$TMP/threads-before" "$TMP/threads-after"
  if [[ "${THREADS:-1}" != 0 ]]; then
    echo "    threads (share of one core, wakeups per second, pid/tid process/thread):"
    thread_report "$hz" "$secs" "$TMP/threads-before" "$TMP/threads-after"
  fi
  pss "$scene"
}

# The PSS of each process of the tree and their sum (MiB), and of it the anonymous pages (the heaps)
# and the files' pages: the share of the shared libraries' pages in the PSS falls and rises as other
# programs using the same libraries start and end (their pages are the same, their share is not), so
# growth is judged on the anonymous pages too. Each process's figures are kept by scene, for the
# growth of each process at the end.
pss() {
  local scene=$1 total=0 anon=0 kb an fl sh rf
  for p in $(tree_pids "$APP_PID"); do
    read -r kb an fl sh < <(awk '/^Pss:/ { k = $2 } /^Pss_Anon:/ { a = $2 } /^Pss_File:/ { f = $2 } /^Pss_Shmem:/ { s = $2 }
                                 END { if (k != "") print k, a + 0, f + 0, s + 0 }' /proc/"$p"/smaps_rollup 2>/dev/null) || continue
    # The files' resident pages, whole: their share aside.
    rf=$(awk '/^RssFile:/ { print $2 }' /proc/"$p"/status 2>/dev/null) || continue
    [[ -n "$kb" && -n "$an" ]] || continue
    awk -v p="$p $(cat /proc/"$p"/comm 2>/dev/null)" -v kb="$kb" -v an="$an" -v fl="$fl" -v sh="$sh" -v rf="$rf" -v keep="$TMP/pss-${scene// /_}" '
      BEGIN { printf "    PSS %-32s %7.1f MiB (anonymous %7.1f, files %6.1f, shared memory %5.1f)\n", p, kb / 1024, an / 1024, fl / 1024, sh / 1024
              printf "%s|%d|%d|%d|%d\n", p, kb, an, fl, rf >> keep }'
    total=$((total + kb)); anon=$((anon + an))
  done
  awk -v kb="$total" -v an="$anon" 'BEGIN { printf "    PSS of the whole tree                %7.1f MiB (anonymous %7.1f)\n", kb / 1024, an / 1024 }'
  echo "$total|$anon" >>"$SUMMARY"
}

# A press the page takes as a click: the pointer rests on the spot first, the button is held briefly
# (a bare xdotool click can come and go before the page sees the pointer there).
click() {
  xdotool mousemove "$1" "$2" sleep 0.3 mousedown 1 sleep 0.15 mouseup 1
}

# Keys go to the console as typed: a click on its preview monitor gives it the focus first
# (there is no window manager; keys sent to a window that lacks the focus are not taken).
press() {
  click 1100 800
  sleep 0.5
  xdotool key "$@"
}

echo "warm-up start (database seeding, not measured: ${WARMUP} s)"
start_program warmup
sleep "$WARMUP"
stop_program

echo "idle CPU of the whole process tree (settle ${SETTLE} s, then ${WINDOW} s measured)"
if [[ -z "${QUICK:-}" ]]; then
  start_program tour
  measure "first-run tour showing"
  stop_program
fi

"${run_env[@]}" "$INVOKE" --data-dir "$DATA" settings_set '{"key":"tour_completed","value":"true"}' >/dev/null
if [[ -z "${QUICK:-}" ]]; then
  start_program done
  measure "tour done (phone dialog showing)"
  stop_program
fi

start_program console
# The connect-a-phone dialog shows a moment after the console takes the screen (later on a loaded
# machine); it goes with Escape, and the console is left alone.
for _ in $(seq 240); do grep -q "handing the screen over to the console" "$TMP/run-console.log" && break; sleep 0.5; done
[[ -n "${PULSES:-}" ]] && SETTLE=1 WINDOW=$PULSE_WINDOW measure "pulse: console opening"
sleep 10
press Escape
measure "console idle"
# The Overlays tab opens with a speaker's name in its field: its Go Live pulses.
if [[ -n "${PULSES:-}" ]]; then
  click 853 48
  SETTLE=1 WINDOW=$PULSE_WINDOW measure "pulse: Overlays Go Live"
fi
# A verse live as an operator puts it there: the Bible tab (it opens on Genesis 1), a click on the
# first verse's card previews it, Enter sends the preview live. Then the three outputs.
click 243 49
sleep 4
click 422 191
# The preview fills in after the verse is read (seconds on a loaded machine); Enter before that
# finds nothing to send.
sleep 5
xdotool key Return
[[ -n "${PULSES:-}" ]] && SETTLE=1 WINDOW=$PULSE_WINDOW measure "pulse: verse card LIVE badge"
sleep 2
for k in ctrl+p ctrl+s ctrl+l; do xdotool key "$k"; sleep 3; done
[[ -n "${PULSES:-}" ]] && SETTLE=1 WINDOW=$PULSE_WINDOW measure "pulse: outputs opening"
# The pointer goes to a spot with no hover effect or tooltip.
xdotool mousemove 1919 1079
measure "3 outputs open, verse live"
echo "(waiting ${LONG} s)"
if [[ -n "${SELF_CHECK:-}" ]]; then
  sleep $((LONG / 2))
  echo "self-check: the program (pid $APP_PID) is killed"
  kill -KILL "$APP_PID"
  KILLED=1
  sleep $((LONG - LONG / 2))
else
  sleep "$LONG"
fi
SETTLE=0 measure "same, ${LONG} s later"
if [[ -n "${SELF_CHECK:-}" ]]; then
  echo "self-check FAILED: the scene after the program was killed was measured" >&2
  exit 1
fi
stop_program

# The goals, from the scenes' figures.
awk -F'|' -v long="$LONG" '
  { share[$1] = $2; most[$1] = $3; busiest[$1] = $4; pss[$1] = $5; anon[$1] = $6 }
  function verdict(ok) { return ok ? "met" : "NOT met" }
  END {
    print "goals:"
    c = "console idle"; o = "3 outputs open, verse live"; later = "same, " long " s later"
    if (c in share) printf "  console idle at most 1 %% of a core: %.2f %%, %s\n", share[c], verdict(share[c] <= 1)
    if (o in share) printf "  console + three outputs with a verse live at most 2 %%: %.2f %%, %s\n", share[o], verdict(share[o] <= 2)
    split(c "|" o, quiet, "|")
    for (i = 1; i <= 2; i++) if (quiet[i] in most)
      printf "  no thread waking more than twice a second (%s): busiest %s at %.1f/s, %s\n", quiet[i], busiest[quiet[i]], most[quiet[i]], verdict(most[quiet[i]] <= 2)
    # A tree that reads nothing is not a tree that grew by nothing.
    if (o in pss && later in pss && (pss[o] <= 0 || pss[later] <= 0)) { print "  PSS of the long wait: the tree read 0 MiB, NOT met" }
    else if (o in pss && later in pss) {
      printf "  PSS grown under 5 %% in %d s: %.1f -> %.1f MiB (%+.1f %%), %s\n", long, pss[o] / 1024, pss[later] / 1024, 100 * (pss[later] - pss[o]) / pss[o], verdict(pss[later] < 1.05 * pss[o])
      printf "    of it anonymous: %.1f -> %.1f MiB (%+.1f %%), %s\n", anon[o] / 1024, anon[later] / 1024, 100 * (anon[later] - anon[o]) / anon[o], verdict(anon[later] < 1.05 * anon[o])
    }
  }' "$SUMMARY"
# Where the long wait's growth went: each process's PSS, anonymous and files' pages, first and last.
# A files' share that grows while their resident pages stay the same is other programs ending.
first="$TMP/pss-3_outputs_open,_verse_live" last="$TMP/pss-same,_${LONG}_s_later"
if [[ -s "$first" && -s "$last" ]]; then
  echo "  growth by process in ${LONG} s (MiB; load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  awk -F'|' 'NR == FNR { k[$1] = $2; a[$1] = $3; f[$1] = $4; r[$1] = $5; next }
    function row(name, dk, da, df, dr) {
      printf "    %-32s PSS %+7.1f  anonymous %+7.1f  files %+7.1f (their resident pages %+7.1f)\n", name, dk / 1024, da / 1024, df / 1024, dr / 1024
    }
    ($1 in k) { row($1, $2 - k[$1], $3 - a[$1], $4 - f[$1], $5 - r[$1]); tk += $2 - k[$1]; ta += $3 - a[$1]; tf += $4 - f[$1]; tr += $5 - r[$1] }
    END { row("whole tree", tk, ta, tf, tr) }' "$first" "$last"
fi

# The operator's live scenes beside their reference, on an X server of their own.
if [[ "${SCENES:-1}" != 0 ]]; then
  SCENES_BIN="$BUILD/bench/idle_scenes"
  [[ -x "$SCENES_BIN" ]] || { echo "build $SCENES_BIN first (or SCENES=0)" >&2; exit 2; }
  echo
  echo "the operator's live scenes (settle ${SETTLE} s, then ${WINDOW} s measured):"
  "$SCENES_BIN" --settle "$SETTLE" --seconds "$WINDOW" >"$TMP/scenes.log" 2>&1 && rc=0 || rc=$?
  # The program's own log lines are left out; its figures and any failure are kept.
  grep -Ev '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ (INFO|WARN|DEBUG) |^\[' "$TMP/scenes.log" || true
  exit "$rc"
fi
