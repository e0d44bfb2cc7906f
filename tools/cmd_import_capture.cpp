// linkinit-sim import-capture: captures recorded on a board by the recording
// build of the bare-metal primitives, as one register trace.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "files.hpp"
#include "traces/capture.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

struct ImportArgs {
    std::vector<std::string> captures;
    std::string trace;
    std::string timeline;
    double tscMHz = 0;
};

std::string Summary(const std::string& path, size_t number, const Capture& c) {
    std::string line = path + ": call " + std::to_string(number) + ", " + std::to_string(c.call.accesses.size()) +
                       " accesses, end " + (c.call.end == CallEnd::Halted ? "halt" : "return");
    if (c.stamped && !c.call.stamps.empty()) {
        line += ", " + std::to_string(c.call.stamps.back() - c.call.stamps.front()) +
                " time-stamp ticks from the first access to the last";
    }
    if (c.dropped != 0) {
        line += "; INCOMPLETE: the buffer of " + std::to_string(c.capacity) + " records was full, " +
                std::to_string(c.dropped) + " later accesses were not recorded";
    }
    return line + "\n";
}

int ImportCaptures(const ImportArgs& a) {
    FilePlan plan;
    for (const std::string& path : a.captures) plan.Input("CAPTURE", path);
    plan.Output("-o", a.trace).Output("--timeline", a.timeline).Check();
    if (!a.timeline.empty() && a.tscMHz <= 0) {
        throw InputError("", 0, "--timeline", "needs --tsc-mhz, the rate of the board's time-stamp counter");
    }
    std::vector<Capture> captures;
    std::vector<CallTrace> calls;
    std::string out;
    bool incomplete = false;
    for (const std::string& path : a.captures) {
        captures.push_back(LoadCaptureFile(path));
        const Capture& c = captures.back();
        calls.push_back(c.call);
        out += Summary(path, calls.size(), c);
        incomplete = incomplete || c.dropped != 0;
    }
    // Checked before anything is written: a capture without stamps is bad input.
    const std::vector<TimedCall> timed = a.timeline.empty() ? std::vector<TimedCall>{} : TimeCaptures(captures, a.tscMHz);
    OutputFile trace(a.trace);
    trace.Write(FormatTrace(calls));
    out += a.trace + " written\n";
    std::optional<OutputFile> timeline;
    if (!a.timeline.empty()) {
        timeline.emplace(a.timeline).Write(ChromeTrace(timed, "linkinit-sim import-capture " + a.captures.front()).dump() + "\n");
        out += a.timeline + " written\n";
    }
    CommitTogether({&trace, timeline ? &*timeline : nullptr});
    WriteStdout(out);
    return incomplete ? kExitHalted : kExitOk;
}

}  // namespace

void AddImportCaptureCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<ImportArgs>();
    CLI::App* sub = app.add_subcommand(
        "import-capture", "a capture recorded on a board (one call each) as a register trace");
    sub->add_option("CAPTURE", args->captures, "capture file, one per call in order; - reads standard input")
        ->required()
        ->type_name("FILE")
        ->check(FileArgument());
    sub->add_option("-o", args->trace, "the trace to write")->required()->type_name("TRACE")->check(FileArgument());
    sub->add_option("--timeline", args->timeline,
                    "also write the calls as a Chrome trace-event file (Perfetto UI, chrome://tracing),\n"
                    "timed by the captures' time stamps")
        ->type_name("FILE")
        ->check(FileArgument());
    sub->add_option("--tsc-mhz", args->tscMHz, "the board's time-stamp counter rate, for --timeline")
        ->type_name("MHZ")
        ->check(CLI::PositiveNumber);
    sub->footer(
        "Exit status 0: every capture complete; 1: a capture's buffer was full (the trace is written,\n"
        "with the accesses that were recorded); 5: not a whole capture of a call that ended.\n"
        "Example: linkinit-sim import-capture board.capture -o board.trace && linkinit-sim replay board.trace\n"
        "         linkinit-sim import-capture board.capture -o board.trace --timeline board.json --tsc-mhz 2400");
    sub->callback([args, &invocation] { invocation.status = ImportCaptures(*args); });
}

}  // namespace linkinit::tools
