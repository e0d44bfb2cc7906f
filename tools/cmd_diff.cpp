// linkinit-sim diff: two register traces compared call by call.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/diff.hpp"
#include "board/description.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "traces/replay.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Compares two register traces and prints the differences as text or JSON. The callback hands the
// parsed DiffArgs to Diff, which checks the file arguments, lets Options turn the raw --ignore and
// --calls strings into DiffOptions, loads both traces and passes everything to DiffTraces. Bad
// option text is thrown as InputError before a trace is read. The exit status tells equal traces
// from differing ones.
struct DiffArgs {
    std::string a, b, board, color;
    bool json = false;
    std::vector<std::string> ignore, calls;
};

// Builds the options in two passes: the comma-separated --ignore words first, then the A:B pairs
// of --calls. The first word or pair that does not parse ends the function with an InputError
// naming it.
DiffOptions Options(const DiffArgs& args) {
    DiffOptions o;
    for (const std::string& list : args.ignore) {
        size_t from = 0;
        // The test is <= so that the last word is taken too, and an empty list still passes one
        // empty word to SetDiffIgnore. For "window,block-address" (20 characters) the first round
        // takes 0 to 6 and sets from to 7, the second takes 7 to 20 and sets from to 21, which
        // ends the loop.
        while (from <= list.size()) {
            // With no comma left, find returns npos; the minimum turns that into the end of the
            // list, so from = comma + 1 cannot wrap to 0 and loop again.
            const size_t comma = std::min(list.find(',', from), list.size());
            const std::string word = list.substr(from, comma - from);
            if (!SetDiffIgnore(o, word)) {
                throw InputError("", 0, "--ignore",
                                 "unknown \"" + word + "\" (known: progress-port, block-address, window)");
            }
            from = comma + 1;
        }
    }
    for (const std::string& pair : args.calls) {
        const size_t colon = pair.find(':');
        int x = 0, y = 0;
        size_t endX = 0, endY = 0;
        try {
            // Thrown only to reach the catch below, so a missing colon gives the same message as a
            // bad number.
            if (colon == std::string::npos) throw std::invalid_argument(pair);
            x = std::stoi(pair.substr(0, colon), &endX);
            y = std::stoi(pair.substr(colon + 1), &endY);
        } catch (const std::exception&) {
            // stoi throws both for text that is not a number and for one too large for int. Zero
            // marks either failure, since a successful stoi consumes at least one character.
            endX = 0;
        }
        // Both numbers must fill their halves: "3:2" gives colon 1, endX 1, endY 1 and 1 + 1 + 1
        // equals the size 3, while "3x:2" fails because endX is 1 and colon 2. A leading sign is
        // refused separately because stoi accepts it. The endX == 0 test must stay first: it keeps
        // the later index expressions from being evaluated when there is no colon or nothing after
        // it.
        if (endX == 0 || endX != colon || colon + 1 + endY != pair.size() || pair[0] == '-' || pair[0] == '+' ||
            pair[colon + 1] == '-' || pair[colon + 1] == '+') {
            throw InputError("", 0, "--calls", "expected A:B, a call number of each trace (such as 3:2), not \"" + pair + "\"");
        }
        o.calls.emplace_back(x, y);
    }
    return o;
}

int Diff(const DiffArgs& args) {
    FilePlan().Input("A", args.a).Input("B", args.b).Input("--board", args.board).Check();
    // Parsed before the traces are loaded, so a mistyped option is reported without reading them.
    const DiffOptions options = Options(args);
    const std::vector<TraceCall> a = LoadTraceFile(args.a);
    const std::vector<TraceCall> b = LoadTraceFile(args.b);
    // One description names the registers of both traces. Without --board it is derived from trace
    // A alone, so swapping A and B can change the names shown.
    const PlatformDescription naming = args.board.empty() ? NamingBoard(a) : LoadPlatformFile(args.board);
    const TraceDifference d = DiffTraces(a, b, naming, options);
    WriteStdout(args.json ? JsonText(DiffJson(d, args.a, args.b)) + "\n"
                          : DiffText(d, args.a, args.b, StdoutStyle(args.color)));
    // A difference is a normal result, not an exception: it has been printed by now and shows only
    // in the status.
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
    diff->add_option("--calls", args->calls, "compare call A of the first trace with call B of the second\n"
                                            "(repeat for more pairs); default: calls paired by what they did")
        ->type_name("A:B");
    diff->add_option("--ignore", args->ignore,
                     "leave out what a harness chooses and a board does not: progress-port (its number),\n"
                     "block-address (where the block lies, and values pointing into it), window (mmcfgBase);\n"
                     "comma-separated or repeated")
        ->type_name("WHAT");
    AddColorOption(diff, args->color);
    diff->footer(
        "Calls are paired by what they did (how they ended, the reset asked for, the last code\n"
        "posted), so the resets of two runs align and the completed calls meet: each heading names\n"
        "both numbers (A call 3 ~ B call 2). Accesses are paired by kind, width and register\n"
        "(longest common subsequence), so one extra access shows once instead of shifting the rest;\n"
        "beside each, the phase (progress code) it was made in. Exit status: 0 the traces are the\n"
        "same, 1 they differ, 5 bad input.\n"
        "Example: linkinit-sim diff before.trace after.trace\n"
        "         linkinit-sim diff --ignore progress-port,block-address,window board.trace sim.trace");
    diff->callback([args, &invocation] {
        // Copied before Diff is called, because Options and the loaders can leave it by an
        // exception and the flag would then not be set.
        invocation.json = args->json;
        invocation.status = Diff(*args);
    });
}

}  // namespace linkinit::tools
