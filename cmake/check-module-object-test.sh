#!/usr/bin/env bash
# The module object check on small objects, each with one fault it must
# refuse (and two it must accept): the check is what keeps the module free of
# library calls, writable data, constructors and exception machinery.
#
#   check-module-object-test.sh CHECK CXX
set -u
check=$1 cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
entry='extern "C" __attribute__((cdecl)) void LinkInitEntry'
primitive='extern "C" __attribute__((cdecl)) unsigned char LinkInitMmioRead8(unsigned);'

# name | extra compiler flags | source | expected status | fragment of the output
cases=(
  "plain||$primitive $entry(void*) { LinkInitMmioRead8(0); }|0|module object: ok"
  "sweep table||namespace linkinit { unsigned char SweepTable[160]; } $entry(void*) {}|0|module object: ok"
  "memset||extern \"C\" void* memset(void*, int, unsigned); $entry(void* p) { memset(p, 0, 64); }|1|unexpected undefined symbol: memset"
  "other call||void Helper(); $entry(void*) { Helper(); }|1|unexpected undefined symbol: Helper()"
  "no entry||void LinkInitEntryButNotC() {}|1|LinkInitEntry is not defined as a global C symbol"
  "writable data||int counter = 1; $entry(void*) { ++counter; }|1|writable static data other than the sweep table: counter"
  "bigger sweep table||namespace linkinit { unsigned char SweepTable[164]; } $entry(void*) {}|1|writable data is 164 bytes"
  "constructor||struct S { S(); }; S s; $entry(void*) {}|1|section .init_array present"
  "exceptions|-fexceptions -fasynchronous-unwind-tables|void Thrower(); $entry(void*) { try { Thrower(); } catch (...) {} }|1|heap, exception or RTTI symbols present"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name flags source status fragment <<< "$c"
  obj="$work/${name// /-}.o"
  # shellcheck disable=SC2086
  if ! echo "$source" | "$cxx" -m32 -Os -ffreestanding -fno-pic -fno-exceptions -fno-asynchronous-unwind-tables \
       -fno-threadsafe-statics $flags -x c++ -c -o "$obj" -; then
    echo "FAIL: $name: the fixture does not compile"; fail=1; continue
  fi
  out=$("$check" "$obj" 2>&1); rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qF -- "$fragment" <<< "$out"; then
    echo "FAIL: $name: status $rc (want $status), output:"; echo "$out"; fail=1
  fi
done
exit $fail
