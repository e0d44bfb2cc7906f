// The module's only entry point.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// Runs one boot's link bring-up on the parameter block at `host` (at least
// sizeof(HostBlock) bytes, writable). All results are left in the block.
void LinkInitEntry(HostBlock* host);

}  // namespace linkinit
