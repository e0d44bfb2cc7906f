#!/usr/bin/env bash
# The reference traces, every call of them, replayed by one build of the
# module: the host simulator's replay (through the shared folder's own
# replay-all) or the i386 object through the trace runner. The traces come
# from an independent model of the module on varied and hostile platforms;
# they sit in the shared folder beside the source tree, not in it.
#
#   reference-traces.sh SHARED_DIR sim LINKINIT_SIM
#   reference-traces.sh SHARED_DIR trace-run RUNNER
#
# Passes only when every call of the set replays: the count of calls that
# passed must be the count of calls in the set. Status 77 (skipped) when the
# set is not there (a clone without the shared folder).
set -u
if [ $# -ne 3 ] || { [ "$2" != sim ] && [ "$2" != trace-run ]; }; then
  echo "usage: reference-traces.sh SHARED_DIR sim|trace-run TOOL" >&2
  exit 2
fi
shared=$1 mode=$2 tool=$3
archive=$shared/conformance/traces.tar.xz
if [ ! -f "$archive" ]; then
  echo "SKIPPED: no reference traces at $archive (the shared folder is expected beside the" \
       "source tree; configure with -DLINKINIT_SHARED_DIR=DIR to name another)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xJf "$archive" -C "$work" || { echo "FAIL: cannot unpack $archive"; exit 1; }
shopt -s nullglob
traces=("$work"/corpus/*.trace)
calls=$(cat "${traces[@]}" /dev/null | grep -c '^call ')
if [ "$calls" -eq 0 ]; then echo "FAIL: $archive holds no call"; exit 1; fi

case $mode in
sim)
  out=$("$shared/conformance/replay-all" "$tool" 2>&1); rc=$?
  echo "$out"
  summary=$(tail -n 1 <<< "$out")
  want="reference traces: $calls passed, 0 failed"
  ;;
trace-run)
  # The runner stops at the first trace that fails, after a line for each
  # trace before it: the calls of those lines must add up to the set's.
  out=$("$tool" "${traces[@]}" 2>&1); rc=$?
  grep -v ' calls [0-9]* accesses [0-9]*$' <<< "$out"
  passed=$(sed -n 's/.* calls \([0-9]*\) accesses [0-9]*$/\1/p' <<< "$out" | awk '{ s += $1 } END { print s + 0 }')
  summary="reference traces, i386 object: $passed calls of ${#traces[@]} traces replayed, status $rc"
  echo "$summary"
  want="reference traces, i386 object: $calls calls of ${#traces[@]} traces replayed, status 0"
  ;;
esac
if [ "$rc" -ne 0 ] || [ "$summary" != "$want" ]; then
  echo "FAIL: want '$want'"
  exit 1
fi
