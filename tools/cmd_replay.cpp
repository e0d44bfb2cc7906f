// linkinit-sim replay: a recorded trace against the module.
#include <memory>
#include <string>

#include <linkinit/entry.hpp>

#include "commands.hpp"
#include "replay.hpp"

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
    replay->add_option("trace", *path, "trace file")->required();
    replay->callback([path, &invocation] { invocation.status = ReplayTrace(*path); });
}

}  // namespace linkinit::tools
