#!/usr/bin/env bash
# End-to-end cost of a conversion against the cost of copying the image it
# writes. Interleaved pairs, median of PAIRS; each sample runs the command
# REPEAT times so that the clock's resolution does not matter.
#   bench/compare.sh            (builds build-bench/ first)
set -euo pipefail
PAIRS=${PAIRS:-25}
REPEAT=${REPEAT:-20}
BATCH=${BATCH:-1000}
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCORVELLA_BENCH=ON -DCORVELLA_TESTS=OFF >/dev/null
cmake --build build-bench --parallel "$(nproc)" >/dev/null
bin=$PWD/build-bench/corvella
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/corvella_bench_tapes "$work"
"$bin" "$work/empty.tap"
cp "$work/empty.mdr" "$work/reference.mdr"

# Microseconds for REPEAT runs of the command.
sample() {
    local t0 t1
    t0=$EPOCHREALTIME
    for ((i = 0; i < REPEAT; i++)); do "$@" >/dev/null; done
    t1=$EPOCHREALTIME
    echo $(( (${t1/./} - ${t0/./}) / REPEAT ))
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-10s %12s %12s %8s %10s %10s %8s\n' case "corvella us" "cp us" ratio "rss KiB" "cp KiB" writes
for case in empty typical sixteen; do
    tape=$work/$case.tap
    : > "$work/c.times"; : > "$work/p.times"
    for ((p = 0; p < PAIRS; p++)); do
        sample "$bin" "$tape" >> "$work/c.times"
        sample cp "$work/reference.mdr" "$work/copy.mdr" >> "$work/p.times"
    done
    c=$(median < "$work/c.times"); b=$(median < "$work/p.times")
    rss="-"; cprss="-"; writes="-"
    if [ -x /usr/bin/time ]; then
        rss=$(peak_kb "$bin" "$tape"); cprss=$(peak_kb cp "$work/reference.mdr" "$work/copy.mdr")
    fi
    if command -v strace >/dev/null; then
        writes=$(strace -f -c -e trace=write "$bin" "$tape" 2>&1 >/dev/null | awk '$NF=="write" {print $4}')
    fi
    printf '%-10s %12s %12s %8.2f %10s %10s %8s\n' "$case" "$c" "$b" "$(echo "$c $b" | awk '{print $1/$2}')" \
        "$rss" "$cprss" "${writes:-0}"
done

mkdir -p "$work/batch"
for ((i = 0; i < BATCH; i++)); do cp "$work/typical.tap" "$work/batch/t$i.tap"; done
t0=$EPOCHREALTIME
ls "$work"/batch/*.tap | xargs -P "$(nproc)" -n 1 "$bin"
t1=$EPOCHREALTIME
for ((i = 0; i < BATCH; i++)); do echo "$work/reference.mdr $work/batch/c$i.mdr"; done > "$work/pairs"
t2=$EPOCHREALTIME
xargs -P "$(nproc)" -n 2 cp < "$work/pairs"
t3=$EPOCHREALTIME
conv=$(( (${t1/./} - ${t0/./}) / 1000 )); copy=$(( (${t3/./} - ${t2/./}) / 1000 ))
echo "batch of $BATCH typical tapes, xargs -P $(nproc): corvella ${conv} ms, cp ${copy} ms, ratio $(echo "$conv $copy" | awk '{printf "%.2f", $1/$2}')"
