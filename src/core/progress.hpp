// Progress codes on the I/O port and the hub 0 status and error registers
// (the codes themselves: linkinit/codes.hpp).
#pragma once

#include <linkinit/codes.hpp>
#include <linkinit/records.hpp>

namespace linkinit {

// The progress port when the caller names none.
inline constexpr uint16_t kDefaultPostPort = 0x80;

void PostProgress(LinkContext& ctx, uint8_t code);
void SetStatusMajor(LinkContext& ctx, uint8_t n);
void SetStatusMinor(LinkContext& ctx, uint8_t n);
void SetStatusDetail(LinkContext& ctx, uint8_t n);
void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor);
[[noreturn]] void FatalStop(LinkContext& ctx, uint8_t code, uint8_t minor);

}  // namespace linkinit
