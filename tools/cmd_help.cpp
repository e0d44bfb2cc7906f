// linkinit-sim help [SUBCOMMAND]: the same text as --help.
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"

namespace linkinit::tools {

void AddHelpCommand(CLI::App& app, Invocation& invocation) {
    auto name = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("help", "print the help of linkinit-sim or of one subcommand");
    sub->add_option("SUBCOMMAND", *name, "the subcommand (default: all of linkinit-sim)")->type_name("NAME");
    sub->footer(
        "Example:\n"
        "  linkinit-sim help run\n\n"
        "Exit status: 0 printed, 5 an unknown subcommand, 7 standard output could not be written.");
    sub->callback([&app, name, &invocation] {
        // The formatter directly: App::help() would describe the subcommand
        // being run, which is this one.
        WriteStdout(name->empty() ? app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal)
                                  : FindSubcommand(app, *name)->help(app.get_name()));
        invocation.status = kExitOk;
    });
}

}  // namespace linkinit::tools
