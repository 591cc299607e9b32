#!/bin/sh
# Installs the Debian packages that building and testing need, when missing.
set -eu
packages="cmake make g++ pkg-config libgtest-dev libgmock-dev libspectrum-dev fuse-emulator-utils zmakebas pasmo $*"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
