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

using namespace status::link_settings;

// The passes run in this order, each followed by the next status minor.
static_assert(kMinorHubFeatureA == kMinorSocketFeatureB + 1 && kMinorHubFeatureB == kMinorSocketFeatureB + 2 &&
              kMinorHubPortFields == kMinorSocketFeatureB + 3);
constexpr int kPasses = 4;  // feature A, B from the sockets; A, B from the hubs

bool PortIsOnHub(const PortRecord& port) { return NodeIsHub(*NodeOf(port)); }

// Bits 14:12 of the port's capability register (0x828 on a hub's bus, 0x68
// otherwise).
uint8_t CapabilityOf(const PortRecord& port) {
    const uint32_t reg = PortRegisterOnBus(*ContextOf(port), port.bus, block0::kLinkCapability);
    return static_cast<uint8_t>(Get(block0::kCapabilityFeatures, Read32(BlockFunction(port, kBlock0), reg)));
}

// Feature B's fields, when the options set them and they differ.
bool WriteFeatureBFields(const PortRecord& port, const PortOptions& options, bool onHub) {
    if (!options.featureBFieldsSet) return false;
    const Function fn = BlockFunction(port, kBlock0);
    const uint32_t reg = onHub ? block0::kFeatureBFields.hub : block0::kFeatureBFields.socket;
    const uint32_t high = options.featureBHighField & block0::kFeatureBHigh.mask;
    const uint32_t low = options.featureBLowField & block0::kFeatureBLow.mask;
    const uint32_t value = Read32(fn, reg);
    if (Get(block0::kFeatureBHigh, value) == high && Get(block0::kFeatureBLow, value) == low) return false;
    const uint32_t cleared = value & ~(Bits(block0::kFeatureBHigh) | Bits(block0::kFeatureBLow));
    Write32(fn, reg, cleared | Place(block0::kFeatureBHigh, high) | Place(block0::kFeatureBLow, low));
    return true;
}

// One end of a link: feature B's fields when it goes on, then the enable bit
// of the port's feature control register, on (feature A's with bit 21 at
// the leading end) or off (feature A's with bit 21 too). The control
// register is written only when the enable bit differs, so a lone bit 21 is
// left as it is.
bool SwitchFeature(const PortRecord& port, const PortOptions& options, bool featureB, bool on, bool leads) {
    const bool onHub = PortIsOnHub(port);
    bool changed = on && featureB && WriteFeatureBFields(port, options, onHub);
    const uint32_t enable = featureB ? Bits(block1::kFeatureBEnable) : Bits(block1::kFeatureAEnable);
    const uint32_t bits = enable | (!featureB && leads ? Bits(block1::kFeatureALeadEnd) : 0);
    const Function fn = BlockFunction(port, kBlock1);
    const uint32_t reg = onHub ? block1::kFeatureControl.hub : block1::kFeatureControl.socket;
    const uint32_t value = Read32(fn, reg);
    if (((value & enable) != 0) != on) {
        Write32(fn, reg, on ? value | bits : value & ~bits);
        changed = true;
    }
    return changed;
}

// One feature of one trained link, seen from `own`'s end. Feature A on a
// socket-to-socket link is led from the boot socket's end (bit 21), the
// other socket only switches it off; on a socket-to-hub link the socket
// leads, on a hub-to-hub link the end on hub 0 (bus 0). From the hubs, feature
// B goes off when either end forbids it. Both capability registers are read,
// own first, before either is tested; own end first, then the far end. The
// pass index gives `fromHubs` and `featureB`: a table of the passes does not
// fit the size budget (docs/budgets.md).
bool NegotiateLink(const NodeRecord& node, PortRecord& own, PortRecord& far, bool fromHubs, bool featureB) {
    const PortOptions& ownOptions = OptionsOf(own);
    const PortOptions& farOptions = OptionsOf(far);
    const bool ownAllows = featureB ? ownOptions.featureBEnable : ownOptions.featureAEnable;
    const bool farAllows = featureB ? farOptions.featureBEnable : farOptions.featureAEnable;
    const bool on = ownAllows && !(fromHubs && featureB && !farAllows);
    if (on) {
        if (!farAllows) return false;
        if (!featureB && !fromHubs && !node.isBootSocket && !own.peerIsHub) return false;
        const uint8_t ownCapability = CapabilityOf(own);
        const uint8_t bit = featureB ? block0::kFeatureB : block0::kFeatureA;
        if ((ownCapability & CapabilityOf(far) & bit) == 0) return false;
    }
    const bool ownChanged = SwitchFeature(own, ownOptions, featureB, on, !on || !fromHubs || PortOnBusZero(own));
    const bool farChanged = SwitchFeature(far, farOptions, featureB, on, !on || (fromHubs && PortOnBusZero(far)));
    return ownChanged || farChanged;
}

}  // namespace

bool EnableFeatureB(PortRecord& port, const PortOptions& options) {
    return SwitchFeature(port, options, true, true, false);
}

bool NegotiateLinkFeatures(LinkContext& ctx) {
    // A trained port without a peer (single-socket mode can leave one) is not
    // a link and is skipped; the hub passes see only hub-to-hub links.
    bool changed = false;
    for (int pass = 0; pass < kPasses; ++pass) {
        const bool fromHubs = pass >= 2;
        ForEachTrainedPort(ctx, fromHubs ? Nodes::Hubs : Nodes::Sockets, [&](PortRecord& own, int) {
            if (own.peer == 0 || (fromHubs && !PeerOnHub(own))) return;
            if (NegotiateLink(*NodeOf(own), own, *PeerOf(own), fromHubs, (pass & 1) != 0)) changed = true;
        });
        SetStatusMinor(ctx, static_cast<uint8_t>(kMinorSocketFeatureB + pass));
    }
    return changed;
}

}  // namespace linkinit
