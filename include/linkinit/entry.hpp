// The module's only entry point, LinkInitEntry, is declared for C and C++
// callers alike in linkinit.h (an unmangled function with stack arguments on
// i386). This is its spelling on the module's own records.
#pragma once

#include <linkinit/linkinit.h>
#include <linkinit/records.hpp>

namespace linkinit {

static_assert(sizeof(HostBlock) == sizeof(LinkInitHostBlock));

// Runs one boot's link bring-up on the parameter block at `host` (at least
// sizeof(HostBlock) bytes, writable). All results are left in the block.
inline void LinkInitEntry(HostBlock* host) { ::LinkInitEntry(reinterpret_cast<LinkInitHostBlock*>(host)); }

}  // namespace linkinit
