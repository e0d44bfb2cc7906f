// The subcommands of linkinit-sim.
//
// To add a subcommand: write tools/cmd_<name>.cpp with one function
//     void Add<Name>Command(CLI::App& app, Invocation& invocation);
// that adds the subcommand to `app` (description, options with real
// placeholders, a footer with an example line), and whose callback does the
// work and sets `invocation.status`. Declare it below and call it from the
// list in main.cpp. Bad input of every kind is thrown as InputError
// (sim/board/input.hpp): main prints it (as a JSON document under --json) and exits
// with kExitBadInput. Nothing else is caught in a subcommand. Every file it
// reads or writes is named in a FilePlan and checked before anything is
// written, and every output is written through tools/files.hpp, which is
// the one place that writes a user's files. The build picks
// up every tools/cmd_*.cpp by itself.
#pragma once

#include <string>
#include <vector>
#include <vector>

#include <nlohmann/json.hpp>

#include <CLI/CLI.hpp>

#include "analysis/terminal.hpp"
#include "board/description.hpp"
#include "board/input.hpp"

namespace linkinit::sim {
struct Image;
}

namespace linkinit::tools {

using sim::InputError;
using sim::OutputError;

// Exit statuses: one meaning each, for every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitHalted = 1;       // run: the module halted; replay: a call differed; run-image: halt;
                                            // import-capture: a capture is incomplete
inline constexpr int kExitNotConverged = 2; // run: still asking for a reset at the boot limit
inline constexpr int kExitStopped = 3;      // run: a run flag stopped the module early
inline constexpr int kExitAborted = 4;      // run: the simulator ended a call
inline constexpr int kExitBadInput = 5;     // bad input of any kind, the command line included
inline constexpr int kExitNoSpeed = 6;      // run: completed, but no link speed is known
inline constexpr int kExitWriteFailed = 7;  // an output (standard output, --trace, -o) could not be written
inline constexpr int kExitInternal = 8;     // a fault of linkinit-sim itself

// The text for --help and the manual page.
inline constexpr const char* kExitStatusText =
    "Exit status:\n"
    "  0  success (run: completed with a known link speed)\n"
    "  1  run: the module halted; replay: a call differed; run-image: the call halted;\n"
    "     diff: the traces differ; decode: a value holds a code the module does not leave;\n"
    "     import-capture: a capture is incomplete (its buffer was full)\n"
    "  2  run: did not converge (still asking for a reset at the boot limit)\n"
    "  3  run: stopped early by a run flag (stopBeforeSpeed, stopBeforeRouting)\n"
    "  4  run: a call was ended by the simulator\n"
    "  5  bad input: command line, board description, trace, capture, image or option;\n"
    "     also an output that is one of the inputs, two outputs in one file, standard\n"
    "     input named twice (refused before anything is written)\n"
    "  6  run: completed, but no link speed is known (linkSpeedCode outside 1..3)\n"
    "  7  an output could not be written (standard output, --trace FILE, -o DIR;\n"
    "     draw: Graphviz missing for SVG); what was there before is left as it was.\n"
    "     A closed standard output (a pipe whose reader stopped) gives 7 without a message\n"
    "  8  internal error of linkinit-sim\n";

// What the subcommands share with main.
struct Invocation {
    int status = kExitOk;  // set by the subcommand's callback
    bool json = false;     // --json was asked for: errors are JSON documents too
};

// The files of an image directory, and the directory written whole or not
// at all (tools/files.hpp); throws OutputError.
extern const std::vector<std::string> kImageFiles;
void WriteImageDirectory(const sim::Image& image, const std::string& dir);

// Writes to standard output and flushes it; throws OutputError when the
// write fails (a full disk; StdoutClosed for a closed pipe).
void WriteStdout(const std::string& text);
// The board a subcommand runs: the file ("-" for standard input) or, for an
// empty path, the built-in one. Its warnings go to standard error.
sim::PlatformDescription LoadBoard(const std::string& path);

// The board that run and draw run, declared once for both: the board file,
// --set NAME=VALUE (repeatable) and --max-boots N.
struct BoardRunArgs {
    std::string platform;           // "" the built-in board, "-" standard input
    std::vector<std::string> sets;  // applied in order: the last of several for one name wins
    int maxBoots = 8;
};
// The positional PLATFORM; and --set with --max-boots (added apart, so that
// each command places them among its own options).
void AddBoardArgument(CLI::App* command, BoardRunArgs& args);
void AddBoardRunOptions(CLI::App* command, BoardRunArgs& args);
// LoadBoard, then every --set in order; warnings a board value raised are
// printed too.
sim::PlatformDescription LoadBoardWithSets(const BoardRunArgs& args);
// A board's warnings from the `from`-th on, one line each on standard error.
void PrintWarnings(const sim::PlatformDescription& board, size_t from = 0);
// "0x1000000" or "16777216" up to 0xFFFFFFFF; throws InputError naming `what`.
uint32_t ParseAddress(const std::string& text, const std::string& what);

// --color=auto|always|never on a subcommand that writes text for people,
// and the style it gives standard output: colour with always, or with auto
// when standard output is a terminal and NO_COLOR is not set (to anything
// but ""); lines wrapped to the terminal's width, to COLUMNS when it is set
// and standard output is no terminal, else to 100 columns.
void AddColorOption(CLI::App* app, std::string& choice);
sim::TextStyle StdoutStyle(const std::string& choice);

// A JSON document as text, with any byte that is not UTF-8 (a file name
// may hold such bytes) replaced rather than refused.
std::string JsonText(const nlohmann::json& document);

// The subcommand of that name; an InputError naming it (with the nearest
// name) when there is none.
CLI::App* FindSubcommand(CLI::App& app, const std::string& name);

void AddRunCommand(CLI::App& app, Invocation& invocation);
void AddReplayCommand(CLI::App& app, Invocation& invocation);
void AddExportImageCommand(CLI::App& app, Invocation& invocation);
void AddRunImageCommand(CLI::App& app, Invocation& invocation);
void AddDiffCommand(CLI::App& app, Invocation& invocation);
void AddDecodeCommand(CLI::App& app, Invocation& invocation);
void AddDrawCommand(CLI::App& app, Invocation& invocation);
void AddOptionsCommand(CLI::App& app, Invocation& invocation);
void AddSweepCommand(CLI::App& app, Invocation& invocation);  // sweep and sweep-merge
void AddHelpCommand(CLI::App& app, Invocation& invocation);
void AddImportCaptureCommand(CLI::App& app, Invocation& invocation);

}  // namespace linkinit::tools
