// Boot-time estimate: what the register accesses of a boot and the resets
// between boots cost on real hardware.
//
// The simulator runs the module in microseconds; a board takes far longer,
// and almost all of it is the bus cycles of the accesses and the resets the
// module asks for. The estimate is the sum, over every access of a boot, of
// the cost of its kind, plus the cost of the reset the boot asks for. Its
// point is the ranking of option sets and the breakdown (which boots, which
// kinds of access, how much is resets), not the absolute figure.
//
// Defaults (one per kind, from published measurements; override any of them
// with a [cost] table in a board or sweep file, keys as in CostKeyName):
//
//   configReadNs   500  A configuration read through the memory-mapped window
//                       is an uncached load that waits for the register's
//                       completion. Published PCI Express round-trip studies
//                       (Neugebauer et al., "Understanding PCIe performance
//                       for end-host networking", SIGCOMM 2018) measure
//                       uncached register reads at 0.4 to 1 us; registers of
//                       the processor's own uncore and the hub sit at the low
//                       end.
//   configWriteNs  150  A configuration write is an uncached store: the core
//                       does not wait for the completion, but uncached stores
//                       drain one at a time (same source: the posted write
//                       costs a fraction of the read round trip).
//   msrNs          100  RDMSR/WRMSR of the APIC base register: the published
//                       instruction tables (Agner Fog, "Instruction tables")
//                       list 100 to 300 core cycles, 50 to 150 ns at 2 to 3 GHz.
//   portWriteNs   1000  An OUT to the progress port goes over the legacy bus
//                       to the port-80 decoder; Linux uses exactly this write
//                       as its 1 us I/O delay (arch/x86/kernel/io_delay.c).
//   apicReadNs      50  A local APIC register read (xAPIC page) is answered
//                       inside the core, no bus cycle; bare-metal figures in
//                       the virtualisation literature are tens to about a
//                       hundred cycles. Loads and stores outside the window
//                       that are not the APIC page count the same.
//   resetType1Ms   100  A platform reset: the chipset's reset sequence to the
//                       first instruction fetch (tens of ms in published boot
//                       time breakdowns of x86 firmware, such as the Linux
//                       Plumbers and Embedded Linux Conference fast-boot
//                       talks) and the firmware from the reset vector back to
//                       this module, before memory is up. Any other nonzero
//                       reset type costs the same.
//   resetType2Ms   150  A reset with the new link speed: the same, plus the
//                       clock generators relocking at the new frequency and
//                       every link training again (tens of ms more).
//
// A boot's estimate includes the reset it asks for (none for the last boot of
// a run that completed; the reset still asked for when a run hit its boot
// limit). A run's estimate is the sum of its boots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traces/trace.hpp"

namespace linkinit::sim {

struct RunResult;

enum class AccessKind : uint8_t {
    ConfigRead,   // load inside the configuration window
    ConfigWrite,  // store inside the configuration window
    Msr,          // RDMSR or WRMSR
    PortWrite,    // OUT
    ApicRead,     // load or store outside the window (the local APIC page)
};
inline constexpr int kAccessKinds = 5;

struct CostModel {
    double accessNs[kAccessKinds] = {500, 150, 100, 1000, 50};
    double resetType1Ns = 100e6;
    double resetType2Ns = 150e6;
    bool operator==(const CostModel&) const = default;
};

// "configRead", "configWrite", "msr", "portWrite", "apicRead".
const char* AccessKindName(AccessKind kind);
AccessKind KindOfAccess(const Access& access, uint32_t mmcfgBase);
double AccessCostNs(const CostModel& model, const Access& access, uint32_t mmcfgBase);
// 0 for reset type 0 (none).
double ResetCostNs(const CostModel& model, uint8_t resetType);

// The keys of a [cost] table, in the order above ("configReadNs", ...
// "resetType2Ms"), with their values in the key's unit.
std::vector<std::string> CostKeyNames();
// The largest value a key takes, in its unit: 1e9 ns (a second) for an
// access, 3.6e6 ms (an hour) for a reset, so that no sum of a run overflows.
double MaxCostValue(std::string_view key);
// Sets one key; false for an unknown key or a value that is negative,
// not finite or above MaxCostValue.
bool SetCostValue(CostModel& model, std::string_view key, double value);
double GetCostValue(const CostModel& model, std::string_view key);
// The same for a key read from a file: throws InputError naming the
// file, the line and "cost.KEY".
void ApplyCostValue(CostModel& model, const std::string& file, int line, std::string_view key, double value);

struct BootCost {
    uint64_t count[kAccessKinds] = {};
    double accessNs[kAccessKinds] = {};  // count times the kind's cost
    double accessesNs = 0;               // the sum over the kinds
    double resetNs = 0;                  // the reset the boot asks for
    double totalNs = 0;
};

BootCost CostOfBoot(const CostModel& model, const CallTrace& trace, uint8_t resetType);

// The accesses of a call by the phase they were made in: each code the call
// posts on the progress port opens a phase (the port write counts to it);
// the accesses before the first are phase 0. In the order the phases first
// appear; a code posted twice adds to its phase.
struct PhaseCost {
    uint8_t code = 0;
    uint64_t accesses = 0;
    double ns = 0;
};
std::vector<PhaseCost> CostByPhase(const CostModel& model, const CallTrace& trace);

struct RunCost {
    std::vector<BootCost> boots;
    BootCost total;  // the boots summed
};

RunCost CostOfRun(const CostModel& model, const RunResult& run);

// "1.23 ms", "250 us", "2.5 s": three significant figures.
std::string FormatDuration(double ns);

}  // namespace linkinit::sim
