// Hub configuration on the boot at operating speed: the allocation split of
// sockets and hub ports, the per-hub node masks and control fields, the
// revision-dependent and dual-hub settings, and the final hub setting.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// Per socket (0, 1): the first, second and third value of its split; the
// three add up to 64. Rows of absent sockets stay zero.
using SocketSplit = uint8_t[2][3];
// Per hub (0, 1) and port (0, 1): the split value of a trained hub port.
using HubPortSplit = uint8_t[2][2];

// The phase run after the route tables (status codes 1..20, no 15).
void ConfigureHubs(LinkContext& ctx);
// Register 0xE0 of each present hub's port-0 block 4 (status codes 1..6).
void FinishHubSettings(LinkContext& ctx);

// ---- allocation split ------------------------------------------------------

// Fills both arrays from splitProfile and the topology; no register access.
// `socketSplit` must be cleared by the caller.
void ChooseAllocationSplit(const LinkContext& ctx, SocketSplit& socketSplit, HubPortSplit& hubPortSplit);
// Socket device 0 function 0 registers 0x40, 0x44, 0x48 (revision 2 and
// later) and 0x60.
void ProgramSocketSplit(const SocketSplit& socketSplit, const LinkContext& ctx);
// Each trained hub port's split register 0xB0 / 0xB4 in its block 3.
void ProgramHubPortSplit(const LinkContext& ctx, const HubPortSplit& hubPortSplit);
// Hub device 13 function 7 register 0x408 bits 31:24 and 23:16.
void ProgramHubSplitLimit(const LinkContext& ctx, const HubPortSplit& hubPortSplit);
// Hub device 13 function 7 register 0x448 bit 30, with both hubs only.
void SetDualHubBit(const LinkContext& ctx);
// Hub device 22 function 0 register 0x60 bits 3:0, from what the two
// operations before it left in the hub registers.
void ProgramHubSplitMargin(const LinkContext& ctx);

// The 3-bit split code of the hub port registers: 16, 24, 32, 4, 8 are
// codes 0, 1, 2, 6, 7. Another value encodes as 0; codes 3..5 decode as 16.
uint8_t EncodeSplitValue(uint8_t value);
uint8_t DecodeSplitCode(uint8_t code);

// ---- revision-dependent and dual-hub settings -------------------------------

// Revision 0x13 and later: device 13 function 7 register 0x454.
void ApplyRevision13Setting(const NodeRecord& hub);
// Below revision 0x10: device 16 function 1 register 0x64 bits 19:0.
void ApplyEarlyRevisionSetting(const LinkContext& ctx, const NodeRecord& hub);
// Block-0 register 0xFF4 bit 3 of each trained port.
void SetPortBlock0Bit3(const NodeRecord& hub);
// With both hubs: device 13 function 7 registers 0x404, 0x408, 0x40C and the
// trained ports' block-0 registers 0xFF4, 0xFD8, 0xFDC.
void ApplyDualHubSettings(const LinkContext& ctx);

}  // namespace linkinit
