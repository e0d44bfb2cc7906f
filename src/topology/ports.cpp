// Port discovery: which links are up and the state they report.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/hub_registers.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

using namespace topology;

uint8_t BitOf(uint32_t value, uint32_t mask) { return (value & mask) != 0 ? 1 : 0; }

}  // namespace

bool PortLinkUp(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const Function fn = ConfigFunction(ctx, bus, device, function);
    if (!VendorIdAnswers(Read16(fn, block0::kVendorId))) return false;
    return IsSet(block0::kLinkUp, Read32(fn, PortRegisterOnBus(ctx, bus, block0::kLinkStatus)));
}

uint8_t ReadCapabilityField(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const uint32_t reg = PortRegisterOnBus(ctx, bus, block0::kLinkCapability);
    return static_cast<uint8_t>(Get(block0::kCapabilityField, Read32(ConfigFunction(ctx, bus, device, function), reg)));
}

uint8_t ReadSpeedBit(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const uint32_t reg = PortRegisterOnBus(ctx, bus, block0::kLinkStatus);
    return static_cast<uint8_t>(Get(block0::kAtSpeed, Read32(ConfigFunction(ctx, bus, device, function), reg)));
}

void ApplyRevisionInversion(PortRecord& port) {
    // Socket revisions below 2 report the speed bit inverted.
    if (!RevisionAtLeast(*NodeOf(port), 2) && PortIsOnSocket(port)) {
        port.atSpeed = static_cast<uint8_t>(1 - port.atSpeed);
    }
}

void CapturePeerInfo(PortRecord& port) {
    if (!PortIsOnSocket(port)) {
        CaptureHubPeerRegisters(port);
        return;
    }
    // Only ever set here; the hub side is marked by validation.
    if (IsSet(block1::kSocketPeerIsHub, ReadBlock32(port, kBlock1, block1::kSocketLink))) port.peerIsHub = 1;
}

void CaptureHubPeerRegisters(PortRecord& port) {
    const Function fn = BlockFunction(port, kBlock1);
    port.linkInfoCC = Read32(fn, block1::kHubPeerInfoCC);
    port.linkInfoD0 = Read32(fn, block1::kHubPeerInfoD0);
    // Most significant byte first.
    const uint32_t high = Read32(fn, block1::kHubPeerIdHigh);
    for (int i = 0; i < 4; ++i) port.peerIdBytes[i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    const uint32_t low = Read32(fn, block1::kHubPeerIdLow);
    for (int i = 0; i < 4; ++i) port.peerIdBytes[4 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
}

void CaptureLinkRatios(PortRecord& port) {
    const uint32_t v = ReadBlock32(port, kBlock0, block0::kSocketRatios);
    port.ratioCurrent = static_cast<uint8_t>(Get(block0::kRatioCurrent, v));
    port.ratioByte1 = static_cast<uint8_t>(Get(block0::kRatioByte1, v));
    port.ratioMin = static_cast<uint8_t>(Get(block0::kRatioMin, v));
    port.ratioMax = static_cast<uint8_t>(Get(block0::kRatioMax, v));
}

void CaptureHubPortStatus(PortRecord& port) {
    if (PortIsOnSocket(port)) return;
    const LinkContext& ctx = *ContextOf(port);
    const uint32_t status = Read32(ConfigFunction(ctx, port.bus, kHubDevice, kHubControlFunction), hub_port_control::ForPort(hub_port_control::kControl, port.portIndex));
    port.hubPortBit4 = BitOf(status, Bits(hub_port_control::kControlStatusBit4));
    port.hubPortBit5 = BitOf(status, Bits(hub_port_control::kControlStatusBit5));

    // Keep bits 15:0 and clear them in the register; bits 31:16 go back as read.
    const Function link = BlockFunction(port, kBlock0);
    const uint32_t log = Read32(link, block0::kHubPortLog);
    port.reg820Low = static_cast<uint16_t>(Get(block0::kHubPortLogLow, log));
    Write32(link, block0::kHubPortLog, log & ~Bits(block0::kHubPortLogLow));
}

int CapturePort(PortRecord& port) {
    LinkContext& ctx = *ContextOf(port);
    const uint8_t device = port.devices[kBlock0];
    const uint8_t function = port.functions[kBlock0];

    SetStatusMinor(ctx, status::scan::kPortLinkCheck);
    if (!PortLinkUp(ctx, port.bus, device, function)) {
        // Nothing is captured; a port marked by discovery stays marked.
        SetStatusDetail(ctx, status::scan::kDetailLinkDown);
        return IsSingleSocketMode(ctx) ? 0 : -1;
    }
    SetStatusMinor(ctx, status::scan::kPortCapability);
    port.capabilityField = ReadCapabilityField(ctx, port.bus, device, function);
    SetStatusMinor(ctx, status::scan::kPortSpeed);
    port.atSpeed = ReadSpeedBit(ctx, port.bus, device, function);
    ApplyRevisionInversion(port);
    SetStatusMinor(ctx, status::scan::kPortPeer);
    CapturePeerInfo(port);
    if (PortIsOnSocket(port)) CaptureLinkRatios(port);
    CaptureHubPortStatus(port);
    port.trained = 1;
    SetStatusMinor(ctx, status::scan::kPortCaptured);
    return 0;
}

int ScanNodePorts(NodeRecord& node) {
    LinkContext& ctx = *ContextOf(node);
    bool failed = false;
    SetStatusMinor(ctx, status::scan::kBegin);
    // Every port is scanned, also after a failure.
    for (int i = 0; i < PortLimit(node); ++i) {
        SetStatusMinor(ctx, status::scan::kPortBegin);
        if (CapturePort(node.ports[i]) < 0) failed = true;
        SetStatusMinor(ctx, status::scan::kPortEnd);
    }
    SetStatusMinor(ctx, status::scan::kEnd);
    if (failed) return -1;
    SetStatusMinor(ctx, status::scan::kPassed);
    return 0;
}

}  // namespace linkinit
