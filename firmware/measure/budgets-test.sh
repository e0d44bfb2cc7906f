#!/usr/bin/env bash
# Each budget check on small objects built to sit just under and just at or
# over its budget: the check must pass the one and fail the other, so a
# module that outgrows a budget fails the build's tests.
#
#   budgets-test.sh BUDGETS CXX SOURCE_DIR VALGRIND|""
#
# Status 77 (skipped) after the size and stack cases when valgrind is missing.
set -u
budgets=$1 cxx=$2 src=$3 valgrind=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
# shellcheck source=budgets.sh
. "$budgets"

# shellcheck source=expect.sh
. "$(dirname "$0")/expect.sh"

# Size: an object of CODE bytes of code (a third of it in a COMDAT section)
# and RODATA bytes of read-only data.
sized() {
  local third=$(($2 / 3))
  printf '.text\n.skip %d\n.section .text._Z6Inlinev,"axG",@progbits,_Z6Inlinev,comdat\n.skip %d\n.section .rodata\n.skip %d\n' \
    "$(($2 - third))" "$third" "$3" | "$cxx" -m32 -c -x assembler -o "$work/$1.o" - || fail=1
}
sized under 16000 $((size_budget - 16000 - 1))
sized at 16000 $((size_budget - 16000))
expect 0 "16383 bytes, under the budget of 16384" "$budgets" size "$work/under.o"
expect 1 "16384 bytes, OVER the budget of 16384" "$budgets" size "$work/at.o"
expect 2 "is missing" "$budgets" size "$work/none.o"

# Stack: a root whose frame holds an array of N bytes, linked as the module
# images are.
framed() {
  echo "extern \"C\" { int root(int a) { volatile char big[$2]; big[a] = 1; return big[0]; } }" > "$work/$1.cpp"
  "$cxx" -m32 -Os -ffreestanding -fno-pic -fno-exceptions -fno-asynchronous-unwind-tables \
    -mpreferred-stack-boundary=2 -fcallgraph-info=su -c -o "$work/$1.o" "$work/$1.cpp" &&
    ld -m elf_i386 -e root -o "$work/$1.elf" "$work/$1.o" && echo "$work/$1.o" > "$work/$1.list" || fail=1
}
framed shallow 256
framed deep 600
expect 0 "under the budget of 512" "$budgets" stack "$src/firmware/stack-depth.pl" "$work/shallow.elf" root "$work/shallow.list"
expect 1 "OVER the budget of 512" "$budgets" stack "$src/firmware/stack-depth.pl" "$work/deep.elf" root "$work/deep.list"
expect 2 "no stack figure" "$budgets" stack "$src/firmware/stack-depth.pl" "$work/deep.elf" LinkInitEntry "$work/deep.list"

# Instructions per access: a stand-in module whose entry spins LOOPS times
# and then makes its one access, linked into the trace runner, with a trace
# of that one access.
if [ -z "$valgrind" ]; then
  echo "valgrind is missing: the instructions-per-access cases are skipped"
  [ $fail -eq 0 ] && exit 77
  exit 1
fi
small=""
for t in "$src"/tests/traces/*.trace; do
  if [ -z "$small" ] || [ "$(wc -l < "$t")" -lt "$(wc -l < "$small")" ]; then small=$t; fi
done
{
  echo "linkinit-trace 1"; echo "call 1"
  grep -m1 '^host-address ' "$small"; grep -m1 '^host-in ' "$small"
  echo "out8 0080 a0"; echo "end return"
  grep -m1 '^host-in ' "$small" | sed 's/^host-in /host-out /'
} > "$work/one.trace"
spinning() {
  printf '#include <linkinit/linkinit.h>\nvoid LINKINIT_CALL LinkInitEntry(LinkInitHostBlock *host) {\n  (void)host;\n  for (volatile int i = 0; i < %d; ++i) {}\n  LinkInitPortWrite8(0x80, 0xA0);\n}\n' "$2" |
    "$cxx" -m32 -Os -ffreestanding -fno-pic -fno-asynchronous-unwind-tables -I"$src/include" -x c -c -o "$work/$1.o" - &&
    "$cxx" -m32 -std=c++20 -O2 -no-pie -I"$src/include" -o "$work/$1-run" "$src/firmware/measure/trace-run.cpp" "$work/$1.o" ||
    fail=1
}
spinning quick 1
spinning slow 20
run() { "$budgets" instructions "$src/firmware/measure/insns-per-access.pl" "$valgrind" "$work/$1.o" "$work/$1-run" "$work/one.trace"; }
expect 0 "under the budget of 35" run quick
expect 1 "OVER the budget of 35" run slow
expect 77 "valgrind is missing" "$budgets" instructions "$src/firmware/measure/insns-per-access.pl" "" \
  "$work/slow.o" "$work/slow-run" "$work/one.trace"
exit $fail
