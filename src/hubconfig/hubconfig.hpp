// Hub configuration on the boot at operating speed.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

void ConfigureHubs(LinkContext& ctx);
void FinishHubSettings(LinkContext& ctx);

}  // namespace linkinit
