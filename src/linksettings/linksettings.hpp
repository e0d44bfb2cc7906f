// Link settings: reset-bound settings checked and programmed on every boot
// past the first stopping point, and the allocation profile.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// The stage run after progress code 0xAA: hub port allocation, the hub-to-hub
// marker, link feature negotiation, revision-0x10 settings and the fixed hub
// port registers. Records outcome 4 and/or 5 when something changed.
void ApplyLinkSettings(LinkContext& ctx);
void ApplyAllocationProfile(LinkContext& ctx);
// allocationProfile 1 and 2 ask for the alternative allocation; any other
// value for the default one.
inline bool AlternativeProfileRequested(const HostBlock& host) {
    return host.allocationProfile == 1 || host.allocationProfile == 2;
}

// ---- hub port allocation (block 1 register 0xF8) ---------------------------

// True when every trained port of every present hub holds the expected
// allocation fields; bits outside the fields are not compared.
bool HubAllocationMatches(LinkContext& ctx);
void ProgramHubAllocation(LinkContext& ctx);
// Sets the marker bit on hub 1's port that faces hub 0; fatal stop when hub 1
// has no such port.
void MarkHubToHubPort(LinkContext& ctx);
void WriteHubPortConstants(LinkContext& ctx);

// ---- link features ----------------------------------------------------------

// True when any feature register was written.
bool NegotiateLinkFeatures(LinkContext& ctx);
// Feature B's fields (when the options set them), then its enable bit; true
// when either was written.
bool EnableFeatureB(PortRecord& port, const PortOptions& options);
// Small per-port registers of hubs of revision 0x10 and later.
void ApplyHubPortProfile(PortRecord& port, const PortOptions& options);
// Bits 19 and 21 of block 0 register 0xF8C on every trained port of a
// revision-0x13 hub.
void ApplyRevision13PortBits(LinkContext& ctx);
// Block 0 register 0xD54 fields of a trained hub port; never a feature change.
void ApplyHubPortFields(PortRecord& port, const PortOptions& options);

// ---- revision-0x10 hubs -----------------------------------------------------

void ApplyRevision10HubSettings(LinkContext& ctx);

// ---- allocation profile -----------------------------------------------------

void ApplyAlternativeProfile(LinkContext& ctx, uint8_t hub0Bus);
void ApplyDefaultProfile(LinkContext& ctx);

}  // namespace linkinit
