// Allocation split: each socket's three shares of 64, the hub ports' shares
// taken from them, and the hub limit and margin derived from the hub ports.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/predicates.hpp"
#include "core/regs/hub_agent.hpp"
#include "core/regs/hub_link_layer.hpp"
#include "core/regs/hub_margin.hpp"
#include "core/regs/socket.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

// Every row below adds up to 64. The third share has a second use: ChooseAllocationSplit hands it
// to the trained hub ports as well, so changing it also moves the hub limit and margin.
struct Split {
    uint8_t first;
    uint8_t second;
    uint8_t third;
};

constexpr Split kSplitEven = {24, 16, 24};
constexpr Split kSplitProfile2 = {32, 8, 24};
constexpr Split kSplitSingleSocket = {32, 0, 32};
constexpr uint8_t kSplitProfileEven = 1;
constexpr uint8_t kSplitProfileWide = 2;

// The link between the two hubs gets a fixed share.
constexpr uint8_t kHubToHubSplit = 56;
// Largest value in kSplitCodes. ProgramHubPortSplit treats a larger one as the link between the
// hubs, so a coded value above 32 would need this bound raised too.
constexpr uint8_t kLargestCodedSplit = 32;

// Pairs a split value with its 3-bit register code. Codes 3, 4 and 5 have no row, so both lookups
// need a fallback.
struct SplitCode {
    uint8_t value;
    uint8_t code;
};
constexpr SplitCode kSplitCodes[] = {{16, 0}, {24, 1}, {32, 2}, {4, 6}, {8, 7}};
constexpr uint8_t kSplitCodeMask = 0x7;
constexpr uint8_t kUncodedSplitCode = 0;
constexpr uint8_t kUncodedSplitValue = 16;

// Start value for a search for the smallest split, above every share in use; it also remains as
// the result when no port supplies a value.
constexpr uint8_t kSplitLimitNone = 255;


constexpr uint8_t kMarginBias = 3;
constexpr uint8_t kMarginLimitBias = 2;
constexpr uint8_t kMarginMax = 15;


// An explicit profile 1 or 2 wins over the socket mode; single-socket mode matters only for other
// profile values.
Split ChooseSplit(const LinkContext& ctx) {
    switch (HostOf(ctx)->splitProfile) {
        case kSplitProfileEven:
            return kSplitEven;
        case kSplitProfileWide:
            return kSplitProfile2;
        default:
            return IsSingleSocketMode(ctx) ? kSplitSingleSocket : kSplitEven;
    }
}

void UpdateSocket32(const LinkContext& ctx, const NodeRecord& socket, uint32_t reg, uint32_t clear, uint32_t set) {
    Update32(ConfigFunction(ctx, socket.bus, socket::kDevice, socket::kFunction), reg, clear, set);
}

// The value of the highest-numbered trained port of `hub` that faces a socket.
bool SocketFacingSplit(const NodeRecord& hub, const uint8_t (&split)[kPortsPerNode], uint8_t& value) {
    bool found = false;
    for (int p = 0; p < PortLimit(hub); ++p) {
        if (hub.ports[p].trained && PeerOnSocket(hub.ports[p])) {
            value = split[p];
            found = true;
        }
    }
    // On false, value still holds what the caller put there, which lets SplitLimit try the second
    // hub with its start value intact.
    return found;
}

// Halves the chosen port split after taking off 2: a split of 24 gives (24 - 2) / 2 = 11, and 32
// gives 15. With no usable port the start value 255 gives 126.
uint8_t SplitLimit(const LinkContext& ctx, int h, const HubPortSplit& hubPortSplit) {
    const NodeRecord& hub = ctx.nodes[kHub0 + h];
    uint8_t limit = kSplitLimitNone;
    if (!IsSingleSocketMode(ctx)) {
        for (int p = 0; p < PortLimit(hub); ++p) {
            const uint8_t v = hubPortSplit[h][p];
            // A zero entry counts as no value, so it cannot pull the minimum down.
            if (hub.ports[p].trained && v != 0 && v < limit) limit = v;
        }
    } else if (!SocketFacingSplit(hub, hubPortSplit[h], limit)) {
        // The result is not needed: if the other hub has no socket-facing port either, limit stays
        // 255.
        SocketFacingSplit(ctx.nodes[kHub0 + (1 - h)], hubPortSplit[1 - h], limit);
    }
    // The test keeps limit - 2 from going negative before the narrowing cast.
    return limit <= 2 ? 0 : static_cast<uint8_t>((limit - 2) / 2);
}

// Works from the codes read back from the hub, not from HubPortSplit, so the port splits must be
// programmed first. With a smallest split of 24 and the reserve off, 24 - 3 = 21 is capped to 15;
// with reserves of 4 and 5 it becomes 12.
uint8_t SingleHubMargin(const NodeRecord& hub) {
    const Function agent = HubAgent(hub);
    const uint32_t reserve = Read32(agent, hub_agent::kSplitReserve);
    uint8_t smallest = 255;
    for (int p = 0; p < PortLimit(hub); ++p) {
        if (!hub.ports[p].trained) continue;
        const uint32_t value = Read32(agent, hub_agent::kPortSplit[p]);
        const uint8_t decoded = DecodeSplitCode(static_cast<uint8_t>(Get(hub_agent::kPortSplitCode, value)));
        if (decoded < smallest) smallest = decoded;
    }
    // Decoded values are at least 4, so this cannot wrap. Without a trained port it is 255 - 3 =
    // 252, which the cap turns into 15 when no reserve applies.
    uint8_t margin = static_cast<uint8_t>(smallest - kMarginBias);
    if (IsSet(hub_agent::kReserveEnable, reserve)) {
        const uint8_t x = static_cast<uint8_t>(Get(hub_agent::kReserveX, reserve));
        const uint8_t y = static_cast<uint8_t>(Get(hub_agent::kReserveY, reserve));
        margin = static_cast<uint8_t>(margin - x - y);
    }
    return margin > kMarginMax ? kMarginMax : margin;
}

}  // namespace

// A value without a row gets code 0, which decodes as 16, so encoding and decoding round-trip only
// for the values in the table.
uint8_t EncodeSplitValue(uint8_t value) {
    for (const SplitCode& c : kSplitCodes) {
        if (c.value == value) return c.code;
    }
    return kUncodedSplitCode;
}

uint8_t DecodeSplitCode(uint8_t code) {
    for (const SplitCode& c : kSplitCodes) {
        if (c.code == (code & kSplitCodeMask)) return c.value;
    }
    return kUncodedSplitValue;
}

// Writes entries for present sockets and trained hub ports only. Other entries keep the caller's
// contents, so the arrays should arrive zeroed.
void ChooseAllocationSplit(const LinkContext& ctx, SocketSplit& socketSplit, HubPortSplit& hubPortSplit) {
    const Split split = ChooseSplit(ctx);
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!ctx.nodes[s].present) continue;
        socketSplit[s][0] = split.first;
        socketSplit[s][1] = split.second;
        socketSplit[s][2] = split.third;
    }
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = 0; h < 2; ++h) {
        const NodeRecord& hub = ctx.nodes[kHub0 + h];
        if (!hub.present) continue;
        for (int p = 0; p < PortLimit(hub); ++p) {
            const PortRecord& port = hub.ports[p];
            if (!port.trained) continue;
            // The peer test counts only with both hubs present. With profile 2, for example, a
            // socket-facing port gets 24 and the port to the other hub gets 56.
            hubPortSplit[h][p] = (bothHubs && PeerOnHub(port)) ? kHubToHubSplit : split.third;
        }
    }
}

void ProgramSocketSplit(const SocketSplit& socketSplit, const LinkContext& ctx) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        using namespace socket;
        const uint32_t first = socketSplit[s][0] & kSplitShare.mask;
        const uint32_t second = socketSplit[s][1] & kSplitShare.mask;
        const uint32_t third = socketSplit[s][2] & kSplitShare.mask;
        if (RevisionAtLeast(socket, 2)) {
            UpdateSocket32(ctx, socket, kSplitThird, Bits(kSplitShare), third);
            UpdateSocket32(ctx, socket, kSplitSecond, Bits(kSplitShare), second);
            UpdateSocket32(ctx, socket, kSplitFirst, Bits(kSplitShare), first);
        }
        // A zero first or third share leaves its field as it was.
        uint32_t clear = Bits(kPackedSecond);
        uint32_t set = Place(kPackedSecond, second);
        if (first != 0) {
            clear |= Bits(kPackedFirst);
            set |= Place(kPackedFirst, first);
        }
        if (third != 0) {
            clear |= Bits(kPackedThird);
            set |= Place(kPackedThird, third);
        }
        UpdateSocket32(ctx, socket, kSplitPacked, clear, set);
    }
}

void ProgramHubPortSplit(const LinkContext& ctx, const HubPortSplit& hubPortSplit) {
    for (int h = 0; h < 2; ++h) {
        const NodeRecord& hub = ctx.nodes[kHub0 + h];
        if (!hub.present) continue;
        for (int p = 0; p < PortLimit(hub); ++p) {
            const PortRecord& port = hub.ports[p];
            if (!port.trained) continue;
            const uint8_t value = hubPortSplit[h][p];
            using namespace hub_agent;
            const Function fn = BlockFunction(port, kBlock3);
            const uint32_t reg = kPortSplit[p];
            if (value > kLargestCodedSplit) {
                // A hub-to-hub port gets only bits 15:12; its code field stays as it was, since 56
                // has no code.
                Update32(fn, reg, Bits(kPortSplit15To12), kPortSplitHubLink);
            } else {
                // Clears the hub-link marking before the code is written, so a port does not carry
                // both.
                Update32(fn, reg, Bits(kPortSplit15To12), 0);
                Update32(fn, reg, Bits(kPortSplitCode), EncodeSplitValue(value));
            }
        }
    }
}

void ProgramHubSplitLimit(const LinkContext& ctx, const HubPortSplit& hubPortSplit) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = 0; h < 2; ++h) {
        const NodeRecord& hub = ctx.nodes[kHub0 + h];
        if (!hub.present) continue;
        // With one hub the 255 is a placeholder: the limit field is then left out of both masks.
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
        // Both fields share this register, so they go out in one update; bits outside the
        // collected masks are kept.
        Update32(HubLinkLayer(hub), kSplitLimit, clear, set);
    }
}

void SetDualHubBit(const LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    for (int h = kHub0; h <= kHub1; ++h) {
        if (ctx.nodes[h].present) Update32(HubLinkLayer(ctx.nodes[h]), hub_link_layer::kDualHub448, 0, Bits(hub_link_layer::kDualHub448Bit30));
    }
}

// Runs after ProgramHubPortSplit and ProgramHubSplitLimit because it reads back registers rather
// than taking their inputs.
void ProgramHubSplitMargin(const LinkContext& ctx) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        uint8_t margin;
        if (bothHubs) {
            const uint32_t limits = Read32(HubLinkLayer(hub), hub_link_layer::kSplitLimit);
            // The limit occupies the top bits, so the shift alone isolates it. A limit of 11 gives
            // a margin of 9. From revision 0x14 on, ProgramHubSplitLimit does not write that
            // field, and the value already in the register counts.
            margin = static_cast<uint8_t>((limits >> hub_link_layer::kSplitLimitField.shift) - kMarginLimitBias);
        } else {
            margin = SingleHubMargin(hub);
        }
        Update32(HubMargin(hub), hub_margin::kMargin, Bits(hub_margin::kMarginField), Place(hub_margin::kMarginField, margin));
    }
}

}  // namespace linkinit
