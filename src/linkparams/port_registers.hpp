// Registers shared by the link parameter files: a port's mode and parameter
// group registers, the hub's per-port control register and the hub revisions
// that change the sequences.
#pragma once

#include <linkinit/records.hpp>

#include "core/predicates.hpp"

namespace linkinit {

// Block 0 mode register; a hub port's sits 0x7C0 above the socket port's.
inline constexpr uint32_t kSocketModeRegister = 0x6C;
inline constexpr uint32_t kHubModeRegister = 0x82C;

// The mode register of a port block on `bus`: the hub's on a hub's bus.
inline uint32_t ModeRegisterOnBus(const LinkContext& ctx, uint8_t bus) {
    return BusIsHub(ctx, bus) ? kHubModeRegister : kSocketModeRegister;
}

// Block 0 parameter group registers, socket / hub (0x7C0 apart). Group 1
// also holds the link fields the socket link pairs copy; the revision-0x13
// tuning searches group 3's upper field.
inline constexpr uint32_t kSocketGroup1 = 0xA4;
inline constexpr uint32_t kHubGroup1 = 0x864;
inline constexpr uint32_t kSocketGroup2 = 0x94;
inline constexpr uint32_t kHubGroup2 = 0x854;
inline constexpr uint32_t kSocketGroup3 = 0x9C;
inline constexpr uint32_t kHubGroup3 = 0x85C;

inline constexpr uint8_t kHubRevision10 = 0x10;
inline constexpr uint8_t kHubRevision13 = 0x13;

}  // namespace linkinit
