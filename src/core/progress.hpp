// Progress codes on the I/O port and the hub 0 status and error registers
// (the codes themselves: linkinit/codes.hpp).
#pragma once

#include <linkinit/codes.hpp>
#include <linkinit/records.hpp>

namespace linkinit {

// Hub 0 (bus 0) device 20 function 1.
inline constexpr uint8_t kStatusBus = 0;
inline constexpr uint8_t kStatusDevice = 20;
inline constexpr uint8_t kStatusFunction = 1;
inline constexpr uint32_t kStatusRegister = 0x9C;
inline constexpr uint32_t kErrorRegister = 0xA0;
inline constexpr uint32_t kStartMarkerRegister = 0xA8;
inline constexpr uint32_t kStartMarker = 0x01000000;
inline constexpr uint16_t kDefaultPostPort = 0x80;

void PostProgress(LinkContext& ctx, uint8_t code);
void SetStatusMajor(LinkContext& ctx, uint8_t n);
void SetStatusMinor(LinkContext& ctx, uint8_t n);
void SetStatusDetail(LinkContext& ctx, uint8_t n);
void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor);
[[noreturn]] void FatalStop(LinkContext& ctx, uint8_t code, uint8_t minor);

}  // namespace linkinit
