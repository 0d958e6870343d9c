#!/usr/bin/env bash
# Rasterises Fennick's pictures from svg/ into png/ with rsvg-convert (Debian
# package librsvg2-bin). The PNGs are committed, so a normal build needs no
# rasteriser; run this again after changing a drawing. The card faces are
# rendered twice: at card size for the cards and at half size for the icons
# of the side panel (the packer makes the icons' faint frame from them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/svg"
png="$here/png"
mkdir -p "$png"

render() { # source width height target
  rsvg-convert -w "$2" -h "$3" -o "$png/$4.png" "$svg/$1.svg"
}

render card_back 142 142 card_back
for animal in elefant giraffe pinguin schwein affe hase; do
  render "card_$animal" 142 142 "card_$animal"
  render "card_$animal" 71 71 "icon_$animal"
done
render game_ui 224 480 game_ui
render tap_me 80 80 tap_me
for b in sound_on sound_off restart exit; do
  render "ui_$b" 50 50 "ui_$b"
done
for m in bronze silver gold; do
  render "medal_$m" 40 80 "medal_$m"
done
# The menu picture shows card drawings of svg/ through image references.
(cd "$svg" && rsvg-convert -w 960 -h 540 -o "$png/bg_menu.png" bg_menu.svg)
render bg_spielfeld 960 540 bg_spielfeld
