#!/usr/bin/env bash
# Installs the i386 and the host build trees into one fresh prefix, then
# builds a separate consumer project against it with find_package (C and
# C++, host library and i386 module) and with pkg-config, and runs what it
# built, and builds the worked example of docs/integrating.md from the
# installed files and boots it under QEMU.
#
#   run-install-test.sh SOURCE_DIR HOST_BUILD I386_BUILD WORK_DIR
#
# Exit status: 0 passed; 1 failed; 2 bad arguments; 77 skipped (the i386
# tree is not built, pkg-config is missing, or QEMU is missing, after
# every check that needs no QEMU passed).
set -uo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 SOURCE_DIR HOST_BUILD I386_BUILD WORK_DIR" >&2
  exit 2
fi
src=$1 host_build=$2 i386_build=$3 work=$4
consumer=$src/tests/install/consumer

if [ ! -f "$i386_build/firmware/linkinit-module.o" ]; then
  echo "SKIP: the i386 tree $i386_build is not built (cmake --preset i386 && cmake --build --preset i386)"
  exit 77
fi
if ! command -v pkg-config >/dev/null; then
  echo "SKIP: pkg-config not found (Debian package pkgconf)"
  exit 77
fi

fail() { echo "FAIL: $*"; exit 1; }
run() { echo "+ $*"; "$@" || fail "$* (exit $?)"; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

# The documented sequence: both trees into one prefix.
run cmake --install "$i386_build" --prefix "$prefix"
run cmake --install "$host_build" --prefix "$prefix"

# What the empty window makes the module do: discovery finds no hub 0 and
# the call stops there, as on QEMU's q35 machine.
expected_progress="progress a0 a1 a2 e0"
check_host_run() {
  local program=$1 out
  out=$("$program") || fail "$program exited $?"
  echo "$out"
  [ "$(head -n 1 <<< "$out")" = "$expected_progress" ] || fail "$program: expected '$expected_progress'"
  grep -q '^halted after [0-9]* accesses' <<< "$out" || fail "$program: the call did not end in the halt"
}

# find_package: configure, build (warnings are errors), run.
run cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
run cmake --build "$work/consumer" -j 2
check_host_run "$work/consumer/host_c"
check_host_run "$work/consumer/host_cxx"
for image in firmware_c_module firmware_c_module_object firmware_cxx_module firmware_cxx_module_object; do
  kind=$(file -b "$work/consumer/$image")
  [[ $kind == "ELF 32-bit LSB executable"*"80386"* ]] || fail "$image is not an i386 executable: $kind"
  symbols=$(nm "$work/consumer/$image")
  grep -q ' T LinkInitEntry$' <<< "$symbols" || fail "$image has no LinkInitEntry"
done
sim=$(cat "$work/consumer/sim-path.txt")
[ "$sim" = "$prefix/bin/linkinit-sim" ] || fail "linkinit::sim is $sim, not the installed command"
out=$("$sim" run) || fail "installed linkinit-sim run exited $?"
grep -q '^completed after' <<< "$out" || fail "installed linkinit-sim run: no completion: $out"

# A missing component is reported as such.
mkdir -p "$work/partial"
cp -r "$prefix/include" "$work/partial/"
mkdir -p "$work/partial/lib/cmake/linkinit"
cp "$prefix"/lib/cmake/linkinit/linkinit-config*.cmake "$prefix"/lib/cmake/linkinit/linkinit-host-targets.cmake \
   "$work/partial/lib/cmake/linkinit/"
if cmake -S "$consumer" -B "$work/consumer-partial" -DCMAKE_PREFIX_PATH="$work/partial" >"$work/partial.log" 2>&1; then
  fail "a prefix without the i386 part satisfied COMPONENTS module"
fi
grep -q 'component(s) module not installed' "$work/partial.log" || fail "the missing module component is not named: $(cat "$work/partial.log")"

# pkg-config, the same sources, plain compiler commands. The firmware image
# is linked without any memset/memcpy (no libc.c): the module needs only the
# primitives, as the descriptions say.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
run cc -std=c11 -Wall -Wextra -pedantic -Werror -o "$work/pc_host_c" "$consumer/host_call.c" \
    $(pkg-config --cflags --libs linkinit)
check_host_run "$work/pc_host_c"
run cc -std=c11 -m32 -march=i686 -ffreestanding -fno-pic -fno-stack-protector -fno-builtin -Wall -Wextra -pedantic \
    -Werror -fno-tree-loop-distribute-patterns -nostdlib -static -no-pie -Wl,-e,Start -Wl,--no-undefined \
    -o "$work/pc_firmware" "$consumer/firmware.c" $(pkg-config --cflags --libs linkinit-module)
object=$(pkg-config --variable=module_object linkinit-module)
[ -f "$object" ] || fail "pkg-config's module_object $object does not exist"
run "$src/cmake/check-module-object.sh" "$object"
if grep -rl 'memset\|memcpy' "$prefix/lib/pkgconfig" "$prefix/lib/cmake/linkinit"; then
  fail "an installed description still mentions memset/memcpy"
fi

# One version: the header's, in the CMake package, pkg-config, the installed
# command and the newest numbered section of CHANGELOG.md.
header=$prefix/include/linkinit/linkinit.h
version=$(for part in MAJOR MINOR PATCH; do
            sed -n "s/^#define LINKINIT_VERSION_$part \([0-9][0-9]*\)$/\1/p" "$header"
          done | paste -sd.)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no LINKINIT_VERSION_MAJOR/_MINOR/_PATCH in $header: '$version'"
for pc in linkinit linkinit-module; do
  [ "$(pkg-config --modversion $pc)" = "$version" ] || fail "pkg-config $pc: $(pkg-config --modversion $pc), not $version"
done
[ "$(cat "$work/consumer/version.txt")" = "$version" ] ||
  fail "find_package(linkinit): $(cat "$work/consumer/version.txt"), not $version"
[ "$("$prefix/bin/linkinit-sim" --version)" = "linkinit-sim $version" ] ||
  fail "linkinit-sim --version: $("$prefix/bin/linkinit-sim" --version), not $version"
changelog=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$src/CHANGELOG.md" | head -n 1)
[ "$changelog" = "$version" ] || fail "CHANGELOG.md: the newest version is '$changelog', not $version"
echo "version $version in the header, CMake package, pkg-config, linkinit-sim and CHANGELOG.md"

# The guide's worked example: an empty tree gets the installed example,
# builds it with its Makefile against the prefix, and the image boots under
# QEMU, leaving the block and window as the installed simulator does.
tree=$work/firmware-tree
mkdir -p "$tree"
cp "$prefix"/share/linkinit/example/* "$tree/"
run make -C "$tree" --no-print-directory
if [ -z "$(command -v qemu-system-i386)" ]; then
  echo "SKIP: qemu-system-i386 not found: the example image was built, not booted (Debian package qemu-system-x86)"
  exit 77
fi
run perl "$src/firmware/qemu-board-test.pl" --rom "$tree/board.rom" --sim "$prefix/bin/linkinit-sim" \
    --platform "$src/examples/two-sockets-one-hub.toml" --workdir "$work/qemu-example"

echo "ok: the package installed from both trees builds and runs its consumers and the worked example"
exit 0
