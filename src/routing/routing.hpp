// Routing and port enabling: hub per-port control bits, node masks and
// route tables.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// Per-port control bits of one present hub; runs before the link parameters.
void ProgramHubPortControls(LinkContext& ctx, NodeRecord& hub);

// Node masks of every present hub, once the links run at speed.
void ProgramHubNodeMasks(LinkContext& ctx);
// One hub's mask of the sockets it reaches through its port 1.
void ProgramHubNodeMask(LinkContext& ctx, NodeRecord& hub);
// Revision 0x13 and later: drops the mask enable again unless the hub's
// status asks to keep it. Runs over both hubs.
void ClearHubMaskBits(LinkContext& ctx);

// The hubs' socket route tables and related bits; may clear the caller's
// altRouteLayout.
void ProgramRouteTables(LinkContext& ctx);

}  // namespace linkinit
