/*
 * Runs an entry function against a simulated machine, boot after boot, and condenses each boot
 * into a record. The machine is powered on once per run; each boot then refills the host block,
 * makes the call and copies the outcome out before the reset rewrites link registers.
 * Configuration registers otherwise carry over between boots, which is how settings made in one
 * boot influence the next. The overloads that return a value forward to those filling the caller's
 * object.
 */
#include "machine/firmware.hpp"

#include <cstring>
#include <map>

#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// Passes every access to the machine and remembers, for each configuration
// register the module writes, the value it held before the first write.
class ChangeRecorder : public Hardware {
public:
    explicit ChangeRecorder(Machine& m) : m_(m) {}
    uint32_t Load(uint32_t address, int width) override { return m_.Load(address, width); }
    void Store(uint32_t address, int width, uint32_t value) override {
        if (m_.InWindow(address)) {
            const uint32_t offset = (address - m_.mmcfgBase) & ~3u;
            // Must run before the store below, or the old value is lost. try_emplace keeps the
            // first entry, so later writes to the same word leave it alone. A byte write at
            // register 0x9E is filed under 0x9C.
            before_.try_emplace(offset, m_.config.Read(offset, 4));
        }
        m_.Store(address, width, value);
    }
    uint64_t ReadMsr(uint32_t msr) override { return m_.ReadMsr(msr); }
    void WriteMsr(uint32_t msr, uint64_t value) override { m_.WriteMsr(msr, value); }
    void PortOut(uint16_t port, uint8_t value) override { m_.PortOut(port, value); }

    std::vector<RegisterChange> Changes() const {
        std::vector<RegisterChange> out;
        for (const auto& [offset, before] : before_) {
            // Compares with the live register, so this has to be called before a reset changes it.
            // A register written and then restored is not reported.
            const uint32_t after = m_.config.Read(offset, 4);
            if (after == before) continue;
            out.push_back(RegisterChange{ConfigSpace::FunctionAt(offset), offset & 0xFFF, before, after});
        }
        return out;
    }

private:
    Machine& m_;
    std::map<uint32_t, uint32_t> before_;  // ordered: the report lists registers by address
};

}  // namespace

void FillHostBlock(const PlatformDescription& p, HostBlock& host) {
    // This copies the whole block, output fields included, so the clearing below has to come after
    // it.
    std::memcpy(&host, &p.inputs, sizeof(HostBlock));
    std::memset(&host.linkContext, 0, sizeof(LinkContext));
    host.resultFlags = 0;
    host.resetType = 0;
    std::memset(host.reserved587, 0, sizeof(host.reserved587));
    host.nextSpeedCode = 0;
    host.linkSpeedCode = 0;
}

void ApplyNextSpeedCode(const PlatformDescription& p, Machine& machine, uint8_t nextSpeedCode) {
    // Codes 1 to 3 map to field values 0 to 2, so code 3 stores 2.
    if (nextSpeedCode < 1 || nextSpeedCode > 3) return;
    for (int hub = kHub0; hub <= kHub1; ++hub) {
        if (p.nodes[hub].present) SetHubFrequencyField(p, machine, hub, static_cast<uint8_t>(nextSpeedCode - 1));
    }
}

void Boot(const PlatformDescription& p, Machine& machine, HostBlock* host, EntryFunction entry, int number,
          const FirmwareOptions& options, BootRecord& boot) {
    boot.number = number;
    boot.trace.stamps.clear();
    boot.trace.unrecorded = 0;
    FillHostBlock(p, *host);
    // Emptied per boot so that the progress bytes collected below belong to this call alone.
    machine.portLog.clear();
    const CallLimits limits{options.maxAccessesPerCall};
    if (options.recordChanges) {
        // The recorder stands between the module and the machine only on request; otherwise the
        // machine is passed itself, which spares the extra map lookup on window stores.
        ChangeRecorder recorder(machine);
        CallModule(recorder, host, boot.trace, entry, limits);
        boot.changes = recorder.Changes();
    } else {
        CallModule(machine, host, boot.trace, entry, limits);
        boot.changes.clear();
    }
    boot.progress.clear();
    // The port number is dropped, so a byte written to any port counts as progress.
    for (const auto& [port, value] : machine.portLog) boot.progress.push_back(value);
    // Reads all ones if hub 0's status function is not present.
    boot.status = machine.config.Read(kStatusOffset, 4);
    boot.error = machine.config.Read(kErrorOffset, 4);
    boot.resultFlags = host->resultFlags;
    boot.resetType = host->resetType;
    boot.nextSpeedCode = host->nextSpeedCode;
    boot.linkSpeedCode = host->linkSpeedCode;
}

BootRecord Boot(const PlatformDescription& p, Machine& machine, HostBlock* host, EntryFunction entry, int number,
                const FirmwareOptions& options) {
    BootRecord boot;
    Boot(p, machine, host, entry, number, options, boot);
    return boot;
}

RunResult RunFirmware(const PlatformDescription& p, EntryFunction entry, const FirmwareOptions& options) {
    Machine machine;
    return RunFirmware(p, machine, entry, options);
}

RunResult RunFirmware(const PlatformDescription& p, Machine& machine, EntryFunction entry,
                      const FirmwareOptions& options) {
    RunResult result;
    RunFirmware(p, machine, entry, options, result);
    return result;
}

void RunFirmware(const PlatformDescription& p, Machine& machine, EntryFunction entry, const FirmwareOptions& options,
                 RunResult& result) {
    PowerOn(p, machine);
    HostBlock* host = HostBlockAt(options.hostAddress);
    // Counts the records used by this run; result.boots may still hold more from an earlier one.
    size_t boots = 0;
    // The records past the last boot go; the ones before it were filled again.
    auto end = [&](RunOutcome outcome) {
        result.boots.resize(boots);
        result.outcome = outcome;
    };
    for (int n = 1; n <= options.maxBoots; ++n) {
        if (boots == result.boots.size()) result.boots.emplace_back();
        BootRecord& boot = result.boots[boots++];
        Boot(p, machine, host, entry, n, options, boot);
        if (options.afterBoot) options.afterBoot(machine, boot);
        // How the call ended is judged before the reset type, so a halted or aborted boot is never
        // followed by a reset.
        if (boot.trace.end == CallEnd::Halted) return end(RunOutcome::Halted);
        if (boot.trace.end == CallEnd::Aborted) return end(RunOutcome::Aborted);
        if (boot.resetType == kResetNone) {
            const bool done = !boot.progress.empty() && boot.progress.back() == kExitDone;
            return end(done ? RunOutcome::Completed : RunOutcome::Stopped);
        }
        // The last allowed boot gets no reset, so the machine keeps the registers as that boot
        // left them; 8 boots mean at most 7 resets.
        if (n == options.maxBoots) break;
        // Has to precede the reset, which derives link speed from the hubs' frequency field.
        if (boot.resetType == kResetSpeedChange) ApplyNextSpeedCode(p, machine, boot.nextSpeedCode);
        ResetPlatform(p, machine, boot.resetType);
    }
    end(RunOutcome::NotConverged);
}

}  // namespace linkinit::sim
