#!/bin/sh
# Builds the web page and tests it: the module against the native binary in
# Node, then the page in headless Chromium (Debian's) driven by
# puppeteer-core. Ends with "N passed, M failed".
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test emscripten chromium
# Node and npm come with the machine; Debian's own only where they do not.
command -v npm >/dev/null || scripts/install-deps.sh build nodejs npm
scripts/build-web.sh
cmake -S . -B build >/dev/null
cmake --build build --target corvella --parallel "$(nproc)" >/dev/null
(cd web/test && npm ci --no-audit --no-fund >/dev/null)
passed=0 failed=0
for t in node_test browser_test; do
    out=$(node "web/test/$t.mjs" 2>&1) || true
    echo "$out" | grep -v ' passed, .* failed$' || true
    line=$(echo "$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)
    if [ -z "$line" ]; then
        echo "$t did not finish"
        failed=$((failed + 1))
        continue
    fi
    passed=$((passed + ${line%% passed*}))
    rest=${line#*passed, }
    failed=$((failed + ${rest%% failed*}))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
