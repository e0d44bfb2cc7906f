/*
 * Places the parameter block at a fixed address and guards the rest of its page, once per process
 * on first use. The guard has to be laid before a call for the check after it to mean anything.
 */
#include "placement.hpp"

#include <cstdint>
#include <cstring>

#include "machine/call.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define LINKINIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINKINIT_ASAN 1
#endif
#endif
#if defined(LINKINIT_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace linkinit::fuzz {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint8_t kCanary = 0x5A;

// The block starts a page; the fence is the rest of that page.
uint8_t* FenceStart(HostBlock* host) { return reinterpret_cast<uint8_t*>(host) + sizeof(HostBlock); }
// Rounds the block's end up to a page boundary: an end at offset 0x400 leaves 0xC00 bytes, an end
// exactly on a boundary leaves none.
size_t FenceSize(HostBlock* host) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(FenceStart(host));
    return static_cast<size_t>(((end + kPage - 1) & ~uintptr_t{kPage - 1}) - end);
}

}  // namespace

HostBlock* FencedHostBlock() {
    static HostBlock* host = [] {
        HostBlock* h = sim::HostBlockAt(sim::kDefaultHostAddress);
        std::memset(FenceStart(h), kCanary, FenceSize(h));
#if defined(LINKINIT_ASAN)
        // Comes after the fill, because a memset on poisoned memory would itself be reported.
        ASAN_POISON_MEMORY_REGION(FenceStart(h), FenceSize(h));
#endif
        return h;
    }();
    return host;
}

bool FenceIntact() {
#if defined(LINKINIT_ASAN)
    return true;
#else
    HostBlock* h = FencedHostBlock();
    const uint8_t* p = FenceStart(h);
    for (size_t i = 0; i < FenceSize(h); ++i) {
        if (p[i] != kCanary) {
            // Restores the canary so that one overrun is not reported again for the next input.
            std::memset(FenceStart(h), kCanary, FenceSize(h));
            return false;
        }
    }
    return true;
#endif
}

}  // namespace linkinit::fuzz
