// Helpers shared by the hub configuration files.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"
#include "core/regs/hub_agent.hpp"

namespace linkinit::hubconfig {

// Sets bit `bit` of the 64-bit node mask `reg` of a hub's agent. An
// identifier of 64 or more has no bit: the register is read and written back
// unchanged.
inline void SetNodeMaskBit(Function agent, uint32_t reg, uint8_t bit) { SetBits64(agent, reg, MaskBit64(bit)); }

}  // namespace linkinit::hubconfig
