// Small topology predicates used by every phase. Node kind is decided by the
// record's place in its context (nodes 0-1 sockets, 2-3 hubs), not by fields.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

bool BusIsHub(const LinkContext& ctx, uint8_t bus);
bool NodeIsSocket(const NodeRecord& node);
bool NodeIsHub(const NodeRecord& node);
bool PortIsOnSocket(const PortRecord& port);
bool PortOnBusZero(const PortRecord& port);
bool IsSingleSocketMode(const LinkContext& ctx);

// Silicon revision tests, of one form for sockets and hubs: the node's
// revisionId at or above a revision, or exactly it.
inline bool RevisionAtLeast(const NodeRecord& node, uint8_t revision) { return node.revisionId >= revision; }
inline bool RevisionIs(const NodeRecord& node, uint8_t revision) { return node.revisionId == revision; }

// Index of a node in its context's `nodes` (also its NodeOptions index).
int NodeIndex(const NodeRecord& node);
// The caller's options for a port: its node's NodeOptions, its portIndex.
PortOptions& OptionsOf(const PortRecord& port);

}  // namespace linkinit
