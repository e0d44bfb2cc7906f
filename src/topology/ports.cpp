// Port discovery: which links are up and the state they report.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "topology/vendor_id.hpp"
#include "topology/topology.hpp"
#include "core/regs/hub_port_control.hpp"
#include "core/regs/port_block0.hpp"
#include "core/regs/port_block0_hub.hpp"
#include "core/regs/port_block0_socket.hpp"
#include "core/regs/port_block1.hpp"

namespace linkinit {
namespace {

using namespace topology;

constexpr uint32_t kRatioBits =
    Bits(block0::kRatioCurrent) | Bits(block0::kRatioByte1) | Bits(block0::kRatioMin) | Bits(block0::kRatioMax);
static_assert(block0::kRatioCurrent.shift == 0 && block0::kRatioByte1.shift == 8 && block0::kRatioMin.shift == 16 &&
                  block0::kRatioMax.shift == 24,
              "one ratio per byte, in record order");
static_assert(offsetof(PortRecord, ratioByte1) == offsetof(PortRecord, ratioCurrent) + 1 &&
                  offsetof(PortRecord, ratioMin) == offsetof(PortRecord, ratioCurrent) + 2 &&
                  offsetof(PortRecord, ratioMax) == offsetof(PortRecord, ratioCurrent) + 3,
              "the ratios are consecutive bytes");

// The far end's identifier bytes, most significant byte first.
void StoreIdBytes(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// What the far end of a hub port reported about itself (block 1).
void CaptureHubPeerRegisters(PortRecord& port, Function fn) {
    port.linkInfoCC = Read32(fn, block1::kHubPeerInfoCC);
    port.linkInfoD0 = Read32(fn, block1::kHubPeerInfoD0);
    StoreIdBytes(&port.peerIdBytes[0], Read32(fn, block1::kHubPeerIdHigh));
    StoreIdBytes(&port.peerIdBytes[4], Read32(fn, block1::kHubPeerIdLow));
}

// The hub's control function holds each port's status bits; the port
// record sits on its hub's bus (InitPortRecords).
void CaptureHubPortStatus(PortRecord& port, Function link) {
    const uint32_t status = Read32(HubControl(*NodeOf(port)),
                                   hub_port_control::ForPort(hub_port_control::kControl, port.portIndex));
    port.hubPortBit4 = IsSet(hub_port_control::kControlStatusBit4, status);
    port.hubPortBit5 = IsSet(hub_port_control::kControlStatusBit5, status);

    // Keep bits 15:0 and clear them in the register; bits 31:16 go back as read.
    const uint32_t log = Read32(link, block0::kHubPortLog);
    port.reg820Low = static_cast<uint16_t>(Get(block0::kHubPortLogLow, log));
    Write32(link, block0::kHubPortLog, log & ~Bits(block0::kHubPortLogLow));
}

// A socket port: whether the far end is a hub (only ever set here; the hub
// side is marked by validation), then the link's clock ratios.
void CaptureSocketPeer(PortRecord& port, Function link, Function peerInfo) {
    if (IsSet(block1::kSocketPeerIsHub, Read32(peerInfo, block1::kSocketLink))) port.peerIsHub = 1;
    // Each ratio is bits 6:0 of its byte, and the record keeps them in the
    // register's byte order: one store.
    const uint32_t ratios = Read32(link, block0::kSocketRatios) & kRatioBits;
    __builtin_memcpy(&port.ratioCurrent, &ratios, sizeof ratios);
}

}  // namespace

int CapturePort(PortRecord& port) {
    LinkContext& ctx = *ContextOf(port);
    const bool onSocket = PortIsOnSocket(port);

    const Function link = BlockFunction(port, kBlock0);
    const bool hubBus = BusIsHub(ctx, port.bus);
    const uint32_t linkStatus = hubBus ? block0::kLinkStatus.hub : block0::kLinkStatus.socket;

    // A port that is not fitted reads all ones or 0; its link status is not
    // read.
    SetStatusMinor(ctx, status::scan::kPortLinkCheck);
    if (!VendorIdAnswers(Read16(link, block0::kVendorId)) || !IsSet(block0::kLinkUp, Read32(link, linkStatus))) {
        // Nothing is captured; a port marked by discovery stays marked.
        SetStatusDetail(ctx, status::scan::kDetailLinkDown);
        return IsSingleSocketMode(ctx) ? 0 : -1;
    }
    SetStatusMinor(ctx, status::scan::kPortCapability);
    const uint32_t capability = hubBus ? block0::kLinkCapability.hub : block0::kLinkCapability.socket;
    port.capabilityField = static_cast<uint8_t>(Get(block0::kCapabilityField, Read32(link, capability)));
    SetStatusMinor(ctx, status::scan::kPortSpeed);
    // Socket revisions below 2 report the speed bit inverted.
    const uint32_t inverted = onSocket & !RevisionAtLeast(*NodeOf(port), 2);
    port.atSpeed = static_cast<uint8_t>(Get(block0::kAtSpeed, Read32(link, linkStatus)) ^ inverted);
    // Block 1 holds what the link learnt of its far end, on either kind.
    SetStatusMinor(ctx, status::scan::kPortPeer);
    const Function peerInfo = BlockFunction(port, kBlock1);
    if (onSocket) {
        CaptureSocketPeer(port, link, peerInfo);
    } else {
        CaptureHubPeerRegisters(port, peerInfo);
        CaptureHubPortStatus(port, link);
    }
    port.trained = 1;
    SetStatusMinor(ctx, status::scan::kPortCaptured);
    return 0;
}

int ScanNodePorts(NodeRecord& node) {
    LinkContext& ctx = *ContextOf(node);
    int result = 0;
    SetStatusMinor(ctx, status::scan::kBegin);
    // Every port is scanned, also after a failure; a capture gives 0 or -1,
    // so the result keeps any failure.
    for (int i = 0; i < PortLimit(node); ++i) {
        SetStatusMinor(ctx, status::scan::kPortBegin);
        result |= CapturePort(node.ports[i]);
        SetStatusMinor(ctx, status::scan::kPortEnd);
    }
    SetStatusMinor(ctx, status::scan::kEnd);
    if (result == 0) SetStatusMinor(ctx, status::scan::kPassed);
    return result;
}

}  // namespace linkinit
