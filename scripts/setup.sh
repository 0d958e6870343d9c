#!/usr/bin/env bash
# Installs, from Debian packages, everything the runner, its tests and its asset
# scripts need. Packages already present are skipped; apt-get runs as root, or
# through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 clang
  # engine libraries
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libfreetype-dev
  libopenal-dev libalut-dev libvorbisidec-dev libzip-dev libjson-c-dev
  libbox2d-dev libsdl2-dev libgl-dev libegl-dev libcurl4-openssl-dev
  glslang-dev libspirv-cross-c-shared-dev libssl-dev libmpg123-dev
  # Unicode categories and case mappings of the object runtime
  libutf8proc-dev
  # drawing and sound without a screen or a sound card
  libgl1-mesa-dri libegl-mesa0 libegl1 libgl1
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev unzip lua5.4 luajit python3-pil python3-shapely love
  python3-networkx
  # the yardstick of the HTTP benchmark
  curl
  # Lua's C API, the yardstick of the extension-call benchmark
  liblua5.4-dev
  # a yardstick and case-table oracle of the object runtime
  nodejs
  # a whole game played in a window by looking (tests/e2e/window)
  xvfb xdotool imagemagick
  # a private sound server whose null sink records back what it plays (capture tests)
  pulseaudio pulseaudio-utils
  # asset scripts
  librsvg2-bin sox libsox-fmt-all vorbis-tools fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
