#!/usr/bin/env bash
# Installs every build and test dependency of the project on Debian 12.
# Idempotent: does nothing (quietly) when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config mold
  libpolyclipping-dev libboost-dev libcjson-dev libzip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev
  libqt5opengl5-dev libqt5svg5-dev qttools5-dev-tools qt5-image-formats-plugins python3
  qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-controls2
  qml-module-qtquick-dialogs qml-module-qtquick-layouts qml-module-qtquick-extras
  qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  qml-module-qt-labs-settings qml-module-qt-labs-platform qml-module-qtqml-models2
  xvfb xauth libx11-dev libgl1-mesa-dri fonts-dejavu-core locales dbus-daemon
  qt5keychain-dev gnome-keyring
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, so the tests can check that number parsing
# does not depend on the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
