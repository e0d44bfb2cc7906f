// Port discovery: which links are up and the state they report.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/hub_registers.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_port_control.hpp"

namespace linkinit {
namespace {

using namespace topology;

// Block 0 link status: bit 0 link up, bit 26 operating speed. A hub's
// per-port registers sit 0x7C0 above the socket's.
constexpr uint32_t kLinkStatusSocket = 0x80;
constexpr uint32_t kLinkStatusHub = 0x840;
constexpr uint32_t kLinkUp = 1u << 0;
constexpr uint32_t kAtSpeedShift = 26;

// Block 0 link capability, bits 10:8.
constexpr uint32_t kCapabilityShift = 8;
constexpr uint32_t kCapabilityMask = 0x7;

// Early socket revisions report bit 26 inverted.
constexpr uint8_t kFirstUninvertedRevision = 2;

// Socket block 1 register 0x50 bit 31: the far end is a hub.
constexpr uint32_t kSocketPeerType = 0x50;
constexpr uint32_t kSocketPeerIsHub = 1u << 31;

// Socket block 0 register 0x50: current ratio, byte 1, lowest and highest
// supported ratio, seven bits each.
constexpr uint32_t kSocketRatios = 0x50;
constexpr uint32_t kRatioMask = 0x7F;

// Hub block 1: what the far end reported while the link trained.
constexpr uint32_t kHubPeerInfoCC = 0xCC;
constexpr uint32_t kHubPeerInfoD0 = 0xD0;
constexpr uint32_t kHubPeerIdHigh = 0xD4;
constexpr uint32_t kHubPeerIdLow = 0xD8;

// Hub block 0 register 0x820: bits 15:0 are captured and cleared.
constexpr uint32_t kHubPortLog = 0x820;
constexpr uint32_t kHubPortLogLow = 0x0000FFFF;

uint8_t Bit(uint32_t value, uint32_t mask) { return (value & mask) != 0 ? 1 : 0; }

}  // namespace

bool PortLinkUp(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    if (!VendorIdAnswers(Read16(ConfigFunction(ctx, bus, device, function), kVendorIdRegister))) return false;
    const uint32_t reg = BusIsHub(ctx, bus) ? kLinkStatusHub : kLinkStatusSocket;
    return (Read32(ConfigFunction(ctx, bus, device, function), reg) & kLinkUp) != 0;
}

uint8_t ReadCapabilityField(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const uint32_t reg = LinkCapabilityRegister(ctx, bus);
    return static_cast<uint8_t>((Read32(ConfigFunction(ctx, bus, device, function), reg) >> kCapabilityShift) & kCapabilityMask);
}

uint8_t ReadSpeedBit(const LinkContext& ctx, uint8_t bus, uint8_t device, uint8_t function) {
    const uint32_t reg = BusIsHub(ctx, bus) ? kLinkStatusHub : kLinkStatusSocket;
    return static_cast<uint8_t>((Read32(ConfigFunction(ctx, bus, device, function), reg) >> kAtSpeedShift) & 1);
}

void ApplyRevisionInversion(PortRecord& port) {
    if (NodeOf(port)->revisionId < kFirstUninvertedRevision && PortIsOnSocket(port)) {
        port.atSpeed = static_cast<uint8_t>(1 - port.atSpeed);
    }
}

void CapturePeerInfo(PortRecord& port) {
    if (!PortIsOnSocket(port)) {
        CaptureHubPeerRegisters(port);
        return;
    }
    // Only ever set here; the hub side is marked by validation.
    if ((ReadBlock32(port, kBlock1, kSocketPeerType) & kSocketPeerIsHub) != 0) port.peerIsHub = 1;
}

void CaptureHubPeerRegisters(PortRecord& port) {
    port.linkInfoCC = ReadBlock32(port, kBlock1, kHubPeerInfoCC);
    port.linkInfoD0 = ReadBlock32(port, kBlock1, kHubPeerInfoD0);
    // Most significant byte first.
    const uint32_t high = ReadBlock32(port, kBlock1, kHubPeerIdHigh);
    for (int i = 0; i < 4; ++i) port.peerIdBytes[i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    const uint32_t low = ReadBlock32(port, kBlock1, kHubPeerIdLow);
    for (int i = 0; i < 4; ++i) port.peerIdBytes[4 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
}

void CaptureLinkRatios(PortRecord& port) {
    const uint32_t v = ReadBlock32(port, kBlock0, kSocketRatios);
    port.ratioCurrent = static_cast<uint8_t>(v & kRatioMask);
    port.ratioByte1 = static_cast<uint8_t>((v >> 8) & kRatioMask);
    port.ratioMin = static_cast<uint8_t>((v >> 16) & kRatioMask);
    port.ratioMax = static_cast<uint8_t>((v >> 24) & kRatioMask);
}

void CaptureHubPortStatus(PortRecord& port) {
    if (PortIsOnSocket(port)) return;
    const LinkContext& ctx = *ContextOf(port);
    const uint32_t status = Read32(ConfigFunction(ctx, port.bus, kHubDevice, kHubControlFunction), hub_port_control::ForPort(hub_port_control::kControl, port.portIndex));
    port.hubPortBit4 = Bit(status, Bits(hub_port_control::kControlStatusBit4));
    port.hubPortBit5 = Bit(status, Bits(hub_port_control::kControlStatusBit5));

    // Keep bits 15:0 and clear them in the register; bits 31:16 go back as read.
    const uint32_t log = ReadBlock32(port, kBlock0, kHubPortLog);
    port.reg820Low = static_cast<uint16_t>(log & kHubPortLogLow);
    WriteBlock32(port, kBlock0, kHubPortLog, log & ~kHubPortLogLow);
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
