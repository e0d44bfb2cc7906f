// Progress codes on the I/O port and the hub 0 status and error registers.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// Hub 0 (bus 0) device 20 function 1.
inline constexpr uint8_t kStatusBus = 0;
inline constexpr uint8_t kStatusDevice = 20;
inline constexpr uint8_t kStatusFunction = 1;
inline constexpr uint32_t kStatusRegister = 0x9C;
inline constexpr uint32_t kErrorRegister = 0xA0;
inline constexpr uint32_t kStartMarkerRegister = 0xA8;
inline constexpr uint32_t kStartMarker = 0x01000000;
inline constexpr uint16_t kDefaultPostPort = 0x80;

// Progress codes, in the order of a full run.
inline constexpr uint8_t kPostInitDone = 0xA0;           // before AssignNodeBuses
inline constexpr uint8_t kPostPublish = 0xA1;            // before PublishContextAddress
inline constexpr uint8_t kPostDiscovery = 0xA2;          // before node discovery
inline constexpr uint8_t kPostPortRecords = 0xA3;        // before InitPortRecords
inline constexpr uint8_t kPostValidation = 0xA4;         // before topology validation
inline constexpr uint8_t kPostLinkParams = 0xA6;         // link parameter phase begins
inline constexpr uint8_t kPostLinkParamChecks = 0xA5;    // its checks and speed selection
inline constexpr uint8_t kPostPortParams = 0xA7;         // before per-port parameters
inline constexpr uint8_t kPostPortParamsDone = 0xA9;     // per-port parameters done
inline constexpr uint8_t kPostLinkPairs = 0xA8;          // before socket link pairs
inline constexpr uint8_t kPostLinkSettings = 0xAA;       // before the link settings stage
inline constexpr uint8_t kPostNodeMasks = 0xAB;          // before the hub node masks
inline constexpr uint8_t kPostRouteTables = 0xAC;        // before the route tables
inline constexpr uint8_t kPostHubConfig = 0xAD;          // before hub configuration
inline constexpr uint8_t kPostFinalHub = 0xAE;           // before the final hub setting
inline constexpr uint8_t kPostOutcome = 0xAF;            // before the final outcome
inline constexpr uint8_t kExitResetAfterSpeed = 0xE8;    // status byte 2 only
inline constexpr uint8_t kExitResetAfterSettings = 0xE9;
inline constexpr uint8_t kExitDone = 0xEA;
inline constexpr uint8_t kExitStoppedBeforeSpeed = 0xEB;  // status byte 2 only
inline constexpr uint8_t kExitStoppedBeforeRouting = 0xEC;

// Fatal codes.
inline constexpr uint8_t kFatalDiscovery = 0xE0;
inline constexpr uint8_t kFatalTopology = 0xE1;
inline constexpr uint8_t kFatalLinkSettings = 0xE3;

void PostProgress(LinkContext& ctx, uint8_t code);
void SetStatusMajor(LinkContext& ctx, uint8_t n);
void SetStatusMinor(LinkContext& ctx, uint8_t n);
void SetStatusDetail(LinkContext& ctx, uint8_t n);
void RecordFatal(LinkContext& ctx, uint8_t code, uint8_t minor);
[[noreturn]] void FatalStop(LinkContext& ctx, uint8_t code, uint8_t minor);

}  // namespace linkinit
