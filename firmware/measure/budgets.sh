#!/usr/bin/env bash
# The module's three budgets, checked on what was built: code plus read-only
# data of the freestanding object, module instructions per register access
# on the example traces, and the worst-case stack below the entry. The ctests
# budget_* fail past a budget; `make report` prints the same figures
# (it sources this file for the budgets and the size sums). docs/budgets.md
# says why the code has the shapes it has within them.
#
#   budgets.sh size OBJECT
#   budgets.sh instructions INSNS_SCRIPT VALGRIND OBJECT RUNNER TRACE...
#   budgets.sh stack STACK_SCRIPT ELF ROOT FRAME_LIST...
#
# Each prints its figure beside its budget. Status 0 under the budget, 1 at
# or over it, 2 when there is no figure; 77 (skipped) for instructions when
# valgrind is missing.
size_budget=16384
instructions_budget=35
stack_budget=512

# Code, read-only data, data and bss of an object, by section kind; COMDAT
# copies of inline functions (.text.NAME) are code too.
module_sizes() {
  size -A -d "$1" | awk '
    $1 ~ /^\.text/   { code += $2 }
    $1 ~ /^\.rodata/ { rodata += $2 }
    $1 ~ /^\.data/   { data += $2 }
    $1 ~ /^\.bss/    { bss += $2 }
    END { print code + 0, rodata + 0, data + 0, bss + 0 }'
}

# under VALUE BUDGET: status 0 when VALUE is below BUDGET (decimals allowed).
under() { awk -v v="$1" -v g="$2" 'BEGIN { exit !(v < g) }'; }

[ "${BASH_SOURCE[0]}" != "$0" ] && return 0
set -u

# verdict NAME VALUE BUDGET UNIT: the line and the status.
verdict() {
  if under "$2" "$3"; then
    echo "$1: $2 $4, under the budget of $3"
    exit 0
  fi
  echo "$1: $2 $4, OVER the budget of $3"
  exit 1
}
usage() {
  echo "usage: budgets.sh size OBJECT | instructions SCRIPT VALGRIND OBJECT RUNNER TRACE... |" \
       "stack SCRIPT ELF ROOT FRAME_LIST..." >&2
  exit 2
}

[ $# -ge 1 ] || usage
case $1 in
size)
  [ $# -eq 2 ] || usage
  [ -f "$2" ] || { echo "budgets: $2 is missing" >&2; exit 2; }
  read -r code rodata _ _ < <(module_sizes "$2")
  verdict "code + read-only data ($code + $rodata)" "$((code + rodata))" "$size_budget" bytes
  ;;
instructions)
  [ $# -ge 6 ] || usage
  script=$2 valgrind=$3 object=$4 runner=$5
  shift 5
  if [ -z "$valgrind" ] || ! "$valgrind" --version >/dev/null 2>&1; then
    echo "valgrind is missing: no instructions-per-access figure"
    exit 77
  fi
  out=$(perl "$script" --valgrind "$valgrind" --module "$object" --runner "$runner" "$@" 2>&1); rc=$?
  figure=$(sed -n 's/^per access, all traces: \([0-9.]*\)$/\1/p' <<< "$out")
  if [ "$rc" -ne 0 ] || [ -z "$figure" ]; then echo "$out"; echo "budgets: no instructions-per-access figure"; exit 2; fi
  verdict "module instructions per register access" "$figure" "$instructions_budget" "over $# traces"
  ;;
stack)
  [ $# -ge 5 ] || usage
  script=$2 elf=$3 root=$4
  shift 4
  frames=()
  for list in "$@"; do frames+=(--frames "$list"); done
  out=$(perl "$script" --elf "$elf" --root "$root" "${frames[@]}" 2>&1); rc=$?
  figure=$(sed -n "s/^stack, worst case below $root: \([0-9]*\) bytes$/\1/p" <<< "$out")
  if [ "$rc" -ne 0 ] || [ -z "$figure" ]; then echo "$out"; echo "budgets: no stack figure"; exit 2; fi
  verdict "worst-case stack below $root" "$figure" "$stack_budget" bytes
  ;;
*) usage ;;
esac
