// Hub registers shared by the routing operations.
#pragma once

#include "core/blocks.hpp"

namespace linkinit::routing {

// The agent function holds the route table and the node mask. Some of its
// registers are reached through hub port 0's block 2 record entry, which
// names the same function by default.
inline constexpr int kRouteBlock = kBlock2;

inline uint8_t RouteBlockDevice(const NodeRecord& hub) { return Port0BlockDevice(hub, kRouteBlock); }
inline uint8_t RouteBlockFunction(const NodeRecord& hub) { return Port0BlockFunction(hub, kRouteBlock); }

}  // namespace linkinit::routing
