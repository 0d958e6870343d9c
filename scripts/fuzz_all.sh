#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time (default
# 30 s each), seeded from tests/fuzz/corpus/<target> and, for a target whose
# seeds the build generates, build/fuzz/tests/fuzz/corpus/<target>, at most
# JOBS targets at a time (default: all at once). New inputs go to build/fuzz/corpus/<target>,
# never into the source tree; a crash, leak or slow input is left in
# build/fuzz/findings/. An input that runs longer than FUZZ_TIMEOUT seconds
# (default 25) counts as a hang. Exits 1 when any target found something.
# A target is a regular executable file named fuzz_*: the build also leaves
# folders (the builtin target's fuzz_builtins_list_work) and plain files
# (fuzz_builtins.list) under that name, which are not run. FUZZ_BUILD names
# another build folder than build/fuzz.
# Usage: fuzz_all.sh [SECONDS] [JOBS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=${2:-0}
shift $(( $# < 2 ? $# : 2 ))
timeout=${FUZZ_TIMEOUT:-25}
# Absolute paths: a target may change its working directory (the builtin
# target works in a folder of its own), and libFuzzer reads the seed files
# and writes its artifacts after the target has run.
root=$PWD
out=$(realpath -m "${FUZZ_BUILD:-$root/build/fuzz}")
mkdir -p "$out/findings"

targets=()
if [ $# -gt 0 ]; then
    for name in "$@"; do targets+=("$out/tests/fuzz/$name"); done
else
    for f in "$out"/tests/fuzz/fuzz_*; do targets+=("$f"); done
fi

declare -A names=()
failed=0
report() {  # pid status
    if [ "$2" -eq 0 ]; then
        echo "ok      ${names[$1]}"
    else
        echo "FINDING ${names[$1]} (see $out/findings/${names[$1]}.log)"
        failed=1
    fi
}
reap_one() {
    local pid status
    wait -n -p pid; status=$?
    report "$pid" "$status"
    unset "names[$pid]"
}
for f in "${targets[@]}"; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    while [ "$jobs" -gt 0 ] && [ "${#names[@]}" -ge "$jobs" ]; do reap_one; done
    name=$(basename "$f")
    mkdir -p "$out/corpus/$name"
    seeds=()
    for d in "$out/tests/fuzz/corpus/$name" "$root/tests/fuzz/corpus/$name"; do
        [ -d "$d" ] && seeds+=("$d")
    done
    "$f" -max_total_time="$seconds" -timeout="$timeout" -artifact_prefix="$out/findings/$name-" \
        "$out/corpus/$name" "${seeds[@]}" >"$out/findings/$name.log" 2>&1 &
    names[$!]=$name
done
while [ "${#names[@]}" -gt 0 ]; do reap_one; done
exit $failed
