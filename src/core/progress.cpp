#include "core/progress.hpp"

#include <linkinit/platform.hpp>

#include "core/access.hpp"

namespace linkinit {
namespace {

// Chosen anew on every call: the caller may name another port.
uint16_t ProgressPort(const LinkContext& ctx) {
    const HostBlock& host = *HostOf(ctx);
    return host.postPortOverride ? host.postPort : kDefaultPostPort;
}

uint32_t ReadStatus(const LinkContext& ctx) {
    return Read32(ConfigFunction(ctx, kStatusBus, kStatusDevice, kStatusFunction), kStatusRegister);
}

void WriteStatus(const LinkContext& ctx, uint32_t value) {
    Write32(ConfigFunction(ctx, kStatusBus, kStatusDevice, kStatusFunction), kStatusRegister, value);
}

}  // namespace

void PostProgress(LinkContext& ctx, uint8_t code) {
    WritePort8(ProgressPort(ctx), code);
    WriteStatus(ctx, static_cast<uint32_t>(code) << 24);
}

void SetStatusMajor(LinkContext& ctx, uint8_t n) {
    WriteStatus(ctx, (ReadStatus(ctx) & 0xFF000000) | (static_cast<uint32_t>(n) << 16));
}

void SetStatusMinor(LinkContext& ctx, uint8_t n) {
    WriteStatus(ctx, (ReadStatus(ctx) & 0xFFFF00FF) | (static_cast<uint32_t>(n) << 8));
}

void SetStatusDetail(LinkContext& ctx, uint8_t n) { WriteStatus(ctx, (ReadStatus(ctx) & 0xFFFFFF00) | n); }

void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor) {
    // The register keeps the latest two (code, minor) pairs.
    const uint32_t old = Read32(ConfigFunction(ctx, kStatusBus, kStatusDevice, kStatusFunction), kErrorRegister);
    const uint32_t value = (static_cast<uint32_t>(code) << 24) | (static_cast<uint32_t>(minor) << 16) | (old >> 16);
    Write32(ConfigFunction(ctx, kStatusBus, kStatusDevice, kStatusFunction), kErrorRegister, value);
    WritePort8(ProgressPort(ctx), code);
}

void FatalStop(LinkContext& ctx, uint8_t code, uint8_t minor) {
    RecordFatal(ctx, code, minor);
    LinkInitHalt();
}

}  // namespace linkinit
