// Link parameter programming: speed selection, per-port parameter sets,
// bit 22 options and socket link pairs, revision-0x13 tuning, untrained ports.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

void RunLinkParameterPhase(LinkContext& ctx);

}  // namespace linkinit
