// Link parameter programming: speed selection, per-port parameter sets,
// bit 22 options and socket link pairs, revision-0x13 tuning, untrained ports.
#pragma once

#include <linkinit/records.hpp>

namespace linkinit {

// ---- phase control and speed selection -------------------------------------

void RunLinkParameterPhase(LinkContext& ctx);
void SetHubLinkControls(LinkContext& ctx);
void SelectLinkSpeed(LinkContext& ctx);
// 1, 2, 3 for the lowest ratioMax of the trained socket ports; 0xFF otherwise.
uint8_t FastestCommonSpeed(const LinkContext& ctx);
bool AllSocketPortsSupport(const LinkContext& ctx, uint8_t speedCode);
// The hubs' speed setting (0xFF when two hubs disagree); field0/field1 receive
// the raw frequency fields of hub 0 and hub 1 (0 for an absent hub).
uint8_t ReadHubSpeed(const LinkContext& ctx, uint8_t& field0, uint8_t& field1);
uint8_t SpeedCodeFromHubField(uint8_t field);

// ---- per-port parameter sets -----------------------------------------------

void ProgramPortParameters(LinkContext& ctx);
void ProgramNodePortParameters(NodeRecord& node, HostBlock& host);
// The port's indirect window: the caller's value (when the set enables it),
// the fixed entry, then the socket's final entry or the hub's link status
// bit and revision-0x10 settings.
void WriteIndirectWindow(const SpeedParameterSet* set, const PortRecord& port);
// Parameter group 0, 1 or 2 (the set's group1, group2, group3) of the port.
void WriteParameterGroup(const PortRecord& port, int group, const ParameterGroup& fields);
void SetHubPortB48Bits(const NodeRecord& hub);

// ---- bit 22 options and socket link pairs ----------------------------------

void ApplyPortBit22Options(LinkContext& ctx);
// Sets or clears bit 22 of the port's mode register unless it is already so;
// true when the register was written.
bool WritePortBit22(const PortRecord& port, bool on);
void ProgramSocketLinkPairs(LinkContext& ctx);

// ---- revision-0x13 hub link tuning -----------------------------------------

// One entry per step of the current port's search; the module's only
// writable static data. Host builds keep one table per thread, because the
// simulator's sweeps run the module on several threads at once; the
// firmware runs on the boot processor alone.
#if defined(LINKINIT_FREESTANDING)
#define LINKINIT_PER_THREAD
#else
#define LINKINIT_PER_THREAD thread_local
#endif
extern LINKINIT_PER_THREAD SweepEntry SweepTable[kSweepSteps];

void ApplyHubRevision13Tuning(LinkContext& ctx);
void TuneSocketToHubLinks(LinkContext& ctx);
void TuneHubToHubLinks(LinkContext& ctx);
void SetHubPortBit0(const PortRecord& hubPort);

// ---- untrained hub ports ---------------------------------------------------

void ProgramUntrainedHubPorts(LinkContext& ctx);
void WriteUntrainedHubPortSettings(const PortRecord& port);

}  // namespace linkinit
