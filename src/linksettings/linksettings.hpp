// Link settings: reset-bound settings checked and programmed on every boot
// past the first stopping point, and the allocation profile.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

void ApplyLinkSettings(LinkContext& ctx);
void ApplyAllocationProfile(LinkContext& ctx);

}  // namespace linkinit
