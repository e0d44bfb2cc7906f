/* linkinit.h alone, in a translation unit of its own: it must compile
   cleanly in every language mode the build tries (tests/interface). */
#include <linkinit/linkinit.h>

typedef int linkinit_header_check;
