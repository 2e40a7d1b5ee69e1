#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Does nothing when everything is already there. Uses apt-get as root or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev   # toolchain, sanitizers, libFuzzer
  clang-format-14                                 # the house format (scripts/check_format.sh)
  qt6-base-dev libgl-dev                          # Qt 6 Widgets, PrintSupport, Network, Test
  libxcb1-dev                                     # X11: keyboard to the window a second start raises
  libcurl4-openssl-dev                            # advertisement download
  zlib1g-dev pkg-config                           # deflate of XLSX exports; finding libpq
  python3 unzip                                   # read exported XLSX back in tests (zipfile, unzip -t)
  libsqlite3-dev                                  # the call-back store (user/callbacks.db)
  qt6-charts-dev libqt6opengl6-dev                # the marketing statistics window (Charts needs Qt6OpenGL)
  libgtest-dev libgmock-dev libbenchmark-dev      # unit tests, benchmarks
  fonts-wqy-microhei                              # CJK display font for the Chinese UI
  qt6-translations-l10n                           # Qt's own button texts in Chinese (确定, 是, 否)
  nginx-light                                     # advertisement server on loopback in tests
  poppler-utils                                   # reads printed PDFs back in tests
  xvfb xauth                                      # screenshots and headless runs
  python3-pyatspi at-spi2-core dbus dbus-x11      # window tests: the accessibility bus and its driver
  dbus-daemon                                     # tests that drive the real program (accessibility bus)
  xdotool x11-utils                               # window tests: X key presses, window titles
  desktop-file-utils                              # checks the desktop entries in the install test
  xdg-utils                                       # calls: tel: links handed to the desktop (xdg-open, xdg-mime)
  lintian appstream                               # judge the package and its metainfo in the install test
  scdoc                                           # makes the manual pages
  postgresql-15 libpq-dev pkg-config              # the team store: libpq, and a private server in tests
  openssl                                         # the private server's TLS certificate in tests
)

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
