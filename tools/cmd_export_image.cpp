// linkinit-sim export-image: the first boot of a board as the two flat files
// a machine emulator loads.
#include <cstdio>
#include <memory>
#include <string>

#include "board/description.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "format/hex.hpp"
#include "traces/image.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Writes the first boot of a board as two flat files, a configuration window and a host block, and
// reports their sizes. ExportImage checks the paths, parses the base address, builds the whole
// image in memory and only then writes the directory, so a board or address that is refused leaves
// no files behind. AddExportImageCommand supplies the arguments and stores the exit status.
struct ExportArgs {
    std::string platform;
    std::string dir;
    // Kept as text so that the default and a user's address take the same way through
    // ParseAddress, which is told the option's name.
    std::string base = "0x01000000";
};

int ExportImage(const ExportArgs& a) {
    FilePlan().Input("PLATFORM", a.platform).OutputDirectory("-o", a.dir, kImageFiles).Check();
    // Parsed before the board is loaded, so a bad --base is the error reported when both are
    // wrong.
    const uint32_t base = ParseAddress(a.base, "--base");
    const Image image = BuildImage(LoadBoard(a.platform), base);
    WriteImageDirectory(image, a.dir);
    // The bus count is derived from the window's size: at 1 MiB per bus, a window of 3 MiB is
    // reported as 3 buses. The line is printed after the files have been written.
    WriteStdout(a.dir + "/config.bin: " + std::to_string(image.config.size() / kBusBytes) + " buses at " + Hex(base, 8) + "\n" +
                a.dir + "/host.bin: " + std::to_string(image.host.size()) + " bytes\n");
    return kExitOk;
}

}  // namespace

void AddExportImageCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<ExportArgs>();
    CLI::App* sub = app.add_subcommand("export-image", "write the first boot as config.bin and host.bin");
    sub->add_option("PLATFORM", args->platform, "platform description (TOML), - for standard input")
        ->type_name("FILE")
        ->required()
        ->check(FileArgument());
    sub->add_option("-o", args->dir, "output directory (created if missing)")
        ->type_name("DIR")
        ->required()
        ->check(FileArgument());
    sub->add_option("--base", args->base, "address of the configuration window (default 0x01000000)")
        ->type_name("ADDRESS");
    sub->footer(
        "Writes DIR/config.bin (the window, 1 MiB per bus up to the highest bus in use) and\n"
        "DIR/host.bin (the parameter block), for a machine emulator to load.\n\n"
        "Example:\n"
        "  linkinit-sim export-image examples/two-sockets-one-hub.toml -o image --base 0x01000000\n\n"
        "Exit status: 0 written, 5 bad input (board, address, or a board an image cannot\n"
        "hold), 7 an output could not be written, 8 internal error.");
    sub->callback([args, &invocation] { invocation.status = ExportImage(*args); });
}

}  // namespace linkinit::tools
