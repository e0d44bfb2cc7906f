#!/usr/bin/env bash
# build.sh TREE PREFIX OUT: SeaBIOS from Debian's source package (unpacked
# in TREE), with the link module from the package installed at PREFIX,
# built in OUT as OUT/bios.bin (and, once, without the module, for the size
# it adds: OUT/figures.txt). The integration is this directory's
# linkinit.c (copied in as src/fw/linkinit.c, with ../linkinit-test-page.h)
# and seabios.patch (the call
# after pci_setup() and the module object in the link of code32flat.o).
# (firmware/build-firmware.sh fetches the tree and runs it, with absolute
# paths, when its inputs change.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$1 prefix=$2 out=$3
start=$(date +%s.%N)

# build_tree DIR [integrated]: SeaBIOS in DIR, with the integration or as
# Debian has it (for the size the module adds to the image).
build_tree() {
  rm -rf "$1"
  cp -a "$tree" "$1"
  cd "$1"
  if [ -n "${2:-}" ]; then
    patch -p1 -s < "$here/seabios.patch"
    cp "$here/linkinit.c" "$here/../linkinit-test-page.h" src/fw/
  fi
  # Debian's configuration of its 256 KiB image for QEMU, with the debug log
  # on port 0x402 (the tests keep 0xE9 for the module's progress codes).
  printf 'CONFIG_QEMU=y\nCONFIG_ROM_SIZE=256\nCONFIG_DEBUG_LEVEL=1\nCONFIG_DEBUG_IO=y\n' > .config
  make -s PYTHON=python3 olddefconfig >/dev/null
  make PYTHON=python3 LINKINIT_PREFIX="$prefix" -j"${JOBS:-4}" > build.log 2>&1 ||
    { tail -n 30 build.log >&2; echo "FAIL: SeaBIOS did not build (log: $1/build.log)" >&2; return 1; }
}
pids=()
build_tree "$out/src" integrated & pids+=($!)
if [ ! -f "$out/plain/out/bios.bin" ]; then
  build_tree "$out/plain" & pids+=($!)
fi
for pid in "${pids[@]}"; do wait "$pid"; done
cp "$out/src/out/bios.bin" "$out/bios.bin"
used() { sed -n 's/^Total size: \([0-9]*\) .*/\1/p' "$1/build.log"; }
echo "image-bytes $(used "$out/src") $(used "$out/plain")" > "$out/figures.txt"
secs=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "build-seconds $secs" >> "$out/figures.txt"
echo "source $(basename "$(ls "$(dirname "$tree")"/seabios_*.dsc | sort -V | tail -n 1)" .dsc)" >> "$out/figures.txt"
printf 'SeaBIOS %s built in %s s: %s\n' "$(basename "$tree")" "$secs" "$out/bios.bin"
