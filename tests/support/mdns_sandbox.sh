#!/bin/sh
# Runs a command beside a multicast-DNS daemon of its own: a private network
# namespace (loopback only, multicast on), a private mount namespace (its own
# /run), a D-Bus system bus on a private socket and an avahi-daemon on it. The
# command sees DBUS_SYSTEM_BUS_ADDRESS pointing at that bus, so Avahi clients
# (the program's, avahi-browse, avahi-publish) talk to this daemon only.
#
#   mdns_sandbox.sh COMMAND [ARG...]
#
# Exit status: the command's, or 77 (printed reason on stderr) when the
# sandbox cannot be made here.
skip() { echo "mdns sandbox: $*" >&2; exit 77; }

if [ -z "$KIVO_MDNS_SANDBOX" ]; then
  for tool in unshare ip dbus-daemon avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  # Root enters the namespaces directly; anyone else through a user namespace.
  if [ "$(id -u)" = 0 ]; then set -- unshare -nm "$0" "$@"; else set -- unshare -rnm "$0" "$@"; fi
  KIVO_MDNS_SANDBOX=1 exec "$@"
  skip "cannot run unshare"
fi

dir=$(mktemp -d) || skip "no temporary folder"
cleanup() {
  [ -n "$avahi" ] && kill "$avahi" 2>/dev/null
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

ip link set lo up multicast on 2>"$dir/err" || skip "cannot set up the loopback interface: $(cat "$dir/err")"
mount -t tmpfs kivo-mdns /run 2>"$dir/err" || skip "cannot mount a private /run: $(cat "$dir/err")"
mkdir -p /run/dbus /run/avahi-daemon

cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat >"$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF

dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile </dev/null >"$dir/bus.log" 2>&1 &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus"
i=0
until [ -S "$dir/bus" ]; do
  i=$((i + 1)); [ $i -gt 50 ] && skip "the D-Bus daemon did not start: $(cat "$dir/bus.log")"
  sleep 0.1
done
avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title </dev/null >"$dir/avahi.log" 2>&1 &
avahi=$!
i=0
until avahi-browse -atp >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 50 ] && skip "avahi-daemon did not start: $(cat "$dir/avahi.log")"
  sleep 0.1
done

"$@"
