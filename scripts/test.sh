#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++, UI and browser) through CTest. After
# CTest's closing summary it prints the wall time of each step and the ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds as m:ss.
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

started=$SECONDS
bash scripts/install-deps.sh
installed=$SECONDS
bash scripts/build.sh
built=$SECONDS

cd build
# CTest's own output goes to the terminal as it comes; the copy in ctest.log is read below.
set +e
ctest --output-on-failure -j"$(nproc)" --timeout 900 2>&1 | tee ctest.log
status=${PIPESTATUS[0]}
set -e
tested=$SECONDS

echo
echo "Wall time: packages $(clock $((installed - started))), build $(clock $((built - installed))), suite $(clock $((tested - built))) (total $(clock $((tested - started))))"
echo "The ten slowest tests (seconds):"
# A finished test's line: "  12/573 Test  #34: core.Rows.Listed .....   Passed    1.23 sec" (or
# "***Failed", "***Timeout", "***Exception: ..."); its name is the fourth field, its time the
# next to last.
awk '$2 == "Test" && $3 ~ /^#[0-9]+:$/ && $NF == "sec" { name = $4; sub(/\.+$/, "", name); printf "%8.1f  %s\n", $(NF - 1), name }' ctest.log |
  sort -rn | sed -n '1,10p'
exit "$status"
