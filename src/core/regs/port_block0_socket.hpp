// Port block 0 of a socket port: device 2 function 1 (port 0) or 5 (port 1),
// the socket's link function. The registers a hub port has too:
// port_block0.hpp.
#pragma once

#include "core/regs/field.hpp"

namespace linkinit::block0 {

// The link's target frequency ratio, taken at the next reset.
inline constexpr uint32_t kSocketTargetRatio = 0x54;
inline constexpr Field kTargetRatio{0x7F, 0};

// The ratio the link runs at, the lowest and highest ratio it supports, and
// a second ratio byte that is only recorded.
inline constexpr uint32_t kSocketRatios = 0x50;
inline constexpr Field kRatioCurrent{0x7F, 0};
inline constexpr Field kRatioByte1{0x7F, 8};
inline constexpr Field kRatioMin{0x7F, 16};
inline constexpr Field kRatioMax{0x7F, 24};

// The window's entries: the indirect value, the fixed value and the final
// value.
inline constexpr uint8_t kSocketEntryIndirect = 0x06;
inline constexpr uint8_t kSocketEntryFixed = 0x00;
inline constexpr uint8_t kSocketEntryFinal = 0x02;
// The indirect entry's data: the value and the bit that marks it valid.
inline constexpr Field kSocketIndirectValue{0x1F, 3};
inline constexpr Field kSocketIndirectValid = Bit(2);
// The fixed entry's value: a base for ratio 18 and one for the other speeds,
// and its trim field with the trims of revision 5 and later sockets and of
// revision 4 ones with tuning variant 2; then the final entry's value.
inline constexpr uint32_t kSocketFixedBaseRatio18 = 0x9444A;
inline constexpr uint32_t kSocketFixedBaseOther = 0x9484A;
inline constexpr Field kSocketFixedTrim{0xF, 0};
inline constexpr uint32_t kSocketFixedTrimRevision5 = 0x8;
inline constexpr uint32_t kSocketFixedTrimRevision4Variant2 = 0xD;
inline constexpr uint32_t kSocketFinalValue = 0x142;

}  // namespace linkinit::block0
