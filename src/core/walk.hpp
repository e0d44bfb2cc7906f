// The one walk over nodes and ports. The order of visits is part of the
// register sequence: nodes in context order (sockets 0 and 1, then hubs 0 and
// 1), ports from 0 up to the node's port limit. The body is a lambda expanded
// in place, so a walk costs no call and no table.
#pragma once

#include <linkinit/records.hpp>

#include "core/blocks.hpp"

namespace linkinit {

enum class Nodes : uint8_t { Sockets, Hubs, All };

// fn(node) for every present node of the kind.
template <typename Ctx, typename Fn>
inline void ForEachPresentNode(Ctx& ctx, Nodes kind, Fn&& fn) {
    // A pointer stepping over the records: on i386 a smaller loop than an
    // index into the context.
    auto* node = &ctx.nodes[kind == Nodes::Hubs ? kHub0 : kSocket0];
    auto* const end = &ctx.nodes[kind == Nodes::Sockets ? kSocket1 : kHub1] + 1;
    for (; node != end; ++node) {
        if (node->present) fn(*node);
    }
}

// fn(port, index) for every trained port of the node below its port limit.
template <typename Node, typename Fn>
inline void ForEachTrainedPort(Node& node, Fn&& fn) {
    for (int i = 0; i < PortLimit(node); ++i) {
        if (node.ports[i].trained) fn(node.ports[i], i);
    }
}

// fn(port, index) for every trained port of every present node of the kind.
template <typename Ctx, typename Fn>
inline void ForEachTrainedPort(Ctx& ctx, Nodes kind, Fn&& fn) {
    ForEachPresentNode(ctx, kind, [&](auto& node) { ForEachTrainedPort(node, fn); });
}

}  // namespace linkinit
