// Routing and port enabling: hub per-port control bits, node masks and
// route tables.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

void ProgramHubPortControls(LinkContext& ctx, NodeRecord& hub);
void ProgramHubNodeMasks(LinkContext& ctx);
void ProgramRouteTables(LinkContext& ctx);

}  // namespace linkinit
