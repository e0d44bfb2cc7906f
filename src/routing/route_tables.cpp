#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

using namespace hub_agent;

constexpr int kRouteEntries = 8;

// Which socket an entry names: an index into the identifiers DeriveSocketIds
// gives.
enum Target : uint8_t { kFirst, kBoot, kOther, kSocket0Id, kSocket1Id, kTargetCount };

// A layout: the eight entries' targets, entry k in bits 3k+2:3k, and in
// bits 31:24 the bits it sets below the entries.
constexpr uint32_t kTargetBits = 3;
constexpr uint32_t kTargetMask = 0x7;
constexpr uint32_t kLayoutBitsShift = 24;
static_assert(kRouteHubE0OptionBits < (1u << 8), "the layout's low bits fit bits 31:24");
constexpr uint32_t Entries(Target e0, Target e1, Target e2, Target e3, Target e4, Target e5, Target e6, Target e7,
                           uint32_t lowBits = 0) {
    const Target entries[kRouteEntries] = {e0, e1, e2, e3, e4, e5, e6, e7};
    uint32_t packed = lowBits << kLayoutBitsShift;
    for (int k = 0; k < kRouteEntries; ++k) packed |= static_cast<uint32_t>(entries[k]) << (kTargetBits * k);
    return packed;
}

constexpr uint32_t kOneSocketLayout = Entries(kFirst, kFirst, kFirst, kFirst, kFirst, kFirst, kFirst, kFirst);
constexpr uint32_t kAlternativeLayout = Entries(kBoot, kBoot, kSocket1Id, kBoot, kSocket0Id, kBoot, kBoot, kBoot);
constexpr uint32_t kE0OptionLayout =
    Entries(kBoot, kBoot, kBoot, kBoot, kOther, kBoot, kBoot, kBoot, static_cast<uint32_t>(kRouteHubE0OptionBits));
constexpr uint32_t kDefaultLayout = Entries(kSocket0Id, kSocket1Id, kSocket1Id, kBoot, kBoot, kBoot, kBoot, kBoot);

// An absent socket counts as identifier 0; without a boot socket the boot
// entries name 0 too.
void DeriveSocketIds(const LinkContext& ctx, uint8_t (&ids)[kTargetCount]) {
    const NodeRecord& socket0 = ctx.nodes[kSocket0];
    const NodeRecord& socket1 = ctx.nodes[kSocket1];
    const uint8_t s0 = socket0.present ? socket0.linkNodeId : 0;
    const uint8_t s1 = socket1.present ? socket1.linkNodeId : 0;
    ids[kSocket0Id] = s0;
    ids[kSocket1Id] = s1;
    ids[kFirst] = socket0.present ? s0 : s1;
    ids[kBoot] = socket1.isBootSocket ? s1 : socket0.isBootSocket ? s0 : 0;
    ids[kOther] = socket1.isBootSocket ? s0 : s1;
}

// The table of one hub. An identifier wider than an entry keeps its low 6
// bits, so it never spills into the neighbouring entry.
uint64_t RouteTableBits(bool oneSocket, const HostBlock& host, const NodeRecord& hub,
                        const uint8_t (&ids)[kTargetCount]) {
    uint32_t layout = kDefaultLayout;
    if (oneSocket) {
        layout = kOneSocketLayout;
    } else if (host.altRouteLayout != 0 && !RevisionAtLeast(hub, 0x10)) {
        // The alternative layout applies to hubs before revision 0x10.
        layout = kAlternativeLayout;
    } else if (host.hubE0Option != 0) {
        layout = kE0OptionLayout;
    }
    // Entry 7 first: each step moves the entries so far up by one entry.
    uint64_t entries = 0;
    for (int k = kRouteEntries - 1; k >= 0; --k) {
        const uint8_t id = ids[(layout >> (kTargetBits * k)) & kTargetMask] & kRouteEntryMask;
        entries = (entries << kRouteEntryWidth) | id;
    }
    return (entries << kRouteEntryShift) | kRouteTableEnable | (layout >> kLayoutBitsShift);
}

}  // namespace

void ProgramRouteTables(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    const bool oneSocket = IsSingleSocketMode(ctx);
    const bool bothHubs = BothHubsPresent(ctx);
    const bool onlyHub0 = ctx.nodes[kHub0].present && !ctx.nodes[kHub1].present;
    uint8_t ids[kTargetCount];
    DeriveSocketIds(ctx, ids);

    // The alternative layout is for one hub; the caller sees it cleared.
    if (!oneSocket && bothHubs) host.altRouteLayout = 0;

    // One socket behind hub 0 alone: revision 0x10 and later hubs take the
    // socket's identifier and drop the route enable; every other hub sets it.
    const bool oneSocketId = oneSocket && onlyHub0;
    SetStatusMajor(ctx, oneSocketId ? status::route_tables::kSocketIdOneSocket : status::route_tables::kSocketIdOther);
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        const Function agent = HubPort0Block(hub, kBlock2);
        if (oneSocketId && RevisionAtLeast(hub, 0x10)) {
            Update32(agent, kControl, Bits(kControlSocketId), Place(kControlSocketId, ids[kFirst]));
            ClearBits32(agent, kControl, Bits(kControlRouteEnable));
        } else {
            SetBits32(agent, kControl, Bits(kControlRouteEnable));
        }
    });

    // Steps 3 to 6 have nothing to program here; their codes still run.
    for (uint8_t step = status::route_tables::kFirstMarker; step <= status::route_tables::kLastMarker; ++step) SetStatusMajor(ctx, step);

    // Hub 1 of two: bits 13:8 cleared, bit 0 set.
    if (bothHubs) {
        Update32(HubAgent(ctx.nodes[kHub1]), kSecondHub, Bits(kSecondHub13To8), Bits(kSecondHubBit0));
    }

    SetStatusMajor(ctx, status::route_tables::kRouteTable);
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        SetBits64(HubAgent(hub), kRouteTable, RouteTableBits(oneSocket, host, hub, ids));
    });
    SetStatusMajor(ctx, status::route_tables::kDone);

    if (host.altRouteLayout != 0) {
        ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
            Write32(HubPort0Block(hub, kBlock2), kAltLayout, kAltLayoutValue);
        });
    }
}

}  // namespace linkinit
