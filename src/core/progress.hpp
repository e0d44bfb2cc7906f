// Progress codes on the I/O port and the hub 0 status and error registers
// (the codes themselves: linkinit/codes.hpp).
#pragma once

#include <linkinit/codes.hpp>
#include <linkinit/records.hpp>

namespace linkinit {

// The progress port when the caller names none.
inline constexpr uint16_t kDefaultPostPort = 0x80;

// A progress, exit or fatal code as these calls take it: a signed byte, so
// that a call site passes a code of 0x80 and above (every progress and exit
// code) as a one-byte immediate instead of four bytes; the callee takes the
// byte back unsigned, and only that byte reaches a port or register.
using CodeByte = int8_t;

void PostProgress(LinkContext& ctx, CodeByte code);
void SetStatusMajor(LinkContext& ctx, CodeByte n);
void SetStatusMinor(LinkContext& ctx, uint8_t n);
void SetStatusDetail(LinkContext& ctx, uint8_t n);
// Unlike the calls above it takes the code unsigned: no module code calls it
// (the tests do), so there is no call site for a one-byte immediate to shorten.
void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor);
[[noreturn]] void FatalStop(LinkContext& ctx, CodeByte code, uint8_t minor);

}  // namespace linkinit
