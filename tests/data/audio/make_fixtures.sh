#!/usr/bin/env bash
# Makes the Ogg Vorbis fixtures of the audio tests with sox and oggenc, and the
# reference decodings with oggdec (an independent decoder), as raw 16-bit
# little-endian PCM. Serial numbers are fixed so the bytes repeat. Needs the
# Debian packages sox and vorbis-tools; the outputs are committed.
#
#   stereo2s.ogg / .raw   2 s stereo, 440 Hz left and 660 Hz right
#   mono22050.ogg         22,050 mono samples (0.5 s)
#   loop.ogg / .raw       0.3 s mono, a chord that a loop must join without a gap
#   empty.ogg             a stream without one sample
#   damaged.ogg           6 s of mono with its first audio page (of three) damaged
#   damaged_start.ogg     stereo2s.ogg with its first audio page (of two) damaged
#   truncated.ogg         stereo2s.ogg without its last 1000 bytes
#   tone440.mp3           1 s mono 440 Hz at half scale, MP3 (music of the
#                         legacy sound system and its media commands)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

sox -R -n -r 44100 -b 16 "$tmp/l.wav" synth 2 sine 440 vol 0.6
sox -R -n -r 44100 -b 16 "$tmp/r.wav" synth 2 sine 660 vol 0.5
sox -R -M "$tmp/l.wav" "$tmp/r.wav" "$tmp/stereo.wav"
oggenc -Q -q 5 --serial 2001 -o "$here/stereo2s.ogg" "$tmp/stereo.wav"
oggdec -Q -R -o "$here/stereo2s.raw" "$here/stereo2s.ogg"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/mono.wav" synth 0.5 sine 1000 vol 0.5
oggenc -Q -q 3 --serial 2002 -o "$here/mono22050.ogg" "$tmp/mono.wav"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/loop.wav" synth 0.3 sine 220 sine 330 remix - vol 0.4
oggenc -Q -q 5 --serial 2003 -o "$here/loop.ogg" "$tmp/loop.wav"
oggdec -Q -R -o "$here/loop.raw" "$here/loop.ogg"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/long.wav" synth 6 sine 500 vol 0.5
oggenc -Q -q 5 --serial 2005 -o "$tmp/long.ogg" "$tmp/long.wav"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/tone440.wav" synth 1 sine 440 vol 0.5
sox -R "$tmp/tone440.wav" -C 128 "$here/tone440.mp3"

sox -R -n -r 44100 -c 1 -b 16 "$tmp/empty.wav" trim 0 0
oggenc -Q --serial 2004 -o "$here/empty.ogg" "$tmp/empty.wav"

/usr/bin/python3 - "$here" "$tmp" <<'PY'
import sys
here, tmp = sys.argv[1], sys.argv[2]
def damage(data, which):
    """Flips the last 40 bytes of page number which: its checksum breaks, so a
    decoder must skip the page."""
    data = bytearray(data)
    at = 0
    for _ in range(which):
        at += 27 + data[at + 26] + sum(data[at + 27:at + 27 + data[at + 26]])
    length = 27 + data[at + 26] + sum(data[at + 27:at + 27 + data[at + 26]])
    for k in range(at + length - 40, at + length):
        data[k] ^= 0x5A
    return bytes(data)


# long.ogg: two header pages, then three audio pages; the first audio page goes.
open(here + "/damaged.ogg", "wb").write(damage(open(tmp + "/long.ogg", "rb").read(), 2))
# stereo2s.ogg has two audio pages: with the first one damaged, the decoder's
# search by pages finds nothing to play.
open(here + "/damaged_start.ogg", "wb").write(damage(open(here + "/stereo2s.ogg", "rb").read(), 2))
whole = open(here + "/stereo2s.ogg", "rb").read()
open(here + "/truncated.ogg", "wb").write(whole[:-1000])
PY
