#!/usr/bin/env bash
# Compiles the boot path of docs/integrating.md (its C block that includes
# linkinit.h) as an i386 freestanding C11 file, warnings as errors, with the
# caller's own functions it names declared, so that the guide keeps up with
# the header.
#
#   compile-guide-code.sh SOURCE_DIR WORK_DIR
#
# Exit status: 0 compiled; 1 no such block, or it does not compile.
set -euo pipefail
src=$1 work=$2
mkdir -p "$work"
code=$(awk '/^```c$/ { inside = 1; next } /^```$/ { if (inside) exit; } inside' "$src/docs/integrating.md")
if ! grep -q '#include <linkinit/linkinit.h>' <<< "$code"; then
  echo "FAIL: docs/integrating.md has no C block that includes linkinit.h"
  exit 1
fi
{
  echo '#include <linkinit/linkinit.h>'
  echo 'unsigned BootCounterIncrement(void);'
  echo 'void BootCounterClear(void);'
  echo 'void FillBoardInputs(LinkInitHostBlock *host);'
  echo 'void ReportNoConvergence(const LinkInitHostBlock *host, unsigned boots);'
  echo 'void PlatformReset(void);'
  echo "$code"
} > "$work/guide.c"
gcc -std=c11 -m32 -ffreestanding -Wall -Wextra -pedantic -Werror -I"$src/include" -c "$work/guide.c" -o "$work/guide.o" ||
  { echo "FAIL: the boot path of docs/integrating.md does not compile ($work/guide.c)"; exit 1; }
echo "ok: the guide's boot path compiles"
