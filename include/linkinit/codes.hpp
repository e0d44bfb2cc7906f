// Every code the module leaves behind for a person holding a stopped board:
// progress codes (I/O port and byte 3 of the hub 0 status register), exit
// codes, status steps (bytes 2, 1 and 0), fatal codes with their minor codes
// (hub 0 error register and the port), the resultFlags bits, reset types and
// speed codes.
//
// Where to look on a board: the status register is bus 0 device 20 function 1
// register 0x9C (byte 3 progress code, byte 2 major step or exit code, byte 1
// minor step, byte 0 detail); the error register is register 0xA0 of the same
// function (bits 31:24 code and 23:16 minor of the latest fatal stop, bits
// 15:0 the pair before it). A fatal stop leaves the status register at the
// step that failed.
//
// The first half holds the values the module uses. The second half describes
// them in words for host tools (the simulator's reports, the decoder): the
// module never refers to it, so the freestanding module object carries none
// of its strings.
//
// The values a C caller acts on (exit and fatal codes, resultFlags bits,
// reset types, speed codes) are defined once, in the C interface
// (linkinit.h); this table gives them their C++ names beside the rest.
#pragma once

#include <stdint.h>

#include <linkinit/linkinit.h>

namespace linkinit {

// ---- progress codes, in the order of a full run ------------------------------

inline constexpr uint8_t kPostInitDone = 0xA0;         // before the node buses are assigned
inline constexpr uint8_t kPostPublish = 0xA1;          // before the context address is published
inline constexpr uint8_t kPostDiscovery = 0xA2;        // node discovery
inline constexpr uint8_t kPostPortRecords = 0xA3;      // before the port records
inline constexpr uint8_t kPostValidation = 0xA4;       // topology validation and port scans
inline constexpr uint8_t kPostLinkParams = 0xA6;       // link parameter phase begins
inline constexpr uint8_t kPostLinkParamChecks = 0xA5;  // its checks and speed selection
inline constexpr uint8_t kPostPortParams = 0xA7;       // per-port parameters
inline constexpr uint8_t kPostPortParamsDone = 0xA9;   // per-port parameters done
inline constexpr uint8_t kPostLinkPairs = 0xA8;        // socket link pairs
inline constexpr uint8_t kPostLinkSettings = 0xAA;     // link settings stage, then the allocation profile
inline constexpr uint8_t kPostNodeMasks = 0xAB;        // hub node masks
inline constexpr uint8_t kPostRouteTables = 0xAC;      // route tables
inline constexpr uint8_t kPostHubConfig = 0xAD;        // hub configuration
inline constexpr uint8_t kPostFinalHub = 0xAE;         // final hub setting
inline constexpr uint8_t kPostOutcome = 0xAF;          // final outcome

// ---- exit codes --------------------------------------------------------------

// 0xE8 and 0xEB go to status byte 2 only (byte 3 keeps the last progress code
// of the link parameter phase); the others go to the port and byte 3.
inline constexpr uint8_t kExitResetAfterSpeed = LINKINIT_EXIT_RESET_AFTER_SPEED;
inline constexpr uint8_t kExitResetAfterSettings = LINKINIT_EXIT_RESET_AFTER_SETTINGS;
inline constexpr uint8_t kExitDone = LINKINIT_EXIT_DONE;
inline constexpr uint8_t kExitStoppedBeforeSpeed = LINKINIT_EXIT_STOPPED_BEFORE_SPEED;
inline constexpr uint8_t kExitStoppedBeforeRouting = LINKINIT_EXIT_STOPPED_BEFORE_ROUTING;

// ---- fatal codes and their minor codes ---------------------------------------

inline constexpr uint8_t kFatalDiscovery = LINKINIT_FATAL_DISCOVERY;
inline constexpr uint8_t kFatalTopology = LINKINIT_FATAL_TOPOLOGY;
inline constexpr uint8_t kFatalLinkSettings = LINKINIT_FATAL_LINK_SETTINGS;

inline constexpr uint8_t kFatalMinorSocketSilent = 0;        // with 0xE0
inline constexpr uint8_t kFatalMinorSocketLinkDown = 2;      // with 0xE1
inline constexpr uint8_t kFatalMinorHubLinkDown = 3;         // with 0xE1
inline constexpr uint8_t kFatalMinorSocketNotFound = 4;      // with 0xE1
inline constexpr uint8_t kFatalMinorNoPeerId = 5;            // with 0xE1
inline constexpr uint8_t kFatalMinorNoHubToHubPort = 4;      // with 0xE3

// ---- status steps, by the progress code they run under -----------------------

namespace status {

// 0xA2, byte 2.
namespace discovery {
inline constexpr uint8_t kHubs = 1;
inline constexpr uint8_t kOneSocket = 2;
inline constexpr uint8_t kHubReportsSingle = 3;
inline constexpr uint8_t kHubSingleDone = 5;
inline constexpr uint8_t kTwoSockets = 6;
inline constexpr uint8_t kDone = 7;
}  // namespace discovery

// 0xA4, byte 2; the port scans below run under steps 1 and 3.
namespace validation {
inline constexpr uint8_t kSocketScan = 1;
inline constexpr uint8_t kSocketsDone = 2;
inline constexpr uint8_t kHubScan = 3;
inline constexpr uint8_t kHubsDone = 4;
inline constexpr uint8_t kPairing = 5;
inline constexpr uint8_t kDone = 6;
}  // namespace validation

// A port scan: byte 1, and byte 0 for a link that is not up.
namespace scan {
inline constexpr uint8_t kBegin = 0x10;
inline constexpr uint8_t kPortBegin = 0x11;
inline constexpr uint8_t kPortLinkCheck = 0x12;
inline constexpr uint8_t kPortCapability = 0x13;
inline constexpr uint8_t kPortSpeed = 0x14;
inline constexpr uint8_t kPortPeer = 0x15;
inline constexpr uint8_t kPortCaptured = 0x16;
inline constexpr uint8_t kPortEnd = 0x17;
inline constexpr uint8_t kEnd = 0x18;
inline constexpr uint8_t kPassed = 0x19;
inline constexpr uint8_t kDetailLinkDown = 0x10;
}  // namespace scan

// 0xA5, byte 2 (the decision taken), and byte 0 while the next ratio is
// written.
namespace speed {
inline constexpr uint8_t kStarted = 1;
inline constexpr uint8_t kHubsDisagree = 2;
inline constexpr uint8_t kHubKnown = 3;
inline constexpr uint8_t kNoSocketLimit = 4;
inline constexpr uint8_t kCurrentKept = 5;
inline constexpr uint8_t kRequestDiffers = 6;
inline constexpr uint8_t kTargetChosen = 7;
inline constexpr uint8_t kTargetProgrammed = 8;
inline constexpr uint8_t kTargetDiffers = 9;
inline constexpr uint8_t kDetailRatio = 1;
}  // namespace speed

// 0xA7: byte 2 the node kind, byte 1 the port index, byte 0 the step.
namespace port_params {
inline constexpr uint8_t kSockets = 1;
inline constexpr uint8_t kHubs = 2;
inline constexpr uint8_t kDetailSelect = 1;
inline constexpr uint8_t kDetailIndirect = 2;
inline constexpr uint8_t kDetailGroups = 3;
inline constexpr uint8_t kDetailModeBits = 4;
}  // namespace port_params

// 0xA8: byte 2 started/done, byte 1 the socket index, byte 0 the pair step.
namespace link_pairs {
inline constexpr uint8_t kStarted = 1;
inline constexpr uint8_t kDone = 2;
inline constexpr uint8_t kDetailPairAEnabled = 1;
inline constexpr uint8_t kDetailPairADisabled = 2;
inline constexpr uint8_t kDetailPairBEnabled = 3;
inline constexpr uint8_t kDetailPairBDisabled = 4;
}  // namespace link_pairs

// 0xAA, byte 2; bytes 1 and 0 by the step they run under.
namespace link_settings {
inline constexpr uint8_t kAllocation = 1;
inline constexpr uint8_t kFeatures = 2;
inline constexpr uint8_t kDone = 3;
// Under kAllocation.
inline constexpr uint8_t kDetailHubBegin = 1;
inline constexpr uint8_t kDetailHubDone = 2;
inline constexpr uint8_t kDetailAlternativePort = 2;
inline constexpr uint8_t kMinorAlternativePortDone = 1;
inline constexpr uint8_t kMinorDefaultDone = 2;
// Under kFeatures: the passes of the feature negotiation.
inline constexpr uint8_t kMinorRevisionBits = 1;
inline constexpr uint8_t kMinorSocketFeatureB = 2;
inline constexpr uint8_t kMinorHubFeatureA = 3;
inline constexpr uint8_t kMinorHubFeatureB = 4;
inline constexpr uint8_t kMinorHubPortFields = 5;
// Under kDone: the allocation profile.
inline constexpr uint8_t kDetailHubFieldsHalf = 1;
inline constexpr uint8_t kMinorAlternativeDone = 1;
inline constexpr uint8_t kMinorHubDone = 2;
}  // namespace link_settings

// 0xAB, byte 2.
namespace node_masks {
inline constexpr uint8_t kStart = 1;
inline constexpr uint8_t kWrite = 2;
inline constexpr uint8_t kEnable = 3;
inline constexpr uint8_t kDone = 4;
}  // namespace node_masks

// 0xAC, byte 2.
namespace route_tables {
inline constexpr uint8_t kSocketIdOneSocket = 1;
inline constexpr uint8_t kSocketIdOther = 2;
inline constexpr uint8_t kFirstMarker = 3;  // 3, 4, 5, 6 one after the other
inline constexpr uint8_t kLastMarker = 6;
inline constexpr uint8_t kRouteTable = 7;
inline constexpr uint8_t kDone = 8;
}  // namespace route_tables

// 0xAD, byte 2; steps 3 to 19 run once for each present hub.
namespace hub_config {
inline constexpr uint8_t kSplit = 1;
inline constexpr uint8_t kHubs = 2;
inline constexpr uint8_t kSocketMasks = 3;
inline constexpr uint8_t kDefaultPair = 4;
inline constexpr uint8_t kField14To13 = 5;
inline constexpr uint8_t kBit9 = 6;
inline constexpr uint8_t kBit12 = 7;
inline constexpr uint8_t kField11To10 = 8;
inline constexpr uint8_t kBit8 = 9;
inline constexpr uint8_t kBit4 = 10;
inline constexpr uint8_t kDualHubBit3 = 11;
inline constexpr uint8_t kBit2 = 12;
inline constexpr uint8_t kBit1 = 13;
inline constexpr uint8_t kDualHubField = 14;
inline constexpr uint8_t kPortOverrides = 16;
inline constexpr uint8_t kRegisterC0 = 17;
inline constexpr uint8_t kRemoteMask = 18;
inline constexpr uint8_t kHubMask = 19;
inline constexpr uint8_t kDone = 20;
}  // namespace hub_config

// 0xAE, byte 2, for each present hub.
namespace final_hub {
inline constexpr uint8_t kFirstMarker = 1;  // 1 to 5 one after the other
inline constexpr uint8_t kLastMarker = 5;
inline constexpr uint8_t kWritten = 6;
}  // namespace final_hub

}  // namespace status

// ---- resultFlags bits (only ever ORed in) ------------------------------------

inline constexpr uint32_t kResultComplete = LINKINIT_RESULT_COMPLETE;
inline constexpr uint32_t kResultResetRequested = LINKINIT_RESULT_RESET_REQUESTED;  // two bits, always set together
inline constexpr uint32_t kResultAllAtSpeed = LINKINIT_RESULT_ALL_AT_SPEED;
inline constexpr uint32_t kResultHubAllocation = LINKINIT_RESULT_HUB_ALLOCATION;
inline constexpr uint32_t kResultLinkFeatures = LINKINIT_RESULT_LINK_FEATURES;
inline constexpr uint32_t kResultPortParameters = LINKINIT_RESULT_PORT_PARAMETERS;
inline constexpr uint32_t kResultSpeedChange = LINKINIT_RESULT_SPEED_CHANGE;
inline constexpr uint32_t kResultBit22 = LINKINIT_RESULT_BIT22;
inline constexpr uint32_t kResultResetCauses = LINKINIT_RESULT_RESET_CAUSES;  // the five bits above

// ---- reset types (resetType) -------------------------------------------------

inline constexpr uint8_t kResetNone = LINKINIT_RESET_NONE;
inline constexpr uint8_t kResetLinkParameters = LINKINIT_RESET_LINK_PARAMETERS;
inline constexpr uint8_t kResetSpeedChange = LINKINIT_RESET_SPEED_CHANGE;

// ---- speed codes (targetSpeedCode, nextSpeedCode, linkSpeedCode) ------------

// 1, 2, 3 for link frequency ratio 18, 22, 24.
inline constexpr uint8_t kSpeedNone = LINKINIT_SPEED_NONE;
inline constexpr uint8_t kSpeedRatio18 = LINKINIT_SPEED_RATIO_18;
inline constexpr uint8_t kSpeedRatio22 = LINKINIT_SPEED_RATIO_22;
inline constexpr uint8_t kSpeedRatio24 = LINKINIT_SPEED_RATIO_24;
inline constexpr uint8_t kSpeedUnknown = LINKINIT_SPEED_UNKNOWN;
// The three codes are consecutive: a code less 1 indexes a port's speed sets.
static_assert(kSpeedRatio22 == kSpeedRatio18 + 1 && kSpeedRatio24 == kSpeedRatio22 + 1);

// Whether the code names one of the three speeds.
constexpr bool IsSpeedCode(uint8_t code) { return code >= kSpeedRatio18 && code <= kSpeedRatio24; }

// The link frequency ratio of a speed code; 0 for any other code.
constexpr uint8_t RatioOfSpeedCode(uint8_t code) {
    return code == kSpeedRatio18 ? 18 : code == kSpeedRatio22 ? 22 : code == kSpeedRatio24 ? 24 : 0;
}

// The speed code of a ratio; kSpeedUnknown for any other ratio.
constexpr uint8_t SpeedCodeOfRatio(uint8_t ratio) {
    return ratio == 18 ? kSpeedRatio18 : ratio == 22 ? kSpeedRatio22 : ratio == 24 ? kSpeedRatio24 : kSpeedUnknown;
}

// ==== the codes in words, for host tools =====================================

// A progress or exit code, a reset type or a speed code.
struct CodeInfo {
    uint8_t code;
    const char* name;
    const char* meaning;
    const char* check;  // what to look at when a board stops here ("" when nothing)
};

inline constexpr CodeInfo kProgressCodeInfo[] = {
    {kPostInitDone, "init-done", "context initialised",
     "the configuration window base (mmcfgBase) and the boot socket's local APIC"},
    {kPostPublish, "publish", "publishing the context address",
     "socketBusBase: the socket buses it gives must be decoded"},
    {kPostDiscovery, "discovery", "node discovery",
     "hub 0 register 0xD4 (links it reports) and the sockets' vendor IDs"},
    {kPostPortRecords, "port-records", "port records", ""},
    {kPostValidation, "validation", "topology validation",
     "link status of each port (block 0); status byte 2 tells the sockets' scan from the hubs' and byte 1 the "
     "scan step, but no register names the node or port: the port records in the block after the call do"},
    {kPostLinkParamChecks, "link-param-checks", "link parameter checks and speed selection",
     "hub frequency fields (device 20 function 2 register 0xD0) and the sockets' ratio limits"},
    {kPostLinkParams, "link-params", "link parameter phase", ""},
    {kPostPortParams, "port-params", "per-port parameters",
     "status byte 1 is the port index, byte 0 the step; the node options' speed sets"},
    {kPostLinkPairs, "link-pairs", "socket link pairs",
     "status byte 1 is the socket index; pairAPort/pairBPort and their enables"},
    {kPostPortParamsDone, "port-params-done", "per-port parameters done", ""},
    {kPostLinkSettings, "link-settings", "link settings stage",
     "status byte 2: 1 allocation, 2 features, 3 done (allocation profile)"},
    {kPostNodeMasks, "node-masks", "hub node masks", ""},
    {kPostRouteTables, "route-tables", "route tables", ""},
    {kPostHubConfig, "hub-config", "hub configuration", "status byte 2 names the step; steps 3 to 19 repeat per hub"},
    {kPostFinalHub, "final-hub", "final hub setting", ""},
    {kPostOutcome, "outcome", "final outcome", ""},
    {kExitResetAfterSpeed, "exit-reset-after-speed",
     "reset needed after the link parameter phase (speed change)",
     "status byte 2 only, not the port; resetType 2 and nextSpeedCode: the caller writes the new frequency field and resets"},
    {kExitResetAfterSettings, "exit-reset-after-settings", "reset needed after the link settings stage",
     "resultFlags names the setting that changed; resetType 1"},
    {kExitDone, "exit-done", "all phases done", "linkSpeedCode; resetType 1 still asks for a reset after a bit 22 change"},
    {kExitStoppedBeforeSpeed, "exit-stopped-before-speed",
     "stopped after the link parameter phase (stopBeforeSpeed)",
     "status byte 2 only, not the port; runFlags bit 1"},
    {kExitStoppedBeforeRouting, "exit-stopped-before-routing",
     "stopped after the link settings stage (stopBeforeRouting)", "runFlags bit 0"},
};

struct FatalCodeInfo {
    uint8_t code;
    uint8_t minor;
    const char* name;
    const char* meaning;
    const char* check;
};

inline constexpr FatalCodeInfo kFatalCodeInfo[] = {
    {kFatalDiscovery, kFatalMinorSocketSilent, "socket-silent",
     "hub 0 reports a link to a socket that did not answer",
     "the socket's seating and power, its bus (socketBusBase), hub 0 register 0xD4 bits 24, 11 and 10"},
    {kFatalTopology, kFatalMinorSocketLinkDown, "socket-link-down",
     "a present socket has a port whose link is not up",
     "outside single-socket mode; the socket port's link status (block 0); status byte 1 names the scan step"},
    {kFatalTopology, kFatalMinorHubLinkDown, "hub-link-down",
     "a present hub has a port whose link is not up",
     "outside single-socket mode; the hub port's link status; status byte 1 names the scan step"},
    {kFatalTopology, kFatalMinorSocketNotFound, "socket-not-found",
     "a hub port's peer socket cannot be identified, or that socket has no port facing a hub",
     "two hubs only; the hub port's peer identifier bytes and the sockets' node IDs and hub-facing ports"},
    {kFatalTopology, kFatalMinorNoPeerId, "no-peer-id",
     "the hub port that faces a socket holds no nonzero identifier byte",
     "the hub port's peer identifier registers (the link may have trained without exchanging identities)"},
    {kFatalLinkSettings, kFatalMinorNoHubToHubPort, "no-hub-to-hub-port",
     "hub 1 has no port whose peer is on hub 0's bus", "the hub-to-hub cable and hub 1's port straps"},
};

enum class StatusLevel : uint8_t { Major, Minor, Detail };

// A value of status byte 2 (Major), 1 (Minor) or 0 (Detail) under a
// progress code; for bytes 1 and 0, under the byte-2 step `major`
// (kAnyMajor: under any step of that progress code).
struct StatusCodeInfo {
    uint8_t progress;
    uint8_t major;
    StatusLevel level;
    uint8_t value;
    const char* meaning;
};

inline constexpr uint8_t kAnyMajor = 0xFF;

// Status bytes that hold an index rather than a code.
struct StatusIndexInfo {
    uint8_t progress;
    StatusLevel level;
    const char* meaning;
};

inline constexpr StatusIndexInfo kStatusIndexInfo[] = {
    {kPostPortParams, StatusLevel::Minor, "the index of the port being programmed"},
    {kPostLinkPairs, StatusLevel::Minor, "the index of the socket whose pairs are programmed"},
};

inline constexpr StatusCodeInfo kStatusCodeInfo[] = {
    // Exit codes that only reach byte 2 (under the last code of the link parameter phase).
    {kPostLinkParamChecks, 0, StatusLevel::Major, kExitResetAfterSpeed, "exit: reset needed for the speed change"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, kExitStoppedBeforeSpeed, "exit: stopped before the speed (stopBeforeSpeed)"},
    {kPostLinkPairs, 0, StatusLevel::Major, kExitResetAfterSpeed, "exit: reset needed for the speed change"},
    {kPostLinkPairs, 0, StatusLevel::Major, kExitStoppedBeforeSpeed, "exit: stopped before the speed (stopBeforeSpeed)"},
    {kPostPortParamsDone, 0, StatusLevel::Major, kExitResetAfterSpeed, "exit: reset needed for the speed change"},
    {kPostPortParamsDone, 0, StatusLevel::Major, kExitStoppedBeforeSpeed, "exit: stopped before the speed (stopBeforeSpeed)"},

    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kHubs, "hubs probed; the sockets are probed next"},
    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kOneSocket, "exactly one socket answers: single-socket mode"},
    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kHubReportsSingle, "checking hub 0's link report for an absent socket"},
    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kHubSingleDone, "hub 0 reports a single socket: single-socket mode"},
    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kTwoSockets, "two sockets: normal mode"},
    {kPostDiscovery, 0, StatusLevel::Major, status::discovery::kDone, "discovery done"},

    {kPostValidation, 0, StatusLevel::Major, status::validation::kSocketScan, "scanning the sockets' ports"},
    {kPostValidation, 0, StatusLevel::Major, status::validation::kSocketsDone, "socket ports scanned"},
    {kPostValidation, 0, StatusLevel::Major, status::validation::kHubScan, "scanning the hubs' ports"},
    {kPostValidation, 0, StatusLevel::Major, status::validation::kHubsDone, "hub ports scanned"},
    {kPostValidation, 0, StatusLevel::Major, status::validation::kPairing, "pairing the links"},
    {kPostValidation, 0, StatusLevel::Major, status::validation::kDone, "validation done"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kBegin, "port scan begins"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortBegin, "a port's capture begins"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortLinkCheck, "checking the port's link status"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortCapability, "reading the port's capability field"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortSpeed, "reading the port's speed bit"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortPeer, "capturing the peer identity and link ratios"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortCaptured, "port captured (trained)"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPortEnd, "a port's capture ends"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kEnd, "port scan ends"},
    {kPostValidation, kAnyMajor, StatusLevel::Minor, status::scan::kPassed, "port scan passed"},
    {kPostValidation, kAnyMajor, StatusLevel::Detail, status::scan::kDetailLinkDown, "the port's link is not up"},

    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kStarted, "speed selection started"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kHubsDisagree, "the hubs' frequency fields differ: reset requested"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kHubKnown, "the hubs' speed is known"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kNoSocketLimit, "no ratio limit common to the sockets"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kCurrentKept, "current speed kept and programmed"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kRequestDiffers, "the request differs from the hubs: reset requested"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kTargetChosen, "target speed chosen"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kTargetProgrammed, "target equals the current speed: programmed"},
    {kPostLinkParamChecks, 0, StatusLevel::Major, status::speed::kTargetDiffers, "target differs from the current speed: reset requested"},
    {kPostLinkParamChecks, kAnyMajor, StatusLevel::Detail, status::speed::kDetailRatio, "writing the next ratio into the socket ports"},

    {kPostPortParams, 0, StatusLevel::Major, status::port_params::kSockets, "programming the sockets' ports"},
    {kPostPortParams, 0, StatusLevel::Major, status::port_params::kHubs, "programming the hubs' ports"},
    {kPostPortParams, kAnyMajor, StatusLevel::Detail, status::port_params::kDetailSelect, "selecting the parameter window"},
    {kPostPortParams, kAnyMajor, StatusLevel::Detail, status::port_params::kDetailIndirect, "writing the indirect window value"},
    {kPostPortParams, kAnyMajor, StatusLevel::Detail, status::port_params::kDetailGroups, "writing the parameter groups"},
    {kPostPortParams, kAnyMajor, StatusLevel::Detail, status::port_params::kDetailModeBits, "writing the mode bits"},

    {kPostLinkPairs, 0, StatusLevel::Major, status::link_pairs::kStarted, "socket link pairs started"},
    {kPostLinkPairs, 0, StatusLevel::Major, status::link_pairs::kDone, "socket link pairs done"},
    {kPostLinkPairs, kAnyMajor, StatusLevel::Detail, status::link_pairs::kDetailPairAEnabled, "pair A enabled: selecting its port"},
    {kPostLinkPairs, kAnyMajor, StatusLevel::Detail, status::link_pairs::kDetailPairADisabled, "pair A disabled"},
    {kPostLinkPairs, kAnyMajor, StatusLevel::Detail, status::link_pairs::kDetailPairBEnabled, "pair B enabled: selecting its port"},
    {kPostLinkPairs, kAnyMajor, StatusLevel::Detail, status::link_pairs::kDetailPairBDisabled, "pair B disabled"},

    {kPostLinkSettings, 0, StatusLevel::Major, status::link_settings::kAllocation, "hub allocation check"},
    {kPostLinkSettings, 0, StatusLevel::Major, status::link_settings::kFeatures, "link feature negotiation"},
    {kPostLinkSettings, 0, StatusLevel::Major, status::link_settings::kDone, "link settings done; allocation profile"},
    {kPostLinkSettings, status::link_settings::kAllocation, StatusLevel::Detail, status::link_settings::kDetailHubBegin, "default allocation: a hub's ports begin"},
    {kPostLinkSettings, status::link_settings::kAllocation, StatusLevel::Detail, status::link_settings::kDetailHubDone, "default allocation: a hub's ports done (alternative: a hub 0 port is written)"},
    {kPostLinkSettings, status::link_settings::kAllocation, StatusLevel::Minor, status::link_settings::kMinorAlternativePortDone, "alternative allocation: a hub 0 port written"},
    {kPostLinkSettings, status::link_settings::kAllocation, StatusLevel::Minor, status::link_settings::kMinorDefaultDone, "default allocation written"},
    {kPostLinkSettings, status::link_settings::kFeatures, StatusLevel::Minor, status::link_settings::kMinorRevisionBits, "revision-0x13 port bits"},
    {kPostLinkSettings, status::link_settings::kFeatures, StatusLevel::Minor, status::link_settings::kMinorSocketFeatureB, "feature B seen from the sockets"},
    {kPostLinkSettings, status::link_settings::kFeatures, StatusLevel::Minor, status::link_settings::kMinorHubFeatureA, "feature A on hub-to-hub links"},
    {kPostLinkSettings, status::link_settings::kFeatures, StatusLevel::Minor, status::link_settings::kMinorHubFeatureB, "feature B on hub-to-hub links"},
    {kPostLinkSettings, status::link_settings::kFeatures, StatusLevel::Minor, status::link_settings::kMinorHubPortFields, "hub port fields"},
    {kPostLinkSettings, status::link_settings::kDone, StatusLevel::Detail, status::link_settings::kDetailHubFieldsHalf, "alternative profile: hub 0's first fields written"},
    {kPostLinkSettings, status::link_settings::kDone, StatusLevel::Minor, status::link_settings::kMinorAlternativeDone, "alternative profile applied"},
    {kPostLinkSettings, status::link_settings::kDone, StatusLevel::Minor, status::link_settings::kMinorHubDone, "allocation profile: a hub done"},

    {kPostNodeMasks, 0, StatusLevel::Major, status::node_masks::kStart, "node mask started"},
    {kPostNodeMasks, 0, StatusLevel::Major, status::node_masks::kWrite, "writing the node mask"},
    {kPostNodeMasks, 0, StatusLevel::Major, status::node_masks::kEnable, "enabling the node mask"},
    {kPostNodeMasks, 0, StatusLevel::Major, status::node_masks::kDone, "node masks done"},

    {kPostRouteTables, 0, StatusLevel::Major, status::route_tables::kSocketIdOneSocket, "socket identifiers, single socket with one hub"},
    {kPostRouteTables, 0, StatusLevel::Major, status::route_tables::kSocketIdOther, "socket identifiers"},
    {kPostRouteTables, 0, StatusLevel::Major, 3, "route table marker 3"},
    {kPostRouteTables, 0, StatusLevel::Major, 4, "route table marker 4"},
    {kPostRouteTables, 0, StatusLevel::Major, 5, "route table marker 5"},
    {kPostRouteTables, 0, StatusLevel::Major, status::route_tables::kLastMarker, "route table marker 6"},
    {kPostRouteTables, 0, StatusLevel::Major, status::route_tables::kRouteTable, "writing the route tables"},
    {kPostRouteTables, 0, StatusLevel::Major, status::route_tables::kDone, "route tables done"},

    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kSplit, "allocation split"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kHubs, "per-hub configuration begins"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kSocketMasks, "a hub: socket node masks"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kDefaultPair, "a hub: default pair bits 7:6"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kField14To13, "a hub: control field 14:13"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit9, "a hub: control bit 9"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit12, "a hub: control bit 12"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kField11To10, "a hub: control field 11:10"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit8, "a hub: control bit 8"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit4, "a hub: control bit 4"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kDualHubBit3, "a hub: dual-hub bit 3"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit2, "a hub: control bit 2"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kBit1, "a hub: control bit 1"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kDualHubField, "a hub: dual-hub field"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kPortOverrides, "a hub: port overrides"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kRegisterC0, "a hub: register 0xC0"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kRemoteMask, "a hub: remote node mask"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kHubMask, "a hub: hub node mask"},
    {kPostHubConfig, 0, StatusLevel::Major, status::hub_config::kDone, "hub configuration done"},

    {kPostFinalHub, 0, StatusLevel::Major, 1, "final setting marker 1"},
    {kPostFinalHub, 0, StatusLevel::Major, 2, "final setting marker 2"},
    {kPostFinalHub, 0, StatusLevel::Major, 3, "final setting marker 3"},
    {kPostFinalHub, 0, StatusLevel::Major, 4, "final setting marker 4"},
    {kPostFinalHub, 0, StatusLevel::Major, status::final_hub::kLastMarker, "final setting marker 5"},
    {kPostFinalHub, 0, StatusLevel::Major, status::final_hub::kWritten, "a hub's final setting written"},
};

struct FlagInfo {
    uint32_t mask;
    const char* word;
    const char* meaning;
};

inline constexpr FlagInfo kResultFlagInfo[] = {
    {kResultComplete, "complete", "all phases completed"},
    {kResultResetRequested, "reset-requested", "a reset is requested (both bits)"},
    {kResultAllAtSpeed, "all-links-at-speed", "every link was at operating speed when the outcome was recorded"},
    {kResultHubAllocation, "hub-allocation", "hub allocation was programmed"},
    {kResultLinkFeatures, "link-features", "link features were changed"},
    {kResultPortParameters, "port-parameters", "per-port link parameters were programmed"},
    {kResultSpeedChange, "speed-change", "the link speed is to change"},
    {kResultBit22, "bit22-setting", "the bit 22 port setting was changed"},
};

inline constexpr CodeInfo kResetTypeInfo[] = {
    {kResetNone, "none", "no reset", ""},
    {kResetLinkParameters, "platform", "platform reset", ""},
    {kResetSpeedChange, "speed-change", "platform reset with the new link speed",
     "the caller writes nextSpeedCode - 1 into each hub's frequency field first"},
};

inline constexpr CodeInfo kSpeedCodeInfo[] = {
    {kSpeedNone, "none", "no speed", ""},
    {kSpeedRatio18, "ratio-18", "link frequency ratio 18", ""},
    {kSpeedRatio22, "ratio-22", "link frequency ratio 22", ""},
    {kSpeedRatio24, "ratio-24", "link frequency ratio 24", ""},
    {kSpeedUnknown, "unknown", "the first trained socket port runs at no known ratio", ""},
};

}  // namespace linkinit
