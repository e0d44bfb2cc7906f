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
#include <linkinit/linkinit.h>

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

// The C records of linkinit.h are the definition (with their layout checked
// there, in C and in C++ alike); the module spells them without the prefix.
using ParameterGroup = ::LinkInitParameterGroup;
using SpeedParameterSet = ::LinkInitSpeedParameterSet;
using PortOptions = ::LinkInitPortOptions;
using NodeOptions = ::LinkInitNodeOptions;
// A port's registers live in five blocks; block k is device devices[k],
// function functions[k] on bus `bus`. 0xFF/0xFF marks a block the port lacks.
using PortRecord = ::LinkInitPortRecord;
using NodeRecord = ::LinkInitNodeRecord;
using LinkContext = ::LinkInitLinkContext;
using HostBlock = ::LinkInitHostBlock;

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

// runFlags bits.
inline constexpr uint8_t kStopBeforeRouting = LINKINIT_STOP_BEFORE_ROUTING;
inline constexpr uint8_t kStopBeforeSpeed = LINKINIT_STOP_BEFORE_SPEED;

// The tuning search's record of one step (the module's own table, not
// shared with the caller).
struct __attribute__((packed)) SweepEntry {
    uint8_t value;
    uint8_t peerState;
    uint32_t peerA10;
    uint32_t peerA14;
};

inline constexpr int kSweepSteps = 16;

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
