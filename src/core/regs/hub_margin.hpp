// Hub device 22 function 0: the split margin, bits 3:0 of register 0x60.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::hub_margin {

inline constexpr uint32_t kMargin = 0x60;
inline constexpr Field kMarginField{0xF, 0};

}  // namespace linkinit::hub_margin
