#!/usr/bin/env bash
# Checks the freestanding module object: LinkInitEntry defined under its C
# name, no undefined symbol but the platform primitives, no heap, exception or
# RTTI symbol, no static constructors or unwind tables, and no writable static
# data but the sweep table. Not even memset/memcpy: the module's internal
# calls pop their own arguments and pass the first in a register (-mrtd,
# -mregparm), and a call the compiler emits to either would follow that
# convention, not the one of the firmware's copy.
set -u
obj=$1
fail=0
complain() { echo "module object: $*"; fail=1; }

while read -r sym; do
  case "$sym" in
    LinkInitMmioRead8|LinkInitMmioRead16|LinkInitMmioRead32) ;;
    LinkInitMmioWrite8|LinkInitMmioWrite16|LinkInitMmioWrite32) ;;
    LinkInitReadMsr|LinkInitWriteMsr|LinkInitPortWrite8|LinkInitHalt) ;;
    *) complain "unexpected undefined symbol: $sym" ;;
  esac
done < <(nm -C -u "$obj" | awk '{ $1=""; sub(/^ /,""); print }')

# The calling firmware links against the unmangled entry (linkinit.h).
if ! nm "$obj" | grep -qE '^[0-9a-f]+ T LinkInitEntry$'; then
  complain "LinkInitEntry is not defined as a global C symbol"
fi

if nm -C "$obj" | grep -E 'operator new|operator delete|malloc|calloc|realloc|\bfree\b|__cxa_|__gxx_personality|_Unwind_|typeinfo|vtable' ; then
  complain "heap, exception or RTTI symbols present"
fi

sections=$(readelf -S -W "$obj" | awk '/^ *\[/ {print $2, $3}' | sed 's/^\]//')
for bad in .eh_frame .gcc_except_table .init_array .ctors .fini_array .dtors; do
  if readelf -S -W "$obj" | grep -qF " $bad "; then complain "section $bad present"; fi
done

# Writable data: every symbol in a writable allocated section.
writable=$(nm -C "$obj" | awk '$2 ~ /^[dDbBgGsS]$/ { $1=""; $2=""; sub(/^  /,""); print }')
while read -r sym; do
  [ -z "$sym" ] && continue
  case "$sym" in
    *SweepTable*) ;;
    *) complain "writable static data other than the sweep table: $sym" ;;
  esac
done <<< "$writable"

# Section sizes of writable data must add up to the sweep table alone.
total=0
while read -r name size; do
  case "$name" in
    .data*|.bss*|.sdata*|.sbss*) total=$((total + size)) ;;
  esac
done < <(size -A -d "$obj" | awk 'NF==3 {print $1, $2}')
if [ "$total" -ne 0 ] && [ "$total" -ne 160 ]; then
  complain "writable data is $total bytes, the sweep table alone is 160"
fi

if [ $fail -eq 0 ]; then echo "module object: ok ($obj)"; fi
exit $fail
