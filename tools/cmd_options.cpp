// linkinit-sim options: every option name a board's [options] table or --set
// may use, with the value a board gets when it says nothing, and the range.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "board/options.hpp"
#include "commands.hpp"
#include "files.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Lists the option names in one of three forms: a table with defaults and ranges, bare names for
// completion, or the value names of a particular board. OptionsTable and NameList build their text
// from the option registry, while the callback in AddOptionsCommand builds the board's list
// itself. The callback picks one form from the OptionsArgs flags and prints it.
std::string OptionsTable() {
    HostBlock defaults{};
    // The DEFAULT column is read back from this block, so it shows what ApplyDefaultOptions really
    // sets and needs no second list to keep in step.
    ApplyDefaultOptions(defaults);
    size_t width = 0;
    // The longest name sets the first column's width, so a new, longer option name needs no change
    // here.
    for (const OptionField& f : OptionFields()) width = std::max(width, f.name.size());
    // Pads to w characters, but text that already fills the column still gets one space, so
    // neighbouring columns never run together: "abc" becomes "abc  " at width 5 and "abc " at
    // width 3.
    auto pad = [](std::string s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s + " "; };
    std::string out = pad("NAME", width + 2) + pad("DEFAULT", 10) + pad("RANGE", 14) + "WHAT IT DOES\n";
    for (const OptionField& f : OptionFields()) {
        // The same FormatValue call, keyed by the option's name, formats default and maximum, so
        // both appear in the same base. The lower limit is always printed as 0.
        out += pad(f.name, width + 2) + pad(FormatValue(f.name, GetOption(defaults, f)), 10) +
               pad("0.." + FormatValue(f.name, OptionMaximum(f)), 14) + std::string(OptionDescription(f.name)) + "\n";
    }
    out +=
        "\nGroup names set several at once: ports.X (every port), socketPorts.X, hubPorts.X,\n"
        "sockets.X, hubs.X. The most specific name wins, in a file and on the command line.\n"
        "Values shown in hex are those read in hex (revisions, ports, register fields); any value\n"
        "may be given in decimal or 0x hex.\n";
    return out;
}

std::string NameList() {
    std::string out;
    for (const std::string& n : AllOptionNames()) out += n + "\n";
    return out;
}

struct OptionsArgs {
    bool names = false;
    bool boardNames = false;
    // Read only with --board-names; the other two forms do not depend on a board.
    std::string board;
};

}  // namespace

void AddOptionsCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<OptionsArgs>();
    CLI::App* sub = app.add_subcommand("options", "list every option name with its default and range");
    sub->add_flag("--names", args->names, "only the names, group names included, one a line (for completion)");
    sub->add_flag("--board-names", args->boardNames,
                  "only the board values --set and --vary take (hub0.revision, link[0].up, ...),\n"
                  "one a line, for the built-in board or the one of --board");
    sub->add_option("--board", args->board, "the board whose values --board-names lists")
        ->type_name("FILE")
        ->check(FileArgument());
    sub->footer(
        "An option is set in a board's [options] table or with run --set NAME=VALUE;\n"
        "values are decimal or 0x hex, true or false for one-bit options.\n\n"
        "Example:\n"
        "  linkinit-sim options | grep speedSets.2\n\n"
        "Exit status: 0 listed, 5 bad input, 7 standard output could not be written.");
    sub->callback([args, &invocation] {
        std::string boardNames;
        // The board is loaded only for this form, so the plain lists cannot fail on a board file.
        // With no --board the empty path goes to LoadBoard, which the help text describes as the
        // built-in board.
        if (args->boardNames) {
            for (const std::string& n : BoardKeyNames(LoadBoard(args->board))) boardNames += n + "\n";
        }
        // If both flags are given, --board-names wins over --names; with neither, the table is
        // printed.
        WriteStdout(args->boardNames ? boardNames : args->names ? NameList() : OptionsTable());
        invocation.status = kExitOk;
    });
}

}  // namespace linkinit::tools
