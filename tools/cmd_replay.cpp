// linkinit-sim replay: a recorded trace against the module.
#include <memory>
#include <optional>
#include <string>

#include <linkinit/entry.hpp>

#include "analysis/report.hpp"
#include "analysis/stop.hpp"
#include "analysis/terminal.hpp"
#include "commands.hpp"
#include "format/hex.hpp"
#include "files.hpp"
#include "traces/replay.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;


// Replays a recorded trace against the module and explains the fatal stops it contains.
// ReplayTrace loads the trace and the optional board, lets Replay judge each call, and prints the
// verdicts, then the fatal stops, then the summary line. FatalStopText works from the recorded
// calls and not from the verdicts, so a stop is explained even when its call replayed without a
// difference.
struct ReplayArgs {
    std::string trace;
    std::string board;
    std::string color;
};

// A call of the trace that ended in a fatal stop, and what the module
// found, from the block the trace recorded after the call.
std::string FatalStopText(const TraceCall& c, const PlatformDescription* board, const TextStyle& style) {
    const CallTrace call = AsCallTrace(c);
    // Filled in by FatalCodeOfCall and meaningful only if it returns true. It is asked only about
    // halted calls; for the rest the result is an empty string, which the caller can append
    // without a test.
    uint8_t code = 0, minor = 0;
    if (call.end != CallEnd::Halted || !FatalCodeOfCall(call, code, minor)) return "";
    std::string out = Paint(style, Tint::Fatal, "call " + std::to_string(c.number) + ": fatal " + Hex(code, 2) + "/" +
                                                    std::to_string(minor) + ": " + FatalMeaning(code, minor)) + "\n";
    // The cause is looked up in the host block recorded after the call, together with the address
    // it lay at and the two codes. The board may be null, since --board is optional.
    const std::string found = StopText(FindStopCause(call.hostOut, call.hostAddress, code, minor), board);
    // The line appears only if a cause was found. The text is wrapped before it is painted, so
    // colour codes do not count towards the line width.
    if (!found.empty()) out += "  found " + Paint(style, Tint::Fatal, WrapWords(found, style.width, 8, 8)) + "\n";
    return out;
}

int ReplayTrace(const ReplayArgs& a) {
    // The trace is loaded before the board, so its error is the one reported when both files are
    // bad.
    const std::vector<TraceCall> calls = LoadTraceFile(a.trace);
    // Empty when --board is not given, and handed on below as a null pointer. It must outlive the
    // loop that uses that pointer.
    std::optional<PlatformDescription> board;
    if (!a.board.empty()) board = LoadBoard(a.board);
    const TextStyle style = StdoutStyle(a.color);
    const ReplayResult result = Replay(calls, a.trace, &linkinit::LinkInitEntry);
    std::string out;
    // The two messages are tested separately, so a call can print a difference, a note on what is
    // missing, both or neither. Different tints keep them apart.
    for (const CallVerdict& v : result.calls) {
        if (!v.message.empty()) out += Paint(style, Tint::Removed, v.message) + "\n";
        if (!v.incompleteness.empty()) out += Paint(style, Tint::Loop, v.incompleteness) + "\n";
    }
    // A second loop, so that the explanations follow after all verdicts instead of being mixed
    // with them.
    for (const TraceCall& c : calls) out += FatalStopText(c, board ? &*board : nullptr, style);
    WriteStdout(out + result.SummaryLine() + "\n");
    // Incomplete calls count against the status as failed ones do: agreeing with part of a call
    // does not prove the rest, so a script sees success only for a full replay.
    return result.failed || result.incomplete ? kExitHalted : kExitOk;
}

}  // namespace

void AddReplayCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<ReplayArgs>();
    CLI::App* replay = app.add_subcommand("replay", "replay a register trace against the module");
    replay->add_option("TRACE", args->trace, "trace file, - for standard input")
        ->type_name("FILE")
        ->required()
        ->check(FileArgument());
    replay->add_option("--board", args->board,
                       "the board the trace was recorded on: a fatal stop names its link too")
        ->type_name("FILE")
        ->check(FileArgument());
    AddColorOption(replay, args->color);
    replay->footer(
        "Prints the first difference of every call that differs, what is missing of every\n"
        "call the trace holds only part of (\"incomplete\": accesses not recorded, a call that\n"
        "did not end), then for every call that ended in a fatal stop what the module found\n"
        "(from the block the trace recorded after the call), then 'N passed, N failed'\n"
        "(and ', N incomplete' for calls that agree as far as their trace goes).\n\n"
        "Example:\n"
        "  linkinit-sim replay tests/traces/speed-change.trace\n\n"
        "Exit status: 0 every call replayed, 1 a call differed or is incomplete, 5 bad input (an unreadable\n"
        "or malformed trace), 7 standard output could not be written, 8 internal error.");
    // The pointer to the arguments is copied, but invocation is held by reference, so the caller's
    // object must still exist when the parser runs this.
    replay->callback([args, &invocation] { invocation.status = ReplayTrace(*args); });
}

}  // namespace linkinit::tools
