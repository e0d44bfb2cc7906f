// Allocation split: each socket's three shares of 64, the hub ports' shares
// taken from them, and the hub limit and margin derived from the hub ports.
#include "core/blocks.hpp"
#include "core/context.hpp"
#include "hubconfig/hub_registers.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

using namespace hubconfig;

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
constexpr uint8_t kLargestCodedSplit = 32;

struct SplitCode {
    uint8_t value;
    uint8_t code;
};
constexpr SplitCode kSplitCodes[] = {{16, 0}, {24, 1}, {32, 2}, {4, 6}, {8, 7}};
constexpr uint8_t kSplitCodeMask = 0x7;
constexpr uint8_t kUncodedSplitCode = 0;
constexpr uint8_t kUncodedSplitValue = 16;

// Socket device 0 function 0: the split, per share (bits 5:0) and packed.
constexpr uint8_t kSocketSplitDevice = 0;
constexpr uint8_t kSocketSplitFunction = 0;
constexpr uint32_t kSocketThird40 = 0x40;
constexpr uint32_t kSocketSecond44 = 0x44;
constexpr uint32_t kSocketFirst48 = 0x48;
constexpr uint32_t kSocketShareMask = 0x3F;
constexpr uint8_t kSocketSharesRevision = 2;
constexpr uint32_t kSocketPacked60 = 0x60;
constexpr uint32_t kPackedFirstShift = 16;
constexpr uint32_t kPackedSecondShift = 8;
constexpr uint32_t kPackedThirdShift = 0;

// Hub port split register, port 0 / port 1, in the port's block 3 (written)
// and in hub device 16 function 1 (read back for the margin).
constexpr uint32_t kHubPortSplitRegisters[kPortsPerNode] = {0xB0, 0xB4};
constexpr uint32_t kPortSplitField15To12 = 0xF000;
constexpr uint32_t kPortSplitCodeMask = 0x7;
constexpr uint32_t kPortSplitHubLink = (1u << 16) | (1u << 3) | (1u << 1);

// Device 13 function 7 register 0x408 (split limit) fields.
constexpr uint32_t kSplitLimitField = 0xFF000000;
constexpr uint8_t kSplitLimitNone = 255;
constexpr uint8_t kSplitLimitMaxRevision = 0x13;
constexpr uint32_t kFixedCreditField = 0x00FF0000;
constexpr uint32_t kFixedCreditValue = 0x00500000;
constexpr uint8_t kFixedCreditMinRevision = 0x10;

// Device 13 function 7 register 0x448 bit 30: two hubs share the sockets.
constexpr uint32_t kDualHub448 = 0x448;
constexpr uint32_t kDualHubBit30 = 1u << 30;

// Device 16 function 1 register 0xB8: bit 16 F, bits 7:4 X, bits 15:12 Y.
constexpr uint32_t kSplitReserveB8 = 0xB8;
constexpr uint32_t kReserveEnableBit = 1u << 16;
constexpr uint32_t kReserveXShift = 4;
constexpr uint32_t kReserveYShift = 12;
constexpr uint32_t kReserveFieldMask = 0xF;
constexpr uint8_t kMarginBias = 3;
constexpr uint8_t kMarginLimitBias = 2;
constexpr uint8_t kMarginMax = 15;

// Device 22 function 0 register 0x60 bits 3:0: the margin.
constexpr uint8_t kMarginDevice = 22;
constexpr uint8_t kMarginFunction = 0;
constexpr uint32_t kMargin60 = 0x60;
constexpr uint32_t kMarginField = 0xF;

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
    Update32(ConfigFunction(ctx, socket.bus, kSocketSplitDevice, kSocketSplitFunction), reg, clear, set);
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
    return found;
}

uint8_t SplitLimit(const LinkContext& ctx, int h, const HubPortSplit& hubPortSplit) {
    const NodeRecord& hub = ctx.nodes[kHub0 + h];
    uint8_t limit = kSplitLimitNone;
    if (!IsSingleSocketMode(ctx)) {
        for (int p = 0; p < PortLimit(hub); ++p) {
            const uint8_t v = hubPortSplit[h][p];
            if (hub.ports[p].trained && v != 0 && v < limit) limit = v;
        }
    } else if (!SocketFacingSplit(hub, hubPortSplit[h], limit)) {
        SocketFacingSplit(ctx.nodes[kHub0 + (1 - h)], hubPortSplit[1 - h], limit);
    }
    return limit <= 2 ? 0 : static_cast<uint8_t>((limit - 2) / 2);
}

uint8_t SingleHubMargin(const LinkContext& ctx, const NodeRecord& hub) {
    const uint32_t reserve = Read32(HubAgent(hub), kSplitReserveB8);
    uint8_t smallest = 255;
    for (int p = 0; p < PortLimit(hub); ++p) {
        if (!hub.ports[p].trained) continue;
        const uint32_t reg = kHubPortSplitRegisters[p];
        const uint32_t value = Read32(HubAgent(hub), reg);
        const uint8_t decoded = DecodeSplitCode(static_cast<uint8_t>(value & kPortSplitCodeMask));
        if (decoded < smallest) smallest = decoded;
    }
    uint8_t margin = static_cast<uint8_t>(smallest - kMarginBias);
    if (reserve & kReserveEnableBit) {
        const uint8_t x = static_cast<uint8_t>((reserve >> kReserveXShift) & kReserveFieldMask);
        const uint8_t y = static_cast<uint8_t>((reserve >> kReserveYShift) & kReserveFieldMask);
        margin = static_cast<uint8_t>(margin - x - y);
    }
    return margin > kMarginMax ? kMarginMax : margin;
}

}  // namespace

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
            hubPortSplit[h][p] = (bothHubs && PeerOnHub(port)) ? kHubToHubSplit : split.third;
        }
    }
}

void ProgramSocketSplit(const SocketSplit& socketSplit, const LinkContext& ctx) {
    for (int s = kSocket0; s <= kSocket1; ++s) {
        const NodeRecord& socket = ctx.nodes[s];
        if (!socket.present) continue;
        const uint32_t first = socketSplit[s][0] & kSocketShareMask;
        const uint32_t second = socketSplit[s][1] & kSocketShareMask;
        const uint32_t third = socketSplit[s][2] & kSocketShareMask;
        if (socket.revisionId >= kSocketSharesRevision) {
            UpdateSocket32(ctx, socket, kSocketThird40, kSocketShareMask, third);
            UpdateSocket32(ctx, socket, kSocketSecond44, kSocketShareMask, second);
            UpdateSocket32(ctx, socket, kSocketFirst48, kSocketShareMask, first);
        }
        // A zero first or third share leaves its field as it was.
        uint32_t clear = kSocketShareMask << kPackedSecondShift;
        uint32_t set = second << kPackedSecondShift;
        if (first != 0) {
            clear |= kSocketShareMask << kPackedFirstShift;
            set |= first << kPackedFirstShift;
        }
        if (third != 0) {
            clear |= kSocketShareMask << kPackedThirdShift;
            set |= third << kPackedThirdShift;
        }
        UpdateSocket32(ctx, socket, kSocketPacked60, clear, set);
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
            const uint32_t reg = kHubPortSplitRegisters[p];
            if (value > kLargestCodedSplit) {
                UpdateBlock32(port, kBlock3, reg, kPortSplitField15To12, kPortSplitHubLink);
            } else {
                UpdateBlock32(port, kBlock3, reg, kPortSplitField15To12, 0);
                UpdateBlock32(port, kBlock3, reg, kPortSplitCodeMask, EncodeSplitValue(value));
            }
        }
    }
}

void ProgramHubSplitLimit(const LinkContext& ctx, const HubPortSplit& hubPortSplit) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = 0; h < 2; ++h) {
        const NodeRecord& hub = ctx.nodes[kHub0 + h];
        if (!hub.present) continue;
        const uint8_t limit = bothHubs ? SplitLimit(ctx, h, hubPortSplit) : kSplitLimitNone;
        uint32_t clear = 0;
        uint32_t set = 0;
        if (bothHubs && hub.revisionId <= kSplitLimitMaxRevision) {
            clear |= kSplitLimitField;
            set |= static_cast<uint32_t>(limit) << kSplitLimitShift;
        }
        if (hub.revisionId >= kFixedCreditMinRevision) {
            clear |= kFixedCreditField;
            set |= kFixedCreditValue;
        }
        Update32(HubLinkLayer(hub), kSplitLimit408, clear, set);
    }
}

void SetDualHubBit(const LinkContext& ctx) {
    if (!BothHubsPresent(ctx)) return;
    for (int h = kHub0; h <= kHub1; ++h) {
        if (ctx.nodes[h].present) Update32(HubLinkLayer(ctx.nodes[h]), kDualHub448, 0, kDualHubBit30);
    }
}

void ProgramHubSplitMargin(const LinkContext& ctx) {
    const bool bothHubs = BothHubsPresent(ctx);
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        uint8_t margin;
        if (bothHubs) {
            const uint32_t limits =
                Read32(HubLinkLayer(hub), kSplitLimit408);
            margin = static_cast<uint8_t>((limits >> kSplitLimitShift) - kMarginLimitBias);
        } else {
            margin = SingleHubMargin(ctx, hub);
        }
        Update32(ConfigFunction(ctx, hub.bus, kMarginDevice, kMarginFunction), kMargin60, kMarginField, margin & kMarginField);
    }
}

}  // namespace linkinit
