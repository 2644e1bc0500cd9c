#!/bin/sh
# Runs the SecretService tests of test_keys against a keyring of their own: a
# private session bus (dbus-run-session) with gnome-keyring's secrets
# component, unlocked by a password on its standard input (an empty one would
# ask a prompter, which fails without a display). Every file the keyring
# writes stays in a temporary home. Exits 77 (skipped) without the tools.
set -eu
test_keys="$1"
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- sh -c '
  printf "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  KIVO_TEST_SECRET_SERVICE=1 exec "$0" --gtest_filter="SecretService.*"
' "$test_keys"
