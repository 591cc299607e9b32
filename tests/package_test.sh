#!/bin/sh
# Builds the Debian package from a release build, checks what it holds and
# what lintian says of it, unpacks it into a scratch folder (nothing is
# installed on the machine) and converts the example with the packaged
# binary.
#   tests/package_test.sh SOURCE_DIR WORK_DIR VERSION
set -eu
src=$1 work=$2 version=$3
rm -rf "$work" && mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCORVELLA_TESTS=OFF >/dev/null
cmake --build "$work/build" --parallel "$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
deb="$work/build/corvella_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb"; ls "$work/build"; exit 1; }

dpkg-deb -c "$deb" > "$work/contents"
for path in ./usr/bin/corvella ./usr/share/man/man1/corvella.1.gz \
            ./usr/share/doc/corvella/copyright ./usr/share/doc/corvella/changelog.gz \
            ./usr/share/lintian/overrides/corvella; do
    grep -q " $path\$" "$work/contents" || { echo "not in the package: $path"; exit 1; }
done
dpkg-deb -f "$deb" Package Version Description > "$work/control"
grep -q "^Version: $version\$" "$work/control" || { cat "$work/control"; exit 1; }
[ "$(grep -c '^ ' "$work/control")" -ge 3 ] || { echo "no extended description"; exit 1; }

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin/corvella"
if readelf -S "$bin" | grep -q '\.symtab'; then echo "binary not stripped"; exit 1; fi
gzip -t "$work/root/usr/share/man/man1/corvella.1.gz"
grep -q "Permission is hereby granted" "$work/root/usr/share/doc/corvella/copyright"
[ "$("$bin" --version)" = "corvella $version" ] || { echo "version: $("$bin" --version)"; exit 1; }
cp "$src/examples/hello.tap" "$work/hello.tap"
out=$(cd "$work" && "$bin" hello.tap)
[ -z "$out" ] && [ "$(wc -c < "$work/hello.mdr")" -eq 137923 ] ||
    { echo "packaged binary: '$out'"; exit 1; }

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" 2>/dev/null || { echo "lintian reports errors"; exit 1; }
else
    echo "lintian not installed: the package's lint is not checked"
fi
rm -rf "$work"
echo "package $(basename "$deb") checked"
