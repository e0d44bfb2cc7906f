#include "core/progress.hpp"

#include <linkinit/platform.hpp>

#include "core/access.hpp"
#include "core/regs/hub_functions.hpp"
#include "core/regs/hub_status.hpp"

namespace linkinit {
namespace {

// The code on the progress port, chosen anew on every call: the caller may
// name another port. Progress codes and fatal stops share it (the compiler
// keeps it out of line by itself).
void WriteProgressPort(const LinkContext& ctx, uint8_t code) {
    const HostBlock& host = *HostOf(ctx);
    WritePort8(host.postPortOverride ? host.postPort : kDefaultPostPort, code);
}

Function StatusFunction(const LinkContext& ctx) {
    return ConfigFunction(ctx, hub_status::kBus, kHubDevice, kHubStatusFunction);
}

// One read and one write of the status register: the bits in `keep` stay,
// the rest come from `value`; the address is computed once for both. Left
// out of line by the compiler: forced into every status step it is faster
// and larger (docs/budgets.md).
inline void UpdateStatus(const LinkContext& ctx, uint32_t keep, uint32_t value) {
    const uint32_t address = RegisterAddress(StatusFunction(ctx), hub_status::kStatus);
    LinkInitMmioWrite32(address, (LinkInitMmioRead32(address) & keep) | value);
}

// Expanded in FatalStop, the module's one caller. RecordFatal is the tests'
// entry to the same code (without the halt); the module calls FatalStop.
[[gnu::always_inline]] inline void RecordFatalPair(LinkContext& ctx, uint8_t code, uint8_t minor) {
    // The register keeps the latest two (code, minor) pairs.
    const uint32_t pair = Place(hub_status::kErrorCode, code) | Place(hub_status::kErrorMinor, minor);
    const uint32_t address = RegisterAddress(StatusFunction(ctx), hub_status::kError);
    LinkInitMmioWrite32(address, pair | (LinkInitMmioRead32(address) >> hub_status::kErrorPreviousShift));
    WriteProgressPort(ctx, code);
}

}  // namespace

void PostProgress(LinkContext& ctx, CodeByte code) {
    const uint8_t value = static_cast<uint8_t>(code);
    WriteProgressPort(ctx, value);
    Write32(StatusFunction(ctx), hub_status::kStatus, Place(hub_status::kStatusProgress, value));
}

void SetStatusMajor(LinkContext& ctx, CodeByte n) {
    UpdateStatus(ctx, Bits(hub_status::kStatusProgress), Place(hub_status::kStatusMajor, static_cast<uint8_t>(n)));
}

void SetStatusMinor(LinkContext& ctx, uint8_t n) {
    UpdateStatus(ctx, ~Bits(hub_status::kStatusMinor), Place(hub_status::kStatusMinor, n));
}

void SetStatusDetail(LinkContext& ctx, uint8_t n) {
    UpdateStatus(ctx, ~Bits(hub_status::kStatusDetail), Place(hub_status::kStatusDetail, n));
}

void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor) { RecordFatalPair(ctx, code, minor); }

void FatalStop(LinkContext& ctx, CodeByte code, uint8_t minor) {
    RecordFatalPair(ctx, static_cast<uint8_t>(code), minor);
    LinkInitHalt();
}

}  // namespace linkinit
