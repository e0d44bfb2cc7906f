/*
 * The recorder of captures (include/linkinit/capture.h): platform primitives
 * call it to append each access to the buffer the caller placed with
 * LinkInitCaptureStart. The bare-metal primitives do so when built with
 * LINKINIT_FIRMWARE_CAPTURE (firmware/recorder.hpp); an integrator's own
 * primitives call LinkInitCaptureStamp and LinkInitCaptureAccess the same
 * way. Freestanding C11, no library, so it builds into any firmware tree.
 *
 * The header holds the state; the two statics are the buffer being filled
 * and the block of the call, null before LinkInitCaptureStart and once the
 * call has ended. A full buffer is never written past: further accesses only
 * count as dropped.
 */
#include <linkinit/capture.h>

static struct LinkInitCaptureHeader* active;
static const void* activeHost;

static void CopyBlock(uint8_t* to, const void* from) {
    const uint8_t* p = (const uint8_t*)from;
    for (uint32_t i = 0; i < LINKINIT_CAPTURE_HOST_BYTES; ++i) to[i] = p[i];
}

static void End(uint8_t state) {
    struct LinkInitCaptureHeader* c = active;
    if (c == NULL) return;
    active = NULL;
    CopyBlock(c->hostAfter, activeHost);
    c->state = state;
}

uint32_t LINKINIT_CALL LinkInitCaptureStart(void* buffer, uint32_t bytes, const void* host, uint32_t flags) {
    const int stamps = (flags & LINKINIT_CAPTURE_TIME_STAMPS) != 0;
    const uint32_t recordBytes =
        stamps ? sizeof(struct LinkInitCaptureStampedRecord) : sizeof(struct LinkInitCaptureRecord);
    struct LinkInitCaptureHeader* c = (struct LinkInitCaptureHeader*)buffer;
    uint8_t* raw = (uint8_t*)buffer;
    active = NULL;
    if (buffer == NULL || host == NULL || bytes < sizeof(struct LinkInitCaptureHeader) + recordBytes) return 0;
    for (uint32_t i = 0; i < sizeof(struct LinkInitCaptureHeader); ++i) raw[i] = 0;
    c->magic = LINKINIT_CAPTURE_MAGIC;
    c->version = LINKINIT_CAPTURE_VERSION;
    c->headerBytes = sizeof(struct LinkInitCaptureHeader);
    c->recordBytes = (uint16_t)recordBytes;
    c->state = LINKINIT_CAPTURE_RECORDING;
    c->flags = stamps ? LINKINIT_CAPTURE_TIME_STAMPS : 0;
    c->hostAddress = (uint32_t)(uintptr_t)host;
    c->capacity = (bytes - sizeof(struct LinkInitCaptureHeader)) / recordBytes;
    CopyBlock(c->hostBefore, host);
    activeHost = host;
    active = c;
    return c->capacity;
}

void LINKINIT_CALL LinkInitCaptureFinish(void) { End(LINKINIT_CAPTURE_RETURNED); }

void LINKINIT_CALL LinkInitCaptureHalt(void) { End(LINKINIT_CAPTURE_HALTED); }

uint64_t LINKINIT_CALL LinkInitCaptureStamp(void) {
    const struct LinkInitCaptureHeader* c = active;
    uint32_t low;
    uint32_t high;
    if (c == NULL || !(c->flags & LINKINIT_CAPTURE_TIME_STAMPS)) return 0;
    __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
    return ((uint64_t)high << 32) | low;
}

void LINKINIT_CALL LinkInitCaptureAccess(uint32_t kind, uint32_t width, uint32_t address, uint64_t value,
                                         uint64_t tsc) {
    struct LinkInitCaptureHeader* c = active;
    uint8_t* slot;
    struct LinkInitCaptureRecord* r;
    if (c == NULL) return;
    if (c->count >= c->capacity) {
        ++c->dropped;
        return;
    }
    slot = (uint8_t*)c + c->headerBytes + c->count * c->recordBytes;
    r = (struct LinkInitCaptureRecord*)slot;
    r->kind = (uint8_t)kind;
    r->width = (uint8_t)width;
    r->reserved = 0;
    r->address = address;
    r->value = value;
    if (c->flags & LINKINIT_CAPTURE_TIME_STAMPS) ((struct LinkInitCaptureStampedRecord*)slot)->tsc = tsc;
    ++c->count;
}
