#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Norvaly need.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxss-dev libxtst-dev libdbus-1-dev
  libasound2-dev libmpg123-dev libwayland-dev wayland-protocols libwayland-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # running without a desktop, and the test doubles
  xvfb xauth xdotool x11-utils trayer openbox fonts-dejavu-core
  # the desktops of the end-to-end scenes (tests/e2e/desktops.py)
  fluxbox xfwm4 icewm wmctrl ffmpeg
  # the countdown's other channels: a screen reader's bus, and its events
  at-spi2-core python3-pyatspi
  # the idle-cost yardstick (bench/idle_cpu.sh)
  xautolock
  dbus dbus-x11 python3 python3-dbus python3-dbusmock python3-gi
  alsa-utils procps psmisc time
  # a real sound server behind ALSA's pulse plugin
  pulseaudio pulseaudio-utils libasound2-plugins
  # reference audio tools
  sox libsox-fmt-all ffmpeg lame mpg123 libsndfile1-dev sndfile-tools
  # Wayland idle sources and desktop files
  sway wtype wayland-utils desktop-file-utils
  # the compositor scenes: XWayland, a native terminal, screenshots, their namespace
  xwayland foot grim iproute2 util-linux kwin-wayland plasma-wayland-protocols
  # the Debian package (scripts/package.sh also installs these itself)
  debhelper dpkg-dev fakeroot lintian
  # redrawing the icon (app/resources/render-icons.sh); the rendered PNGs are committed
  librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
