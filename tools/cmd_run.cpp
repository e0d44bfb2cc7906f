// linkinit-sim run: the module through every boot of a board.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "analysis/loop.hpp"
#include "analysis/report.hpp"
#include "analysis/timeline.hpp"
#include "board/description.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "machine/firmware.hpp"
#include "traces/trace.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Simulates a board boot by boot until the run ends or reaches the boot limit, prints a text or
// JSON report and turns the outcome into the exit status. AddRunCommand binds the command line to
// one RunArgs, which its callback hands to Run once parsing is done. Run checks the file names,
// loads the board, simulates, writes the optional trace and timeline, and reports last, so a
// failure of standard output comes after both files are in place.
struct RunArgs {
    BoardRunArgs board;
    bool json = false;
    bool registers = false;
    std::string trace;
    std::string timeline;
    std::string color;
};

int Run(const RunArgs& a) {
    // Comes before the board is loaded and the run starts, so that clashing paths, such as one
    // file for both the trace and the timeline, are refused before anything is written.
    FilePlan().Input("PLATFORM", a.board.platform).Output("--trace", a.trace).Output("--timeline", a.timeline).Check();
    PlatformDescription p = LoadBoardWithSets(a.board);
    FirmwareOptions options;
    options.maxBoots = a.board.maxBoots;
    options.recordChanges = a.registers;
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry, options);
    // Declared outside the blocks that fill them, since both must stay open until CommitTogether;
    // an exception before that point leaves neither under its final name.
    std::optional<OutputFile> trace, timeline;
    if (!a.trace.empty()) {
        std::vector<CallTrace> calls;
        // One CallTrace for each boot, in the order of run.boots.
        for (const BootRecord& b : run.boots) calls.push_back(b.trace);
        trace.emplace(a.trace).Write(FormatTrace(calls));
    }
    if (!a.timeline.empty()) {
        const std::string title = "linkinit-sim run " + p.source;
        timeline.emplace(a.timeline).Write(ChromeTrace(TimeRun(run, CostClock(p.cost)), title).dump() + "\n");
    }
    CommitTogether({trace ? &*trace : nullptr, timeline ? &*timeline : nullptr});
    ReportOptions report;
    report.registers = a.registers;
    report.maxBoots = a.board.maxBoots;
    if (run.outcome == RunOutcome::NotConverged) {
        // Why the loop goes round: the board once more, with every
        // register's end-of-boot value kept.
        Machine machine;
        RunResult again;
        report.loop = ExplainLoop(p, a.board.maxBoots, machine, again, &linkinit::LinkInitEntry);
    }
    report.style = StdoutStyle(a.color);
    WriteStdout(a.json ? JsonText(JsonReport(p, run, report)) + "\n" : TextReport(p, run, report));
    return ExitStatus(run);
}

}  // namespace

void AddRunCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* run = app.add_subcommand("run", "run the module through every boot of a platform");
    AddBoardArgument(run, args->board);
    run->add_flag("--json", args->json, "print the report (or the error) as one JSON document");
    run->add_option("--trace", args->trace, "write the register trace of every call to FILE")
        ->type_name("FILE")
        ->check(FileArgument());
    run->add_option("--timeline", args->timeline,
                    "write the run as a Chrome trace-event file (Perfetto UI, chrome://tracing) to FILE,\n"
                    "timed by the boot-time estimate")
        ->type_name("FILE")
        ->check(FileArgument());
    run->add_flag("--registers", args->registers, "list the registers each boot changed");
    AddBoardRunOptions(run, args->board);
    AddColorOption(run, args->color);
    run->footer(
        "Examples:\n"
        "  linkinit-sim run examples/speed-change.toml --registers\n"
        "  linkinit-sim run board.toml --set requestedSpeed=2 --set ports.featureBEnable=0 --json\n\n"
        "Exit status: 0 completed at a known link speed, 1 halted, 2 did not converge,\n"
        "3 stopped by a run flag, 4 ended by the simulator, 5 bad input, 6 completed\n"
        "with no link speed known, 7 an output could not be written, 8 internal error.");
    // The shared pointer is captured by value, which keeps the RunArgs alive after this function
    // returns; the option bindings above write into the same object during parsing. invocation is
    // held by reference and must outlive the parse.
    run->callback([args, &invocation] { invocation.status = Run(*args); });
}

}  // namespace linkinit::tools
