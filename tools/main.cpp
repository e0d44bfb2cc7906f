// linkinit-sim: runs the module on a described platform through every boot
// it takes, replays recorded traces, and builds and runs firmware images.
//
// Every way the command can end is here: a subcommand's status, bad input
// (one type, one handler, status 5), an output that cannot be written
// (status 7) and, as the last resort, a fault of the tool itself (status 8).
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <linkinit/linkinit.h>

#include "commands.hpp"

namespace {

using namespace linkinit::tools;

// The error as the user sees it: one line on standard error and, under
// --json, a whole document on standard output, so a consumer always gets one.
int Report(const Invocation& inv, int status, const char* kind, const InputError* input, const std::string& text) {
    if (inv.json) {
        nlohmann::json error = {{"kind", kind}, {"message", input ? input->message() : text}};
        if (input && !input->file().empty()) error["file"] = input->file();
        if (input && input->line() > 0) error["line"] = input->line();
        if (input && !input->key().empty()) error["key"] = input->key();
        const std::string doc = JsonText({{"error", error}, {"exitStatus", status}}) + "\n";
        std::fwrite(doc.data(), 1, doc.size(), stdout);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "linkinit-sim: %s%s\n", status == kExitInternal ? "internal error: " : "", text.c_str());
    return status;
}

// The first word that is not an option names the subcommand; the argument
// parser would only call an unknown one "not expected".
void CheckSubcommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        FindSubcommand(app, argv[i]);
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Invocation inv;
    for (int i = 1; i < argc; ++i) inv.json = inv.json || std::strcmp(argv[i], "--json") == 0;
    try {
        CLI::App app{"Runs the link bring-up module on a simulated platform.", "linkinit-sim"};
        app.require_subcommand(1);
        app.set_version_flag("--version", "linkinit-sim " + std::to_string(LINKINIT_VERSION_MAJOR) + "." +
                                              std::to_string(LINKINIT_VERSION_MINOR) + "." +
                                              std::to_string(LINKINIT_VERSION_PATCH));
        app.footer(std::string("Run 'linkinit-sim help SUBCOMMAND' for the options and an example of each.\n\n") +
                   kExitStatusText);
        AddRunCommand(app, inv);
        AddReplayCommand(app, inv);
        AddExportImageCommand(app, inv);
        AddRunImageCommand(app, inv);
        AddDiffCommand(app, inv);
        AddDecodeCommand(app, inv);
        AddDrawCommand(app, inv);
        AddOptionsCommand(app, inv);
        AddSweepCommand(app, inv);
        AddHelpCommand(app, inv);
        AddImportCaptureCommand(app, inv);
        try {
            CheckSubcommand(app, argc, argv);
            app.parse(argc, argv);
        } catch (const CLI::Success& e) {  // --help, --version
            app.exit(e, std::cout, std::cerr);
            std::cout.flush();
            if (!std::cout) throw OutputError("cannot write to standard output");
            return kExitOk;
        } catch (const CLI::ParseError& e) {
            const std::vector<CLI::App*> subs = app.get_subcommands();
            const std::string where = subs.empty() ? "" : subs.front()->get_name() + ": ";
            throw InputError(where + e.what() + " (see 'linkinit-sim help" +
                             (subs.empty() ? "" : " " + subs.front()->get_name()) + "')");
        }
        return inv.status;
    } catch (const InputError& e) {
        return Report(inv, kExitBadInput, "input", &e, e.what());
    } catch (const OutputError& e) {
        return Report(inv, kExitWriteFailed, "output", nullptr, e.what());
    } catch (const std::exception& e) {
        return Report(inv, kExitInternal, "internal", nullptr, e.what());
    } catch (...) {
        return Report(inv, kExitInternal, "internal", nullptr, "an unknown exception");
    }
}
