#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing,
# so a second call costs one dpkg query.
set -euo pipefail

PKGS=(cmake ninja-build g++ pkg-config qtbase5-dev libqt5sql5-sqlite
      libgraphviz-dev graphviz ccache fonts-dejavu-core xvfb
      libsqlite3-dev sqlite3 libqt5svg5-dev zlib1g-dev imagemagick xdotool
      libqt5texttospeech5-dev qtspeech5-flite-plugin qtspeech5-speechd-plugin
      qtbase5-private-dev clang lld libclang-rt-dev libxcb1-dev)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
