#!/usr/bin/env bash
# Makes the Ogg Vorbis fixtures of the sync-group tests with sox and oggenc,
# their reference decodings with oggdec (an independent decoder) as raw
# 16-bit little-endian PCM, and the expected mix with model.py. Serial
# numbers are fixed so the bytes repeat. Needs the Debian packages sox and
# vorbis-tools; the outputs are committed.
#
#   tone_a.ogg / .raw   1 s mono 44,100 Hz, 440 Hz
#   tone_b.ogg / .raw   0.5 s mono 44,100 Hz, 660 Hz (half as long: twice a cycle)
#   tone_22k.ogg        0.5 s mono at 22,050 Hz (a rate the group refuses)
#   mix.raw             model.py's mix of the two decodings (see there)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

sox -R -n -r 44100 -c 1 -b 16 "$tmp/a.wav" synth 1 sine 440 vol 0.45
oggenc -Q -q 5 --serial 5501 -o "$here/tone_a.ogg" "$tmp/a.wav"
oggdec -Q -R -o "$here/tone_a.raw" "$here/tone_a.ogg"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/b.wav" synth 0.5 sine 660 vol 0.45
oggenc -Q -q 5 --serial 5502 -o "$here/tone_b.ogg" "$tmp/b.wav"
oggdec -Q -R -o "$here/tone_b.raw" "$here/tone_b.ogg"

sox -R -n -r 22050 -c 1 -b 16 "$tmp/c.wav" synth 0.5 sine 550 vol 0.45
oggenc -Q -q 5 --serial 5503 -o "$here/tone_22k.ogg" "$tmp/c.wav"

/usr/bin/python3 "$here/model.py" "$here"
