// Link settings: reset-bound settings checked and programmed on every boot
// past the first stopping point, and the allocation profile.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// The stage run after progress code 0xAA: hub port allocation, the hub-to-hub
// marker, the revision-0x13 port bits, link feature negotiation, the hub
// port fields and profile, revision-0x10 settings and the fixed hub port
// registers. Records outcome 4 and/or 5 when something changed.
void ApplyLinkSettings(LinkContext& ctx);
void ApplyAllocationProfile(LinkContext& ctx);
// allocationProfile 1 and 2 ask for the alternative allocation; any other
// value for the default one.
inline bool AlternativeProfileRequested(const HostBlock& host) {
    return host.allocationProfile == 1 || host.allocationProfile == 2;
}

// ---- steps on every trained port of every present hub ----------------------

enum class HubPortStep : uint8_t {
    CompareAllocation,      // block 1 0xF8 fields against `value` (already cut to the fields)
    DefaultAllocation,      // block 1 0xF8 = `value`; each hub's ports between status details 1 and 2
    AlternativeAllocation,  // block 1 0xF8 = `value`, each port between status detail 2 and minor 1
    Revision13Bits,         // bits 19 and 21 of block 0 0xF8C, on revision-0x13 hubs
    PortFields,             // block 0 0xD54 fields from the port's options
    PortProfile,            // block 1 0x80-0x8E profile, hubs of revision 0x10 and later
    Constants,              // fixed block 0 registers 0xB34, 0xB40, 0xB30
};
// Runs the step on each port, in node and port order; false when a
// comparison found a difference (every port is read all the same).
bool RunHubPortStep(LinkContext& ctx, HubPortStep step, uint32_t value = 0);

// ---- hub port allocation (block 1 register 0xF8) ---------------------------

// True when every trained port of every present hub holds the expected
// allocation fields; bits outside the fields are not compared.
bool HubAllocationMatches(LinkContext& ctx);
void ProgramHubAllocation(LinkContext& ctx);
// Sets the hub-to-hub marker bit on hub 1's port that faces hub 0; fatal
// stop when hub 1 has no such port.
void SetHubToHubMarker(LinkContext& ctx);
inline void WriteHubPortConstants(LinkContext& ctx) { RunHubPortStep(ctx, HubPortStep::Constants); }

// ---- link features ----------------------------------------------------------

// Features A and B on every link, in four passes, each followed by its
// status minor; true when any feature register was written.
bool NegotiateLinkFeatures(LinkContext& ctx);
// Feature B switched on at one end, as the negotiation does it: its fields
// (when the options set them), then its enable bit; true when either was
// written. The negotiation runs the same per-end switch inline; this entry
// is for the module tests, which check one end at a time.
bool EnableFeatureB(PortRecord& port, const PortOptions& options);

// ---- revision-0x10 hubs -----------------------------------------------------

void ApplyRevision10HubSettings(LinkContext& ctx);

}  // namespace linkinit
