// The hardware primitives the module is built on: LinkInitMmioRead8 and the
// rest, declared once, with their contract, in the C interface (linkinit.h).
// The module calls nothing else that touches the machine; two backends
// provide them here: bare-metal x86 (firmware/) and the host simulator (sim/).
#pragma once

#include <linkinit/linkinit.h>
