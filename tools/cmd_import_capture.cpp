// linkinit-sim import-capture: captures recorded on a board by the recording
// build of the bare-metal primitives, as one register trace.
#include <cmath>
#include <cstdio>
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

// Converts captures recorded on a board into one register trace, with an optional Chrome timeline.
// ImportCaptures loads each file in command-line order as one call, collects a summary line for
// each, prepares the timeline, then writes and commits the outputs together. Problems with the
// arguments are thrown before an output is opened. An incomplete capture is still imported and
// shows in its summary and in the exit status.
struct ImportArgs {
    std::vector<std::string> captures;
    std::string trace;
    std::string timeline;
    // Optional, so that a rate left out can be told from one that was given; a stamped timeline
    // cannot be made without it.
    std::optional<double> tscMHz;
};

std::string EndText(CallEnd end) {
    switch (end) {
        case CallEnd::Halted: return "end halt";
        case CallEnd::Unended: return "end none (the call did not end)";
        default: return "end return";
    }
}

// Describes one capture in one line. The number counts from 1, because the caller passes the size
// of its list after adding the call.
std::string Summary(const std::string& path, size_t number, const Capture& c) {
    std::string line = path + ": call " + std::to_string(number) + ", " + std::to_string(c.call.accesses.size()) +
                       " accesses, " + EndText(c.call.end);
    // The emptiness test guards front() and back(), which are undefined on an empty vector. Stamps
    // of 1000, 1600 and 4000 give 3000 ticks.
    if (c.stamped && !c.call.stamps.empty()) {
        line += ", " + std::to_string(c.call.stamps.back() - c.call.stamps.front()) +
                " time-stamp ticks from the first access to the last";
    }
    // A full buffer takes precedence over a missing end, so INCOMPLETE appears once at most. The
    // end text earlier in the line still tells whether the call ended.
    if (c.dropped != 0) {
        line += "; INCOMPLETE: the buffer of " + std::to_string(c.capacity) + " records was full, " +
                std::to_string(c.dropped) + " later accesses were not recorded";
    } else if (c.call.end == CallEnd::Unended) {
        line += "; INCOMPLETE: the call did not end";
    }
    return line + "\n";
}

// The counter's rate as a person gives it: a board's is near its processor's
// clock, in MHz. Anything outside 1 MHz to 100 GHz (nan, 0, 1e-300) would
// put times on the line that no board measured.
void CheckTscRate(double mhz) {
    // nan compares false with both limits, so the range tests alone would let it through; isfinite
    // is what stops it. The limits themselves, 1 and 100000, are accepted.
    if (!std::isfinite(mhz) || mhz < 1 || mhz > 100000) {
        // %g keeps tiny and huge values short and readable: 1e-300 prints as such, where
        // std::to_string would show 0.000000.
        char given[32];
        std::snprintf(given, sizeof given, "%g", mhz);
        throw InputError("", 0, "--tsc-mhz",
                         "expected the time-stamp counter's rate in MHz, from 1 to 100000 (such as 2400), not " +
                             std::string(given));
    }
}

int ImportCaptures(const ImportArgs& a) {
    FilePlan plan;
    for (const std::string& path : a.captures) plan.Input("CAPTURE", path);
    plan.Output("-o", a.trace).Output("--timeline", a.timeline).Check();
    // A rate that was given is checked even if no timeline is asked for.
    if (a.tscMHz) CheckTscRate(*a.tscMHz);
    std::vector<Capture> captures;
    std::vector<CallTrace> calls;
    std::string out;
    bool incomplete = false;
    for (const std::string& path : a.captures) {
        captures.push_back(LoadCaptureFile(path));
        // This reference lasts only until the next push_back, which may move the vector's
        // elements, so it must not be kept beyond this round.
        const Capture& c = captures.back();
        // Warnings go to standard error, which keeps standard output to the summary lines.
        for (const std::string& w : c.warnings) std::fprintf(stderr, "linkinit-sim: %s: warning: %s\n", c.file.c_str(), w.c_str());
        calls.push_back(c.call);
        out += Summary(path, calls.size(), c);
        incomplete = incomplete || c.call.Incomplete();
    }
    // Checked before anything is written. Without time stamps in every
    // capture the time line counts accesses.
    std::vector<TimedCall> timed;
    if (!a.timeline.empty()) {
        // One decision for the whole timeline: a mix of stamped and unstamped captures is not
        // timed by stamps, since the two scales could not share an axis.
        const bool stamped = CapturesStamped(captures);
        if (stamped && !a.tscMHz) {
            throw InputError("", 0, "--timeline", "needs --tsc-mhz, the rate of the board's time-stamp counter");
        }
        if (!stamped) {
            std::fprintf(stderr,
                         "linkinit-sim: warning: --timeline: not every capture has time stamps to use; the time line "
                         "counts accesses (one microsecond each)\n");
        }
        // The rate is dereferenced only when stamped is true, and the throw above has then made
        // sure it is set. Otherwise 0 is passed and accesses are counted.
        timed = TimeCaptures(captures, stamped ? *a.tscMHz : 0);
    }
    OutputFile trace(a.trace);
    trace.Write(FormatTrace(calls));
    out += a.trace + " written\n";
    // Declared outside the if because the file must still exist at the joint commit below; it
    // stays empty when no timeline is wanted.
    std::optional<OutputFile> timeline;
    if (!a.timeline.empty()) {
        // front() relies on CAPTURE being a required option, so there is at least one path.
        timeline.emplace(a.timeline).Write(ChromeTrace(timed, "linkinit-sim import-capture " + a.captures.front()).dump() + "\n");
        out += a.timeline + " written\n";
    }
    // Called after both texts have been handed over, so a failure while making the timeline comes
    // before the trace is committed. A null pointer stands for no timeline.
    CommitTogether({&trace, timeline ? &*timeline : nullptr});
    // The "written" lines are held back until the commit has returned, so they are not printed if
    // it throws.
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
    sub->add_option("--tsc-mhz", args->tscMHz,
                    "the board's time-stamp counter rate, 1 to 100000, for --timeline of captures with time stamps")
        ->type_name("MHZ");
    sub->footer(
        "A capture taken while its call ran (a board that hung) is imported as a call that did not end\n"
        "(\"end none\"), with a warning. Without time stamps in every capture --timeline counts accesses.\n"
        "Exit status 0: every capture complete; 1: a capture is incomplete, its buffer was full or its\n"
        "call did not end (the trace is written, with the accesses that were recorded); 5: not a whole\n"
        "capture, or --tsc-mhz outside 1 to 100000.\n"
        "Example: linkinit-sim import-capture board.capture -o board.trace && linkinit-sim replay board.trace\n"
        "         linkinit-sim import-capture board.capture -o board.trace --timeline board.json --tsc-mhz 2400");
    sub->callback([args, &invocation] { invocation.status = ImportCaptures(*args); });
}

}  // namespace linkinit::tools
