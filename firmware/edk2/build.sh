#!/usr/bin/env bash
# build.sh TREE PREFIX OUT: OVMF for q35 from Debian's edk2 source package
# (unpacked in TREE), with the link module from the package installed at
# PREFIX as a PEI module of the IA32 PEI phase, built in OUT as OUT/OVMF.fd
# (the room the module takes in the PEI volume: OUT/figures.txt). The
# integration is this directory's LinkInitPei/ (copied in as
# OvmfPkg/LinkInitPei/, with the installed linkinit-module.o and linkinit.h
# and ../linkinit-test-page.h beside it) and ovmf.patch (the module in the
# platform description and in the PEI firmware volume, after PlatformPei).
# The build is Debian's (debian/rules: BaseTools, then `build` with GCC5), for
# IA32 alone; a second build rebuilds only what changed
# (firmware/build-firmware.sh fetches the tree and runs it, with absolute
# paths, when its inputs change).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$1 prefix=$2 out=$3
start=$(date +%s.%N)
if [ ! -f "$out/src.patched" ] || [ "$(cat "$out/src.patched")" != "$(sha256sum < "$here/ovmf.patch")" ]; then
  rm -rf "$out/src" "$out/src.patched"
  cp -a "$tree" "$out/src"
  (cd "$out/src" && patch -p1 -s < "$here/ovmf.patch")
  sha256sum < "$here/ovmf.patch" > "$out/src.patched"
fi
cd "$out/src"
module=OvmfPkg/LinkInitPei
rm -rf "$module"
mkdir -p "$module/linkinit"
cp "$here"/LinkInitPei/* "$module/"
cp "$prefix/lib/linkinit/i386/linkinit-module.o" "$module/"
cp "$prefix/include/linkinit/linkinit.h" "$module/linkinit/"
cp "$here/../linkinit-test-page.h" "$module/"

# The edk2 build runs with its own environment only (debian/rules clears these).
unset WORKSPACE EDK_TOOLS_PATH CONF_PATH PACKAGES_PATH
jobs=${JOBS:-4}
if [ ! -f BaseTools/.built ]; then
  (set +u; set --; . ./edksetup.sh >/dev/null; make -C BaseTools -j"$jobs" > "$out/basetools.log" 2>&1) ||
    { tail -n 30 "$out/basetools.log" >&2; echo "FAIL: BaseTools did not build (log: $out/basetools.log)" >&2; exit 1; }
  touch BaseTools/.built
fi
(set +u; set --; . ./edksetup.sh >/dev/null
 build -a IA32 -t GCC5 -b DEBUG -n "$jobs" -p OvmfPkg/OvmfPkgIa32.dsc \
       -D SECURE_BOOT_ENABLE=TRUE -D FD_SIZE_4MB -D NETWORK_ENABLE=FALSE > "$out/build.log" 2>&1) ||
  { tail -n 30 "$out/build.log" >&2; echo "FAIL: OVMF did not build (log: $out/build.log)" >&2; exit 1; }
fv=Build/OvmfIa32/DEBUG_GCC5
cp "$fv/FV/OVMF.fd" "$out/OVMF.fd"
cp "$fv/IA32/OvmfPkg/LinkInitPei/LinkInitPei/DEBUG/LinkInitPei.dll" "$out/LinkInitPei.dll"
# The room the PEI module takes in the PEI firmware volume: from its file's
# offset to the next file's (the volume's own list of files).
guid=$(sed -n 's/^ *FILE_GUID *= *//p' "$module/LinkInitPei.inf" | tr a-z A-Z | tr -d '\r')
perl -ne 'BEGIN { $g = shift } next unless /^(0x[0-9A-Fa-f]+) (\S+)/;
           if (defined $at) { print "peim-bytes ", hex($1) - $at, "\n"; exit } $at = hex $1 if uc $2 eq $g' \
    "$guid" "$fv/FV/PEIFV.Fv.txt" > "$out/figures.txt"
secs=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "build-seconds $secs" >> "$out/figures.txt"
echo "source $(basename "$(ls "$(dirname "$tree")"/edk2_*.dsc | sort -V | tail -n 1)" .dsc)" >> "$out/figures.txt"
printf 'OVMF (%s) built in %s s: %s\n' "$(basename "$tree")" "$secs" "$out/OVMF.fd"
