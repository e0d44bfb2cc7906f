#!/usr/bin/env bash
# The module object and the ROM images are the same bytes when one source
# tree is built in two places: copies of the tree at two different paths, one
# built in its own build/ folder, the other in a folder outside the copy.
#
#   reproducible-test.sh SOURCE_DIR WORK_DIR gcc|clang
#
# clang builds the module object alone (as its preset does).
set -u
src=$1 work=$2 compiler=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
a=$work/a/linkinit a_build=$work/a/linkinit/build/i386
b=$work/other/place/deeper/copy b_build=$work/other/out
mkdir -p "$a" "$b"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$a" -xf - || fail "cannot copy $src"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$b" -xf - || fail "cannot copy $src"

files=(linkinit-module.o)
targets=(linkinit_module_object)
if [ "$compiler" = gcc ]; then
  for image in q35 board board-c board-capture; do
    files+=("linkinit-$image.rom")
    targets+=("linkinit_firmware_${image//-/_}_image")
  done
fi
for tree in "a:$a:$a_build" "b:$b:$b_build"; do
  IFS=: read -r name s bt <<< "$tree"
  log=$work/$name
  cmake -S "$s" -B "$bt" -DCMAKE_TOOLCHAIN_FILE="$s/cmake/i386-freestanding.cmake" -DLINKINIT_I386_COMPILER="$compiler" \
        -DLINKINIT_FREESTANDING=ON -DCMAKE_BUILD_TYPE=MinSizeRel -DLINKINIT_SHARED_DIR="$src/../shared" \
        >"$log.configure.log" 2>&1 || { cat "$log.configure.log"; fail "configure of $s"; }
  cmake --build "$bt" -j 4 --target "${targets[@]}" >"$log.build.log" 2>&1 || { tail -20 "$log.build.log"; fail "build in $bt"; }
done
for f in "${files[@]}"; do
  cmp "$a_build/firmware/$f" "$b_build/firmware/$f" || fail "$f differs between $a_build and $b_build"
done
for dir in "$a" "$b" "$work"; do
  n=$(strings -a "$a_build/firmware/linkinit-module.o" "$b_build/firmware/linkinit-module.o" | grep -cF "$dir") &&
    fail "$n strings in the module object name $dir"
done
echo "ok: ${files[*]} the same bytes from $a and $b ($compiler)"
rm -rf "$work"
