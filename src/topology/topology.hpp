// Topology discovery: which nodes exist, which ports are up, which socket
// identifier each socket has and which port links to which.
#pragma once

#include <linkinit/records.hpp>

#include "topology/predicates.hpp"

namespace linkinit {

void DiscoverNodes(LinkContext& ctx);
void ValidateTopology(LinkContext& ctx);

}  // namespace linkinit
