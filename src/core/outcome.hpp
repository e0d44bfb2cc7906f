// The outcome handed back to the caller and the reset it must perform.
#pragma once

#include <linkinit/codes.hpp>
#include <linkinit/records.hpp>

namespace linkinit {

// OutcomeType.
using OutcomeType = uint8_t;
inline constexpr OutcomeType kOutcomeSpeedChange = 1;
inline constexpr OutcomeType kOutcomePortParameters = 2;
inline constexpr OutcomeType kOutcomeComplete = 3;
inline constexpr OutcomeType kOutcomeHubAllocation = 4;
inline constexpr OutcomeType kOutcomeLinkFeatures = 5;
inline constexpr OutcomeType kOutcomeBit22 = 6;

void RecordOutcome(LinkContext& ctx, HostBlock& host, OutcomeType type);
uint8_t DetermineLinkSpeedCode(const LinkContext& ctx);
bool AllLinksAtSpeed(const LinkContext& ctx);
bool ResetPending(const HostBlock& host);

}  // namespace linkinit
