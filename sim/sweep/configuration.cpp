// One configuration's run: the board with the configuration's values set,
// the firmware run on it, and what the run ended in.
#include "format/hex.hpp"
#include "sweep/sweep.hpp"

#include "analysis/report.hpp"
#include "analysis/stop.hpp"
#include "machine/model.hpp"
#include "sweep/internal.hpp"

namespace linkinit::sim {
using sweep_internal::LoopCause;

namespace {

std::string Command(const Sweep& sweep, const Configuration& c) {
    std::string out = "linkinit-sim run";
    const std::string& file = sweep.plan.boardFiles[c.board];
    if (!file.empty()) out += " " + ShellQuote(file);
    for (size_t d = 0; d < sweep.plan.dimensions.size(); ++d) {
        const std::string& name = sweep.plan.dimensions[d].name;
        out += " --set " + ShellQuote(name + "=" + FormatValue(name, c.values[d]));
    }
    if (sweep.plan.maxBoots != 8) out += " --max-boots " + std::to_string(sweep.plan.maxBoots);
    return out;
}

}  // namespace

ConfigResult RunConfiguration(const Sweep& sweep, uint64_t index, SweepWorker& worker, EntryFunction entry,
                              uint32_t hostAddress) {
    const Configuration c = ConfigurationAt(sweep, index);
    ConfigResult r;
    r.index = index;
    r.configurations = sweep.Count();
    r.board = sweep.plan.boardFiles[c.board];
    for (size_t d = 0; d < c.values.size(); ++d) r.values.emplace_back(sweep.plan.dimensions[d].name, c.values[d]);
    r.command = Command(sweep, c);

    PlatformDescription p = sweep.boards[c.board];
    bool boardChanged = false;
    for (size_t d : sweep.order) {
        const Sweep::Target& t = sweep.targets[c.board][d];
        if (t.board) {
            SetBoardValue(p, *t.board, c.values[d]);
            boardChanged = true;
        }
        for (const OptionField* f : t.fields) SetOption(p.inputs, *f, c.values[d]);
    }
    if (boardChanged) {
        try {
            CheckPlatform(p);
        } catch (const InputError& e) {
            r.cls = ConfigClass::Invalid;
            r.exitMeaning = e.what();
            r.cause = "not a valid board: " + e.message();
            r.rootCause = RootCauseOf(r);
            return r;
        }
    }
    FirmwareOptions o;
    o.maxBoots = sweep.plan.maxBoots;
    o.hostAddress = hostAddress;
    RunFirmware(p, worker.machine, entry, o, worker.run);
    const RunResult& run = worker.run;
    r.boots = static_cast<int>(run.boots.size());
    for (const BootRecord& b : run.boots) r.accessesPerBoot.push_back(b.trace.accesses.size());
    const RunCost cost = CostOfRun(p.cost, run);
    r.estimateNs = cost.total.totalNs;
    r.resetNs = cost.total.resetNs;
    const BootRecord& last = run.boots.back();
    r.linkSpeedCode = last.linkSpeedCode;
    const ExitInfo exit = ClassifyExit(last);
    r.exitCode = exit.code;
    r.fatalMinor = exit.minor;
    r.exitMeaning = exit.meaning;
    switch (run.outcome) {
        case RunOutcome::Completed:
            r.cls = ConfigClass::Completed;
            r.ratio = RatioOfSpeedCode(last.linkSpeedCode);
            if (!r.ratio) r.cause = "completed without a known link speed (linkSpeedCode " + std::to_string(r.linkSpeedCode) + ")";
            break;
        case RunOutcome::Stopped:
            r.cls = ConfigClass::Stopped;
            r.cause = "stopped at exit " + Hex(exit.code, 2) + ": " + exit.meaning;
            break;
        case RunOutcome::Halted:
            r.cls = ConfigClass::Fatal;
            r.cause = "fatal " + Hex(exit.code, 2) + "/" + std::to_string(exit.minor) + ": " + exit.meaning;
            // What the module found there tells the stops of one code apart.
            if (const std::string found = StopText(FindStopCause(last.trace), &p); !found.empty()) {
                r.cause += "; " + found;
            }
            break;
        case RunOutcome::Aborted:
            r.cls = ConfigClass::Aborted;
            r.cause = exit.meaning;
            break;
        case RunOutcome::NotConverged:
            r.cls = ConfigClass::NotConverged;
            // Runs again into the same records: nothing of the first run is read after this.
            r.loop = ExplainLoop(p, sweep.plan.maxBoots, worker.machine, worker.run, entry, hostAddress);
            r.cause = LoopCause(*r.loop);
            if (const KnownLoopMatch known = MatchKnownLoop(p, *r.loop); known.row) r.knownLoop = known.row->id;
            break;
    }
    r.rootCause = RootCauseOf(r);
    return r;
}

std::string ShellQuote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._=/-+:,") ==
                            std::string::npos) {
        return arg;
    }
    std::string out = "'";
    for (char ch : arg) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

}  // namespace linkinit::sim
