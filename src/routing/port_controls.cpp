#include "core/blocks.hpp"
#include "core/context.hpp"
#include "routing/hub_functions.hpp"
#include "routing/routing.hpp"
#include "core/predicates.hpp"

namespace linkinit {
namespace {

// Port block 0: bit 22 of register 0xFE4, on revision 0x12 and later hubs.
constexpr uint32_t kPortFe4Register = 0xFE4;
constexpr uint32_t kPortFe4Bit22 = 0x00400000;
constexpr uint8_t kFe4FirstRevision = 0x12;

// Control group 1: bits 12:0. Bit 0 is never enabled; older revisions lack
// some of the others.
constexpr uint32_t kGroup1Bits = 0x00001FFF;
constexpr uint32_t kGroup1Bit0 = 0x00000001;
constexpr uint8_t kGroup1LastOldRevision = 0x12;
constexpr uint32_t kGroup1OldRevisionClear = 0x000008A4;  // bits 2, 5, 7, 11
constexpr uint8_t kGroup1Revision13 = 0x13;
constexpr uint32_t kGroup1Revision13Clear = 0x0000000C;  // bits 2, 3

// Control group 2: bits 19:17, 15:8 and 4:0. With two hubs, bit 8 serves only
// a socket-facing port and bit 10 only the hub-to-hub port.
constexpr uint32_t kGroup2Register = 0x234;
constexpr uint32_t kGroup2Bits = 0x000EFF1F;
constexpr uint32_t kGroup2SocketOnlyBit = 0x00000100;  // bit 8
constexpr uint32_t kGroup2HubOnlyBit = 0x00000400;     // bit 10

// Hub-wide register 0x80: bits 9:8 cleared.
constexpr uint32_t kHubControl80Register = 0x80;
constexpr uint32_t kHubControl80Clear = 0x00000300;

uint32_t ProgramGroup1(uint32_t value, bool enable, uint8_t revision) {
    value = enable ? (value | kGroup1Bits) : (value & ~kGroup1Bits);
    value &= ~kGroup1Bit0;
    if (revision <= kGroup1LastOldRevision) {
        value &= ~kGroup1OldRevisionClear;
    } else if (revision == kGroup1Revision13) {
        value &= ~kGroup1Revision13Clear;
    }
    return value;
}

uint32_t ProgramGroup2(uint32_t value, bool enable, bool bothHubs, const PortRecord& port) {
    value = enable ? (value | kGroup2Bits) : (value & ~kGroup2Bits);
    if (bothHubs) value &= PeerOnSocket(port) ? ~kGroup2HubOnlyBit : ~kGroup2SocketOnlyBit;
    return value;
}

}  // namespace

void ProgramHubPortControls(LinkContext& ctx, NodeRecord& hub) {
    const bool enable = HostOf(ctx)->hubPortEnables != 0;
    const bool bothHubs = BothHubsPresent(ctx);
    for (int i = 0; i < PortLimit(hub); ++i) {
        const PortRecord& port = hub.ports[i];
        if (!port.trained) continue;

        if (hub.revisionId >= kFe4FirstRevision) UpdateBlock32(port, kBlock0, kPortFe4Register, 0, kPortFe4Bit22);

        const uint32_t group1Register = HubPortControlRegister(kHubPortControlGroup1, i);
        const uint32_t group1 = Read32(ConfigFunction(ctx, hub.bus, kHubDevice, kHubControlFunction), group1Register);
        Write32(ConfigFunction(ctx, hub.bus, kHubDevice, kHubControlFunction), group1Register, ProgramGroup1(group1, enable, hub.revisionId));

        const uint32_t group2Register = HubPortControlRegister(kGroup2Register, i);
        const uint32_t group2 = Read32(ConfigFunction(ctx, hub.bus, kHubDevice, kHubControlFunction), group2Register);
        Write32(ConfigFunction(ctx, hub.bus, kHubDevice, kHubControlFunction), group2Register, ProgramGroup2(group2, enable, bothHubs, port));

        UpdateHubControl32(ctx, hub, kHubControl80Register, kHubControl80Clear, 0);
    }
}

}  // namespace linkinit
