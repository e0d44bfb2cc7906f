#include "core/progress.hpp"

#include <linkinit/platform.hpp>

#include "core/access.hpp"
#include "core/regs/hub_functions.hpp"
#include "core/regs/hub_status.hpp"

namespace linkinit {
namespace {

// Chosen anew on every call: the caller may name another port.
uint16_t ProgressPort(const LinkContext& ctx) {
    const HostBlock& host = *HostOf(ctx);
    return host.postPortOverride ? host.postPort : kDefaultPostPort;
}

Function StatusFunction(const LinkContext& ctx) {
    return ConfigFunction(ctx, hub_status::kBus, kHubDevice, kHubStatusFunction);
}

uint32_t ReadStatus(const LinkContext& ctx) { return Read32(StatusFunction(ctx), hub_status::kStatus); }

void WriteStatus(const LinkContext& ctx, uint32_t value) { Write32(StatusFunction(ctx), hub_status::kStatus, value); }

}  // namespace

void PostProgress(LinkContext& ctx, uint8_t code) {
    WritePort8(ProgressPort(ctx), code);
    WriteStatus(ctx, Place(hub_status::kStatusProgress, code));
}

void SetStatusMajor(LinkContext& ctx, uint8_t n) {
    WriteStatus(ctx, (ReadStatus(ctx) & Bits(hub_status::kStatusProgress)) | Place(hub_status::kStatusMajor, n));
}

void SetStatusMinor(LinkContext& ctx, uint8_t n) {
    WriteStatus(ctx, (ReadStatus(ctx) & ~Bits(hub_status::kStatusMinor)) | Place(hub_status::kStatusMinor, n));
}

void SetStatusDetail(LinkContext& ctx, uint8_t n) {
    WriteStatus(ctx, (ReadStatus(ctx) & ~Bits(hub_status::kStatusDetail)) | Place(hub_status::kStatusDetail, n));
}

void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor) {
    // The register keeps the latest two (code, minor) pairs.
    const Function status = StatusFunction(ctx);
    const uint32_t old = Read32(status, hub_status::kError);
    const uint32_t value = Place(hub_status::kErrorCode, code) | Place(hub_status::kErrorMinor, minor) |
                           (old >> hub_status::kErrorPreviousShift);
    Write32(status, hub_status::kError, value);
    WritePort8(ProgressPort(ctx), code);
}

void FatalStop(LinkContext& ctx, uint8_t code, uint8_t minor) {
    RecordFatal(ctx, code, minor);
    LinkInitHalt();
}

}  // namespace linkinit
