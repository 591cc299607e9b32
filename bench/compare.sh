#!/usr/bin/env bash
# End-to-end cost of a conversion against the floor (bench/floor.cc: read the
# tape, write 137,923 bytes once, close), against the same floor writing a
# temporary file and renaming it over the image (as corvella does, to replace
# the image in one step), against the floor writing every byte of its image
# in memory first (as any converter must), and against cp of the image.
# Runs with --boot (which reads the tape twice and rewrites the loader's
# LOAD statements) are timed in the same rounds, against the plain run.
# Interleaved rounds; the times are medians of PAIRS rounds and the ratios
# medians of the rounds' ratios. Each sample runs the command REPEAT times so
# that the clock's resolution does not matter.
#   bench/compare.sh            (builds build-bench/ first)
#   BASELINE=old/corvella bench/compare.sh
#                               also times another build of corvella (an
#                               earlier commit's, say) in the same rounds
#                               and reports corvella against it
set -euo pipefail
PAIRS=${PAIRS:-80}
REPEAT=${REPEAT:-20}
BATCH=${BATCH:-1000}
BASELINE=${BASELINE:-}
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCORVELLA_BENCH=ON -DCORVELLA_TESTS=OFF >/dev/null
cmake --build build-bench --parallel "$(nproc)" >/dev/null
bin=$PWD/build-bench/corvella
floor=$PWD/build-bench/bench/corvella_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/corvella_bench_tapes "$work"
"$bin" "$work/empty.tap"
cp "$work/empty.mdr" "$work/reference.mdr"
for case in empty typical sixteen; do
    cp "$work/$case.tap" "$work/floor-$case.tap"
    cp "$work/$case.tap" "$work/rename-$case.tap"
    cp "$work/$case.tap" "$work/fill-$case.tap"
    cp "$work/$case.tap" "$work/boot-$case.tap"
    cp "$work/$case.tap" "$work/baseline-$case.tap"
done

# What an earlier run (or the build) left to write out would slow whichever
# case comes first.
sync

# Microseconds for REPEAT runs of the command.
sample() {
    local t0 t1
    t0=$EPOCHREALTIME
    for ((i = 0; i < REPEAT; i++)); do "$@" >/dev/null 2>&1; done
    t1=$EPOCHREALTIME
    echo $(( (${t1/./} - ${t0/./}) / REPEAT ))
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# corvella against another command: the median of the rounds' own ratios,
# whose samples are taken side by side, so that a slow spell of the machine
# moves both.
ratio() { paste "$work/c.times" "$work/$1.times" | awk '{print $1 / $2}' | median; }
# Median peak RSS of five runs: the kernel's figure moves in steps.
peak_kb() { for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | median; }
writes() {
    strace -f -c -e trace=write,pwrite64,writev,pwritev "$@" 2>&1 >/dev/null |
        awk '$NF ~ /^(write|pwrite64|writev|pwritev)$/ {n += $4} END {print n + 0}'
}

boot_line=""
baseline_line=""
commands=6
[ -n "$BASELINE" ] && commands=7
printf '%-8s %8s %8s %8s %8s %8s %7s %7s %7s %7s %8s %8s %8s %7s %7s\n' case "corvella" floor \
    "+rename" "+fill" cp "/floor" "/+ren" "/+fill" "/cp" "rss KiB" "floor" "cp" writes "floor"
for case in empty typical sixteen; do
    tape=$work/$case.tap
    : > "$work/c.times"; : > "$work/f.times"; : > "$work/r.times"; : > "$work/l.times"
    : > "$work/p.times"; : > "$work/b.times"; : > "$work/o.times"
    # Each round runs the commands in an order of its own, drawn at random:
    # whatever runs after a large write pays for some of its writeback, and
    # a fixed order (even one turned from round to round) would always put
    # the same command after cp.
    for ((p = 0; p < PAIRS; p++)); do
        for k in $(shuf -i "0-$((commands - 1))"); do
            case $k in
                0) sample "$bin" "$tape" >> "$work/c.times" ;;
                1) sample "$floor" "$work/floor-$case.tap" >> "$work/f.times" ;;
                2) sample "$floor" --rename "$work/rename-$case.tap" >> "$work/r.times" ;;
                3) sample "$floor" --fill "$work/fill-$case.tap" >> "$work/l.times" ;;
                4) sample cp "$work/reference.mdr" "$work/copy.mdr" >> "$work/p.times" ;;
                5) sample "$bin" --boot "$work/boot-$case.tap" >> "$work/b.times" ;;
                6) sample "$BASELINE" "$work/baseline-$case.tap" >> "$work/o.times" ;;
            esac
        done
    done
    c=$(median < "$work/c.times"); f=$(median < "$work/f.times"); r=$(median < "$work/r.times")
    l=$(median < "$work/l.times"); b=$(median < "$work/p.times")
    rss="-"; frss="-"; cprss="-"; w="-"; fw="-"
    if [ -x /usr/bin/time ]; then
        rss=$(peak_kb "$bin" "$tape"); frss=$(peak_kb "$floor" "$work/floor-$case.tap")
        cprss=$(peak_kb cp "$work/reference.mdr" "$work/copy.mdr")
    fi
    if command -v strace >/dev/null; then
        w=$(writes "$bin" "$tape"); fw=$(writes "$floor" "$work/floor-$case.tap")
    fi
    printf '%-8s %8s %8s %8s %8s %8s %7.3f %7.3f %7.3f %7.2f %8s %8s %8s %7s %7s\n' "$case" "$c" \
        "$f" "$r" "$l" "$b" "$(ratio f)" "$(ratio r)" "$(ratio l)" "$(ratio p)" "$rss" "$frss" \
        "$cprss" "$w" "$fw"
    boot_line+=$(printf '%-8s --boot %8s us, / plain %7.3f\n' "$case" "$(median < "$work/b.times")" \
        "$(paste "$work/b.times" "$work/c.times" | awk '{print $1 / $2}' | median)")$'\n'
    if [ -n "$BASELINE" ]; then
        baseline_line+=$(printf '%-8s baseline %8s us, corvella / baseline %7.3f\n' "$case" \
            "$(median < "$work/o.times")" "$(ratio o)")$'\n'
    fi
done
printf '%s' "$boot_line" "$baseline_line"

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
