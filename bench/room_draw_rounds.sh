#!/bin/bash
# Rounds of the bouncing-sprites room: in each round, for each count, ours
# (BM_Step), LÖVE (BM_Love11Sprites) and the floor (BM_RoomFloor) run one
# after the other, each in a process of its own, so that the machine's load
# falls on all three alike. Prints one line a round and count (the load
# average, the three frame rates and the ratios ours/LÖVE, floor/LÖVE and
# ours/floor), then the medians of each column per count.
#
#   bench/room_draw_rounds.sh <bench_room_draw> [rounds] [size] [counts...]
#
# Defaults: 9 rounds, 2 x 2 sprites, counts 1000 and 10000. Sound goes to
# OpenAL's null backend through a configuration file of its own.
set -eu
bench=${1:?usage: room_draw_rounds.sh <bench_room_draw> [rounds] [size] [counts...]}
rounds=${2:-9}
size=${3:-2}
shift $(($# < 3 ? $# : 3))
counts=${*:-1000 10000}

conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
printf '[general]\ndrivers = null\n' > "$conf"
export ALSOFT_CONF=$conf

fps() {
    "$bench" --benchmark_filter="$1" 2>/dev/null |
        sed -n 's/.*frames_per_second=\([0-9.]*\)\(k\?\).*/\1 \2/p' | head -1 |
        awk '{ print ($2 == "k") ? $1 * 1000 : $1 }'
}

echo "round count load ours love floor ours/love floor/love ours/floor"
lines=()
for ((r = 1; r <= rounds; ++r)); do
    for n in $counts; do
        load=$(cut -d' ' -f1 /proc/loadavg)
        ours=$(fps "^BM_Step/$n/$size/")
        love=$(fps "^BM_Love11Sprites/$n/$size/")
        floor=$(fps "^BM_RoomFloor/$n/$size/")
        line=$(awk -v r="$r" -v n="$n" -v l="$load" -v o="${ours:-0}" -v v="${love:-0}" -v f="${floor:-0}" 'BEGIN {
            printf "%d %d %s %.1f %.1f %.1f %.2f %.2f %.2f", r, n, l, o, v, f,
                   (v > 0 ? o / v : 0), (v > 0 ? f / v : 0), (f > 0 ? o / f : 0) }')
        echo "$line"
        lines+=("$line")
    done
done

echo "medians: count ours love floor ours/love floor/love ours/floor"
for n in $counts; do
    out="$n"
    for col in 4 5 6 7 8 9; do
        out+=" $(printf '%s\n' "${lines[@]}" | awk -v n="$n" -v c="$col" '$2 == n { print $c }' | sort -g |
            awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
    done
    echo "$out"
done
