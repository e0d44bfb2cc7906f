// Allocation profile: the sockets' allocation fields and, for the alternative
// profile, hub 0's matching fields, which the allocation split reads back
// later. Every field is a read-modify-write, so repeating it changes nothing.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "linksettings/linksettings.hpp"

namespace linkinit {
namespace {

// Socket registers: device 3 function 0 on the socket's bus.
constexpr uint8_t kSocketDevice = 3;
constexpr uint8_t kSocketFunction = 0;
constexpr uint32_t kSocketReg70 = 0x70;
constexpr uint32_t kSocketFields70 = 0x001F1F1F;  // fields 4:0, 12:8, 20:16
constexpr uint32_t kSocketReg74 = 0x74;
constexpr uint32_t kSocketFields74 = 0x00001F1F;  // fields 4:0, 12:8

struct SocketFields {
    uint32_t reg70;
    uint32_t reg74;
};
// Default: 0x70 = (14, 0, 0), 0x74 = (0, 0).
constexpr SocketFields kDefaultFields = {0x0000000E, 0x00000000};
// Alternative: 0x70 = (13, 1, 2), 0x74 = (2, 3).
constexpr SocketFields kAlternativeFields = {0x0002010D, 0x00000302};

// Hub 0 registers: the agent function on hub 0's bus.
struct HubField {
    uint32_t reg;
    uint32_t shift;
    uint32_t mask;  // at field size
    uint32_t value;
};
// The four fields of 0xB8, in write order.
constexpr HubField kHubFieldsB8[] = {
    {0xB8, 12, 0xF, 2},
    {0xB8, 8, 0xF, 4},
    {0xB8, 4, 0xF, 1},
    {0xB8, 0, 0xF, 3},
};
// Then, after status detail 1; bit 16 of 0xB8 last.
constexpr HubField kHubFieldsRest[] = {
    {0x50, 8, 0xF, 1},
    {0x4C, 30, 0x3, 3},
    {0x4C, 28, 0x3, 2},
    {0xB8, 16, 0x1, 1},
};

void ApplySocketFields(LinkContext& ctx, const SocketFields& fields) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        Update32(ConfigFunction(ctx, socket.bus, kSocketDevice, kSocketFunction), kSocketReg70, kSocketFields70, fields.reg70);
        Update32(ConfigFunction(ctx, socket.bus, kSocketDevice, kSocketFunction), kSocketReg74, kSocketFields74, fields.reg74);
    }
}

void ApplyHubField(LinkContext& ctx, uint8_t bus, const HubField& f) {
    Update32(ConfigFunction(ctx, bus, kHubAgentDevice, kHubAgentFunction), f.reg, f.mask << f.shift, (f.value & f.mask) << f.shift);
}

}  // namespace

void ApplyAlternativeProfile(LinkContext& ctx, uint8_t hub0Bus) {
    ApplySocketFields(ctx, kAlternativeFields);
    for (const HubField& f : kHubFieldsB8) ApplyHubField(ctx, hub0Bus, f);
    SetStatusDetail(ctx, status::link_settings::kDetailHubFieldsHalf);
    for (const HubField& f : kHubFieldsRest) ApplyHubField(ctx, hub0Bus, f);
}

void ApplyDefaultProfile(LinkContext& ctx) { ApplySocketFields(ctx, kDefaultFields); }

void ApplyAllocationProfile(LinkContext& ctx) {
    const bool alternative = AlternativeProfileRequested(*HostOf(ctx));
    // The hub being visited only chooses the step; both steps act on the
    // sockets (and the alternative one on hub 0).
    for (int n = kHub0; n <= kHub1; ++n) {
        if (!ctx.nodes[n].present) continue;
        if (alternative && n == kHub0) {
            ApplyAlternativeProfile(ctx, ctx.nodes[kHub0].bus);
            SetStatusMinor(ctx, status::link_settings::kMinorAlternativeDone);
        } else {
            ApplyDefaultProfile(ctx);
        }
        SetStatusMinor(ctx, status::link_settings::kMinorHubDone);
    }
}

}  // namespace linkinit
