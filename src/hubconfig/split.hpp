// Allocation split: each socket's three shares of 64, the hub ports' shares
// taken from them, and the hub limit and margin derived from the hub ports.
//
// The operations are defined here, inline: the phase (configure.cpp) is their
// one caller in the module and takes them in place, so they cost no call,
// prologue or reloaded context each; the module tests call them one by one.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"
#include "core/context.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/hub_margin.hpp"
#include "core/regs/socket.hpp"
#include "core/walk.hpp"
#include "hubconfig/helpers.hpp"
#include "hubconfig/hubconfig.hpp"

namespace linkinit {

namespace hubconfig {

// The split value of each 3-bit code; codes 3, 4 and 5 are not used and
// read as 16.
inline constexpr uint8_t kSplitOfCode[8] = {16, 24, 32, 16, 16, 16, 4, 8};
static_assert(sizeof kSplitOfCode == hub_agent::kPortSplitCode.mask + 1, "a value for every code");
inline constexpr uint8_t kUncodedSplitCode = 0;

}  // namespace hubconfig

// The 3-bit split code of the hub port registers: 16, 24, 32, 4, 8 are
// codes 0, 1, 2, 6, 7. Another value encodes as 0; codes 3..5 decode as 16.
inline uint8_t EncodeSplitValue(uint8_t value) {
    // The first code of the value: 16 is code 0.
    for (uint8_t code = 0; code < sizeof hubconfig::kSplitOfCode; ++code) {
        if (hubconfig::kSplitOfCode[code] == value) return code;
    }
    return hubconfig::kUncodedSplitCode;
}

inline uint8_t DecodeSplitCode(uint8_t code) { return hubconfig::kSplitOfCode[code & hub_agent::kPortSplitCode.mask]; }

namespace hubconfig {

// A socket's split, its first, second and third share, one row each: with
// profile 1 (and by default), with profile 2, and in single-socket mode with
// neither profile.
enum SplitRow : uint8_t { kRowEven, kRowWide, kRowSingleSocket };
inline constexpr uint8_t kSplits[3][3] = {{24, 16, 24}, {32, 8, 24}, {32, 0, 32}};
// The host's splitProfile values.
inline constexpr uint8_t kSplitProfileEven = 1;
inline constexpr uint8_t kSplitProfileWide = 2;

// The link between the two hubs gets a fixed share.
inline constexpr uint8_t kHubToHubSplit = 56;
inline constexpr uint8_t kLargestCodedSplit = 32;

inline constexpr uint8_t kSplitLimitNone = 255;

inline constexpr uint8_t kMarginBias = 3;
inline constexpr uint8_t kMarginLimitBias = 2;
inline constexpr uint8_t kMarginMax = 15;

inline const uint8_t (&ChooseSplit(const LinkContext& ctx))[3] {
    const uint8_t profile = HostOf(ctx)->splitProfile;
    if (profile == kSplitProfileWide) return kSplits[kRowWide];
    if (profile != kSplitProfileEven && IsSingleSocketMode(ctx)) return kSplits[kRowSingleSocket];
    return kSplits[kRowEven];
}

// The split value of the highest-numbered trained port of `hub` that faces
// a socket goes into `limit`; the result says whether there is one (without
// one `limit` is unchanged).
inline bool SocketFacingLimit(const NodeRecord& hub, const uint8_t (&split)[kPortsPerNode], uint8_t& limit) {
    bool found = false;
    ForEachTrainedPort(hub, [&](const PortRecord& port, int p) {
        if (PeerOnSocket(port)) {
            limit = split[p];
            found = true;
        }
    });
    return found;
}

// The smallest nonzero split value of the hub's trained ports below `limit`
// goes into `limit`.
inline void SmallestLimit(const NodeRecord& hub, const uint8_t (&split)[kPortsPerNode], uint8_t& limit) {
    ForEachTrainedPort(hub, [&](const PortRecord&, int p) {
        if (split[p] != 0 && split[p] < limit) limit = split[p];
    });
}

// In single-socket mode the hub's socket-facing port counts, or else the
// other hub's; otherwise the hub's smallest value.
inline uint8_t SplitLimit(const LinkContext& ctx, int h, const HubPortSplit& hubPortSplit) {
    uint8_t limit = kSplitLimitNone;
    if (!IsSingleSocketMode(ctx)) {
        SmallestLimit(ctx.nodes[kHub0 + h], hubPortSplit[h], limit);
    } else if (!SocketFacingLimit(ctx.nodes[kHub0 + h], hubPortSplit[h], limit)) {
        SocketFacingLimit(ctx.nodes[kHub0 + (1 - h)], hubPortSplit[1 - h], limit);
    }
    return limit <= 2 ? 0 : static_cast<uint8_t>((limit - 2) / 2);
}

inline uint8_t SingleHubMargin(const NodeRecord& hub) {
    const Function agent = HubAgent(hub);
    const uint32_t reserve = Read32(agent, hub_agent::kSplitReserve);
    uint8_t smallest = 255;
    ForEachTrainedPort(hub, [&](const PortRecord&, int p) {
        const uint32_t value = Read32(agent, hub_agent::kPortSplit[p]);
        const uint8_t decoded = DecodeSplitCode(static_cast<uint8_t>(Get(hub_agent::kPortSplitCode, value)));
        if (decoded < smallest) smallest = decoded;
    });
    // The differences are taken modulo 256 on purpose, with no clamp at 0: a
    // reserve larger than the smallest split wraps to a large byte, which the
    // limit then makes the largest margin, 15, as for a hub without a trained
    // port (smallest stays 255).
    uint8_t margin = static_cast<uint8_t>(smallest - kMarginBias);
    if (IsSet(hub_agent::kReserveEnable, reserve)) {
        const uint8_t x = static_cast<uint8_t>(Get(hub_agent::kReserveX, reserve));
        const uint8_t y = static_cast<uint8_t>(Get(hub_agent::kReserveY, reserve));
        margin = static_cast<uint8_t>(margin - x - y);
    }
    return margin > kMarginMax ? kMarginMax : margin;
}

}  // namespace hubconfig

// Fills both arrays from splitProfile and the topology; no register access.
// `socketSplit` must be cleared by the caller.
inline void ChooseAllocationSplit(const LinkContext& ctx, SocketSplit& socketSplit, HubPortSplit& hubPortSplit) {
    using namespace hubconfig;
    const uint8_t (&split)[3] = ChooseSplit(ctx);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!ctx.nodes[s].present) continue;
        socketSplit[s][0] = split[0];
        socketSplit[s][1] = split[1];
        socketSplit[s][2] = split[2];
    }
    const bool bothHubs = BothHubsPresent(ctx);
    const NodeRecord* next = &ctx.nodes[kHub0];
    for (uint8_t (&row)[kPortsPerNode] : hubPortSplit) {
        const NodeRecord& hub = *next++;
        if (!hub.present) continue;
        ForEachTrainedPort(hub, [&](const PortRecord& port, int p) {
            row[p] = (bothHubs && PeerOnHub(port)) ? kHubToHubSplit : split[2];
        });
    }
}

// Socket device 0 function 0 registers 0x40, 0x44, 0x48 (revision 2 and
// later) and 0x60.
inline void ProgramSocketSplit(const SocketSplit& socketSplit, const LinkContext& ctx) {
    using namespace socket;
    static_assert(kSplitSecond == kSplitThird + 4 && kSplitFirst == kSplitSecond + 4, "one share per register, in order");
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& node = ctx.nodes[s];
        if (!node.present) continue;
        const Function fn = ConfigFunction(ctx, node.bus, kDevice, kFunction);
        const uint8_t(&split)[3] = socketSplit[s];
        // Third, second, first: registers 0x40, 0x44, 0x48.
        if (RevisionAtLeast(node, 2)) {
            for (int i = 0; i < 3; ++i) Update32(fn, kSplitThird + 4 * i, Bits(kSplitShare), split[2 - i] & kSplitShare.mask);
        }
        // A first or third share of zero (modulo 64) leaves its field as it was.
        const uint32_t first = split[0] & kSplitShare.mask;
        const uint32_t third = split[2] & kSplitShare.mask;
        uint32_t clear = Bits(kPackedSecond);
        uint32_t set = Place(kPackedSecond, split[1]);
        if (first != 0) {
            clear |= Bits(kPackedFirst);
            set |= Place(kPackedFirst, first);
        }
        if (third != 0) {
            clear |= Bits(kPackedThird);
            set |= Place(kPackedThird, third);
        }
        Update32(fn, kSplitPacked, clear, set);
    }
}

// Each trained hub port's split register 0xB0 / 0xB4 in its block 3.
inline void ProgramHubPortSplit(const LinkContext& ctx, const HubPortSplit& hubPortSplit) {
    using namespace hubconfig;
    const NodeRecord* next = &ctx.nodes[kHub0];
    for (const uint8_t (&row)[kPortsPerNode] : hubPortSplit) {
        const NodeRecord& hub = *next++;
        if (!hub.present) continue;
        ForEachTrainedPort(hub, [&](const PortRecord& port, int p) {
            const uint8_t value = row[p];
            using namespace hub_agent;
            const Function fn = BlockFunction(port, kBlock3);
            const uint32_t reg = kPortSplit[p];
            // Only the link between the hubs has a larger value: one access.
            const bool hubLink = value > kLargestCodedSplit;
            Update32(fn, reg, Bits(kPortSplit15To12), hubLink ? kPortSplitHubLink : 0);
            if (!hubLink) Update32(fn, reg, Bits(kPortSplitCode), EncodeSplitValue(value));
        });
    }
}

// Hub device 13 function 7 register 0x408 bits 31:24 and 23:16.
inline void ProgramHubSplitLimit(const LinkContext& ctx, const HubPortSplit& hubPortSplit) {
    using namespace hubconfig;
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = 0; h < 2; ++h) {
        const NodeRecord& hub = ctx.nodes[kHub0 + h];
        if (!hub.present) continue;
        const uint8_t limit = bothHubs ? SplitLimit(ctx, h, hubPortSplit) : kSplitLimitNone;
        uint32_t clear = 0;
        uint32_t set = 0;
        using namespace hub_link_layer;
        if (bothHubs && !RevisionAtLeast(hub, 0x14)) {
            clear |= Bits(kSplitLimitField);
            set |= Place(kSplitLimitField, limit);
        }
        if (RevisionAtLeast(hub, 0x10)) {
            clear |= Bits(kFixedCredit);
            set |= Place(kFixedCredit, kFixedCreditValue);
        }
        Update32(HubLinkLayer(hub), kSplitLimit, clear, set);
    }
}

// Hub device 13 function 7 register 0x448 bit 30, with both hubs only.
inline void SetDualHubBit(const LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    ForEachPresentNode(ctx, Nodes::Hubs, [](const NodeRecord& hub) {
        SetBits32(HubLinkLayer(hub), hub_link_layer::kDualHub448, Bits(hub_link_layer::kDualHub448Bit30));
    });
}

// Hub device 22 function 0 register 0x60 bits 3:0, from what the two
// operations before it left in the hub registers.
inline void ProgramHubSplitMargin(const LinkContext& ctx) {
    using namespace hubconfig;
    const bool bothHubs = BothHubsPresent(ctx);
    ForEachPresentNode(ctx, Nodes::Hubs, [&](const NodeRecord& hub) {
        uint8_t margin;
        if (bothHubs) {
            const uint32_t limits = Read32(HubLinkLayer(hub), hub_link_layer::kSplitLimit);
            margin = static_cast<uint8_t>((limits >> hub_link_layer::kSplitLimitField.shift) - kMarginLimitBias);
        } else {
            margin = SingleHubMargin(hub);
        }
        Update32(HubMargin(hub), hub_margin::kMargin, Bits(hub_margin::kMarginField), Place(hub_margin::kMarginField, margin));
    });
}

}  // namespace linkinit
