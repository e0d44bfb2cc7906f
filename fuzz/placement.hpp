// The parameter block the harness calls the module with: at the simulator's
// usual address, with the rest of its page fenced off so that an access past
// the block is caught (poisoned under AddressSanitizer, a canary otherwise).
#pragma once

#include <linkinit/records.hpp>

namespace linkinit::fuzz {

HostBlock* FencedHostBlock();
// False when something wrote past the block since the last call (builds
// without AddressSanitizer; with it the access itself is reported).
bool FenceIntact();

}  // namespace linkinit::fuzz
