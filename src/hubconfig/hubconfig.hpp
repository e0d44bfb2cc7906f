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

// The operations of the phase: split.hpp (the allocation split, run first)
// and revision_settings.hpp (revision-dependent settings, run within each
// hub's steps, and the dual-hub settings, run last).

}  // namespace linkinit
