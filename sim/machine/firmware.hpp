// The calling firmware: it fills the HostBlock, calls the entry once per
// boot, performs the reset the outcome asks for and calls again, until a call
// leaves nothing to reset, the processor halts, or a boot limit is reached.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <linkinit/linkinit.h>

#include "board/description.hpp"
#include "machine/call.hpp"
#include "machine/machine.hpp"
#include "machine/model.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

// Where the module reports progress and fatal stops: hub 0's status and error
// registers (bus 0), as the interface names them.
inline constexpr Bdf kStatusFunction{0, LINKINIT_HUB_DEVICE, LINKINIT_STATUS_FUNCTION};
inline constexpr uint32_t kStatusOffset = ConfigSpace::Offset(kStatusFunction, LINKINIT_STATUS_REGISTER);
inline constexpr uint32_t kErrorOffset = ConfigSpace::Offset(kStatusFunction, LINKINIT_ERROR_REGISTER);

struct RegisterChange {
    Bdf function;
    uint32_t reg = 0;  // 32-bit aligned
    uint32_t before = 0;
    uint32_t after = 0;
};

struct BootRecord {
    int number = 0;  // 1, 2, ...
    CallTrace trace;
    std::vector<uint8_t> progress;  // bytes written to the progress port, in order
    uint32_t status = 0;            // hub 0 status register after the call
    uint32_t error = 0;             // hub 0 error register after the call
    uint32_t resultFlags = 0;
    uint8_t resetType = 0;
    uint8_t nextSpeedCode = 0;
    uint8_t linkSpeedCode = 0;
    std::vector<RegisterChange> changes;  // when asked for
};

enum class RunOutcome : uint8_t {
    Completed,     // the last call ran to the end (0xEA) with nothing left to reset
    Stopped,       // the last call left nothing to reset but stopped early (run flags)
    Halted,        // fatal stop
    NotConverged,  // the boot limit was reached with a reset still asked for
    Aborted,       // the simulator ended a call (access limit)
};

struct RunResult {
    std::vector<BootRecord> boots;
    RunOutcome outcome = RunOutcome::Completed;
};

struct FirmwareOptions {
    int maxBoots = 8;
    bool recordChanges = false;            // fill BootRecord::changes
    uint64_t maxAccessesPerCall = 4000000;  // a call past this is ended as Aborted
    // Where the block lies during the calls; threads running boards at once
    // each need their own (the module publishes the address in registers).
    uint32_t hostAddress = kDefaultHostAddress;
    // Called after every boot, before its reset, with the machine as the
    // boot left it (for the end-of-boot value of any register).
    std::function<void(const Machine&, const BootRecord&)> afterBoot;
};

// Exit codes the module posts: kExit* of linkinit/codes.hpp.

// The HostBlock as the calling firmware fills it before each call: the inputs
// of the description, everything else (the LinkContext and the outputs) zero.
void FillHostBlock(const PlatformDescription& p, HostBlock& host);

// The firmware's side of a reset of type 2: the hubs' frequency field takes
// the value of the speed code. A code outside 1..3 leaves the field alone.
void ApplyNextSpeedCode(const PlatformDescription& p, Machine& machine, uint8_t nextSpeedCode);

// One boot: fills the block at `host`, calls `entry` on `machine`. The
// second form fills a record from an earlier boot, reusing its storage.
BootRecord Boot(const PlatformDescription& p, Machine& machine, HostBlock* host, EntryFunction entry, int number,
                const FirmwareOptions& options);
void Boot(const PlatformDescription& p, Machine& machine, HostBlock* host, EntryFunction entry, int number,
          const FirmwareOptions& options, BootRecord& boot);

// Every boot from power-on.
RunResult RunFirmware(const PlatformDescription& p, EntryFunction entry, const FirmwareOptions& options = {});
// The same on a machine the caller provides (it is powered on here).
RunResult RunFirmware(const PlatformDescription& p, Machine& machine, EntryFunction entry,
                      const FirmwareOptions& options = {});
// The same into the result of an earlier run, whose boot records (their
// traces above all, tens of KiB each) are filled again instead of allocated:
// a thread that runs board after board then allocates next to nothing for
// them, and its heap neither grows nor shrinks from one run to the next.
void RunFirmware(const PlatformDescription& p, Machine& machine, EntryFunction entry, const FirmwareOptions& options,
                 RunResult& result);

}  // namespace linkinit::sim
