// The module's only entry point, LinkInitEntry, is declared for C and C++
// callers alike in linkinit.h (an unmangled function with stack arguments on
// i386). This is its spelling in the module's namespace, with the host's own
// calling convention, so that a pointer to it is a plain function pointer.
#pragma once

#include <linkinit/linkinit.h>
#include <linkinit/records.hpp>

namespace linkinit {

// Runs one boot's link bring-up on the parameter block at `host` (at least
// sizeof(HostBlock) bytes, writable). All results are left in the block.
inline void LinkInitEntry(HostBlock* host) { ::LinkInitEntry(host); }

}  // namespace linkinit
