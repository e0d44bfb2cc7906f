#!/usr/bin/env bash
# The stack figure on small linked programs: a call adds the callee's depth
# to the caller's frame, a tail call the callee's depth alone, a function
# merged into an identical one takes its frame; recursion and indirect calls
# make the figure unsound (status 2); a frame file that is not there (never
# written, or removed by the build before a compilation that no longer
# writes one) stops it with an error instead of a figure from old files.
#
#   stack-depth-test.sh STACK_DEPTH_PL CXX LAUNCHER
set -u
script=$1 cxx=$2 launcher=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# build NAME SOURCE: NAME.o (with NAME.ci beside it), NAME.elf from root, NAME.list
build() {
  echo "$2" > "$work/$1.cpp"
  "$launcher" "$cxx" -m32 -Os -ffreestanding -fno-pic -fno-exceptions -fno-asynchronous-unwind-tables \
    -mpreferred-stack-boundary=2 -fcallgraph-info=su -fno-inline -fno-ipa-icf -c -o "$work/$1.o" "$work/$1.cpp" &&
  ld -m elf_i386 -e root -o "$work/$1.elf" "$work/$1.o" && echo "$work/$1.o" > "$work/$1.list"
}
# frame NAME FUNCTION: that function's frame in NAME.ci
frame() { sed -n "s/.*title: \"\([^\"]*:\)\{0,1\}$2\" label: \"[^\"]*\\\\n[^\"]*\\\\n\([0-9]*\) bytes.*/\2/p" "$work/$1.ci"; }
# expect STATUS FRAGMENT NAME: the figure below root of NAME.elf
expect() {
  local out rc
  out=$(perl "$script" --elf "$work/$3.elf" --root root --frames "$work/$3.list" 2>&1); rc=$?
  if [ "$rc" -ne "$1" ] || ! grep -qF -- "$2" <<< "$out"; then
    echo "FAIL: $3: status $rc (want $1), output:"; echo "$out"; echo "  (want: $2)"; fail=1
  fi
}

chain='extern "C" { volatile int sink; int leaf(int a) { volatile int big[20]; big[a] = a; return big[1]; }
int middle(int a) { volatile int mid[8]; mid[a] = leaf(a); return mid[2] + 1; }
int root(int a) { return middle(a) + leaf(a) + 1; } }'
build chain "$chain" || fail=1
want=$(( $(frame chain root) + $(frame chain middle) + $(frame chain leaf) ))
expect 0 "stack, worst case below root: $want bytes" chain

build tail 'extern "C" { int leaf(int a) { volatile int big[20]; big[a] = a; return big[1]; }
int root(int a) { return leaf(a + 1); } }' || fail=1
expect 0 "stack, worst case below root: $(frame tail leaf) bytes" tail

build recursion 'extern "C" { int odd(int); int even(int a) { return a ? odd(a - 1) + 1 : 0; }
int odd(int a) { return a ? even(a - 1) + 1 : 1; } int root(int a) { return even(a) + 1; } }' || fail=1
expect 2 "unsound: recursion through" recursion

build indirect 'extern "C" { int (*volatile hook)(int); int root(int a) { return hook(a) + 1; } }' || fail=1
expect 2 "unsound: indirect call in root" indirect

# An identical function under a second name: root calls it by that name.
# (The disassembly shows the code under the global name, the frame file has
# the local one.)
build merged 'extern "C" { static int leaf(int a) { volatile int big[20]; big[a] = a; return big[1]; }
int same(int) __attribute__((alias("leaf"))); int root(int a) { return same(a) + 1; } }' || fail=1
expect 0 "stack, worst case below root: $(( $(frame merged root) + $(frame merged leaf) )) bytes" merged

# The launcher removes the frame file before compiling: a compilation that
# writes none leaves none behind, and the figure stops.
build stale "$chain" || fail=1
"$launcher" "$cxx" -m32 -Os -ffreestanding -c -o "$work/stale.o" "$work/stale.cpp"
expect 1 "no frame file $work/stale.ci" stale
[ -e "$work/stale.su" ] && { echo "FAIL: the launcher left $work/stale.su"; fail=1; }

out=$(perl "$script" --elf "$work/chain.elf" 2>&1); rc=$?
if [ "$rc" -ne 1 ] || ! grep -q usage <<< "$out"; then echo "FAIL: usage: status $rc: $out"; fail=1; fi
exit $fail
