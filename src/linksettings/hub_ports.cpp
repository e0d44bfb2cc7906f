// Per-port hub settings programmed alongside the feature negotiation. They
// are not negotiated with the far end and never ask for a reset.
#include "core/blocks.hpp"
#include "linksettings/linksettings.hpp"

namespace linkinit {
namespace {

// Revision-0x13 hubs: block 0 register 0xF8C bits 19 and 21.
constexpr uint8_t kRevision13 = 0x13;
constexpr uint32_t kRevision13PortRegister = 0xF8C;
constexpr uint32_t kRevision13PortBits = (1u << 21) | (1u << 19);

// Port fields: block 0 register 0xD54 bits 8:6 and 5:3, with bit 1 to be clear
// before the fields count as in place; the register is rewritten whole.
constexpr uint32_t kPortFieldsRegister = 0xD54;
constexpr int kPortFieldHighShift = 6;
constexpr int kPortFieldLowShift = 3;
constexpr uint32_t kPortFieldMask = 0x7;
constexpr uint32_t kPortFieldDefault = 7;
constexpr uint32_t kPortFieldsBit1 = 0x2;

// Port profile: block 1 registers of hubs of revision 0x10 and later.
constexpr uint8_t kProfileMinRevision = 0x10;
constexpr uint32_t kProfileReg80 = 0x80;  // 8 bits
constexpr uint32_t kProfileReg81 = 0x81;  // 8 bits, bits 3:0 programmed
constexpr uint32_t kProfileReg82 = 0x82;  // 16 bits
constexpr uint32_t kProfileReg84 = 0x84;  // 8 bits, bits 4:0 programmed; bit 3 turns the profile off
constexpr uint32_t kProfileReg85 = 0x85;  // 8 bits
constexpr uint32_t kProfileReg8E = 0x8E;  // 16 bits
constexpr uint8_t kProfile81Mask = 0x0F;
constexpr uint8_t kProfile84Mask = 0x1F;
constexpr uint8_t kProfileOffBit = 0x08;
constexpr uint8_t kProfile80Value = 0x07;
constexpr uint8_t kProfile85Value = 0x20;
constexpr uint16_t kProfile8EValue = 0x1000;  // profile 1 only

struct PortProfile {
    uint8_t reg81Low;
    uint16_t reg82;
    bool writeReg8E;
    uint8_t reg84Low;
};
constexpr PortProfile kProfile1 = {0xF, 0x0080, true, 4};
constexpr PortProfile kProfile2 = {0xF, 0xA000, false, 3};
constexpr PortProfile kProfileOther = {0x2, 0x0200, false, 0};

const PortProfile& ProfileFor(uint8_t profile) {
    if (profile == 1) return kProfile1;
    if (profile == 2) return kProfile2;
    return kProfileOther;
}

}  // namespace

void ApplyRevision13PortBits(LinkContext& ctx) {
    for (int n = kHub0; n <= kHub1; ++n) {
        const NodeRecord& hub = ctx.nodes[n];
        if (!hub.present || hub.revisionId != kRevision13) continue;
        for (int i = 0; i < PortLimit(hub); ++i) {
            const PortRecord& port = hub.ports[i];
            if (!port.trained) continue;
            UpdateBlock32(port, kBlock0, kRevision13PortRegister, 0, kRevision13PortBits);
        }
    }
}

void ApplyHubPortFields(PortRecord& port, const PortOptions& options) {
    const uint32_t value = ReadBlock32(port, kBlock0, kPortFieldsRegister);
    const uint32_t high = options.portFieldOverride ? (options.portFieldHigh & kPortFieldMask) : kPortFieldDefault;
    const uint32_t low = options.portFieldOverride ? (options.portFieldLow & kPortFieldMask) : kPortFieldDefault;
    const bool inPlace = ((value >> kPortFieldHighShift) & kPortFieldMask) == high &&
                         ((value >> kPortFieldLowShift) & kPortFieldMask) == low && !(value & kPortFieldsBit1);
    if (inPlace) return;
    WriteBlock32(port, kBlock0, kPortFieldsRegister,
                 (high << kPortFieldHighShift) | (low << kPortFieldLowShift) | kPortFieldsBit1);
}

void ApplyHubPortProfile(PortRecord& port, const PortOptions& options) {
    if (NodeOf(port)->revisionId < kProfileMinRevision) return;
    if (options.portProfileOff) {
        UpdateBlock8(port, kBlock1, kProfileReg84, 0, kProfileOffBit);
        return;
    }
    const PortProfile& profile = ProfileFor(options.portProfile);
    WriteBlock8(port, kBlock1, kProfileReg80, kProfile80Value);
    UpdateBlock8(port, kBlock1, kProfileReg81, kProfile81Mask, profile.reg81Low);
    WriteBlock16(port, kBlock1, kProfileReg82, profile.reg82);
    if (profile.writeReg8E) WriteBlock16(port, kBlock1, kProfileReg8E, kProfile8EValue);
    WriteBlock8(port, kBlock1, kProfileReg85, kProfile85Value);
    UpdateBlock8(port, kBlock1, kProfileReg84, kProfile84Mask, profile.reg84Low);
}

}  // namespace linkinit
