// What the subcommands share: writing outputs and reading boards and addresses.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "commands.hpp"
#include "files.hpp"
#include "traces/image.hpp"

namespace linkinit::tools {

// The order is relied on: WriteImageDirectory writes the config bytes under entry 0 and the host
// bytes under entry 1.
const std::vector<std::string> kImageFiles = {sim::kImageConfigFile, sim::kImageHostFile};

void WriteImageDirectory(const sim::Image& image, const std::string& dir) {
    // Until Commit the data sits under temporary names; if an Add throws, the destructor of `out`
    // removes what was written so far.
    OutputDirectory out(dir);
    out.Add(kImageFiles[0], std::string_view(reinterpret_cast<const char*>(image.config.data()), image.config.size()));
    out.Add(kImageFiles[1], std::string_view(reinterpret_cast<const char*>(image.host.data()), image.host.size()));
    out.Commit();
}

void WriteStdout(const std::string& text) {
    // The flush brings out a failure that buffering would hide until exit. FailStdout reads errno,
    // so nothing may come between the failed call and it.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) FailStdout();
}

sim::PlatformDescription LoadBoard(const std::string& path) {
    sim::PlatformDescription p = path.empty() ? sim::BuiltinPlatform() : sim::LoadPlatformFile(path);
    PrintWarnings(p);
    return p;
}

// The option keeps a reference to `args.platform`, so `args` must outlive the parse.
void AddBoardArgument(CLI::App* command, BoardRunArgs& args) {
    command->add_option("PLATFORM", args.platform,
                        "board description (TOML), - for standard input; default: the built-in typical one")
        ->type_name("FILE")
        ->check(FileArgument());
}

void AddBoardRunOptions(CLI::App* command, BoardRunArgs& args) {
    // One value per --set: in "--set A=1 board.toml" the second word stays free for PLATFORM.
    command->add_option("--set", args.sets, "override an option (repeatable); 'linkinit-sim options' lists them")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    command->add_option("--max-boots", args.maxBoots, "boot limit, 1 to 1000 (default 8)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000).description(""));
}

sim::PlatformDescription LoadBoardWithSets(const BoardRunArgs& args) {
    sim::PlatformDescription p = LoadBoard(args.platform);
    // LoadBoard has already printed this many warnings. With two from the board and one added by
    // an assignment, the second call starts at index 2 and prints just the new one.
    const size_t shown = p.warnings.size();
    for (const std::string& s : args.sets) sim::ApplyOptionAssignment(p, s);
    PrintWarnings(p, shown);
    return p;
}

void PrintWarnings(const sim::PlatformDescription& board, size_t from) {
    for (size_t i = from; i < board.warnings.size(); ++i) {
        std::fprintf(stderr, "linkinit-sim: warning: %s\n", board.warnings[i].c_str());
    }
}

uint32_t ParseAddress(const std::string& text, const std::string& what) {
    // A bare "0x" is too short to count as hex and then fails the decimal check on its 'x'. A
    // leading zero does not mean octal: "010" is ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    uint64_t value = 0;
    bool ok = !digits.empty() && digits.find_first_not_of(allowed) == std::string::npos;
    for (size_t i = 0; ok && i < digits.size(); ++i) {
        const char c = digits[i];
        // The character check above leaves digits and letters only; `| 0x20` folds case, so 'B'
        // becomes 'b' and gives 11.
        const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * (hex ? 16 : 10) + d;
        ok = value <= 0xFFFFFFFFull;  // checked per digit: no text can overflow
    }
    if (!ok) throw InputError("", 0, what, "\"" + text + "\": expected an address up to 0xffffffff (0x01000000)");
    return static_cast<uint32_t>(value);
}

CLI::App* FindSubcommand(CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    // The accept-all filter yields every defined subcommand; without it only parsed ones come
    // back, and CheckSubcommand in main calls this before the parse.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == name) return sub;
        names.push_back(sub->get_name());
    }
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw InputError("", 0, "", "unknown subcommand \"" + name + "\"" + sim::Suggestion(name, names) +
                                    "; the subcommands are " + list);
}

void AddColorOption(CLI::App* app, std::string& choice) {
    // Set before parsing, so it stands when --color is absent.
    choice = "auto";
    app->add_option("--color", choice,
                    "colour: auto (on a terminal, unless NO_COLOR is set), always or never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
}

sim::TextStyle StdoutStyle(const std::string& choice) {
    constexpr size_t kDefaultWidth = 100, kNarrowest = 40;
    sim::TextStyle style;
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    const char* noColor = std::getenv("NO_COLOR");
    // "always" wins even over NO_COLOR, and an empty NO_COLOR counts as unset.
    style.colour = choice == "always" || (choice == "auto" && terminal && !(noColor && *noColor));
    style.width = kDefaultWidth;
    winsize size{};
    // A width reported by the terminal takes precedence over COLUMNS.
    if (terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        style.width = size.ws_col;
    } else if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long n = std::strtol(columns, &end, 10);
        // The whole text must be a positive number: "80x" stops at the 'x' and keeps 100.
        if (end != columns && *end == '\0' && n > 0) style.width = static_cast<size_t>(n);
    }
    // Applies to either source: COLUMNS=20 gives 40.
    if (style.width < kNarrowest) style.width = kNarrowest;
    return style;
}

std::string JsonText(const nlohmann::json& document) {
    // Invalid UTF-8 is replaced rather than thrown on: Report in main calls this inside its
    // exception handlers, where a throw would escape main.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace linkinit::tools
