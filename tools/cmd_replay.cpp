// linkinit-sim replay: a recorded trace against the module.
#include <memory>
#include <string>

#include <linkinit/entry.hpp>

#include "commands.hpp"
#include "files.hpp"
#include "traces/replay.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

int ReplayTrace(const std::string& path) {
    const std::vector<TraceCall> calls = LoadTraceFile(path);
    const ReplayResult result = Replay(calls, path, &linkinit::LinkInitEntry);
    std::string out;
    for (const CallVerdict& v : result.calls) {
        if (!v.passed) out += v.message + "\n";
    }
    WriteStdout(out + result.SummaryLine() + "\n");
    return result.failed ? kExitHalted : kExitOk;
}

}  // namespace

void AddReplayCommand(CLI::App& app, Invocation& invocation) {
    auto path = std::make_shared<std::string>();
    CLI::App* replay = app.add_subcommand("replay", "replay a register trace against the module");
    replay->add_option("TRACE", *path, "trace file, - for standard input")
        ->type_name("FILE")
        ->required()
        ->check(FileArgument());
    replay->footer(
        "Prints the first difference of every call that differs, then 'N passed, N failed'.\n\n"
        "Example:\n"
        "  linkinit-sim replay tests/traces/speed-change.trace\n\n"
        "Exit status: 0 every call replayed, 1 a call differed, 5 bad input (an unreadable\n"
        "or malformed trace), 7 standard output could not be written, 8 internal error.");
    replay->callback([path, &invocation] { invocation.status = ReplayTrace(*path); });
}

}  // namespace linkinit::tools
