#!/bin/sh
# Builds the libFuzzer target with ASan and UBSan and runs it for a bounded
# time on a copy of the corpus. Any finding fails the run; the reproducer is
# left in build-fuzz/ to be added to fuzz/corpus with its fix.
set -eu
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
cd "$(dirname "$0")/.."
scripts/install-deps.sh test clang libclang-rt-14-dev
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_TESTS=OFF -DCORVELLA_FUZZ=ON -DCORVELLA_STATIC=OFF -DCORVELLA_STATIC_RUNTIME=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target corvella_fuzz
work=build-fuzz/corpus
rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/* "$work"/
cd build-fuzz
status=0
./fuzz/corvella_fuzz -max_total_time="$FUZZ_SECONDS" -max_len=70000 -timeout=10 \
    -print_final_stats=1 corpus > fuzz.log 2>&1 || status=$?
grep -E "^#[0-9]+ +DONE|stat::|ERROR|invariant|SUMMARY|crash-|Test unit written" fuzz.log || tail -20 fuzz.log
[ "$status" -eq 0 ] && echo "fuzz: no findings in ${FUZZ_SECONDS}s"
exit "$status"
