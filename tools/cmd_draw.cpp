// linkinit-sim draw: a board's topology as a Graphviz picture, at power-on
// and after a run.
#include <memory>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "analysis/draw.hpp"
#include "board/description.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "machine/firmware.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Draws a board's topology as Graphviz DOT or as SVG, either as described or as a firmware run
// left it. Draw loads the board, optionally runs the module on a simulated machine, and gets the
// DOT text from TopologyDot. That text is converted if SVG is wanted and then goes to standard
// output or a file. AddDrawCommand fills the DrawArgs that steer these choices.
struct DrawArgs {
    BoardRunArgs board;
    std::string output;
    bool afterRun = false, svg = false;
};

// The length is compared first because s.size() - tail.size() is unsigned and would wrap for a
// short s. For "board.svg" and ".svg" the comparison starts at 9 - 4 = 5. Case matters, so
// "board.SVG" does not match.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int Draw(const DrawArgs& a) {
    FilePlan().Input("PLATFORM", a.board.platform).Output("-o", a.output, true).Check();
    PlatformDescription p = LoadBoardWithSets(a.board);
    std::string dot;
    if (a.afterRun) {
        Machine machine;
        FirmwareOptions options;
        options.maxBoots = a.board.maxBoots;
        const RunResult run = RunFirmware(p, machine, &linkinit::LinkInitEntry, options);
        // RunEnd only points at run and machine, which die with this block, so the DOT text must
        // be made here and kept in the outer string.
        const RunEnd end{&run, &machine};
        dot = TopologyDot(p, &end);
    } else {
        dot = TopologyDot(p);
    }
    // Either the flag or the file name selects SVG. Output to standard output has no such name, so
    // there it takes --svg.
    const bool svg = a.svg || EndsWith(a.output, ".svg");
    std::string text = dot;
    if (svg) {
        std::string error;
        // A failed conversion throws before anything is written, so no partial picture goes out.
        if (!DotToSvg(dot, text, error)) throw OutputError(error);
    }
    // An omitted -o and "-" both mean standard output.
    if (a.output.empty() || a.output == "-") {
        WriteStdout(text);
    } else {
        WriteOutputFile(a.output, text);
    }
    return kExitOk;
}

}  // namespace

void AddDrawCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<DrawArgs>();
    CLI::App* draw = app.add_subcommand("draw", "draw a board's topology (Graphviz DOT, or SVG)");
    AddBoardArgument(draw, args->board);
    draw->add_flag("--after-run", args->afterRun,
                   "run the module first: links and hub fields as the run left them, nodes coloured by its outcome");
    draw->add_option("-o,--output", args->output, "write to FILE (default: standard output); FILE.svg is drawn as SVG")
        ->type_name("FILE")
        ->check(FileArgument());
    draw->add_flag("--svg", args->svg, "SVG instead of DOT (through Graphviz's dot)");
    AddBoardRunOptions(draw, args->board);
    draw->footer(
        "Colours after a run: green completed, blue stopped by a run flag, red halted, orange did\n"
        "not converge, grey ended by the simulator. Links: dashed red down, bold green at speed.\n"
        "Exit status: 0 drawn, 5 bad input, 7 the output could not be written (or Graphviz is\n"
        "missing for SVG).\n"
        "Example: linkinit-sim draw examples/two-hubs-two-sockets.toml --after-run -o board.svg");
    draw->callback([args, &invocation] { invocation.status = Draw(*args); });
}

}  // namespace linkinit::tools
