// The device model keeps a register map of its own: the registers and bits
// the hardware answers with, named below in this file's plain style. It is a
// second map beside the module's (src/core/regs/), written from the hardware
// and not from the module, on purpose: the model is what the module is
// checked against, and a wrong offset or mask in the module's map must show
// as a difference, not reappear here. Do not merge the two maps, and do not
// include the module's headers here.
#include "machine/model.hpp"

#include <memory>
#include <vector>

#include "board/options.hpp"

namespace linkinit::sim {
namespace {

// Functions every node has (device, function).
struct DevFn {
    uint8_t device, function;
};
constexpr DevFn kSocketFunctions[] = {{0, 0}, {2, 0}, {2, 1}, {2, 4}, {2, 5}, {3, 0}};
constexpr DevFn kHubFunctions[] = {{13, 0}, {13, 1}, {13, 3}, {13, 7}, {14, 0}, {16, 0}, {16, 1},
                                   {17, 0}, {17, 1}, {20, 0}, {20, 1}, {20, 2}, {22, 0}};

// Port register blocks (device, function of blocks 0..4).
constexpr DevFn kSocketPortBlocks[2][5] = {{{2, 1}, {2, 0}, {0xFF, 0xFF}, {0, 0}, {0xFF, 0xFF}},
                                           {{2, 5}, {2, 4}, {0xFF, 0xFF}, {0, 0}, {0xFF, 0xFF}}};
constexpr DevFn kHubPortBlocks[2][5] = {{{13, 0}, {16, 0}, {16, 1}, {16, 1}, {17, 1}},
                                        {{13, 1}, {17, 0}, {16, 1}, {16, 1}, {17, 1}}};

constexpr uint32_t kVendorIdRegister = 0x00;
constexpr uint32_t kRevisionRegister = 0x08;

// Hub device 20 function 0.
constexpr uint8_t kHubDevice = 20;
constexpr uint32_t kHubPortsRegister = 0x9C;
constexpr uint32_t kSecondHubBit = 1u << 25;
constexpr uint32_t kHubToHubPortBit = 1u << 28;
constexpr uint32_t kHub1BusRangeRegister = 0x160;  // byte 0 first bus, byte 1 last bus
constexpr uint32_t kNoHub1BusRange = 0x0001;       // first above last
// Hub device 20 function 2.
constexpr uint32_t kHubFrequencyRegister = 0xD0;
constexpr uint32_t kHubFrequencyMask = 0x3;
constexpr uint32_t kSingleSocketRegister = 0xD4;
constexpr uint32_t kSingleSocketBit = 1u << 24;
constexpr uint32_t kReportsSocket0Bit = 1u << 11;
constexpr uint32_t kReportsSocket1Bit = 1u << 10;

// Socket port registers (block 0 unless stated).
constexpr uint32_t kSocketLinkStatus = 0x80;  // bit 0 up, bit 26 at speed
constexpr uint32_t kSocketCapability = 0x68;
constexpr uint32_t kSocketRatios = 0x50;  // 6:0 current, 22:16 min, 30:24 max
constexpr uint32_t kSocketTargetRatio = 0x54;
constexpr uint32_t kSocketPeerRegister = 0x50;  // block 1: bit 31 the peer is a hub
constexpr uint32_t kPeerIsHubBit = 1u << 31;
constexpr uint32_t kSocketTuningField = 0x9C;  // bits 23:16
// Hub port registers (block 0 unless stated).
constexpr uint32_t kHubLinkStatus = 0x840;
constexpr uint32_t kHubCapability = 0x828;
constexpr uint32_t kHubTuningField = 0x85C;  // bits 23:16
constexpr uint32_t kHubTuningState = 0x860;  // bits 31:24
constexpr uint32_t kPeerIdRegisterCC = 0xCC;  // block 1: bits 12:8 identifier bits 7:3
constexpr uint32_t kPeerIdRegisterD4 = 0xD4;  // block 1: bytes 0..3 of the identifier bytes, MSB first
constexpr uint32_t kPeerIdRegisterD8 = 0xD8;  // block 1: bytes 4..7

constexpr uint32_t kLinkUpBit = 1u << 0;
constexpr uint32_t kAtSpeedBit = 1u << 26;
constexpr uint32_t kFeatureACapability = 1u << 14;
constexpr uint32_t kFeatureBCapability = 1u << 12;
constexpr uint32_t kRatioMask = 0x7F;
constexpr uint8_t kEarlySocketRevision = 2;  // below it bit 26 reads 0 at speed
constexpr uint32_t kTuningFieldShift = 16;
constexpr uint32_t kTuningStateByte = 3;

uint32_t ModifyBits(uint32_t value, uint32_t mask, bool on) { return on ? value | mask : value & ~mask; }

Bdf Fn(uint8_t bus, DevFn df) { return Bdf{bus, df.device, df.function}; }

// The tuning search: the state byte of a hub port follows the field that
// the near end of its link last received.
struct TunedEnd {
    Bdf nearBlock0;
    uint32_t fieldRegister;
    Bdf farBlock0;
    TuningResponse response;
    uint32_t fieldByte;  // window offset of bits 23:16 of the field register
};

void UpdateTuningState(Machine& m, const TunedEnd& t) {
    const uint8_t field = static_cast<uint8_t>(m.config.Get32(t.nearBlock0, t.fieldRegister) >> kTuningFieldShift);
    m.config.Write(ConfigSpace::Offset(t.farBlock0, kHubTuningState + kTuningStateByte), 1, t.response.StateFor(field));
}

std::vector<TunedEnd> TunedEnds(const PlatformDescription& p) {
    std::vector<TunedEnd> out;
    for (const LinkDescription& link : p.links) {
        if (!link.tuning) continue;
        for (int e = 0; e < 2; ++e) {
            const LinkEnd near = link.ends[e];
            const LinkEnd far = link.ends[1 - e];
            if (NodeIsSocketIndex(far.node)) continue;  // the state byte is a hub port's
            const uint32_t reg = NodeIsSocketIndex(near.node) ? kSocketTuningField : kHubTuningField;
            constexpr uint32_t kFieldByte = 2;
            const Bdf nearBlock0 = PortBlock(p, near, 0);
            out.push_back(TunedEnd{nearBlock0, reg, PortBlock(p, far, 0), *link.tuning,
                                   ConfigSpace::Offset(nearBlock0, reg + kFieldByte)});
        }
    }
    return out;
}

void InstallTuning(const PlatformDescription& p, Machine& m) {
    auto ends = std::make_shared<const std::vector<TunedEnd>>(TunedEnds(p));
    if (ends->empty()) {
        m.onConfigWrite = nullptr;
        return;
    }
    for (const TunedEnd& t : *ends) UpdateTuningState(m, t);
    // The functions of the field registers, hashed into 64 bits: most writes
    // are to none of them and are dismissed by one test. (A field byte lies
    // far from either end of its function, so only the written function counts.)
    uint64_t fieldFunctions = 0;
    for (const TunedEnd& t : *ends) fieldFunctions |= 1ull << (FunctionIndex(t.nearBlock0) & 63);
    m.onConfigWrite = [ends, fieldFunctions](Machine& machine, const ConfigWrite& w) {
        if (!(fieldFunctions & (1ull << (FunctionIndex(w.function) & 63)))) return;
        // Only a write that reaches bits 23:16 of a field register matters: its
        // window offset lies at most width - 1 bytes below that byte.
        const uint32_t written = ConfigSpace::Offset(w.function, w.reg);
        for (const TunedEnd& t : *ends) {
            if (t.fieldByte - written < static_cast<uint32_t>(w.width)) UpdateTuningState(machine, t);
        }
    };
}

void WriteLinkState(const PlatformDescription& p, Machine& m, const LinkDescription& link, bool atSpeed,
                    uint8_t ratio) {
    for (const LinkEnd& end : link.ends) {
        const Bdf b0 = PortBlock(p, end, 0);
        if (NodeIsSocketIndex(end.node)) {
            // Early socket revisions report operating speed with bit 26 clear.
            const bool bit26 = p.nodes[end.node].revision < kEarlySocketRevision ? !atSpeed : atSpeed;
            uint32_t status = m.config.Get32(b0, kSocketLinkStatus);
            status = ModifyBits(ModifyBits(status, kLinkUpBit, link.up), kAtSpeedBit, link.up && bit26);
            m.config.Set32(b0, kSocketLinkStatus, status);
            const uint32_t ratios = m.config.Get32(b0, kSocketRatios);
            m.config.Set32(b0, kSocketRatios, (ratios & ~kRatioMask) | (ratio & kRatioMask));
        } else {
            uint32_t status = m.config.Get32(b0, kHubLinkStatus);
            status = ModifyBits(ModifyBits(status, kLinkUpBit, link.up), kAtSpeedBit, link.up && atSpeed);
            m.config.Set32(b0, kHubLinkStatus, status);
        }
    }
}

// Registers of a link that do not change at a reset.
void WriteLinkIdentity(const PlatformDescription& p, Machine& m, const LinkDescription& link) {
    for (int e = 0; e < 2; ++e) {
        const LinkEnd end = link.ends[e];
        const LinkEnd far = link.ends[1 - e];
        const Bdf b0 = PortBlock(p, end, 0);
        const Bdf b1 = PortBlock(p, end, 1);
        const uint32_t capability =
            (link.featureA[e] ? kFeatureACapability : 0) | (link.featureB[e] ? kFeatureBCapability : 0);
        if (NodeIsSocketIndex(end.node)) {
            m.config.Set32(b0, kSocketCapability, m.config.Get32(b0, kSocketCapability) | capability);
            m.config.Set32(b0, kSocketRatios,
                           (static_cast<uint32_t>(link.ratioMax) << 24) | (static_cast<uint32_t>(link.ratioMin) << 16));
            if (!NodeIsSocketIndex(far.node)) {
                m.config.Set32(b1, kSocketPeerRegister, m.config.Get32(b1, kSocketPeerRegister) | kPeerIsHubBit);
            }
        } else {
            m.config.Set32(b0, kHubCapability, m.config.Get32(b0, kHubCapability) | capability);
            if (NodeIsSocketIndex(far.node)) {
                // Identifier bits 7:3 in bits 12:8 of 0xCC; bits 2:0 are the index of
                // the first nonzero byte of 0xD4, 0xD8 (most significant byte first).
                const uint8_t id = p.nodes[far.node].linkId;
                m.config.Set32(b1, kPeerIdRegisterCC, static_cast<uint32_t>(id >> 3) << 8);
                const int index = id & 7;
                const uint32_t byte = 1u << (8 * (3 - (index & 3)));
                m.config.Set32(b1, kPeerIdRegisterD4, index < 4 ? byte : 0);
                m.config.Set32(b1, kPeerIdRegisterD8, index < 4 ? 0 : byte);
            }
        }
    }
}

bool HasSocketEnd(const LinkDescription& link) {
    return NodeIsSocketIndex(link.ends[0].node) || NodeIsSocketIndex(link.ends[1].node);
}

}  // namespace

Bdf PortBlock(const PlatformDescription& p, LinkEnd end, int block) {
    const DevFn df = NodeIsSocketIndex(end.node) ? kSocketPortBlocks[end.port][block] : kHubPortBlocks[end.port][block];
    return Fn(p.BusOf(end.node), df);
}

uint8_t HubFrequencyField(const PlatformDescription& p, const Machine& machine, int hub) {
    return static_cast<uint8_t>(machine.config.Get32(Bdf{p.BusOf(hub), kHubDevice, 2}, kHubFrequencyRegister) &
                                kHubFrequencyMask);
}

void SetHubFrequencyField(const PlatformDescription& p, Machine& machine, int hub, uint8_t field) {
    const Bdf f{p.BusOf(hub), kHubDevice, 2};
    if (!machine.config.Present(f)) return;
    const uint32_t v = machine.config.Get32(f, kHubFrequencyRegister);
    machine.config.Set32(f, kHubFrequencyRegister, (v & ~kHubFrequencyMask) | (field & kHubFrequencyMask));
}

void PowerOn(const PlatformDescription& p, Machine& m) {
    m.config.Clear();  // keeps the storage: a machine powered on again allocates nothing
    m.mmcfgBase = p.mmcfgBase;
    m.msrs.clear();
    m.msrs[kMsrApicBase] = p.apicBase;
    m.apicIdRegister = static_cast<uint32_t>(p.bootSocket) << 28;
    m.portLog.clear();
    m.strayAccesses = 0;

    for (int n = 0; n < kNodeCount; ++n) {
        const NodeDescription& node = p.nodes[n];
        if (!node.present) continue;
        const uint8_t bus = p.BusOf(n);
        const bool socket = NodeIsSocketIndex(n);
        const DevFn* fns = socket ? kSocketFunctions : kHubFunctions;
        const size_t count = socket ? std::size(kSocketFunctions) : std::size(kHubFunctions);
        for (size_t i = 0; i < count; ++i) {
            const Bdf f = Fn(bus, fns[i]);
            m.config.Set32(f, kVendorIdRegister, node.vendorId);
            m.config.Set32(f, kRevisionRegister, node.revision);
        }
        if (socket) continue;
        const Bdf d20f0{bus, kHubDevice, 0};
        const Bdf d20f2{bus, kHubDevice, 2};
        uint32_t ports = 0;
        if (HubToHubPort(p, n)) ports |= kHubToHubPortBit;
        if (n == kHub0) {
            if (node.secondHub.value_or(p.nodes[kHub1].present)) ports |= kSecondHubBit;
            m.config.Set32(d20f0, kHub1BusRangeRegister,
                           p.hub1Bus ? (static_cast<uint32_t>(*p.hub1Bus) * 0x101u) : kNoHub1BusRange);
            uint32_t report = 0;
            if (node.singleSocketReport) report |= kSingleSocketBit;
            if (node.reportsSocket[0]) report |= kReportsSocket0Bit;
            if (node.reportsSocket[1]) report |= kReportsSocket1Bit;
            m.config.Set32(d20f2, kSingleSocketRegister, report);
        }
        m.config.Set32(d20f0, kHubPortsRegister, ports);
        m.config.Set32(d20f2, kHubFrequencyRegister, node.frequency);
    }

    for (const LinkDescription& link : p.links) {
        WriteLinkIdentity(p, m, link);
        const uint8_t ratio = link.atSpeed ? RatioOfHubField(p.nodes[HubOfLink(link)].frequency) : 0;
        WriteLinkState(p, m, link, link.atSpeed, link.atSpeed && HasSocketEnd(link) ? ratio : link.bootRatio);
        // A link found at speed was given its target ratio on an earlier boot.
        if (link.atSpeed) {
            for (const LinkEnd& end : link.ends) {
                if (NodeIsSocketIndex(end.node)) m.config.Set32(PortBlock(p, end, 0), kSocketTargetRatio, ratio);
            }
        }
    }

    for (const RawRegister& r : p.registers) m.config.Set32(r.function, r.reg, r.value);
    InstallTuning(p, m);
}

LinkState CurrentLinkState(const PlatformDescription& p, const Machine& m, const LinkDescription& link) {
    LinkState s;
    const LinkEnd end = link.ends[0];
    const Bdf b0 = PortBlock(p, end, 0);
    if (NodeIsSocketIndex(end.node)) {
        const uint32_t status = m.config.Get32(b0, kSocketLinkStatus);
        const bool bit26 = (status & kAtSpeedBit) != 0;
        s.up = (status & kLinkUpBit) != 0;
        s.atSpeed = s.up && (p.nodes[end.node].revision < kEarlySocketRevision ? !bit26 : bit26);
        s.ratio = static_cast<uint8_t>(m.config.Get32(b0, kSocketRatios) & kRatioMask);
    } else {
        const uint32_t status = m.config.Get32(b0, kHubLinkStatus);
        s.up = (status & kLinkUpBit) != 0;
        s.atSpeed = s.up && (status & kAtSpeedBit) != 0;
        const LinkEnd far = link.ends[1];
        if (NodeIsSocketIndex(far.node)) {
            s.ratio = static_cast<uint8_t>(m.config.Get32(PortBlock(p, far, 0), kSocketRatios) & kRatioMask);
        }
    }
    return s;
}

void ResetPlatform(const PlatformDescription& p, Machine& m, uint8_t resetType) {
    for (const LinkDescription& link : p.links) {
        if (!link.up) continue;
        bool atSpeed = false;
        uint8_t ratio = link.bootRatio;
        if (HasSocketEnd(link)) {
            // Operating speed when every socket end was given the ratio the hub runs at.
            const uint8_t hubRatio = RatioOfHubField(HubFrequencyField(p, m, HubOfLink(link)));
            atSpeed = hubRatio != 0;
            for (const LinkEnd& end : link.ends) {
                if (NodeIsSocketIndex(end.node) &&
                    (m.config.Get32(PortBlock(p, end, 0), kSocketTargetRatio) & kRatioMask) != hubRatio) {
                    atSpeed = false;
                }
            }
            if (atSpeed) ratio = hubRatio;
        } else {
            // Between the hubs: operating speed after a reset that applied the link
            // parameters, when both hubs run at the same frequency.
            const uint8_t f0 = HubFrequencyField(p, m, link.ends[0].node);
            const uint8_t f1 = HubFrequencyField(p, m, link.ends[1].node);
            atSpeed = resetType != kResetSpeedChange && f0 == f1 && RatioOfHubField(f0) != 0;
        }
        WriteLinkState(p, m, link, atSpeed, ratio);
    }
    m.msrs[kMsrApicBase] = p.apicBase;
}

uint8_t HubToHubPort(const PlatformDescription& p, int hub) {
    uint8_t linked = 0;
    for (const LinkDescription& link : p.links) {
        for (int e = 0; e < 2; ++e) {
            if (link.ends[e].node == hub && !NodeIsSocketIndex(link.ends[1 - e].node)) {
                linked = static_cast<uint8_t>(link.ends[e].port);
            }
        }
    }
    return p.nodes[hub].hubToHubPort.value_or(linked);
}

std::string FunctionName(const PlatformDescription& p, Bdf f) {
    for (int n = 0; n < kNodeCount; ++n) {
        if (!p.nodes[n].present || p.BusOf(n) != f.bus) continue;
        const std::string node = kNodeNames[n];
        const bool socket = NodeIsSocketIndex(n);
        for (int port = 0; port < 2; ++port) {
            for (int b = 0; b < 2; ++b) {  // blocks 0 and 1 belong to one port
                const DevFn df = socket ? kSocketPortBlocks[port][b] : kHubPortBlocks[port][b];
                if (df.device == f.device && df.function == f.function) {
                    return node + ".port" + std::to_string(port) + ".block" + std::to_string(b);
                }
            }
        }
        if (!socket && f.device == 16 && f.function == 1) return node + ".blocks2-3";
        if (!socket && f.device == 17 && f.function == 1) return node + ".block4";
        if (socket && f.device == 0 && f.function == 0) return node + ".block3";
        return node + ".d" + std::to_string(f.device) + "f" + std::to_string(f.function);
    }
    return "";
}

}  // namespace linkinit::sim
