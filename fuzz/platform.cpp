/*
 * Turns fuzz bytes into a board description, boots it in the simulator and checks each recorded
 * boot. One stream of decisions is passed through the choosing steps in a fixed order, so a byte's
 * meaning depends on how many the earlier steps consumed. Nodes come first, since buses, wiring
 * and registers depend on which are present; buses come before options and registers, which copy
 * or use the bus numbers. Changing the order or number of decisions gives existing corpus inputs a
 * different meaning.
 */
#include "platform.hpp"

#include <linkinit/entry.hpp>

#include "board/options.hpp"
#include "machine/machine.hpp"
#include "machine/model.hpp"
#include "placement.hpp"

namespace linkinit::fuzz {
namespace {

using sim::LinkDescription;
using sim::LinkEnd;
using sim::PlatformDescription;

// Decisions taken from the input, front to back; past its end every
// decision reads zero, which is the most ordinary choice.
class Decisions {
public:
    Decisions(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool Bit() { return Byte() & 1; }
    bool Rarely() { return Byte() >= 0xE0; }  // about one in eight
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // One of the listed values, or (for the last slot) any byte.
    template <size_t N>
    uint8_t OneOf(const uint8_t (&values)[N]) {
        // With N = 4, byte 2 picks values[2]; byte 4 is the extra slot (4 % 5 == 4), so the next
        // byte is returned raw; byte 5 wraps to values[1]. The raw case consumes two bytes, and
        // callers must accept any value from it.
        const uint8_t b = Byte();
        return b < N ? values[b] : b % (N + 1) == N ? Byte() : values[b % N];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr uint32_t kMmcfgBases[] = {0xE0000000, 0xC0000000, 0x80000000, 0x40000000};
constexpr uint64_t kApicBases[] = {0xFEE00900, 0xFEE00100, 0xFED00900};
constexpr uint8_t kSocketRevisions[] = {5, 4, 1, 2, 0, 6};
constexpr uint8_t kHubRevisions[] = {0x12, 0x13, 0x10, 0x0F, 0x11, 0x14};
constexpr uint8_t kRatios[] = {18, 24, 22, 12};
constexpr uint8_t kTuningStates[] = {0x20, 0x50, 0x30, 0x40};
constexpr uint8_t kBusBases[] = {0x3F, 0x7F, 0xFF, 0x80};
constexpr uint8_t kHub1Buses[] = {0x20, 0x40, 0x80, 0xFE};

// Functions whose registers an input may preset (device, function), as
// left by an earlier boot or by other firmware.
struct DevFn {
    uint8_t device, function;
};
constexpr DevFn kSocketPresets[] = {{0, 0}, {2, 0}, {2, 1}, {2, 4}, {2, 5}, {3, 0}};
constexpr DevFn kHubPresets[] = {{13, 0}, {13, 1}, {13, 7}, {16, 0}, {16, 1}, {17, 0},
                                 {17, 1}, {20, 0}, {20, 2}, {22, 0}};

void AddLink(PlatformDescription& p, Decisions& d, LinkEnd a, LinkEnd b) {
    LinkDescription link;
    link.ends[0] = a;
    link.ends[1] = b;
    // Phrased as a negation so that an exhausted input, which reads zero, gives a link that is up.
    link.up = !d.Rarely();
    link.atSpeed = d.Bit();
    // The mask keeps a raw byte from OneOf within seven bits; the listed ratios are unchanged by
    // it.
    link.bootRatio = d.OneOf(kRatios) & 0x7F;
    link.ratioMin = d.OneOf(kRatios) & 0x7F;
    link.ratioMax = d.OneOf(kRatios) & 0x7F;
    // Bits 0 to 3 each remove one feature from one end, so zero leaves all four set. Bits 4 and 5
    // ask for a tuning response and for a window in it; bit 5 counts only when bit 4 is set and an
    // end is a hub.
    const uint8_t caps = d.Byte();
    link.featureA[0] = !(caps & 1), link.featureA[1] = !(caps & 2);
    link.featureB[0] = !(caps & 4), link.featureB[1] = !(caps & 8);
    const bool hubEnd = !sim::NodeIsSocketIndex(a.node) || !sim::NodeIsSocketIndex(b.node);
    if (hubEnd && (caps & 0x10)) {
        sim::TuningResponse t;
        if (caps & 0x20) {
            // The two bytes are put in order, so the window's low bound never exceeds its high
            // bound.
            const uint8_t lo = d.Byte(), hi = d.Byte();
            t.window = lo <= hi ? std::make_pair(lo, hi) : std::make_pair(hi, lo);
        }
        t.outside = d.OneOf(kTuningStates);
        for (int n = d.Byte() & 3; n > 0; --n) {
            // Up to three exceptions at multiples of 0x10: byte 0x37 sets the state at 0x30. A
            // repeated value overwrites the earlier state.
            const uint8_t value = static_cast<uint8_t>(d.Byte() & 0xF0);
            t.at[value] = d.OneOf(kTuningStates);
        }
        link.tuning = t;
    }
    p.links.push_back(link);
}

// The wiring of the supported shapes, with the ports chosen by the input.
void WireSupported(PlatformDescription& p, Decisions& d) {
    const bool s0 = p.nodes[kSocket0].present, s1 = p.nodes[kSocket1].present;
    const bool twoHubs = p.nodes[kHub1].present;
    const int hp0 = d.Bit(), hp1 = d.Bit();  // each socket's hub-facing port
    if (!twoHubs) {
        // With one hub, its port number equals the number of the socket wired to it, whichever
        // port the socket uses.
        if (s0) AddLink(p, d, {kSocket0, hp0}, {kHub0, 0});
        if (s1) AddLink(p, d, {kSocket1, hp1}, {kHub0, 1});
    } else {
        const int k0 = d.Bit(), k1 = d.Bit();  // the hubs' hub-to-hub ports
        // The hubs use ports k0 and k1 for each other, which leaves 1 - k0 and 1 - k1 for the
        // sockets.
        AddLink(p, d, {kHub0, k0}, {kHub1, k1});
        if (s0 && s1) {
            AddLink(p, d, {kSocket0, hp0}, {kHub0, 1 - k0});
            AddLink(p, d, {kSocket1, hp1}, {kHub1, 1 - k1});
        } else {
            // One socket faces hub 0 or hub 1.
            const int socket = s0 ? kSocket0 : kSocket1;
            const bool toHub1 = d.Bit();
            AddLink(p, d, {socket, hp0}, toHub1 ? LinkEnd{kHub1, 1 - k1} : LinkEnd{kHub0, 1 - k0});
        }
    }
    // Joins the ports the hub links left free, so no port is wired twice.
    if (s0 && s1 && !d.Rarely()) AddLink(p, d, {kSocket0, 1 - hp0}, {kSocket1, 1 - hp1});
}

// Any wiring of the present nodes' ports, one link per end.
void WireAnyhow(PlatformDescription& p, Decisions& d) {
    bool used[kNodeCount][kPortsPerNode] = {};
    // At most four attempts. Each takes one byte for both ends: 0x0A means node 2 port 0 to node 1
    // port 0. An attempt that joins a node to itself, names an absent node or reuses a port is
    // skipped without consuming the link's own decisions.
    for (int n = d.Byte() % 5; n > 0; --n) {
        const uint8_t b = d.Byte();
        const LinkEnd a{b & 3, (b >> 2) & 1}, c{(b >> 3) & 3, (b >> 5) & 1};
        if (a.node == c.node || !p.nodes[a.node].present || !p.nodes[c.node].present) continue;
        if (used[a.node][a.port] || used[c.node][c.port]) continue;
        used[a.node][a.port] = used[c.node][c.port] = true;
        AddLink(p, d, a, c);
    }
}

void ChooseNodes(PlatformDescription& p, Decisions& d) {
    // One byte sets the topology: 0 gives both sockets, hub 0 alone and boot socket 0; 0x0C gives
    // both sockets, both hubs and boot socket 1. Bit 3 counts only when both sockets are present,
    // as a lone socket has to be the boot socket.
    const uint8_t shape = d.Byte();
    const int sockets = shape % 4;  // 0, 3: both; 1: socket 0 only; 2: socket 1 only
    p.nodes[kSocket0].present = sockets != 2;
    p.nodes[kSocket1].present = sockets != 1;
    p.nodes[kHub0].present = true;
    p.nodes[kHub1].present = (shape >> 2) & 1;
    p.bootSocket = p.nodes[kSocket0].present && p.nodes[kSocket1].present ? (shape >> 3) & 1
                   : p.nodes[kSocket0].present                          ? 0
                                                                        : 1;
    for (int n = 0; n < kNodeCount; ++n) {
        sim::NodeDescription& node = p.nodes[n];
        const bool socket = sim::NodeIsSocketIndex(n);
        node.revision = socket ? d.OneOf(kSocketRevisions) : d.OneOf(kHubRevisions);
        if (d.Rarely()) node.vendorId = d.Bit() ? 0xFFFF : 0;
        if (socket) {
            // The ordinary link id is the node's own index; a rare raw byte may clash with another
            // node's.
            node.linkId = d.Rarely() ? d.Byte() : static_cast<uint8_t>(n);
        } else {
            node.frequency = d.Byte() & 3;
            if (d.Rarely()) node.hubToHubPort = d.Bit();
        }
    }
    sim::NodeDescription& hub0 = p.nodes[kHub0];
    if (d.Rarely()) hub0.secondHub = d.Bit();
    if (d.Rarely()) {
        const uint8_t b = d.Byte();
        hub0.singleSocketReport = true;
        hub0.reportsSocket[0] = b & 1;
        hub0.reportsSocket[1] = b & 2;
    }
}

void ChooseBuses(PlatformDescription& p, Decisions& d) {
    p.mmcfgBase = kMmcfgBases[d.Byte() % 4];
    p.apicBase = kApicBases[d.Byte() % 3];
    p.socketBusBase = d.OneOf(kBusBases);
    // Buses: the sockets' nonzero, hub 1's apart from them.
    for (int tries = 0; tries < 256; ++tries) {
        const bool clash = (p.nodes[kSocket0].present && p.BusOf(kSocket0) == 0) ||
                           (p.nodes[kSocket1].present && p.BusOf(kSocket1) == 0);
        if (!clash) break;
        ++p.socketBusBase;
    }
    // Hub 1 always gets a bus when present; otherwise a rare decision assigns one anyway. That
    // decision byte is consumed only when hub 1 is absent.
    const bool wantsBus = p.nodes[kHub1].present || d.Rarely();
    if (wantsBus) {
        // Steps past bus 0 and both sockets' buses, even an absent socket's. The byte wraps, so
        // 0xFF moves on to 0 and then 1, and with at most three values excluded the search ends.
        uint8_t bus = d.OneOf(kHub1Buses);
        while (bus == 0 || bus == p.BusOf(kSocket0) || bus == p.BusOf(kSocket1)) ++bus;
        p.hub1Bus = bus;
    }
}

void ChooseOptions(PlatformDescription& p, Decisions& d) {
    // Built once and copied for each input, so options not chosen below keep their defaults and
    // nothing carries over from the previous run.
    static const HostBlock kDefaults = [] {
        HostBlock d{};
        sim::ApplyDefaultOptions(d);
        return d;
    }();
    HostBlock& h = p.inputs;
    h = kDefaults;
    static constexpr uint8_t kLinkParam[] = {1, 0, 2};
    static constexpr uint8_t kSpeeds[] = {0, 3, 2, 1, 0x20, 6};
    static constexpr uint8_t kProfiles[] = {0, 1, 2, 3};
    // Zero is listed three times to make a run without flags the commonest choice.
    static constexpr uint8_t kRunFlags[] = {0, 0, 0, 1, 2, 3};
    h.linkParamEnable = d.OneOf(kLinkParam);
    h.requestedSpeed = d.OneOf(kSpeeds);
    h.assumeRequestedSpeed = d.Rarely();
    h.altRouteLayout = d.Bit();
    h.hubPortEnables = !d.Rarely();
    h.runFlags = d.OneOf(kRunFlags);
    h.allocationProfile = d.OneOf(kProfiles);
    h.splitProfile = d.OneOf(kProfiles);
    h.hubE0Option = d.Bit();
    h.untrainedPortSetup = d.Bit();
    h.tuningVariant = d.Bit() ? 2 : 0;
    if (d.Rarely()) {
        h.postPortOverride = 1;
        // Setting the top bit keeps the overriding port within 0x80 to 0xFF.
        h.postPort = static_cast<uint16_t>(d.Byte() | 0x80);
    }
    // Any bytes in the node and port options.
    auto* options = reinterpret_cast<uint8_t*>(h.nodeOptions);
    for (int n = d.Byte() % 16; n > 0; --n) {
        // Two bytes form the offset, and the modulo keeps the write inside nodeOptions however
        // large it is.
        const uint16_t at = static_cast<uint16_t>((d.Byte() | (d.Byte() << 8)) % sizeof(h.nodeOptions));
        options[at] = d.Byte();
    }
    // The block must name the same bases as the board, or the module would look for the hardware
    // at other addresses than the model uses.
    h.mmcfgBase = p.mmcfgBase;
    h.socketBusBase = p.socketBusBase;
}

void ChooseRegisters(PlatformDescription& p, Decisions& d) {
    for (int n = d.Byte() % 4; n > 0; --n) {
        const int node = d.Byte() % kNodeCount;
        // An absent node uses up its byte and one of the up to three attempts, but presets
        // nothing.
        if (!p.nodes[node].present) continue;
        const bool socket = sim::NodeIsSocketIndex(node);
        const uint8_t pick = d.Byte();
        const DevFn f = socket ? kSocketPresets[pick % std::size(kSocketPresets)]
                               : kHubPresets[pick % std::size(kHubPresets)];
        sim::RawRegister r;
        r.function = sim::Bdf{p.BusOf(node), f.device, f.function};
        // The mask gives a dword-aligned offset within a function's 4 KiB configuration space:
        // 0x1237 becomes 0x234.
        r.reg = static_cast<uint32_t>((d.Byte() | (d.Byte() << 8)) & 0xFFC);
        r.value = d.U32();
        p.registers.push_back(r);
    }
}

}  // namespace

PlatformDescription PlatformFromInput(const uint8_t* data, size_t size) {
    Decisions d(data, size);
    PlatformDescription p;
    p.source = "fuzz";
    ChooseNodes(p, d);
    ChooseBuses(p, d);
    if (d.Rarely()) {
        WireAnyhow(p, d);
    } else {
        WireSupported(p, d);
    }
    // A link at speed needs a hub running at a real frequency.
    for (LinkDescription& link : p.links) {
        // Runs after wiring, when both the links and the hub frequencies are known. A hub whose
        // frequency field maps to ratio 0 takes the speed away from each link that ends at it.
        for (const LinkEnd& e : link.ends) {
            if (!sim::NodeIsSocketIndex(e.node) && sim::RatioOfHubField(p.nodes[e.node].frequency) == 0) {
                link.atSpeed = false;
            }
        }
        // A link between the two sockets has no hub end, so the loop above cannot reach it; hub
        // 0's frequency decides for it.
        if (sim::NodeIsSocketIndex(link.ends[0].node) && sim::NodeIsSocketIndex(link.ends[1].node) &&
            sim::RatioOfHubField(p.nodes[kHub0].frequency) == 0) {
            link.atSpeed = false;
        }
    }
    ChooseOptions(p, d);
    ChooseRegisters(p, d);
    return p;
}

PlatformResult RunPlatformInput(const uint8_t* data, size_t size) {
    static sim::Machine machine;  // powered on anew for every run
    // Called for its effect: the first run must lay the fence before the module boots, or an
    // overrun in that run would go unseen.
    FencedHostBlock();
    PlatformResult result;
    result.platform = PlatformFromInput(data, size);
    sim::FirmwareOptions options;
    options.maxBoots = kMaxBoots;
    options.maxAccessesPerCall = kMaxAccessesPerCall;
    result.run = sim::RunFirmware(result.platform, machine, &LinkInitEntry, options);
    for (const sim::BootRecord& boot : result.run.boots) {
        CallSummary s;
        for (const std::string& problem : CheckCall(boot.trace, &s)) {
            result.problems.push_back("boot " + std::to_string(boot.number) + ": " + problem);
        }
        result.summaries.push_back(s);
    }
    // Checked once after the last boot, so this problem carries no boot number.
    if (!FenceIntact()) result.problems.push_back("the module wrote past the parameter block");
    return result;
}

}  // namespace linkinit::fuzz
