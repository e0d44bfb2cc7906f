#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"

namespace linkinit {
namespace {

using namespace hub_agent;

constexpr int kRouteEntries = 8;

// Which socket an entry names.
enum class Target : uint8_t { First, Boot, Other, Socket0, Socket1 };

struct Layout {
    Target entries[kRouteEntries];
    uint64_t extraBits;
};

using enum Target;
constexpr Layout kOneSocketLayout = {{First, First, First, First, First, First, First, First}, 0};
constexpr Layout kAlternativeLayout = {{Boot, Boot, Socket1, Boot, Socket0, Boot, Boot, Boot}, 0};
constexpr Layout kE0OptionLayout = {{Boot, Boot, Boot, Boot, Other, Boot, Boot, Boot}, kRouteHubE0OptionBits};
constexpr Layout kDefaultLayout = {{Socket0, Socket1, Socket1, Boot, Boot, Boot, Boot, Boot}, 0};

struct SocketIds {
    uint8_t first, boot, other, s0, s1;
};

SocketIds DeriveSocketIds(const LinkContext& ctx) {
    const NodeRecord& socket0 = ctx.nodes[kSocket0];
    const NodeRecord& socket1 = ctx.nodes[kSocket1];
    SocketIds ids{};
    ids.s0 = socket0.present ? socket0.linkNodeId : 0;
    ids.s1 = socket1.present ? socket1.linkNodeId : 0;
    ids.first = socket0.present ? ids.s0 : ids.s1;
    if (socket1.isBootSocket) {
        ids.boot = ids.s1;
    } else if (socket0.isBootSocket) {
        ids.boot = ids.s0;
    }
    ids.other = socket1.isBootSocket ? ids.s0 : ids.s1;
    return ids;
}

uint8_t TargetId(const SocketIds& ids, Target target) {
    switch (target) {
        case First: return ids.first;
        case Boot: return ids.boot;
        case Other: return ids.other;
        case Socket0: return ids.s0;
        case Socket1: return ids.s1;
    }
    return 0;
}

const Layout& ChooseLayout(const LinkContext& ctx, const HostBlock& host, const NodeRecord& hub) {
    if (IsSingleSocketMode(ctx)) return kOneSocketLayout;
    // The alternative layout applies to hubs before revision 0x10.
    if (host.altRouteLayout != 0 && !RevisionAtLeast(hub, 0x10)) return kAlternativeLayout;
    if (host.hubE0Option != 0) return kE0OptionLayout;
    return kDefaultLayout;
}

// An identifier wider than an entry keeps its low 6 bits, so it never spills
// into the neighbouring entry. Built in two 32-bit halves (entry 2 straddles
// them), without 64-bit shifts.
uint64_t LayoutBits(const Layout& layout, const SocketIds& ids) {
    uint32_t low = static_cast<uint32_t>(kRouteTableEnable | layout.extraBits);
    uint32_t high = 0;
    for (uint32_t k = 0; k < kRouteEntries; ++k) {
        const uint32_t id = TargetId(ids, layout.entries[k]) & kRouteEntryMask;
        const uint32_t bit = kRouteEntryShift + kRouteEntryWidth * k;
        if (bit < 32) low |= id << bit;
        if (bit + kRouteEntryWidth > 32) high |= bit < 32 ? id >> (32 - bit) : id << (bit - 32);
    }
    return (static_cast<uint64_t>(high) << 32) | low;
}

void SetSocketIdBits(const NodeRecord& hub, uint32_t clear, uint32_t set) {
    Update32(HubPort0Block(hub, kBlock2), kControl, clear, set);
}

}  // namespace

void ProgramRouteTables(LinkContext& ctx) {
    HostBlock& host = *HostOf(ctx);
    const bool oneSocket = IsSingleSocketMode(ctx);
    const bool bothHubs = BothHubsPresent(ctx);
    const bool onlyHub0 = ctx.nodes[kHub0].present && !ctx.nodes[kHub1].present;
    const SocketIds ids = DeriveSocketIds(ctx);

    // The alternative layout is for one hub; the caller sees it cleared.
    if (!oneSocket && bothHubs) host.altRouteLayout = 0;

    if (oneSocket && onlyHub0) {
        SetStatusMajor(ctx, status::route_tables::kSocketIdOneSocket);
        for (int h = kHub0; h <= kHub1; ++h) {
            const NodeRecord& hub = ctx.nodes[h];
            if (!hub.present) continue;
            // Revision 0x10 and later hubs take the one socket's identifier.
            if (!RevisionAtLeast(hub, 0x10)) {
                SetSocketIdBits(hub, 0, Bits(kControlRouteEnable));
            } else {
                SetSocketIdBits(hub, Bits(kControlSocketId), Place(kControlSocketId, ids.first));
                SetSocketIdBits(hub, Bits(kControlRouteEnable), 0);
            }
        }
    } else {
        SetStatusMajor(ctx, status::route_tables::kSocketIdOther);
        for (int h = kHub0; h <= kHub1; ++h) {
            if (ctx.nodes[h].present) SetSocketIdBits(ctx.nodes[h], 0, Bits(kControlRouteEnable));
        }
    }

    // Steps 3 to 6 have nothing to program here; their codes still run.
    for (uint8_t step = status::route_tables::kFirstMarker; step <= status::route_tables::kLastMarker; ++step) SetStatusMajor(ctx, step);

    if (bothHubs) {
        Update32(HubAgent(ctx.nodes[kHub1]), kSecondHub, Bits(kSecondHub13To8), Bits(kSecondHubBit0));
    }

    SetStatusMajor(ctx, status::route_tables::kRouteTable);
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        Update64(HubAgent(hub), kRouteTable, 0, LayoutBits(ChooseLayout(ctx, host, hub), ids));
    }
    SetStatusMajor(ctx, status::route_tables::kDone);

    if (host.altRouteLayout != 0) {
        for (int h = kHub0; h <= kHub1; ++h) {
            const NodeRecord& hub = ctx.nodes[h];
            if (hub.present) {
                Write32(HubPort0Block(hub, kBlock2), kAltLayout, kAltLayoutValue);
            }
        }
    }
}

}  // namespace linkinit
