// Allocation profile: the sockets' allocation fields and, for the alternative
// profile, hub 0's matching fields, which the allocation split reads back
// later. Every field is a read-modify-write, so repeating it changes nothing.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

struct SocketFields {
    uint32_t reg70;
    uint32_t reg74;
};
// The fields of 0x70 (bits 4:0, 12:8, 20:16) and of 0x74 (bits 4:0, 12:8).
constexpr SocketFields Fields(uint32_t low70, uint32_t middle70, uint32_t high70, uint32_t low74, uint32_t high74) {
    using namespace socket;
    return {Place(kAllocation70Low, low70) | Place(kAllocation70Middle, middle70) | Place(kAllocation70High, high70),
            Place(kAllocation74Low, low74) | Place(kAllocation74High, high74)};
}
constexpr SocketFields kDefaultFields = Fields(14, 0, 0, 0, 0);
constexpr SocketFields kAlternativeFields = Fields(13, 1, 2, 2, 3);
static_assert(kAlternativeFields.reg70 == 0x0002010D && kAlternativeFields.reg74 == 0x00000302);

// Hub 0 registers: the agent function on hub 0's bus. Each step is one
// read-modify-write of a field, packed in 4 bytes (every register and
// field fits a byte): the field is cleared and `value` placed in it. Not in
// the one sequence form (core/sequence.hpp), for the size budget:
// docs/budgets.md.
struct HubField {
    uint8_t reg;
    PackedField field;
    uint8_t value;  // at field size
};
constexpr HubField Step(uint32_t reg, Field field, uint32_t value) {
    if (value > field.mask) ValueTooWideForItsRow();
    return {Narrow<uint8_t>(reg), Pack(field), static_cast<uint8_t>(value)};
}
// The four fields of 0xB8, then, after status detail 1, the rest; bit 16
// of 0xB8 last.
constexpr HubField kHubFields[] = {
    Step(hub_agent::kSplitReserve, hub_agent::kReserveY, 2),
    Step(hub_agent::kSplitReserve, hub_agent::kReserve11To8, 4),
    Step(hub_agent::kSplitReserve, hub_agent::kReserveX, 1),
    Step(hub_agent::kSplitReserve, hub_agent::kReserve3To0, 3),
    Step(hub_agent::kControl50, hub_agent::kControl50Allocation11To8, 1),
    Step(hub_agent::kControl, hub_agent::kControlAllocation31To30, 3),
    Step(hub_agent::kControl, hub_agent::kControlAllocation29To28, 2),
    Step(hub_agent::kSplitReserve, hub_agent::kReserveEnable, 1),
};
constexpr int kHubFieldsBeforeDetail = 4;
static_assert(sizeof(HubField) == 4);

}  // namespace

void ApplyAllocationProfile(LinkContext& ctx) {
    const bool alternative = AlternativeProfileRequested(*HostOf(ctx));
    // The hub being visited only chooses the step; both steps act on the
    // sockets (and the alternative one on hub 0's agent function).
    for (int n = kHub0; n <= kHub1; ++n) {
        if (!ctx.nodes[n].present) continue;
        const bool hubFields = alternative && n == kHub0;
        const SocketFields& fields = hubFields ? kAlternativeFields : kDefaultFields;
        for (int s = kSocket0; s <= kSocket1; ++s) {
            const NodeRecord& socket = ctx.nodes[s];
            if (!socket.present) continue;
            const Function fn = ConfigFunction(ctx, socket.bus, socket::kAllocationDevice, socket::kAllocationFunction);
            Update32(fn, socket::kAllocation70, socket::kAllocation70Fields, fields.reg70);
            Update32(fn, socket::kAllocation74, socket::kAllocation74Fields, fields.reg74);
        }
        if (hubFields) {
            const Function agent = ConfigFunction(ctx, ctx.nodes[kHub0].bus, kHubAgentDevice, kHubAgentFunction);
            for (int i = 0; i < static_cast<int>(sizeof kHubFields / sizeof kHubFields[0]); ++i) {
                if (i == kHubFieldsBeforeDetail) SetStatusDetail(ctx, status::link_settings::kDetailHubFieldsHalf);
                const HubField& f = kHubFields[i];
                const Field field = Unpack(f.field);
                Update32(agent, f.reg, Bits(field), uint32_t{f.value} << field.shift);
            }
            SetStatusMinor(ctx, status::link_settings::kMinorAlternativeDone);
        }
        SetStatusMinor(ctx, status::link_settings::kMinorHubDone);
    }
}

}  // namespace linkinit
