// The last hub setting of a boot at speed: register 0xE0 of each hub's
// port-0 block 4.
#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "hubconfig/hubconfig.hpp"
#include "core/regs/port_block4.hpp"

namespace linkinit {
void FinishHubSettings(LinkContext& ctx) {
    for (int h = kHub0; h <= kHub1; ++h) {
        const NodeRecord& hub = ctx.nodes[h];
        if (!hub.present) continue;
        for (uint8_t code = status::final_hub::kFirstMarker; code <= status::final_hub::kLastMarker; ++code) SetStatusMajor(ctx, code);

        // Port 0's block 4, on the hub's own bus; bits 63:32 go back as read.
        const Function fn = HubPort0Block(hub, kBlock4);
        const uint32_t set = Bits(block4::kFinalEnable) | (HostOf(ctx)->hubE0Option != 0 ? block4::kFinalOptionBits : 0);
        Update64(fn, block4::kHubFinalSetting, Bits(block4::kFinalField13To7), set);

        SetStatusMajor(ctx, status::final_hub::kWritten);
    }
}

}  // namespace linkinit
