#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing kxtrm need, and any
# packages given as arguments.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  qtkeychain-qt6-dev
  unixodbc unixodbc-dev tdsodbc odbc-postgresql
  libsqlite3-dev libpq-dev
  postgresql postgresql-client
  fonts-arphic-uming fonts-dejavu-core
  gnome-keyring dbus dbus-x11 libsecret-tools libglib2.0-bin
  xvfb xauth
  dpkg-dev file librsvg2-bin desktop-file-utils appstream xdotool python3-xlib
  libxlsxwriter-dev unzip poppler-utils
  openssl e2fsprogs
)

# Further packages a caller needs (scripts/windows.sh) come as arguments.
packages+=("$@")

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
