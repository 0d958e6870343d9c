#!/usr/bin/env bash
# Decodes Fennick's three sounds with oggdec (an independent decoder) into raw
# 16-bit little-endian mono PCM, the references of the player's wave-file
# test. Needs the Debian package vorbis-tools; the outputs are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sounds="$here/../../../../game/assets/sounds"
for s in sndRight sndFalse sndWon; do
  oggdec -Q -R -o "$here/$s.raw" "$sounds/$s.ogg"
done
