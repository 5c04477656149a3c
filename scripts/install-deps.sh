#!/usr/bin/env bash
# Installs what building, running and testing Quorlin needs on Debian 12, skipping
# what is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools
  libqt6svg6 # the window's SVG pictures
  qt6-translations-l10n # the toolkit's own dialogs in the desktop's language
  qt6-tools-dev qt6-l10n-tools # the translations: lupdate, lrelease and their CMake functions
  liblinphone-dev
  libespeak-ng-dev espeak-ng-data
  libmecab-dev mecab-ipadic-utf8
  libsoxr-dev libsndfile1-dev
  libcurl4-openssl-dev libsodium-dev
  libssl-dev # the HTTP receiver checks that its certificate and key belong together
  libdbus-1-dev # the message size limit of the automation connection
  libsqlite3-dev # bench/journal: the journal beside SQLite
  qt6-httpserver-dev qt6-websockets-dev # the HTTP receiver (Qt HttpServer needs WebSockets' CMake files)
  # tests
  sip-tester python3-aiosmtpd dbus xvfb xauth openssl sox espeak-ng locales
  prometheus-alertmanager # the alert receiver's end-to-end test
  kamailio kamailio-tls-modules # a real PBX for the SIP line's tests
  prometheus # promtool checks the metrics and the shipped rules; the real Prometheus scrapes a run
  # screenshots: Japanese text needs a font that has it
  fonts-ipafont-gothic
  # screenshots of the running program: an X11 tray and a mouse
  trayer xdotool
  # installing and packaging: the checkers of the installed tree and of the .deb
  desktop-file-utils appstream man-db systemd binutils dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# Tests compare date-time text in the Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf8$'; then
  $SUDO sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
