#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build at once for a bounded time
# (default 30 s each), seeded from tests/fuzz/corpus/<target>. New inputs go
# to build/fuzz/corpus/<target>, never into the source tree; a crash input is
# left in build/fuzz/findings/. Exits 1 when any target found something.
# Usage: fuzz_all.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
out=build/fuzz
mkdir -p "$out/findings"
pids=()
names=()
for f in "$out"/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    mkdir -p "$out/corpus/$name"
    "$f" -max_total_time="$seconds" -artifact_prefix="$out/findings/$name-" \
        "$out/corpus/$name" "tests/fuzz/corpus/$name" >"$out/findings/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "ok      ${names[$i]}"
    else
        echo "FINDING ${names[$i]} (see $out/findings/${names[$i]}.log)"
        failed=1
    fi
done
exit $failed
