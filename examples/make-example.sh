#!/bin/sh
# Rebuilds hello.tap from its sources (needs Debian's zmakebas and pasmo).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
zmakebas -a 10 -n hello -o "$tmp/basic.tap" hello.bas
pasmo --name border --tap border.asm "$tmp/code.tap"
cat "$tmp/basic.tap" "$tmp/code.tap" > hello.tap
