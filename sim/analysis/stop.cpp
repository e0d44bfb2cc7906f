/*
 * Works out why a halted call stopped and which ports were to blame. The fatal code comes from the
 * call's writes to the error register; the host block the call left is copied into Records, and
 * the rule for that code and minor goes through the node and port records again, filling in a text
 * and a list of ports. StopOnBoard then finds those ports among the links of the board
 * description, for the text and JSON forms. An empty text means that no cause was found.
 */
#include "analysis/stop.hpp"

#include <cstddef>
#include <cstring>

#include <linkinit/records.hpp>

#include "board/options.hpp"
#include "format/hex.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {
namespace {

// A hub port's record of its far end: register 0xCC bits 12:8 hold the far
// socket's node bits, which become bits 7:3 of the socket's identifier.
constexpr unsigned kPeerNodeShift = 8;
constexpr uint32_t kPeerNodeMask = 0x1F;

// portCount comes from the copied block and may hold anything, so it is capped before it bounds a
// loop over the ports array.
int PortLimit(const NodeRecord& node) { return node.portCount < kPortsPerNode ? node.portCount : kPortsPerNode; }

// The module's rules, over a copy of its records.
struct Records {
    // Addresses inside the records, such as a port's peer, refer to the memory of the call and not
    // to this copy. PortAt turns them into indices, with contextAddress as the base.
    HostBlock host;
    uint32_t contextAddress;  // where the LinkContext lay during the call
    const LinkContext& ctx() const { return host.linkContext; }
    const NodeRecord& node(int n) const { return host.linkContext.nodes[n]; }

    // The node and port of a port record's address; node -1 for an address
    // that is no port record of this block.
    LinkEnd PortAt(uint32_t address) const {
        // Unsigned 64-bit arithmetic: an address inside the context but before the nodes wraps to
        // a huge offset, which the upper bound then rejects.
        const uint64_t offset = uint64_t{address} - contextAddress - offsetof(LinkContext, nodes);
        if (address < contextAddress || offset >= sizeof(NodeRecord) * kNodeCount) return {-1, 0};
        const uint64_t within = offset % sizeof(NodeRecord);
        // Only the exact start of a port record counts. If the ports began at byte 16 and each
        // took 32 bytes, byte 48 of a node would be port 1, while byte 50 would be refused.
        if (within < offsetof(NodeRecord, ports) || (within - offsetof(NodeRecord, ports)) % sizeof(PortRecord) != 0) {
            return {-1, 0};
        }
        return {static_cast<int>(offset / sizeof(NodeRecord)),
                static_cast<int>((within - offsetof(NodeRecord, ports)) / sizeof(PortRecord))};
    }
    std::string PeerName(const PortRecord& port) const {
        // Tested first, as PortAt would turn 0 away too and the text would then show it as an
        // address.
        if (port.peer == 0) return "no peer";
        const LinkEnd end = PortAt(port.peer);
        if (end.node < 0) return "peer at " + Hex(port.peer, 8);
        return "peer " + EndName(end);
    }
    bool TwoHubs() const { return node(kHub0).present && node(kHub1).present; }
};

// Gives the position of the byte, not its value, since PeerLinkNodeId uses the position as the low
// bits of the identifier; -1 if all eight are zero.
int FirstNonzeroIdByte(const PortRecord& port) {
    for (int i = 0; i < 8; ++i) {
        if (port.peerIdBytes[i] != 0) return i;
    }
    return -1;
}

// With linkInfoCC 0x0300 and the first nonzero byte at index 2, the node bits are 3 and the
// identifier is 3 * 8 + 2 = 26, or 0x1a. If all bytes are zero, -1 & 7 puts 7 in the low bits.
uint8_t PeerLinkNodeId(const PortRecord& hubPort) {
    const uint32_t node = (hubPort.linkInfoCC >> kPeerNodeShift) & kPeerNodeMask;
    return static_cast<uint8_t>((node << 3) | (static_cast<unsigned>(FirstNonzeroIdByte(hubPort)) & 7));
}

// `last` goes before the final item: with " and ", three items read "a, b and c". A single item
// gets no separator, because i == 0 is tested first.
std::string Join(const std::vector<std::string>& items, const char* last) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    }
    return out;
}

// A present node whose ports are not all up: the ports the scan found down.
void LinkDown(const Records& r, bool hubs, StopFinding& f) {
    // The flag picks the pair of nodes to scan, sockets or hubs; each pair must have consecutive
    // node numbers.
    for (int n = hubs ? kHub0 : kSocket0; n <= (hubs ? kHub1 : kSocket1); ++n) {
        const NodeRecord& node = r.node(n);
        if (!node.present) continue;
        std::vector<std::string> names;
        for (int i = 0; i < PortLimit(node); ++i) {
            if (node.ports[i].trained) continue;
            f.ports.push_back({n, i});
            names.push_back(EndName({n, i}));
        }
        // All ports of this node are up, or it has none, so the next node is tried.
        if (names.empty()) continue;
        f.text = Join(names, " and ") + (names.size() == 1 ? ": link not up" : ": links not up");
        return;  // the scan stops at the first node with a port down
    }
}

// Each socket takes its identifier from the hub port that faces it; the
// first whose port holds no identifier byte stopped the module.
void NoPeerId(const Records& r, StopFinding& f) {
    const bool twoHubs = r.TwoHubs();
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!r.node(s).present) continue;
        // With two hubs, socket 0 is on hub 0 and socket 1 on hub 1. With one hub, both are on hub
        // 0, and port s faces socket s, which is why the port index is compared with s below.
        const int h = twoHubs ? kHub0 + s : kHub0;
        const NodeRecord& hub = r.node(h);
        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained || (twoHubs ? port.peerIsHub != 0 : i != s)) continue;
            // The first port that faces the socket settles the matter. If it holds an identifier
            // byte, the break leaves only the port loop and the next socket is checked.
            if (FirstNonzeroIdByte(port) >= 0) break;
            f.ports.push_back({h, i});
            f.text = EndName({h, i}) + " (facing " + kNodeNames[s] +
                     ") holds no identifier byte: the socket's identity did not reach the hub";
            return;
        }
    }
}

// Two hubs: each hub's port that does not face the other hub names its
// socket by identifier.
void SocketNotFound(const Records& r, StopFinding& f) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = r.node(h);
        // Becomes the port that faces the other hub; it stays -1 if there is none, and the hub is
        // then skipped.
        int k = -1;
        for (int i = 0; i < kPortsPerNode && k < 0; ++i) {
            if (hub.ports[i].peerIsHub) k = i;
        }
        if (k < 0) continue;
        // The port other than k: 0 gives 1 and 1 gives 0.
        const int sp = 1 - k;
        const PortRecord& port = hub.ports[sp];
        if (!port.trained) continue;
        const uint8_t id = PeerLinkNodeId(port);
        int socket = -1;
        for (int s = kSocket0; s <= kSocket1 && socket < 0; ++s) {
            if (r.node(s).present && r.node(s).linkNodeId == id) socket = s;
        }
        // Noted before the outcome is known. If the socket turns out to be fine, it is taken back
        // below, so that only the failing port stays in the list.
        f.ports.push_back({h, sp});
        if (socket < 0) {
            std::vector<std::string> ids;
            for (int s = kSocket0; s <= kSocket1; ++s) {
                if (r.node(s).present) ids.push_back(std::string(kNodeNames[s]) + " " + Hex(r.node(s).linkNodeId, 2));
            }
            f.text = EndName({h, sp}) + " names socket identifier " + Hex(id, 2) + ", which no present socket has (" +
                     (ids.empty() ? std::string("no socket present") : Join(ids, ", ")) + ")";
            return;
        }
        const NodeRecord& s = r.node(socket);
        bool facesHub = false;
        // A matching identifier is not enough; the socket must also have a port whose peer is a
        // hub.
        for (int i = 0; i < PortLimit(s); ++i) facesHub = facesHub || s.ports[i].peerIsHub != 0;
        if (facesHub) {
            f.ports.pop_back();
            continue;
        }
        f.text = EndName({h, sp}) + " names " + kNodeNames[socket] + " (identifier " + Hex(id, 2) +
                 "), which has no port facing a hub";
        return;
    }
}

// Hub 1's port to hub 0 is the one whose peer is on bus 0.
void NoHubToHubPort(const Records& r, StopFinding& f) {
    const NodeRecord& hub = r.node(kHub1);
    std::vector<std::string> peers;
    // Nothing is tested again here, as the fatal code already says that the port was not found.
    // Every port of hub 1 is listed with its peer, to show where the links go instead.
    for (int i = 0; i < PortLimit(hub); ++i) {
        peers.push_back(EndName({kHub1, i}) + " " + r.PeerName(hub.ports[i]));
        f.ports.push_back({kHub1, i});
    }
    f.text = "no port of hub1 is linked to hub0" + (peers.empty() ? std::string() : " (" + Join(peers, ", ") + ")");
}

// Discovery found no socket, yet hub 0 reports a link to one.
void SocketSilent(const Records& r, StopFinding& f) {
    std::vector<std::string> silent;
    for (int s = kSocket0; s <= kSocket1; ++s) {
        if (!r.node(s).present) silent.push_back(std::string(kNodeNames[s]) + " (bus " + Hex(r.node(s).bus, 2) + ")");
    }
    // Both sockets are present, which does not fit this fatal code, so the text stays empty and no
    // cause is reported. The port list is left empty in either case, since whole nodes are silent.
    if (silent.empty()) return;
    f.text = Join(silent, " and ") + (silent.size() == 1 ? " does" : " do") +
             " not answer, yet hub0 reports a link to a socket (device 20 function 2 register 0xd4)";
}

}  // namespace

// Returns false and leaves code and minor untouched if the call made no 4-byte write to the error
// register. The loop runs to the end, so the last such write wins.
bool FatalCodeOfCall(const CallTrace& call, uint8_t& code, uint8_t& minor) {
    const uint32_t base = call.mmcfgBase();
    bool found = false;
    for (const Access& a : call.accesses) {
        if (a.op != Op::Write || a.width != 4 || a.address - base != kErrorOffset) continue;
        code = static_cast<uint8_t>(a.value >> 24);
        minor = static_cast<uint8_t>(a.value >> 16);
        found = true;
    }
    return found;
}

StopFinding FindStopCause(const std::vector<uint8_t>& hostOut, uint32_t hostAddress, uint8_t code, uint8_t minor) {
    StopFinding f;
    f.code = code;
    f.minor = minor;
    // A shorter buffer does not hold a whole block, and the copy below would read past its end.
    // The finding then carries the codes but no text.
    if (hostOut.size() < sizeof(HostBlock)) return f;
    Records r;
    // Copied rather than cast, because a byte buffer need not have the alignment of HostBlock.
    std::memcpy(&r.host, hostOut.data(), sizeof r.host);
    r.contextAddress = hostAddress + static_cast<uint32_t>(offsetof(HostBlock, linkContext));
    if (code == kFatalTopology && minor == kFatalMinorSocketLinkDown) LinkDown(r, false, f);
    if (code == kFatalTopology && minor == kFatalMinorHubLinkDown) LinkDown(r, true, f);
    if (code == kFatalTopology && minor == kFatalMinorNoPeerId) NoPeerId(r, f);
    if (code == kFatalTopology && minor == kFatalMinorSocketNotFound) SocketNotFound(r, f);
    if (code == kFatalLinkSettings && minor == kFatalMinorNoHubToHubPort) NoHubToHubPort(r, f);
    if (code == kFatalDiscovery && minor == kFatalMinorSocketSilent) SocketSilent(r, f);
    // Keeps text and ports consistent: StopJson writes the ports without looking at the text.
    if (f.text.empty()) f.ports.clear();
    return f;
}

StopFinding FindStopCause(const CallTrace& call) {
    uint8_t code = 0, minor = 0;
    // Only a halted call with a known fatal code has its block interpreted; any other gives a
    // finding with an empty text.
    if (call.end != CallEnd::Halted || !FatalCodeOfCall(call, code, minor)) return {};
    return FindStopCause(call.hostOut, call.hostAddress, code, minor);
}

std::vector<std::string> StopOnBoard(const PlatformDescription& p, const StopFinding& f) {
    std::vector<std::string> out;
    for (const LinkEnd& end : f.ports) {
        const LinkDescription* link = p.LinkAt(end);
        if (!link) {
            out.push_back(EndName(end) + ": no link on the board");
            continue;
        }
        // The position in the board's list, taken as the distance from its start; LinkAt must
        // therefore point into p.links and not to a copy.
        const size_t index = static_cast<size_t>(link - p.links.data());
        out.push_back("link[" + std::to_string(index) + "] to " + EndName(p.FarEnd(*link, end)) +
                      (link->up ? "" : " (up = false)"));
    }
    return out;
}

// The board may be null, and the part in brackets is then left out, as it is for a finding without
// ports. An empty text comes back empty, which tells TextReport to drop the row.
std::string StopText(const StopFinding& f, const PlatformDescription* board) {
    if (f.text.empty()) return "";
    if (!board || f.ports.empty()) return f.text;
    std::string links;
    for (const std::string& s : StopOnBoard(*board, f)) links += (links.empty() ? "" : "; ") + s;
    return f.text + " (on the board: " + links + ")";
}

// Gives text and ports even when nothing was found; the "board" key is there only if a board is
// passed.
nlohmann::json StopJson(const StopFinding& f, const PlatformDescription* board) {
    nlohmann::json ports = nlohmann::json::array();
    for (const LinkEnd& end : f.ports) ports.push_back(EndName(end));
    nlohmann::json j = {{"text", f.text}, {"ports", ports}};
    if (board) j["board"] = StopOnBoard(*board, f);
    return j;
}

}  // namespace linkinit::sim
