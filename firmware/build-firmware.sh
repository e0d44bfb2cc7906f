#!/usr/bin/env bash
# build-firmware.sh NAME SOURCES PREFIX OUT [MODULE]: firmware NAME (seabios
# or edk2) from Debian's source package, fetched into SOURCES, built by
# NAME/build.sh in OUT with the package installed at PREFIX (header and module
# object), as the firmware tests need it. Nothing is rebuilt while the
# package, the integration and the scripts are unchanged. With MODULE, the
# package must hold that module object (the build tree's: `make test`
# installs it first with make install PREFIX=PREFIX).
#
# Without the firmware's sources (no registry) it writes OUT/unavailable, the
# boot tests' reason to skip, and exits 77.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1 sources=$2 prefix=$3 out=$4 module=${5:-}
case $name in
  seabios) image=bios.bin ;;
  edk2) image=OVMF.fd ;;
  *) echo "build-firmware.sh: unknown firmware $name" >&2; exit 2 ;;
esac
mkdir -p "$out"
# One build at a time per firmware: `make test` starts it early, the build
# test then waits for it and finds it done.
exec 9> "$out/.lock"
flock 9
rm -f "$out/unavailable" "$out/stack.txt"

object=$prefix/lib/linkinit/i386/linkinit-module.o
for f in "$object" "$prefix/include/linkinit/linkinit.h"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing: install the package first (make install PREFIX=$prefix)" >&2; exit 1; }
done
if [ -n "$module" ] && ! cmp -s "$object" "$module"; then
  echo "FAIL: $object is not this build's module object ($module): make install PREFIX=$prefix" >&2
  exit 1
fi

stamp=$(find "$here/$name" -type f -print0 | sort -z | xargs -0 cat "$object" "$prefix/include/linkinit/"*.h \
          "$here/linkinit-test-page.h" "$here/fetch-source.sh" "$0" | sha256sum | cut -c1-16)
if [ -f "$out/$image" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "$name: up to date ($out/$image)"
  exit 0
fi
rm -f "$out/$image" "$out/stamp"
# The builds change directory, so they take absolute paths. The fetch's
# complaints (and its SKIP line) go where the build's do.
prefix=$(cd "$prefix" && pwd)
out=$(cd "$out" && pwd)
rc=0
{ tree=$("$here/fetch-source.sh" "$name" "$sources" | tail -n 1) &&
    "$here/$name/build.sh" "$tree" "$prefix" "$out"; } 2> "$out/build.err" || rc=$?
cat "$out/build.err" >&2
if [ "$rc" -eq 77 ]; then
  grep '^SKIP: ' "$out/build.err" | sed 's/^SKIP: //' > "$out/unavailable"
fi
[ "$rc" -eq 0 ] && echo "$stamp" > "$out/stamp"
exit "$rc"
