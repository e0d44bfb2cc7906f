// Registers and small helpers shared by the hub configuration files.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"

namespace linkinit::hubconfig {

// Agent function: 64-bit mask of the sockets the hub reaches directly (bit
// n: linkNodeId n).
inline constexpr uint32_t kNodeMask58 = 0x58;

// Link layer function: bits 31:24 split limit, 23:16 fixed credit, 15:8
// dual-hub value.
inline constexpr uint32_t kSplitLimit408 = 0x408;
inline constexpr uint32_t kSplitLimitShift = 24;

// Sets bit `bit` of a 64-bit node mask of the hub on `bus`. An identifier of
// 64 or more has no bit: the register is read and written back unchanged.
inline void SetNodeMaskBit(const LinkContext& ctx, uint8_t bus, uint32_t reg, uint8_t bit) {
    Update64(ConfigFunction(ctx, bus, kHubAgentDevice, kHubAgentFunction), reg, 0, ShiftLeft64(1, 0, bit));
}

}  // namespace linkinit::hubconfig
