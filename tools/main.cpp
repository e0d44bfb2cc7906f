// linkinit-sim: runs the module on a described platform through every boot
// it takes, replays recorded traces, and builds and runs firmware images.
//
// Every way the command can end is here: a subcommand's status, bad input
// (one type, one handler, status 5), an output that cannot be written
// (status 7; quietly when the reader of standard output went away) and, as
// the last resort, a fault of the tool itself (status 8). No signal that
// the tool can handle ends it: a closed pipe and a file-size limit are
// failed writes, and an interrupt removes the temporary outputs first.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <linkinit/linkinit.h>

#include "commands.hpp"
#include "files.hpp"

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

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    }
    return names;
}

// The first word that is not an option names the subcommand; the argument
// parser would only call an unknown one "not expected", and an unknown
// option before it "a subcommand is required".
void CheckSubcommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            const std::vector<std::string> names = OptionNames(app);
            if (std::find(names.begin(), names.end(), argv[i]) == names.end()) {
                throw InputError("", 0, "", std::string("unknown option ") + argv[i] + linkinit::sim::Suggestion(argv[i], names) +
                                                " before the subcommand (see 'linkinit-sim help')");
            }
            continue;
        }
        FindSubcommand(app, argv[i]);
        return;
    }
}

// The argument parser's complaint in the words of the rest of the tool:
// unknown options with the nearest name, numbers with their range.
std::string PlainParseError(const CLI::ParseError& e, const CLI::App* sub) {
    std::string text = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::istringstream words(text.substr(text.find(": ") + 2));
        std::string out, word;
        const std::vector<std::string> names = sub ? OptionNames(*sub) : std::vector<std::string>{};
        while (words >> word) {
            out += (out.empty() ? "" : "; ") +
                   (word[0] == '-' && word.size() > 1 ? "unknown option " + word + linkinit::sim::Suggestion(word, names)
                                                      : "unexpected argument \"" + word + "\"");
        }
        return out;
    }
    static const std::regex range("Value (.*) not in range (\\S+) to (\\S+)");
    std::smatch m;
    if (std::regex_search(text, m, range)) {
        const std::string value = m[1], low = m[2], high = m[3];
        const std::string expected = high.size() > 20 ? "a positive number" : "a whole number from " + low + " to " + high;
        return m.prefix().str() + "\"" + value + "\": expected " + expected;
    }
    static const std::regex convert("Could not convert: (\\S+) = (.*)");
    if (std::regex_search(text, m, convert)) return m[1].str() + ": \"" + m[2].str() + "\": expected a whole number";
    static const std::regex missing("(\\S+): 1 required (\\S+) missing");
    if (std::regex_search(text, m, missing)) return m[1].str() + ": needs a value (" + m[2].str() + ")";
    if (text == "A subcommand is required") return "a subcommand is required";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to a closed pipe fails with EPIPE instead
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit fails with EFBIG instead
    InstallTemporaryCleanup();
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
            if (!std::cout) FailStdout();
            return kExitOk;
        } catch (const CLI::ParseError& e) {
            const std::vector<CLI::App*> subs = app.get_subcommands();
            const std::string where = subs.empty() ? "" : subs.front()->get_name() + ": ";
            throw InputError(where + PlainParseError(e, subs.empty() ? nullptr : subs.front()) + " (see 'linkinit-sim help" +
                             (subs.empty() ? "" : " " + subs.front()->get_name()) + "')");
        }
        return inv.status;
    } catch (const InputError& e) {
        return Report(inv, kExitBadInput, "input", &e, e.what());
    } catch (const StdoutClosed&) {
        return kExitWriteFailed;  // nobody is reading: no message, and no JSON document either
    } catch (const OutputError& e) {
        return Report(inv, kExitWriteFailed, "output", nullptr, e.what());
    } catch (const std::exception& e) {
        return Report(inv, kExitInternal, "internal", nullptr, e.what());
    } catch (...) {
        return Report(inv, kExitInternal, "internal", nullptr, "an unknown exception");
    }
}
