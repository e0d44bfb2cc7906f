// Link feature negotiation. Feature A (control bits 20/21) and feature B
// (control bit 18, with its two fields) are switched on only when both ends'
// options allow them and both ends report the capability, and off on both
// ends when the visited end's option forbids them. Any feature register
// written counts as a change that needs a reset.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "linksettings/linksettings.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block1.hpp"
#include "core/walk.hpp"

namespace linkinit {
namespace {

bool PortIsOnHub(const PortRecord& port) { return NodeIsHub(*NodeOf(port)); }

uint32_t ControlRegister(const PortRecord& port) {
    return PortIsOnHub(port) ? block1::kFeatureControl.hub : block1::kFeatureControl.socket;
}

uint32_t FieldsRegister(const PortRecord& port) {
    return PortIsOnHub(port) ? block0::kFeatureBFields.hub : block0::kFeatureBFields.socket;
}

uint8_t CapabilityOf(PortRecord& port) {
    return ReadLinkCapability(*ContextOf(port), port.bus, port.devices[kBlock0], port.functions[kBlock0]);
}

// Both capability registers are read, own first, before either is tested.
bool BothCapable(PortRecord& own, PortRecord& far, uint8_t bit) {
    const uint8_t ownCapability = CapabilityOf(own);
    const uint8_t farCapability = CapabilityOf(far);
    return (ownCapability & bit) != 0 && (farCapability & bit) != 0;
}

// Sets feature A's enable bit (and `extra`) unless it is already on.
bool EnableFeatureA(PortRecord& port, uint32_t extra) {
    const uint32_t reg = ControlRegister(port);
    const uint32_t value = ReadBlock32(port, kBlock1, reg);
    if (value & Bits(block1::kFeatureAEnable)) return false;
    WriteBlock32(port, kBlock1, reg, value | Bits(block1::kFeatureAEnable) | extra);
    return true;
}

bool DisableBothA(PortRecord& own, PortRecord& far) {
    const bool ownChanged = DisableFeatureA(own);
    const bool farChanged = DisableFeatureA(far);
    return ownChanged || farChanged;
}

bool DisableBothB(PortRecord& own, PortRecord& far) {
    const bool ownChanged = DisableFeatureB(own);
    const bool farChanged = DisableFeatureB(far);
    return ownChanged || farChanged;
}

bool EnableBothB(PortRecord& own, PortRecord& far) {
    const bool ownChanged = EnableFeatureB(own, OptionsOf(own));
    const bool farChanged = EnableFeatureB(far, OptionsOf(far));
    return ownChanged || farChanged;
}

// Feature A from a socket's end. A socket-to-socket link is led from the boot
// socket's end, which gets bit 21 as well; the other socket only switches it
// off.
bool SocketFeatureA(const NodeRecord& socket, PortRecord& own, PortRecord& far) {
    if (!OptionsOf(own).featureAEnable) return DisableBothA(own, far);
    if (!OptionsOf(far).featureAEnable) return false;
    if (!socket.isBootSocket && !own.peerIsHub) return false;
    if (!BothCapable(own, far, block0::kFeatureA)) return false;
    const bool ownChanged = EnableFeatureA(own, Bits(block1::kFeatureALeadEnd));
    const bool farChanged = EnableFeatureA(far, 0);
    return ownChanged || farChanged;
}

bool SocketFeatureB(PortRecord& own, PortRecord& far) {
    if (!OptionsOf(own).featureBEnable) return DisableBothB(own, far);
    if (!OptionsOf(far).featureBEnable) return false;
    if (!BothCapable(own, far, block0::kFeatureB)) return false;
    return EnableBothB(own, far);
}

// Feature A on a hub-to-hub link: the end on hub 0 (bus 0) leads it.
bool HubFeatureA(PortRecord& own, PortRecord& far) {
    if (!OptionsOf(own).featureAEnable) return DisableBothA(own, far);
    if (!OptionsOf(far).featureAEnable) return false;
    if (!BothCapable(own, far, block0::kFeatureA)) return false;
    const bool ownChanged = EnableFeatureA(own, PortOnBusZero(own) ? Bits(block1::kFeatureALeadEnd) : 0);
    const bool farChanged = EnableFeatureA(far, PortOnBusZero(far) ? Bits(block1::kFeatureALeadEnd) : 0);
    return ownChanged || farChanged;
}

bool HubFeatureB(PortRecord& own, PortRecord& far) {
    if (!OptionsOf(own).featureBEnable || !OptionsOf(far).featureBEnable) return DisableBothB(own, far);
    if (!BothCapable(own, far, block0::kFeatureB)) return false;
    return EnableBothB(own, far);
}

enum class Pass { SocketFeatureA, SocketFeatureB, HubFeatureA, HubFeatureB };

// One pass over the trained links seen from the sockets or from the hubs. A
// trained port without a peer (single-socket mode can leave one) is not a
// link and is skipped; the hub passes see only hub-to-hub links.
bool RunPass(LinkContext& ctx, Pass pass) {
    const bool fromHubs = pass == Pass::HubFeatureA || pass == Pass::HubFeatureB;
    const int first = fromHubs ? kHub0 : kSocket0;
    const int last = fromHubs ? kHub1 : kSocket1;
    bool changed = false;
    for (int n = first; n <= last; ++n) {
        NodeRecord& node = ctx.nodes[n];
        if (!node.present) continue;
        for (int i = 0; i < PortLimit(node); ++i) {
            PortRecord& own = node.ports[i];
            if (!own.trained || own.peer == 0) continue;
            if (fromHubs && !PeerOnHub(own)) continue;
            PortRecord& far = *PeerOf(own);
            bool portChanged = false;
            switch (pass) {
                case Pass::SocketFeatureA: portChanged = SocketFeatureA(node, own, far); break;
                case Pass::SocketFeatureB: portChanged = SocketFeatureB(own, far); break;
                case Pass::HubFeatureA: portChanged = HubFeatureA(own, far); break;
                case Pass::HubFeatureB: portChanged = HubFeatureB(own, far); break;
            }
            if (portChanged) changed = true;
        }
    }
    return changed;
}

}  // namespace

uint8_t ReadLinkCapability(LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const uint32_t reg = PortRegisterOnBus(ctx, bus, block0::kLinkCapability);
    return static_cast<uint8_t>(Get(block0::kCapabilityFeatures, Read32(ConfigFunction(ctx, bus, device, function), reg)));
}

bool DisableFeatureA(PortRecord& port) {
    const uint32_t reg = ControlRegister(port);
    const uint32_t value = ReadBlock32(port, kBlock1, reg);
    if (!(value & Bits(block1::kFeatureAEnable))) return false;  // a lone bit 21 is left as it is
    WriteBlock32(port, kBlock1, reg, value & ~(Bits(block1::kFeatureAEnable) | Bits(block1::kFeatureALeadEnd)));
    return true;
}

bool DisableFeatureB(PortRecord& port) {
    const uint32_t reg = ControlRegister(port);
    const uint32_t value = ReadBlock32(port, kBlock1, reg);
    if (!(value & Bits(block1::kFeatureBEnable))) return false;
    WriteBlock32(port, kBlock1, reg, value & ~Bits(block1::kFeatureBEnable));
    return true;
}

bool EnableFeatureB(PortRecord& port, const PortOptions& options) {
    bool wrote = false;
    if (options.featureBFieldsSet) {
        const uint32_t reg = FieldsRegister(port);
        const uint32_t high = options.featureBHighField & block0::kFeatureBHigh.mask;
        const uint32_t low = options.featureBLowField & block0::kFeatureBLow.mask;
        const uint32_t value = ReadBlock32(port, kBlock0, reg);
        if (Get(block0::kFeatureBHigh, value) != high || Get(block0::kFeatureBLow, value) != low) {
            const uint32_t cleared = value & ~(Bits(block0::kFeatureBHigh) | Bits(block0::kFeatureBLow));
            WriteBlock32(port, kBlock0, reg, cleared | Place(block0::kFeatureBHigh, high) | low);
            wrote = true;
        }
    }
    const uint32_t reg = ControlRegister(port);
    const uint32_t value = ReadBlock32(port, kBlock1, reg);
    if (!(value & Bits(block1::kFeatureBEnable))) {
        WriteBlock32(port, kBlock1, reg, value | Bits(block1::kFeatureBEnable));
        wrote = true;
    }
    return wrote;
}

bool NegotiateLinkFeatures(LinkContext& ctx) {
    bool changed = false;
    SetStatusMinor(ctx, status::link_settings::kMinorRevisionBits);
    ApplyRevision13PortBits(ctx);
    if (RunPass(ctx, Pass::SocketFeatureA)) changed = true;
    SetStatusMinor(ctx, status::link_settings::kMinorSocketFeatureB);
    if (RunPass(ctx, Pass::SocketFeatureB)) changed = true;
    SetStatusMinor(ctx, status::link_settings::kMinorHubFeatureA);
    if (RunPass(ctx, Pass::HubFeatureA)) changed = true;
    SetStatusMinor(ctx, status::link_settings::kMinorHubFeatureB);
    if (RunPass(ctx, Pass::HubFeatureB)) changed = true;

    // Not negotiated and never a change: visited on every trained hub port,
    // whatever the far end, with or without a peer.
    SetStatusMinor(ctx, status::link_settings::kMinorHubPortFields);
    ForEachTrainedPort(ctx, Nodes::Hubs, [&](PortRecord& port, int) { ApplyHubPortFields(port, OptionsOf(port)); });
    ForEachTrainedPort(ctx, Nodes::Hubs, [&](PortRecord& port, int) { ApplyHubPortProfile(port, OptionsOf(port)); });
    return changed;
}

}  // namespace linkinit
