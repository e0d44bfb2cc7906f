#!/usr/bin/env bash
# The trace runner and the instructions-per-access script: the freestanding
# module object replays every example trace, and each documented exit status
# and error of both tools shows on a small edited trace.
#
#   measure-test.sh RUNNER SCRIPT MODULE_OBJECT VALGRIND|"" TRACE...
#
# Status 77 (skipped) after the runner's cases when valgrind is missing.
set -u
runner=$1 script=$2 object=$3 valgrind=$4
shift 4
traces=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# shellcheck source=expect.sh
. "$(dirname "$0")/expect.sh"

# Every example trace, one line each with the accesses of the trace.
out=$("$runner" "${traces[@]}" 2>&1); rc=$?
if [ "$rc" -ne 0 ]; then echo "FAIL: the module object does not replay the example traces:"; echo "$out"; fail=1; fi
for t in "${traces[@]}"; do
  want=$(grep -cE '^(m?[rw](8|16|32)|rdmsr|wrmsr|out8) ' "$t")
  grep -qxF "$t calls $(grep -c '^call ' "$t") accesses $want" <<< "$out" ||
    { echo "FAIL: no count of $want accesses for $t in: $out"; fail=1; }
done

# Fixtures: the smallest trace (one call that ends in the fatal stop), edited.
small=${traces[0]}
for t in "${traces[@]}"; do [ "$(wc -l < "$t")" -lt "$(wc -l < "$small")" ] && small=$t; done
sed '0,/^w32 /s/^\(w32 [^ ]*\) ......../\1 12345678/' "$small" > "$work/value.trace"
sed '0,/^end /s/^end /r8 00:00.0+000 00\nend /' "$small" > "$work/extra.trace"
last=$(grep -nE '^(m?[rw](8|16|32)|rdmsr|wrmsr|out8) ' "$small" | tail -1 | cut -d: -f1)
sed "${last}d" "$small" > "$work/short.trace"
sed 's/^end halt/end return/' "$small" > "$work/ending.trace"
sed "0,/^r8 /s/^r8 /q8 /" "$small" > "$work/garbled.trace"
head -3 "$small" > "$work/nohost.trace"

expect 2 "usage" "$runner"
expect 2 "cannot be read" "$runner" "$work/missing.trace"
expect 2 "not a trace record" "$runner" "$work/garbled.trace"
expect 2 "without a complete host-in block" "$runner" "$work/nohost.trace"
expect 1 "not the recorded access" "$runner" "$work/value.trace"
expect 1 "fewer accesses than recorded" "$runner" "$work/extra.trace"
expect 1 "after the last record" "$runner" "$work/short.trace"
expect 1 "ends another way than recorded" "$runner" "$work/ending.trace"
# The first trace that fails stops the run, after the lines of those before it.
expect 1 "$small calls" "$runner" "$small" "$work/value.trace"

if [ -z "$valgrind" ]; then
  echo "valgrind is missing: the instructions-per-access cases are skipped"
  [ $fail -eq 0 ] && exit 77
  exit 1
fi
run() { perl "$script" --valgrind "$valgrind" "$@"; }
expect 2 "usage" run --module "$object"
expect 2 "is missing" run --module "$object" --runner "$runner" "$work/missing.trace"
expect 2 "cannot be run" run --valgrind "$work/no-valgrind" --module "$object" --runner "$runner" "$small"
expect 1 "the runner failed on $work/value.trace" run --module "$object" --runner "$runner" "$small" "$work/value.trace"
# A figure: the row of the trace counts its accesses and module instructions,
# and the instructions per access are their quotient.
out=$(run --module "$object" --runner "$runner" "$small" 2>&1); rc=$?
accesses=$(grep -cE '^(m?[rw](8|16|32)|rdmsr|wrmsr|out8) ' "$small")
row=$(grep -E "^  $(basename "$small" .trace) " <<< "$out")
read -r _ calls got insns per <<< "$row"
if [ "$rc" -ne 0 ] || [ "$calls" != 1 ] || [ "$got" != "$accesses" ] || [ "${insns:-0}" -lt "$accesses" ] ||
   [ "$(awk -v i="$insns" -v a="$accesses" 'BEGIN { printf "%.1f", i / a }')" != "$per" ] ||
   ! grep -qx "per access, all traces: $per" <<< "$out"; then
  echo "FAIL: figure for $small (status $rc):"; echo "$out"; fail=1
fi
exit $fail
