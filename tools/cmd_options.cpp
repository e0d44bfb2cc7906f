// linkinit-sim options: every option name a board's [options] table or --set
// may use, with the value a board gets when it says nothing, and the range.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "board/options.hpp"
#include "commands.hpp"
#include "format/hex.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

std::string Number(uint32_t v) { return v > 0xFFFF ? Hex(v) : std::to_string(v); }

std::string OptionsTable() {
    HostBlock defaults{};
    ApplyDefaultOptions(defaults);
    size_t width = 0;
    for (const OptionField& f : OptionFields()) width = std::max(width, f.name.size());
    std::string out = "NAME" + std::string(width - 2, ' ') + "DEFAULT     RANGE\n";
    for (const OptionField& f : OptionFields()) {
        const std::string value = Number(GetOption(defaults, f));
        out += f.name + std::string(width + 2 - f.name.size(), ' ') + value + std::string(12 - value.size(), ' ') +
               "0.." + Number(OptionMaximum(f)) + "\n";
    }
    out +=
        "\nGroup names set several at once: ports.X (every port), socketPorts.X, hubPorts.X,\n"
        "sockets.X, hubs.X. The most specific name wins, in a file and on the command line.\n";
    return out;
}

std::string NameList() {
    std::string out;
    for (const std::string& n : AllOptionNames()) out += n + "\n";
    return out;
}

}  // namespace

void AddOptionsCommand(CLI::App& app, Invocation& invocation) {
    auto names = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand("options", "list every option name with its default and range");
    sub->add_flag("--names", *names, "only the names, group names included, one a line (for completion)");
    sub->footer(
        "An option is set in a board's [options] table or with run --set NAME=VALUE;\n"
        "values are decimal or 0x hex, true or false for one-bit options.\n\n"
        "Example:\n"
        "  linkinit-sim options | grep speedSets.2\n\n"
        "Exit status: 0 listed, 5 bad input, 7 standard output could not be written.");
    sub->callback([names, &invocation] {
        WriteStdout(*names ? NameList() : OptionsTable());
        invocation.status = kExitOk;
    });
}

}  // namespace linkinit::tools
