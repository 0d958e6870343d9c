#!/usr/bin/env bash
# Synthesises Fennick's three sounds with sox and encodes them with oggenc.
# The serial numbers are fixed so that running the script again gives the
# same bytes; the .ogg files it writes are committed, so a normal build needs
# neither sox nor oggenc. Needs the Debian packages sox and vorbis-tools.
#
#   sndRight.ogg  a pair was found: a bright rising two-note chime  (0.50 s)
#   sndFalse.ogg  a failed try: a soft falling "boing"              (0.60 s)
#   sndWon.ogg    the game is won: a four-note fanfare with a chord (1.60 s)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/sounds"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

rate=44100
fmt=(-r "$rate" -c 1 -b 16)

# note FILE SECONDS FREQUENCY: a bell-like tone (a sine with a quieter octave
# above it), quick attack and a decay to silence, so notes join without clicks.
note() {
  sox -R -n "${fmt[@]}" "$tmp/a.wav" synth "$2" sine "$3" fade q 0.005 "$2" "$(echo "$2 * 0.85" | bc -l)"
  sox -R -n "${fmt[@]}" "$tmp/b.wav" synth "$2" sine "$(echo "$3 * 2" | bc -l)" fade q 0.005 "$2" "$(echo "$2 * 0.95" | bc -l)" vol 0.3
  sox -R -m "$tmp/a.wav" "$tmp/b.wav" "$1"
}

# sndRight: E6 then A6.
note "$tmp/r1.wav" 0.14 1318.51
note "$tmp/r2.wav" 0.36 1760.00
sox -R "$tmp/r1.wav" "$tmp/r2.wav" "$tmp/right.wav" norm -3

# sndFalse: a falling sweep with a little wobble, from 330 Hz down to 150 Hz.
sox -R -n "${fmt[@]}" "$tmp/false.wav" synth 0.60 triangle 330-150 tremolo 12 40 \
    lowpass 1800 fade q 0.01 0.60 0.25 norm -4

# sndWon: C5 E5 G5, then a held C major chord (C6 E6 G6).
note "$tmp/w1.wav" 0.16 523.25
note "$tmp/w2.wav" 0.16 659.26
note "$tmp/w3.wav" 0.16 783.99
note "$tmp/c1.wav" 1.12 1046.50
note "$tmp/c2.wav" 1.12 1318.51
note "$tmp/c3.wav" 1.12 1567.98
sox -R -m "$tmp/c1.wav" "$tmp/c2.wav" "$tmp/c3.wav" "$tmp/chord.wav"
sox -R "$tmp/w1.wav" "$tmp/w2.wav" "$tmp/w3.wav" "$tmp/chord.wav" "$tmp/won.wav" norm -3

enc() { oggenc -Q -q 4 --serial "$2" -o "$out/$3" "$tmp/$1"; }
enc right.wav 1001 sndRight.ogg
enc false.wav 1002 sndFalse.ogg
enc won.wav   1003 sndWon.ogg
