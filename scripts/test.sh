#!/bin/sh
# Builds and runs every test, the interoperability suite included.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  the same suite under ASan and UBSan, in build-sanitize/
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=build
flags=""
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-sanitize
    flags="-DCORVELLA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
fi
cmake -S . -B "$dir" -DCORVELLA_TESTS=ON -DCORVELLA_INTEROP_TESTS=ON $flags >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
