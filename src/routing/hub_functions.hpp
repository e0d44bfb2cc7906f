// Hub functions shared by the routing operations.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit::routing {

// Device 20 function 2: per-port controls and hub status.
inline constexpr uint8_t kHubControlDevice = 20;
inline constexpr uint8_t kHubControlFunction = 2;

// Device 16 function 1 holds the route table and the node mask. Some of its
// registers are reached through hub port 0's block 2 record entry, which
// names the same function by default.
inline constexpr uint8_t kRouteDevice = 16;
inline constexpr uint8_t kRouteFunction = 1;
inline constexpr int kRouteBlock = 2;

inline uint8_t RouteBlockDevice(const NodeRecord& hub) { return hub.ports[0].devices[kRouteBlock]; }
inline uint8_t RouteBlockFunction(const NodeRecord& hub) { return hub.ports[0].functions[kRouteBlock]; }

}  // namespace linkinit::routing
