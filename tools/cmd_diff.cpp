// linkinit-sim diff: two register traces compared call by call.
#include <memory>
#include <string>

#include "analysis/diff.hpp"
#include "board/description.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "traces/replay.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

struct DiffArgs {
    std::string a, b, board;
    bool json = false;
};

int Diff(const DiffArgs& args) {
    FilePlan().Input("A", args.a).Input("B", args.b).Input("--board", args.board).Check();
    const std::vector<TraceCall> a = LoadTraceFile(args.a);
    const std::vector<TraceCall> b = LoadTraceFile(args.b);
    const PlatformDescription naming = args.board.empty() ? NamingBoard(a) : LoadPlatformFile(args.board);
    const TraceDifference d = DiffTraces(a, b, naming);
    WriteStdout(args.json ? JsonText(DiffJson(d, args.a, args.b)) + "\n" : DiffText(d, args.a, args.b));
    return d.Same() ? kExitOk : kExitHalted;
}

}  // namespace

void AddDiffCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<DiffArgs>();
    CLI::App* diff = app.add_subcommand("diff", "compare two register traces call by call, accesses aligned");
    diff->add_option("A", args->a, "first trace (linkinit-trace 1); - for standard input")
        ->required()
        ->type_name("A.trace")
        ->check(FileArgument());
    diff->add_option("B", args->b, "second trace")->required()->type_name("B.trace")->check(FileArgument());
    diff->add_option("--board", args->board,
                     "name the registers by this board description (default: from trace A itself)")
        ->type_name("BOARD.toml")
        ->check(FileArgument());
    diff->add_flag("--json", args->json, "print the differences as one JSON document");
    diff->footer(
        "Accesses are paired by kind, width and register (longest common subsequence), so one\n"
        "extra access shows once instead of shifting the rest. Exit status: 0 the traces are the\n"
        "same, 1 they differ, 5 bad input.\n"
        "Example: linkinit-sim diff before.trace after.trace");
    diff->callback([args, &invocation] {
        invocation.json = args->json;
        invocation.status = Diff(*args);
    });
}

}  // namespace linkinit::tools
