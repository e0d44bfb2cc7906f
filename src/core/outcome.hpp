// The outcome handed back to the caller and the reset it must perform.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// resultFlags bits.
inline constexpr uint32_t kResultComplete = 0x001;
inline constexpr uint32_t kResultResetRequested = 0x006;
inline constexpr uint32_t kResultAllAtSpeed = 0x010;
inline constexpr uint32_t kResultHubAllocation = 0x020;
inline constexpr uint32_t kResultLinkFeatures = 0x040;
inline constexpr uint32_t kResultPortParameters = 0x080;
inline constexpr uint32_t kResultSpeedChange = 0x100;
inline constexpr uint32_t kResultBit22 = 0x200;

// OutcomeType.
using OutcomeType = uint8_t;
inline constexpr OutcomeType kOutcomeSpeedChange = 1;
inline constexpr OutcomeType kOutcomePortParameters = 2;
inline constexpr OutcomeType kOutcomeComplete = 3;
inline constexpr OutcomeType kOutcomeHubAllocation = 4;
inline constexpr OutcomeType kOutcomeLinkFeatures = 5;
inline constexpr OutcomeType kOutcomeBit22 = 6;

inline constexpr uint8_t kLinkSpeedUnknown = 255;

void RecordOutcome(LinkContext& ctx, HostBlock& host, OutcomeType type);
uint8_t DetermineLinkSpeedCode(const LinkContext& ctx);
bool AllLinksAtSpeed(const LinkContext& ctx);
bool ResetPending(const HostBlock& host);

}  // namespace linkinit
