// The hub's device functions on its own bus, as packed function values.
// Their registers are named in hub_identity.hpp, hub_status.hpp,
// hub_control.hpp, hub_agent.hpp and hub_link_layer.hpp.
#pragma once

#include <linkinit/records.hpp>

#include "core/access.hpp"

namespace linkinit {

// Device 20 function 0: identity, straps, the second hub's bus range.
inline constexpr uint8_t kHubDevice = 20;
inline constexpr uint8_t kHubIdentityFunction = 0;
// Device 20 function 1 (hub 0, bus 0): status and error registers.
inline constexpr uint8_t kHubStatusFunction = 1;
// Device 20 function 2: per-port link controls and hub-wide link status.
inline constexpr uint8_t kHubControlFunction = 2;
// Device 16 function 1: the coherent agent (controls, node masks, route
// table, allocation fields).
inline constexpr uint8_t kHubAgentDevice = 16;
inline constexpr uint8_t kHubAgentFunction = 1;
// Device 13 function 7: link layer controls.
inline constexpr uint8_t kHubLinkLayerDevice = 13;
inline constexpr uint8_t kHubLinkLayerFunction = 7;
// Device 22 function 0: the split margin.
inline constexpr uint8_t kHubMarginDevice = 22;
inline constexpr uint8_t kHubMarginFunction = 0;

// Register 0x280 of device 13 functions 0 and 3 and of device 14 function
// 0: cleared on revision-0x10 hubs.
inline constexpr uint8_t kHubRev10Device13 = 13;
inline constexpr uint8_t kHubRev10Device14 = 14;
inline constexpr uint8_t kHubRev10Device13Function3 = 3;
inline constexpr uint8_t kHubRev10Device13Function0 = 0;
inline constexpr uint8_t kHubRev10Device14Function0 = 0;
inline constexpr uint32_t kHubRev10Reg280 = 0x280;

Function HubIdentity(const NodeRecord& hub);
Function HubControl(const NodeRecord& hub);
Function HubAgent(const NodeRecord& hub);
Function HubLinkLayer(const NodeRecord& hub);
Function HubMargin(const NodeRecord& hub);
// Block `block` of hub port 0's record, on the hub's own bus: some hub-wide
// registers are reached through it (by default it names the function the
// block's registers live in).
Function HubPort0Block(const NodeRecord& hub, int block);

}  // namespace linkinit
