// The steps of the link settings stage that visit every trained port of
// every present hub: the allocation compare and writes, and the per-port hub
// settings programmed alongside the feature negotiation (not negotiated with
// the far end, never a reason for a reset). One walk serves them all, in the
// fixed node and port order, the step a value.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

using namespace block1;

constexpr uint8_t kProfile80Value = 0x07;
constexpr uint8_t kProfile85Value = 0x20;
constexpr uint16_t kProfile8EValue = 0x1000;  // profile 1 only

struct PortProfile {
    uint8_t reg81Low;
    uint16_t reg82;
    bool writeReg8E;
    uint8_t reg84Low;
};
constexpr PortProfile kProfile1 = {0xF, 0x0080, true, 4};
constexpr PortProfile kProfile2 = {0xF, 0xA000, false, 3};
constexpr PortProfile kProfileOther = {0x2, 0x0200, false, 0};

const PortProfile& ProfileFor(uint8_t profile) {
    if (profile == 1) return kProfile1;
    if (profile == 2) return kProfile2;
    return kProfileOther;
}

// Block 0 register 0xD54 of a trained hub port: written whole, the two
// fields with bit 1 set, unless the fields are in place and bit 1 is clear.
void ApplyHubPortFields(const PortRecord& port, const PortOptions& options) {
    using namespace block0;
    const Function fn = BlockFunction(port, kBlock0);
    const uint32_t value = Read32(fn, kHubPortFields);
    const uint32_t high = options.portFieldOverride ? (options.portFieldHigh & kPortFieldHigh.mask) : kPortFieldDefault;
    const uint32_t low = options.portFieldOverride ? (options.portFieldLow & kPortFieldLow.mask) : kPortFieldDefault;
    const bool inPlace = Get(kPortFieldHigh, value) == high && Get(kPortFieldLow, value) == low &&
                         !IsSet(kPortFieldsBit1, value);
    if (inPlace) return;
    Write32(fn, kHubPortFields, Place(kPortFieldHigh, high) | Place(kPortFieldLow, low) | Bits(kPortFieldsBit1));
}

// Small per-port registers of hubs of revision 0x10 and later.
void ApplyHubPortProfile(const PortRecord& port, const PortOptions& options) {
    if (!RevisionAtLeast(*NodeOf(port), 0x10)) return;
    const Function fn = BlockFunction(port, kBlock1);
    if (options.portProfileOff) {
        SetBits8(fn, kHubProfile84, Bits(kProfileOff));
        return;
    }
    const PortProfile& profile = ProfileFor(options.portProfile);
    Write8(fn, kHubProfile80, kProfile80Value);
    Update8(fn, kHubProfile81, Bits(kProfile81Low), profile.reg81Low);
    Write16(fn, kHubProfile82, profile.reg82);
    if (profile.writeReg8E) Write16(fn, kHubProfile8E, kProfile8EValue);
    Write8(fn, kHubProfile85, kProfile85Value);
    Update8(fn, kHubProfile84, Bits(kProfile84Low), profile.reg84Low);
}

// One step on one port; false when a comparison found a difference. Kept
// out of line: folded into the walk, the compiler copies the walk for each
// step (docs/budgets.md). Every step has its case and there is no default,
// so a step added to HubPortStep without one does not compile.
[[gnu::noinline]] bool RunStepOnPort(PortRecord& port, HubPortStep step, uint32_t value) {
    switch (step) {
    case HubPortStep::CompareAllocation:
        return (ReadBlock32(port, kBlock1, block1::kHubAllocation) & block1::kHubAllocationFields) == value;
    case HubPortStep::DefaultAllocation:
        WriteBlock32(port, kBlock1, block1::kHubAllocation, value);
        break;
    case HubPortStep::AlternativeAllocation: {
        // Each port between its own status codes.
        LinkContext& ctx = *ContextOf(port);
        SetStatusDetail(ctx, status::link_settings::kDetailAlternativePort);
        WriteBlock32(port, kBlock1, block1::kHubAllocation, value);
        SetStatusMinor(ctx, status::link_settings::kMinorAlternativePortDone);
        break;
    }
    case HubPortStep::Revision13Bits:
        if (RevisionIs(*NodeOf(port), 0x13)) {
            SetBlockBits32(port, kBlock0, block0::kHubF8C, block0::kHubF8CRevision13Bits);
        }
        break;
    case HubPortStep::PortFields:
        ApplyHubPortFields(port, OptionsOf(port));
        break;
    case HubPortStep::PortProfile:
        ApplyHubPortProfile(port, OptionsOf(port));
        break;
    case HubPortStep::Constants: {
        // Fixed block 0 registers of every trained hub port, in this order.
        const Function fn = BlockFunction(port, kBlock0);
        Write32(fn, block0::kHubB34, block0::kHubB34Value);
        Write32(fn, block0::kHubB40, block0::kHubB40Value);
        Write32(fn, block0::kHubB30, block0::kHubB30Value);
        break;
    }
    }
    return true;
}

}  // namespace

bool RunHubPortStep(LinkContext& ctx, HubPortStep step, uint32_t value) {
    // The walk of walk.hpp, with the port limit read once per hub: the step
    // is a call that could change it for all the compiler knows.
    bool matches = true;
    for (int n = kHub0; n <= kHub1; ++n) {
        NodeRecord& hub = ctx.nodes[n];
        if (!hub.present) continue;
        // The default allocation writes each hub's ports between two status
        // details.
        if (step == HubPortStep::DefaultAllocation) SetStatusDetail(ctx, status::link_settings::kDetailHubBegin);
        const int limit = PortLimit(hub);
        for (int i = 0; i < limit; ++i) {
            if (hub.ports[i].trained && !RunStepOnPort(hub.ports[i], step, value)) matches = false;
        }
        if (step == HubPortStep::DefaultAllocation) SetStatusDetail(ctx, status::link_settings::kDetailHubDone);
    }
    return matches;
}

}  // namespace linkinit
