// linkinit-sim: runs the module on a described platform through every boot
// it takes, replays recorded traces, and builds and runs firmware images.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "description.hpp"
#include "firmware.hpp"
#include "image.hpp"
#include "replay.hpp"
#include "report.hpp"
#include "trace.hpp"

namespace {

using namespace linkinit::sim;

// Bad input and a file that cannot be written both end with this status: the handlers below return
// it for a failed WriteText as well as for a caught load error.
constexpr int kExitBadInput = 5;

// Prints the failure itself and returns false, so callers only have to turn false into an exit
// status. An existing file is replaced, and binary mode keeps the line ends as they are in the
// text.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open leaves the stream in its failed state and the insertion then does nothing, so
    // this one test covers the open too.
    if (!out) {
        std::cerr << "linkinit-sim: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// Accepts plain decimal or 0x-prefixed hexadecimal and leaves `out` untouched when it returns
// false. "0x01000000" and "16777216" both give 16777216; "010" is ten, because the base is passed
// explicitly and a leading zero does not mean octal.
bool ParseAddress(const std::string& text, uint32_t& out) {
    // A bare "0x" fails the length test, is taken as decimal and is then refused for its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Checked before std::stoull, which would itself skip leading blanks, accept a sign and stop
    // quietly at the first bad character.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long v = std::stoull(digits, nullptr, hex ? 16 : 10);
    // Keeps the cast below lossless: 0xFFFFFFFF passes, 0x100000000 is refused.
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

PlatformDescription LoadOrBuiltin(const std::string& file) {
    return file.empty() ? BuiltinPlatform() : LoadPlatformFile(file);
}

struct RunArgs {
    std::string platform;
    bool json = false;
    bool registers = false;
    std::string trace;
    std::vector<std::string> sets;
    int maxBoots = 8;
};

// Loads the platform, applies the assignments, runs the boots, then writes the trace before the
// report. If the trace cannot be written, no report is printed; otherwise the status comes from
// ExitStatus.
int Run(const RunArgs& a) {
    PlatformDescription p;
    try {
        p = LoadOrBuiltin(a.platform);
        // Applied in command-line order on top of the loaded description, within the same try, so
        // a bad assignment is reported like a bad file.
        for (const std::string& s : a.sets) ApplyOptionAssignment(p, s);
    } catch (const DescriptionError& e) {
        std::cerr << "linkinit-sim: " << e.what() << "\n";
        return kExitBadInput;
    }
    FirmwareOptions options;
    options.maxBoots = a.maxBoots;
    // Changes are recorded only when the report is going to list them; the same flag goes into
    // ReportOptions below.
    options.recordChanges = a.registers;
    const RunResult run = RunFirmware(p, &linkinit::LinkInitEntry, options);
    if (!a.trace.empty()) {
        std::vector<CallTrace> calls;
        // One trace per boot, in boot order, so the file covers the whole run.
        for (const BootRecord& b : run.boots) calls.push_back(b.trace);
        if (!WriteText(a.trace, FormatTrace(calls))) return kExitBadInput;
    }
    const ReportOptions report{a.registers, a.maxBoots};
    if (a.json) {
        std::cout << JsonReport(p, run, report).dump(2) << "\n";
    } else {
        std::cout << TextReport(p, run, report);
    }
    return ExitStatus(run);
}

// Prints a message only for calls that did not pass, then the summary line in either case; one
// failed call is enough for status 1.
int ReplayTrace(const std::string& path) {
    std::vector<TraceCall> calls;
    try {
        calls = LoadTraceFile(path);
    } catch (const TraceError& e) {
        std::cerr << "linkinit-sim: " << e.what() << "\n";
        return kExitBadInput;
    }
    const ReplayResult result = Replay(calls, path, &linkinit::LinkInitEntry);
    for (const CallVerdict& v : result.calls) {
        if (!v.passed) std::cout << v.message << "\n";
    }
    std::cout << result.SummaryLine() << "\n";
    return result.failed ? 1 : 0;
}

int ExportImage(const std::string& platform, const std::string& dir, const std::string& baseText) {
    uint32_t base = 0;
    // Parsed before the platform is loaded, so a bad address ends the command with nothing
    // written.
    if (!ParseAddress(baseText, base)) {
        std::cerr << "linkinit-sim: --base " << baseText << ": expected an address (0x01000000)\n";
        return kExitBadInput;
    }
    try {
        const Image image = BuildImage(LoadPlatformFile(platform), base);
        WriteImage(image, dir);
        // Needs 11 bytes: "0x", eight digits for a 32-bit value and the terminator.
        char at[16];
        std::snprintf(at, sizeof at, "0x%08x", base);
        std::cout << dir << "/config.bin: " << image.config.size() / kBusBytes << " buses at " << at << "\n"
                  << dir << "/host.bin: " << image.host.size() << " bytes\n";
    } catch (const DescriptionError& e) {
        std::cerr << "linkinit-sim: " << e.what() << "\n";
        return kExitBadInput;
    } catch (const ImageError& e) {
        std::cerr << "linkinit-sim: " << e.what() << "\n";
        return kExitBadInput;
    }
    return 0;
}

// The resulting image is written before the trace, so it stays in `outDir` even when the trace
// then fails and the status is 5.
int RunImageDir(const std::string& dir, const std::string& outDir, const std::string& trace) {
    try {
        const ImageRun run = RunImage(ReadImage(dir), &linkinit::LinkInitEntry);
        WriteImage(run.after, outDir);
        if (!trace.empty() && !WriteText(trace, FormatTrace({run.trace}))) return kExitBadInput;
        std::string codes;
        for (uint8_t c : run.progress) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", c);
            // The separator goes before every code but the first: 0x01 and 0xa0 give "01 a0".
            codes += (codes.empty() ? "" : " ") + std::string(b);
        }
        std::cout << "progress " << (codes.empty() ? "(none)" : codes) << "\n"
                  << "end " << (run.trace.end == CallEnd::Halted ? "halt" : "return") << " after "
                  << run.trace.accesses.size() << " accesses\n"
                  << outDir << "/host.bin, " << outDir << "/config.bin written\n";
        // A halted call still has its image and summary written; only the status tells a script
        // that it did not return.
        return run.trace.end == CallEnd::Returned ? 0 : 1;
    } catch (const ImageError& e) {
        std::cerr << "linkinit-sim: " << e.what() << "\n";
        return kExitBadInput;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the link bring-up module on a simulated platform."};
    app.require_subcommand(1);

    // The options are bound by reference to these locals and filled in during the parse, so they
    // must outlive it and are read only afterwards.
    RunArgs runArgs;
    CLI::App* run = app.add_subcommand("run", "run the module through every boot of a platform");
    // Not required: when left out, the string stays empty and LoadOrBuiltin picks the built-in
    // platform.
    run->add_option("platform", runArgs.platform, "platform description (TOML); default: the built-in typical one");
    run->add_flag("--json", runArgs.json, "print the report as one JSON document");
    run->add_option("--trace", runArgs.trace, "write the register trace of every call to FILE");
    run->add_flag("--registers", runArgs.registers, "list the registers each boot changed");
    run->add_option("--set", runArgs.sets, "override an option, NAME=VALUE (repeatable)");
    run->add_option("--max-boots", runArgs.maxBoots, "boot limit (default 8)")->check(CLI::Range(1, 1000));

    std::string tracePath;
    CLI::App* replay = app.add_subcommand("replay", "replay a register trace against the module");
    replay->add_option("trace", tracePath, "trace file")->required();

    // The initial value of `exportBase` is the default for --base and goes through ParseAddress
    // like a typed one.
    std::string exportPlatform, exportDir, exportBase = "0x01000000";
    CLI::App* exportImage = app.add_subcommand("export-image", "write the first boot as config.bin and host.bin");
    exportImage->add_option("platform", exportPlatform, "platform description (TOML)")->required();
    exportImage->add_option("-o", exportDir, "output directory")->required();
    exportImage->add_option("--base", exportBase, "address of the configuration window (default 0x01000000)");

    std::string imageDir, imageOut, imageTrace;
    CLI::App* runImage = app.add_subcommand("run-image", "one call on the plain memory of an image");
    runImage->add_option("dir", imageDir, "directory holding config.bin and host.bin")->required();
    runImage->add_option("-o", imageOut, "output directory")->required();
    runImage->add_option("--trace", imageTrace, "write the register trace of the call to FILE");

    // Returns from main on a parse error and also for --help, with the status the library chooses.
    CLI11_PARSE(app, argc, argv);

    if (run->parsed()) return Run(runArgs);
    if (replay->parsed()) return ReplayTrace(tracePath);
    if (exportImage->parsed()) return ExportImage(exportPlatform, exportDir, exportBase);
    if (runImage->parsed()) return RunImageDir(imageDir, imageOut, imageTrace);
    // The parse already insists on one subcommand, so this is only a fallback that gives every
    // path a status.
    return kExitBadInput;
}
