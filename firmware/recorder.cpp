// Recording of the bare-metal primitives' accesses into a capture buffer that
// the integrator places (include/linkinit/capture.h). Built only into the
// recording variant of the firmware backend (LINKINIT_FIRMWARE_CAPTURE).
//
// The header holds the state; the two statics are the buffer being filled and
// the block of the call, null before LinkInitCaptureStart and after the call
// ended.
// A full buffer is never written past: further accesses only count as dropped.
#include "recorder.hpp"

#include <stddef.h>

namespace firmware::recorder {
namespace {

LinkInitCaptureHeader* active;
const void* activeHost;

void CopyBlock(uint8_t* to, const void* from) {
    const auto* p = static_cast<const uint8_t*>(from);
    for (uint32_t i = 0; i < LINKINIT_CAPTURE_HOST_BYTES; ++i) to[i] = p[i];
}

void End(uint8_t state) {
    LinkInitCaptureHeader* c = active;
    if (c == nullptr) return;
    active = nullptr;
    CopyBlock(c->hostAfter, activeHost);
    c->state = state;
}

}  // namespace

uint64_t Stamp() {
    const LinkInitCaptureHeader* c = active;
    if (c == nullptr || !(c->flags & LINKINIT_CAPTURE_TIME_STAMPS)) return 0;
    uint32_t low;
    uint32_t high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}

void Append(uint8_t kind, uint8_t width, uint32_t address, uint64_t value, uint64_t stamp) {
    LinkInitCaptureHeader* c = active;
    if (c == nullptr) return;
    if (c->count >= c->capacity) {
        ++c->dropped;
        return;
    }
    uint8_t* slot = reinterpret_cast<uint8_t*>(c) + c->headerBytes + c->count * c->recordBytes;
    auto* r = reinterpret_cast<LinkInitCaptureRecord*>(slot);
    r->kind = kind;
    r->width = width;
    r->reserved = 0;
    r->address = address;
    r->value = value;
    if (c->flags & LINKINIT_CAPTURE_TIME_STAMPS) reinterpret_cast<LinkInitCaptureStampedRecord*>(slot)->tsc = stamp;
    ++c->count;
}

void AtHalt() { End(LINKINIT_CAPTURE_HALTED); }

}  // namespace firmware::recorder

uint32_t LINKINIT_CALL LinkInitCaptureStart(void* buffer, uint32_t bytes, const void* host, uint32_t flags) {
    using namespace firmware::recorder;
    active = nullptr;
    const bool stamps = flags & LINKINIT_CAPTURE_TIME_STAMPS;
    const uint32_t recordBytes = stamps ? sizeof(LinkInitCaptureStampedRecord) : sizeof(LinkInitCaptureRecord);
    if (buffer == nullptr || host == nullptr || bytes < sizeof(LinkInitCaptureHeader) + recordBytes) return 0;
    auto* c = static_cast<LinkInitCaptureHeader*>(buffer);
    auto* raw = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < sizeof(LinkInitCaptureHeader); ++i) raw[i] = 0;
    c->magic = LINKINIT_CAPTURE_MAGIC;
    c->version = LINKINIT_CAPTURE_VERSION;
    c->headerBytes = sizeof(LinkInitCaptureHeader);
    c->recordBytes = recordBytes;
    c->state = LINKINIT_CAPTURE_RECORDING;
    c->flags = stamps ? LINKINIT_CAPTURE_TIME_STAMPS : 0;
    c->hostAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
    c->capacity = (bytes - sizeof(LinkInitCaptureHeader)) / recordBytes;
    CopyBlock(c->hostBefore, host);
    activeHost = host;
    active = c;
    return c->capacity;
}

void LINKINIT_CALL LinkInitCaptureFinish(void) { firmware::recorder::End(LINKINIT_CAPTURE_RETURNED); }
