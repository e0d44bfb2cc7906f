#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/progress.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {


// Route block register 0x4C: bit 0, and bits 24:22 the socket identifier of a
// one-socket platform on revision 0x10 and later hubs.
constexpr uint32_t kSocketIdRegister = 0x4C;
constexpr uint32_t kSocketIdBit0 = 0x00000001;
constexpr uint32_t kSocketIdShift = 22;
constexpr uint32_t kSocketIdField = 0x7;
constexpr uint8_t kSocketIdFirstRevision = 0x10;

// Hub 1 register 0xAC: bits 13:8 cleared, bit 0 set.
constexpr uint32_t kSecondHubRegister = 0xAC;
constexpr uint32_t kSecondHubClear = 0x00003F00;
constexpr uint32_t kSecondHubSet = 0x00000001;

// Register 0x80 (64 bits): bit 0, then eight 6-bit entries from bit 16.
constexpr uint32_t kRouteTableRegister = 0x80;
constexpr uint64_t kRouteTableEnable = 0x1;
constexpr int kRouteEntries = 8;
constexpr uint32_t kRouteEntryShift = 16;
constexpr uint32_t kRouteEntryWidth = 6;
constexpr uint8_t kRouteEntryField = 0x3F;
constexpr uint64_t kRouteE0OptionBits = 0x24;  // bits 2 and 5

// The alternative layout applies to hubs before revision 0x10 and also takes
// route block register 0x8C.
constexpr uint8_t kAltLayoutRevisionLimit = 0x10;
constexpr uint32_t kAltLayoutRegister = 0x8C;
constexpr uint32_t kAltLayoutValue = 0x0000008B;

// Which socket an entry names.
enum class Target : uint8_t { First, Boot, Other, Socket0, Socket1 };

struct Layout {
    Target entries[kRouteEntries];
    uint64_t extraBits;
};

using enum Target;
constexpr Layout kOneSocketLayout = {{First, First, First, First, First, First, First, First}, 0};
constexpr Layout kAltLayout = {{Boot, Boot, Socket1, Boot, Socket0, Boot, Boot, Boot}, 0};
constexpr Layout kE0OptionLayout = {{Boot, Boot, Boot, Boot, Other, Boot, Boot, Boot}, kRouteE0OptionBits};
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
    if (host.altRouteLayout != 0 && hub.revisionId < kAltLayoutRevisionLimit) return kAltLayout;
    if (host.hubE0Option != 0) return kE0OptionLayout;
    return kDefaultLayout;
}

// An identifier wider than an entry keeps its low 6 bits, so it never spills
// into the neighbouring entry.
uint64_t LayoutBits(const Layout& layout, const SocketIds& ids) {
    uint64_t bits = kRouteTableEnable | layout.extraBits;
    for (uint32_t k = 0; k < kRouteEntries; ++k) {
        const uint8_t id = TargetId(ids, layout.entries[k]) & kRouteEntryField;
        bits |= ShiftLeft64(id, 0, kRouteEntryShift + kRouteEntryWidth * k);
    }
    return bits;
}

void SetSocketIdBits(LinkContext& ctx, const NodeRecord& hub, uint32_t clear, uint32_t set) {
    Update32(HubPort0Block(hub, kBlock2), kSocketIdRegister, clear, set);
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
            if (hub.revisionId < kSocketIdFirstRevision) {
                SetSocketIdBits(ctx, hub, 0, kSocketIdBit0);
            } else {
                SetSocketIdBits(ctx, hub, kSocketIdField << kSocketIdShift,
                                static_cast<uint32_t>(ids.first & kSocketIdField) << kSocketIdShift);
                SetSocketIdBits(ctx, hub, kSocketIdBit0, 0);
            }
        }
    } else {
        SetStatusMajor(ctx, status::route_tables::kSocketIdOther);
        for (int h = kHub0; h <= kHub1; ++h) {
            if (ctx.nodes[h].present) SetSocketIdBits(ctx, ctx.nodes[h], 0, kSocketIdBit0);
        }
    }

    // Steps 3 to 6 have nothing to program here; their codes still run.
    for (uint8_t step = status::route_tables::kFirstMarker; step <= status::route_tables::kLastMarker; ++step) SetStatusMajor(ctx, step);

    if (bothHubs) {
        Update32(HubAgent(ctx.nodes[kHub1]), kSecondHubRegister, kSecondHubClear, kSecondHubSet);
    }

    SetStatusMajor(ctx, status::route_tables::kRouteTable);
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        Update64(HubAgent(hub), kRouteTableRegister, 0, LayoutBits(ChooseLayout(ctx, host, hub), ids));
    }
    SetStatusMajor(ctx, status::route_tables::kDone);

    if (host.altRouteLayout != 0) {
        for (int h = kHub0; h <= kHub1; ++h) {
            const NodeRecord& hub = ctx.nodes[h];
            if (hub.present) {
                Write32(HubPort0Block(hub, kBlock2), kAltLayoutRegister, kAltLayoutValue);
            }
        }
    }
}

}  // namespace linkinit
