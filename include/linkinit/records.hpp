// The records shared between the calling firmware and the module.
//
// Every record is packed and little-endian; offsets are part of the interface
// (the caller fills inputs and reads outputs at these offsets, and the address
// of the embedded LinkContext is published in socket registers). Pointer
// fields hold 32-bit physical addresses; convert them with ToAddress and
// FromAddress only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <linkinit/codes.hpp>

#if !defined(LINKINIT_FREESTANDING)
#include <cassert>
#endif

// Lays out one block of memory through which the calling firmware and the module exchange settings
// and results. HostBlock is the outermost record: it holds options for each node, embeds a
// LinkContext, and ends with the result fields. The context in turn holds the node records, each
// with its two port records. Stored addresses lead back outwards, from port to node to context to
// host block, and sideways from a port to its peer; the inline helpers at the end follow them. The
// assertions in between stop the build when a size or a checked offset moves.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

namespace linkinit {

// Each value has its own enable byte directly before it, so zero in a value byte does not by
// itself mean that the value is absent.
struct __attribute__((packed)) ParameterGroup {
    uint8_t upperEnable;
    uint8_t upper;
    uint8_t middleEnable;
    uint8_t middle;
    uint8_t lowerEnable;
    uint8_t lower;
};

// Packing puts the 32-bit value at offset 1, where it is not aligned. Read and write it by name
// through the record; an ordinary uint32_t pointer to it would promise the compiler an alignment
// the field does not have.
struct __attribute__((packed)) SpeedParameterSet {
    uint8_t indirectEnable;
    uint32_t indirectValue;  // bits 4:0 used
    ParameterGroup group1;   // register 0xA4 (socket) / 0x864 (hub)
    ParameterGroup group2;   // register 0x94 / 0x854
    ParameterGroup group3;   // register 0x9C / 0x85C
};

struct __attribute__((packed)) PortOptions {
    uint8_t bit22Enable;
    uint8_t forceReg5cBit0;
    uint8_t reg5cBit0Value;
    uint8_t forceReg5cBit1;
    uint8_t reg5cBit1Value;
    uint8_t featureBFieldsSet;
    uint8_t featureBHighField;
    uint8_t featureBLowField;
    uint8_t featureBEnable;
    uint8_t featureAEnable;
    uint8_t portProfileOff;
    uint8_t portProfile;
    uint8_t portFieldOverride;
    uint8_t portFieldHigh;
    uint8_t portFieldLow;
    // The index is the speed code minus one: code 1 uses speedSets[0] and code 3 uses
    // speedSets[2]. Code 0 has no entry, so it must be ruled out before indexing.
    SpeedParameterSet speedSets[3];  // for speed codes 1, 2, 3
};

struct __attribute__((packed)) NodeOptions {
    PortOptions portOptions[2];
    uint8_t pairBEnable;
    uint8_t pairBPort;
    uint8_t pairAEnable;
    uint8_t pairAPort;
    // Reserved arrays carry their own offset in their names, in decimal here and in hexadecimal in
    // HostBlock. They hold the later fields in place; a new field has to take its bytes from such
    // an array, not be inserted beside it.
    uint8_t reserved172[4];
    uint8_t revision10Settings;
};

// A port's registers live in five blocks; block k is device devices[k],
// function functions[k] on bus `bus`. 0xFF/0xFF marks a block the port lacks.
struct __attribute__((packed)) PortRecord {
    uint32_t signature;  // 0xDDDDDDDD
    uint8_t bus;
    // Index this array and functions with the same k; an entry of one means nothing without the
    // matching entry of the other.
    uint8_t devices[5];
    uint8_t functions[5];
    uint8_t trained;
    uint8_t atSpeed;
    uint8_t capabilityField;
    uint8_t portIndex;
    // This is the first step of the walk to the context and the host block, so it must be filled
    // in before ContextOf is used on the port.
    uint32_t node;  // NodeRecord address
    // The address is absolute, like the other stored addresses. A copy of the records at another
    // place still points into the original ones.
    uint32_t peer;  // PortRecord address at the other end, 0 when none
    uint32_t linkInfoCC;
    uint32_t linkInfoD0;
    uint8_t peerIdBytes[8];
    uint8_t reserved43[16];
    uint8_t ratioCurrent;
    uint8_t ratioByte1;
    uint8_t ratioMin;
    uint8_t ratioMax;
    uint8_t hubPortBit5;
    uint8_t hubPortBit4;
    uint16_t reg820Low;
    uint8_t peerIsHub;
};

struct __attribute__((packed)) NodeRecord {
    uint32_t signature;  // 0xCCCCCCCC
    uint8_t revisionId;
    uint8_t bus;
    uint8_t nodeId;
    uint8_t present;
    uint8_t isBootSocket;
    uint8_t portCount;
    uint8_t linkNodeId;
    uint8_t reserved11;
    // Stored as an address because a node does not know its index in the context, which would be
    // needed to compute the start of the context from the node itself.
    uint32_t context;  // LinkContext address
    // The ports start at 16 and take 68 bytes each, so port 1 of nodes[2] lies 2 * 152 + 84 = 388
    // bytes into the context.
    PortRecord ports[2];
};

// nodes[0] socket 0, [1] socket 1, [2] hub 0 (bus 0), [3] hub 1.
inline constexpr int kSocket0 = LINKINIT_SOCKET0;
inline constexpr int kSocket1 = LINKINIT_SOCKET1;
inline constexpr int kHub0 = LINKINIT_HUB0;
inline constexpr int kHub1 = LINKINIT_HUB1;
// Sizes both the node records and the node options. One more node would add 177 bytes of options
// and 152 bytes of records, moving the fields behind them and failing the layout assertions.
inline constexpr int kNodeCount = LINKINIT_NODE_COUNT;
// The ports and portOptions arrays are declared with a literal 2, so changing this constant does
// not resize them; the two must be kept equal.
inline constexpr int kPortsPerNode = LINKINIT_PORTS_PER_NODE;

// The configuration base and the tuning variant have fields here as well as in HostBlock. These
// are separate storage: writing one does not change the other.
struct __attribute__((packed)) LinkContext {
    NodeRecord nodes[kNodeCount];
    uint8_t singleSocketMode;
    uint8_t tuningVariant;
    uint8_t targetSpeedCode;
    uint32_t mmcfgBase;
    uint32_t host;  // HostBlock address
};

// runFlags bits.
inline constexpr uint8_t kStopBeforeRouting = LINKINIT_STOP_BEFORE_ROUTING;
inline constexpr uint8_t kStopBeforeSpeed = LINKINIT_STOP_BEFORE_SPEED;

// The result fields lie behind the embedded context, so their offsets depend on its size. One
// extra byte in LinkContext would move resultFlags from 0x582 to 0x583, and a caller using the old
// offsets would read the wrong bytes.
struct __attribute__((packed)) HostBlock {
    uint32_t mmcfgBase;
    uint8_t socketBusBase;
    uint8_t allocationProfile;
    uint8_t linkParamEnable;
    uint8_t requestedSpeed;
    uint8_t assumeRequestedSpeed;
    uint8_t altRouteLayout;
    uint8_t hubPortEnables;
    uint8_t runFlags;
    uint8_t splitProfile;
    uint8_t hubE0Option;
    uint8_t untrainedPortSetup;
    uint8_t tuningVariant;
    NodeOptions nodeOptions[kNodeCount];
    uint8_t postPortOverride;
    uint16_t postPort;
    uint8_t reserved2d7[64];
    // Embedded by value, so the context lives exactly as long as the block. With the block at
    // 0x10000000, the context is at 0x10000317.
    LinkContext linkContext;
    uint32_t resultFlags;
    uint8_t resetType;
    uint8_t reserved587[4];
    uint8_t nextSpeedCode;
    uint8_t linkSpeedCode;
};

// Packing keeps an entry at 10 bytes; natural alignment would put the first 32-bit value at 4
// instead of 2 and make the entry 12 bytes long.
struct __attribute__((packed)) SweepEntry {
    uint8_t value;
    uint8_t peerState;
    uint32_t peerA10;
    uint32_t peerA14;
};

inline constexpr int kSweepSteps = 16;

// ---- layout ----------------------------------------------------------------

static_assert(sizeof(ParameterGroup) == 6);
// The assertions name numbers instead of deriving them, so that a reordered or resized field is
// caught even if the code still compiles. A failure here means the interface has changed and
// callers must change with it.
static_assert(offsetof(ParameterGroup, upperEnable) == 0);
static_assert(offsetof(ParameterGroup, upper) == 1);
static_assert(offsetof(ParameterGroup, middleEnable) == 2);
static_assert(offsetof(ParameterGroup, middle) == 3);
static_assert(offsetof(ParameterGroup, lowerEnable) == 4);
static_assert(offsetof(ParameterGroup, lower) == 5);

static_assert(sizeof(SpeedParameterSet) == 23);
static_assert(offsetof(SpeedParameterSet, indirectEnable) == 0);
static_assert(offsetof(SpeedParameterSet, indirectValue) == 1);
static_assert(offsetof(SpeedParameterSet, group1) == 5);
static_assert(offsetof(SpeedParameterSet, group2) == 11);
static_assert(offsetof(SpeedParameterSet, group3) == 17);

static_assert(sizeof(PortOptions) == 84);
static_assert(offsetof(PortOptions, bit22Enable) == 0);
static_assert(offsetof(PortOptions, forceReg5cBit0) == 1);
static_assert(offsetof(PortOptions, reg5cBit0Value) == 2);
static_assert(offsetof(PortOptions, forceReg5cBit1) == 3);
static_assert(offsetof(PortOptions, reg5cBit1Value) == 4);
static_assert(offsetof(PortOptions, featureBFieldsSet) == 5);
static_assert(offsetof(PortOptions, featureBHighField) == 6);
static_assert(offsetof(PortOptions, featureBLowField) == 7);
static_assert(offsetof(PortOptions, featureBEnable) == 8);
static_assert(offsetof(PortOptions, featureAEnable) == 9);
static_assert(offsetof(PortOptions, portProfileOff) == 10);
static_assert(offsetof(PortOptions, portProfile) == 11);
static_assert(offsetof(PortOptions, portFieldOverride) == 12);
static_assert(offsetof(PortOptions, portFieldHigh) == 13);
static_assert(offsetof(PortOptions, portFieldLow) == 14);
static_assert(offsetof(PortOptions, speedSets) == 15);
// Set n starts at 15 + 23 * n, which gives 38 for the second and 61 for the third; the end, 15 +
// 69, is the record size of 84.
static_assert(offsetof(PortOptions, speedSets) + sizeof(SpeedParameterSet) == 38);
static_assert(offsetof(PortOptions, speedSets) + 2 * sizeof(SpeedParameterSet) == 61);

static_assert(sizeof(NodeOptions) == 177);
static_assert(offsetof(NodeOptions, portOptions) == 0);
static_assert(offsetof(NodeOptions, portOptions) + sizeof(PortOptions) == 84);
static_assert(offsetof(NodeOptions, pairBEnable) == 168);
static_assert(offsetof(NodeOptions, pairBPort) == 169);
static_assert(offsetof(NodeOptions, pairAEnable) == 170);
static_assert(offsetof(NodeOptions, pairAPort) == 171);
static_assert(offsetof(NodeOptions, revision10Settings) == 176);

static_assert(sizeof(PortRecord) == 68);
static_assert(offsetof(PortRecord, signature) == 0);
static_assert(offsetof(PortRecord, bus) == 4);
static_assert(offsetof(PortRecord, devices) == 5);
static_assert(offsetof(PortRecord, functions) == 10);
static_assert(offsetof(PortRecord, trained) == 15);
static_assert(offsetof(PortRecord, atSpeed) == 16);
static_assert(offsetof(PortRecord, capabilityField) == 17);
static_assert(offsetof(PortRecord, portIndex) == 18);
static_assert(offsetof(PortRecord, node) == 19);
static_assert(offsetof(PortRecord, peer) == 23);
static_assert(offsetof(PortRecord, linkInfoCC) == 27);
static_assert(offsetof(PortRecord, linkInfoD0) == 31);
static_assert(offsetof(PortRecord, peerIdBytes) == 35);
// This also guards the reserved array before it: 16 bytes from offset 43 end at 59, so a changed
// length shows up here.
static_assert(offsetof(PortRecord, ratioCurrent) == 59);
static_assert(offsetof(PortRecord, ratioByte1) == 60);
static_assert(offsetof(PortRecord, ratioMin) == 61);
static_assert(offsetof(PortRecord, ratioMax) == 62);
static_assert(offsetof(PortRecord, hubPortBit5) == 63);
static_assert(offsetof(PortRecord, hubPortBit4) == 64);
static_assert(offsetof(PortRecord, reg820Low) == 65);
static_assert(offsetof(PortRecord, peerIsHub) == 67);

static_assert(sizeof(NodeRecord) == 152);
static_assert(offsetof(NodeRecord, signature) == 0);
static_assert(offsetof(NodeRecord, revisionId) == 4);
static_assert(offsetof(NodeRecord, bus) == 5);
static_assert(offsetof(NodeRecord, nodeId) == 6);
static_assert(offsetof(NodeRecord, present) == 7);
static_assert(offsetof(NodeRecord, isBootSocket) == 8);
static_assert(offsetof(NodeRecord, portCount) == 9);
static_assert(offsetof(NodeRecord, linkNodeId) == 10);
static_assert(offsetof(NodeRecord, context) == 12);
static_assert(offsetof(NodeRecord, ports) == 16);
static_assert(offsetof(NodeRecord, ports) + sizeof(PortRecord) == 84);

static_assert(sizeof(LinkContext) == 619);
static_assert(offsetof(LinkContext, nodes) == 0);
static_assert(offsetof(LinkContext, singleSocketMode) == 608);
static_assert(offsetof(LinkContext, tuningVariant) == 609);
static_assert(offsetof(LinkContext, targetSpeedCode) == 610);
static_assert(offsetof(LinkContext, mmcfgBase) == 611);
static_assert(offsetof(LinkContext, host) == 615);

// In decimal this is 1421 bytes, so a block that starts on a 4 KiB page boundary fits in that one
// page.
static_assert(sizeof(HostBlock) == 0x58D);
static_assert(offsetof(HostBlock, mmcfgBase) == 0x000);
static_assert(offsetof(HostBlock, socketBusBase) == 0x004);
static_assert(offsetof(HostBlock, allocationProfile) == 0x005);
static_assert(offsetof(HostBlock, linkParamEnable) == 0x006);
static_assert(offsetof(HostBlock, requestedSpeed) == 0x007);
static_assert(offsetof(HostBlock, assumeRequestedSpeed) == 0x008);
static_assert(offsetof(HostBlock, altRouteLayout) == 0x009);
static_assert(offsetof(HostBlock, hubPortEnables) == 0x00A);
static_assert(offsetof(HostBlock, runFlags) == 0x00B);
static_assert(offsetof(HostBlock, splitProfile) == 0x00C);
static_assert(offsetof(HostBlock, hubE0Option) == 0x00D);
static_assert(offsetof(HostBlock, untrainedPortSetup) == 0x00E);
static_assert(offsetof(HostBlock, tuningVariant) == 0x00F);
static_assert(offsetof(HostBlock, nodeOptions) == 0x010);
// Options of node i start at 0x10 + i * 0xB1, as 177 is 0xB1; for i = 3 that is 0x223, and the
// array ends at 0x2D4.
static_assert(offsetof(HostBlock, nodeOptions) + 1 * sizeof(NodeOptions) == 0x0C1);
static_assert(offsetof(HostBlock, nodeOptions) + 2 * sizeof(NodeOptions) == 0x172);
static_assert(offsetof(HostBlock, nodeOptions) + 3 * sizeof(NodeOptions) == 0x223);
static_assert(offsetof(HostBlock, postPortOverride) == 0x2D4);
static_assert(offsetof(HostBlock, postPort) == 0x2D5);
static_assert(offsetof(HostBlock, linkContext) == 0x317);
static_assert(offsetof(HostBlock, resultFlags) == 0x582);
static_assert(offsetof(HostBlock, resetType) == 0x586);
static_assert(offsetof(HostBlock, nextSpeedCode) == 0x58B);
static_assert(offsetof(HostBlock, linkSpeedCode) == 0x58C);

static_assert(sizeof(SweepEntry) == 10);
static_assert(offsetof(SweepEntry, value) == 0);
static_assert(offsetof(SweepEntry, peerState) == 1);
static_assert(offsetof(SweepEntry, peerA10) == 2);
static_assert(offsetof(SweepEntry, peerA14) == 6);

// ---- 32-bit addresses ------------------------------------------------------

// The only conversion between a record pointer and the 32-bit address stored
// in a record. On a 64-bit host every record must live below 4 GiB.
inline uint32_t ToAddress(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
#if !defined(LINKINIT_FREESTANDING)
    // Checked before the cast because the cast drops the upper bits: a record at 0x100000000 would
    // be stored as 0, which in a peer field means that there is none.
    assert(a <= 0xFFFFFFFFu && "record placed above 4 GiB");
#endif
    return static_cast<uint32_t>(a);
}

template <typename T>
inline T* FromAddress(uint32_t address) {
    // Widening to uintptr_t first fills the upper half with zeros on a 64-bit host. The type T is
    // taken on the caller's word, as nothing here looks at a signature.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Back-pointer walks used everywhere.
inline NodeRecord* NodeOf(const PortRecord& port) { return FromAddress<NodeRecord>(port.node); }
// Returns null for a port without a peer, so callers must test the result before using it.
inline PortRecord* PeerOf(const PortRecord& port) { return FromAddress<PortRecord>(port.peer); }
inline LinkContext* ContextOf(const NodeRecord& node) { return FromAddress<LinkContext>(node.context); }
// Reads the node record on the way, so the port's node address must be valid, not just the context
// address behind it.
inline LinkContext* ContextOf(const PortRecord& port) { return ContextOf(*NodeOf(port)); }
inline HostBlock* HostOf(const LinkContext& ctx) { return FromAddress<HostBlock>(ctx.host); }

}  // namespace linkinit
