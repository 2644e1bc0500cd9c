#!/usr/bin/env bash
# Installs what Kivodex needs on a fresh Debian 12 machine: Debian packages and
# the web UI's npm packages. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build lld pkg-config git ca-certificates
  libboost-dev libfmt-dev nlohmann-json3-dev libsqlite3-dev libbrotli-dev libssl-dev libcurl4-openssl-dev libzip-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libepoxy-dev
  libicu-dev
  libqrencode-dev libpng-dev zbar-tools
  libtag1-dev ffmpeg
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  zip unzip minisign
  xvfb xauth xdotool x11-utils imagemagick chromium
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox libxtst-dev
  fonts-dejavu-core
  fonts-noto-color-emoji
  libreoffice-impress fonts-liberation2 poppler-utils
  libxcb1-dev libxcb-shm0-dev libavahi-client-dev avahi-daemon avahi-utils iproute2
  bible-kjv-text
  libsecret-1-dev gnome-keyring dbus dbus-daemon
  espeak-ng sox
  openssl
  strace
  python3-onnx python3-numpy
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  # Node.js and npm may come from outside Debian on machines that already have them.
  if [[ "$p" == nodejs || "$p" == npm ]] && command -v node >/dev/null && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends ${missing[@]}
fi

if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  echo "Installing npm packages for the web UI"
  (cd ui && npm ci --no-audit --no-fund)
fi
