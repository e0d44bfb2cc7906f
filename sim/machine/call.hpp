// Calling the module on the host: the parameter block at a fixed address
// below 4 GiB, the platform primitives routed to a Hardware, every access
// recorded, and the fatal halt turned into a return to the caller.
#pragma once

#include <cstdint>
#include <type_traits>

#include <linkinit/entry.hpp>
#include <linkinit/records.hpp>

#include "machine/hardware.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

inline constexpr uint32_t kDefaultHostAddress = 0x10000000;

// Maps (once) and returns writable memory for a HostBlock at `address`, which
// must lie below 4 GiB. The block is not cleared. Aborts when the memory
// there is taken; TryHostBlockAt returns null instead.
HostBlock* HostBlockAt(uint32_t address = kDefaultHostAddress);
HostBlock* TryHostBlockAt(uint32_t address);

struct CallLimits {
    uint64_t maxAccesses = 0;  // 0: no limit; otherwise the call is aborted past it
};

// Calls `entry` with the block, routing the primitives to `hw` and recording
// into `trace` (host-address, host-in, every access, the ending and
// host-out). Returns how the call ended.
using EntryFunction = void (*)(HostBlock*);
CallEnd CallModule(Hardware& hw, HostBlock* host, CallTrace& trace, EntryFunction entry, CallLimits limits = {});

// The usual case: the module's entry. Inline, so that the simulator library
// itself does not depend on the module.
inline CallEnd CallEntry(Hardware& hw, HostBlock* host, CallTrace& trace, CallLimits limits = {}) {
    return CallModule(hw, host, trace, &LinkInitEntry, limits);
}

// Runs any piece of module code (not only the entry) under the same regime;
// used by tests of single operations. `body` runs with the primitives routed.
template <typename F>
CallEnd RunWithHardware(Hardware& hw, CallTrace& trace, F&& body);

// Ends the current call from inside a primitive (replay mismatch, limit).
[[noreturn]] void AbortCall();

namespace detail {
struct Session;
using Thunk = void (*)(void*);
CallEnd Run(Hardware& hw, CallTrace& trace, CallLimits limits, Thunk thunk, void* arg);
}  // namespace detail

template <typename F>
CallEnd RunWithHardware(Hardware& hw, CallTrace& trace, F&& body) {
    using Body = std::remove_reference_t<F>;
    auto thunk = [](void* p) { (*static_cast<Body*>(p))(); };
    return detail::Run(hw, trace, CallLimits{}, thunk, const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace linkinit::sim
