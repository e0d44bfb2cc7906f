// Initialisation of the LinkContext before discovery.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

inline constexpr uint32_t kNodeSignature = 0xCCCCCCCC;
inline constexpr uint32_t kPortSignature = 0xDDDDDDDD;

// Register blocks of a port: device and function of blocks 0..4.
inline constexpr uint8_t kNoBlock = 0xFF;
inline constexpr int kBlockCount = 5;

void InitLinkContext(LinkContext& ctx, HostBlock& host);
void AssignNodeBuses(LinkContext& ctx);
void PublishContextAddress(LinkContext& ctx);
void InitPortRecords(LinkContext& ctx);

// Hub predicates (they read only the hubs' `present`).
uint8_t CountPresentHubs(const LinkContext& ctx);
bool BothHubsPresent(const LinkContext& ctx);

}  // namespace linkinit
