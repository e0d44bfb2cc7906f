// linkinit-sim run: the module through every boot of a board.
#include <memory>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "commands.hpp"
#include "description.hpp"
#include "firmware.hpp"
#include "report.hpp"
#include "timeline.hpp"
#include "trace.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

struct RunArgs {
    std::string platform;
    bool json = false;
    bool registers = false;
    std::string trace;
    std::string timeline;
    std::vector<std::string> sets;
    int maxBoots = 8;
};

int Run(const RunArgs& a) {
    PlatformDescription p = a.platform.empty() ? BuiltinPlatform() : LoadPlatformFile(a.platform);
    for (const std::string& s : a.sets) ApplyOptionAssignment(p, s);
    FirmwareOptions options;
    options.maxBoots = a.maxBoots;
    options.recordChanges = a.registers;
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry, options);
    if (!a.trace.empty()) {
        std::vector<CallTrace> calls;
        for (const BootRecord& b : run.boots) calls.push_back(b.trace);
        WriteTextFile(a.trace, FormatTrace(calls));
    }
    if (!a.timeline.empty()) {
        const std::string title = "linkinit-sim run " + p.source;
        WriteTextFile(a.timeline, ChromeTrace(TimeRun(run, CostClock(p.cost)), title).dump() + "\n");
    }
    const ReportOptions report{a.registers, a.maxBoots};
    WriteStdout(a.json ? JsonReport(p, run, report).dump(2) + "\n" : TextReport(p, run, report));
    return ExitStatus(run);
}

}  // namespace

void AddRunCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* run = app.add_subcommand("run", "run the module through every boot of a platform");
    run->add_option("platform", args->platform, "platform description (TOML); default: the built-in typical one");
    run->add_flag("--json", args->json, "print the report as one JSON document");
    run->add_option("--trace", args->trace, "write the register trace of every call to FILE");
    run->add_option("--timeline", args->timeline,
                    "write the run as a Chrome trace-event file (Perfetto UI, chrome://tracing) to FILE,\n"
                    "timed by the boot-time estimate")
        ->option_text("FILE");
    run->add_flag("--registers", args->registers, "list the registers each boot changed");
    run->add_option("--set", args->sets, "override an option, NAME=VALUE (repeatable)");
    run->add_option("--max-boots", args->maxBoots, "boot limit (default 8)")->check(CLI::Range(1, 1000));
    run->callback([args, &invocation] {
        invocation.json = args->json;
        invocation.status = Run(*args);
    });
}

}  // namespace linkinit::tools
