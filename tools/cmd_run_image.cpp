// linkinit-sim run-image: one call of the module on the plain memory of an
// image, to compare with the same image under a machine emulator.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <linkinit/entry.hpp>

#include "commands.hpp"
#include "files.hpp"
#include "format/hex.hpp"
#include "traces/image.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Makes a single call of the module on an image read from one directory, with no board description
// and no loop over boots, and writes the memory as the call left it to another. The callback
// passes the parsed RunImageArgs to RunImageDir, which prints the progress codes, how the call
// ended and its number of accesses once the files are written. The exit status follows from how
// the call ended.
struct RunImageArgs {
    std::string dir;
    std::string outDir;
    std::string trace;
};

int RunImageDir(const RunImageArgs& a) {
    // Passing kImageFiles with both directories brings the files inside them into the check, so
    // that --trace after/host.bin together with -o after counts as a clash.
    FilePlan()
        .InputDirectory("DIR", a.dir, kImageFiles)
        .OutputDirectory("-o", a.outDir, kImageFiles)
        .Output("--trace", a.trace)
        .Check();
    const ImageRun run = RunImage(ReadImage(a.dir), &linkinit::LinkInitEntry);
    std::optional<OutputFile> trace;
    if (!a.trace.empty()) trace.emplace(a.trace).Write(FormatTrace({run.trace}));
    if (trace) trace->Close();  // on disk before the image is renamed into place
    WriteImageDirectory(run.after, a.outDir);
    // Reached only when WriteImageDirectory did not throw, so a failed image write leaves no new
    // trace under its final name.
    if (trace) trace->Commit();
    std::string codes;
    // The space goes in front of every code but the first: 0x10 then 0x20 gives "10 20".
    for (uint8_t c : run.progress) codes += (codes.empty() ? "" : " ") + HexDigits(c, 2);
    WriteStdout("progress " + (codes.empty() ? std::string("(none)") : codes) + "\n" + "end " +
                (run.trace.end == CallEnd::Halted ? "halt" : "return") + " after " +
                std::to_string(run.trace.accesses.size()) + " accesses\n" + a.outDir + "/host.bin, " + a.outDir +
                "/config.bin written\n");
    return run.trace.end == CallEnd::Returned ? kExitOk : kExitHalted;
}

}  // namespace

void AddRunImageCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<RunImageArgs>();
    CLI::App* sub = app.add_subcommand("run-image", "one call on the plain memory of an image");
    sub->add_option("DIR", args->dir, "directory holding config.bin and host.bin")
        ->type_name("DIR")
        ->required()
        ->check(FileArgument());
    sub->add_option("-o", args->outDir, "output directory for the block and window after the call")
        ->type_name("DIR")
        ->required()
        ->check(FileArgument());
    sub->add_option("--trace", args->trace, "write the register trace of the call to FILE")
        ->type_name("FILE")
        ->check(FileArgument());
    sub->footer(
        "Example:\n"
        "  linkinit-sim run-image image -o after --trace call.trace\n\n"
        "Exit status: 0 the call returned, 1 the call halted, 5 bad input (an unreadable\n"
        "or inconsistent image), 7 an output could not be written, 8 internal error.");
    sub->callback([args, &invocation] { invocation.status = RunImageDir(*args); });
}

}  // namespace linkinit::tools
