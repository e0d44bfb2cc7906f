// What the subcommands share: writing outputs and reading addresses.
#include <cstdio>
#include <fstream>

#include "commands.hpp"

namespace linkinit::tools {

void WriteTextFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line endings in text exactly as given on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test matters: a full disk may show only when the buffer is written, and
    // the destructor would drop that error.
    out.flush();
    if (!out) throw OutputError("cannot write " + path);
}

void WriteStdout(const std::string& text) {
    // Empty text passes, since 0 bytes written equals size 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw OutputError("cannot write to standard output");
    }
}

sim::PlatformDescription LoadBoard(const std::string& path) {
    sim::PlatformDescription p = path.empty() ? sim::BuiltinPlatform() : sim::LoadPlatformFile(path);
    // Warnings go to stderr so they never mix with output sent through WriteStdout.
    for (const std::string& w : p.warnings) std::fprintf(stderr, "linkinit-sim: warning: %s\n", w.c_str());
    return p;
}

uint32_t ParseAddress(const std::string& text, const std::string& what) {
    // A bare "0x" fails the size test, is read as decimal and is rejected for its 'x'. "010" is
    // decimal 10, not octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    uint64_t value = 0;
    bool ok = !digits.empty() && digits.find_first_not_of(allowed) == std::string::npos;
    for (size_t i = 0; ok && i < digits.size(); ++i) {
        const char c = digits[i];
        // Setting bit 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), giving 11.
        const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * (hex ? 16 : 10) + d;
        ok = value <= 0xFFFFFFFFull;  // checked per digit: no text can overflow
    }
    if (!ok) throw InputError("", 0, what, "\"" + text + "\": expected an address up to 0xffffffff (0x01000000)");
    return static_cast<uint32_t>(value);
}

CLI::App* FindSubcommand(CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    // The always-true filter selects every defined subcommand; without a filter, CLI11 returns
    // only those parsed from the command line.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == name) return sub;
        names.push_back(sub->get_name());
    }
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw InputError("", 0, "", "unknown subcommand \"" + name + "\"" + sim::Suggestion(name, names) +
                                    "; the subcommands are " + list);
}

std::string JsonText(const nlohmann::json& document) {
    // The replace handler substitutes U+FFFD for invalid UTF-8, where the default would throw.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace linkinit::tools
