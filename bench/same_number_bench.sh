#!/usr/bin/env bash
# Times `ls` of a small tape on a home that knows N tapes of 1,000,000 files each (N = 1, 2, 4) whose
# first members have the time of the small tape's first member, as archives made reproducibly
# (tar --mtime, SOURCE_DATE_EPOCH) have: all ask for one volume number, so recognising the small tape
# looks at the catalogue of each of the N before it takes the next number. Against the same `ls` on a
# home that knows only the small tape: its time and peak memory should not grow with N. Also times the
# small tape's scan, which recognises it under the write lock.
# Needs about 5 GB of room under TMPDIR (removed at the end).
# Usage: bench/same_number_bench.sh [BUILD_DIR]   (default build/bench, configured as a Release build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
source "$top/bench/measure.sh"
build_release "${1:-$top/build/bench}" --target reelfs

work="$(mktemp -d "${TMPDIR:-/tmp}/same-number-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# tape NAME of COUNT members NAME/dDDDD/fNNNNNNN.txt holding "file N", every one of one time.
make_tape() {
    python3 "$top/bench/batch_tape.py" "$1" "$2" | "$reelfs" mktape -o "$work/$1.tap" /dev/stdin >/dev/null
}

echo "== making the tapes"
make_tape small 5
for n in 1 2 3 4; do
    make_tape "big$n" 1000000
done

home() { echo "$work/home$1"; }
# The home of N: the N big tapes scanned, then the small one, which takes the next number.
for n in 0 1 2 4; do
    for big in $(seq 1 "$n"); do
        "$reelfs" --home "$(home "$n")" scan "$work/big$big.tap" >/dev/null
    done
    "$reelfs" --home "$(home "$n")" scan "$work/small.tap" | grep volume
done

printf '%-8s %10s %12s %12s %12s\n' tapes "ls: s" "ls: peak KB" "scan: s" "scan: peak KB"
for n in 0 1 2 4; do
    read -r ls_time ls_peak < <(measure "$reelfs" --home "$(home "$n")" ls "$work/small.tap")
    read -r scan_time scan_peak < <(measure "$reelfs" --home "$(home "$n")" scan "$work/small.tap")
    printf '%-8s %10s %12s %12s %12s\n' "$([ "$n" = 0 ] && echo alone || echo "$n")" "$ls_time" "$ls_peak" \
        "$scan_time" "$scan_peak"
done
