// linkinit-sim sweep: many option sets and board variants, in this process
// and on every core; sweep-merge: the JSON Lines of several shards into one
// summary and report.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linkinit/entry.hpp>
#include <linkinit/linkinit.h>

#include "commands.hpp"
#include "files.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_identity.hpp"
#include "sweep/sweep_merge.hpp"
#include "sweep/sweep_report.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Where results go: JSON Lines and CSV files (or standard output for "-"),
// the summary and the page.
struct Outputs {
    std::string jsonl, csv, html, map;
};

// JSON Lines or CSV, one line per configuration, to a file or to standard
// output ("-"), written through OutputFile.
class LineFile {
public:
    explicit LineFile(const std::string& path) {
        if (!path.empty()) out_.emplace(path);
    }
    bool open() const { return out_.has_value(); }
    void Line(const std::string& text) {
        if (!out_) return;
        out_->Write(text);
        out_->Write("\n");
    }
    OutputFile* file() { return out_ ? &*out_ : nullptr; }

private:
    std::optional<OutputFile> out_;
};

void ParseMap(const std::string& text, std::string& x, std::string& y) {
    if (text.empty()) return;
    const size_t comma = text.find(',');
    x = text.substr(0, comma);
    y = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (x.empty()) throw InputError("--map", 0, text, "expected X,Y (two dimension names)");
}

// The files of a sweep or a merge: records, CSV and page. They stand or
// fall together: each is written under a temporary name and all are renamed
// into place at the end; when one of them cannot be written, or the input is
// refused part way, Discard removes every temporary file, so that the files
// of an earlier sweep stay as they were and none is left that holds only
// part of this one. What went to standard output stays.
class OutputFiles {
public:
    explicit OutputFiles(const Outputs& out) : out_(out) {}
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Opens the records, with the sweep's identity as their first line, the
    // CSV file with its header, and the page (written at the end: find out
    // now that it can be).
    void Open(const SweepIdentity& identity, const std::vector<std::string>& dimensions) {
        jsonl.emplace(out_.jsonl);
        jsonl->Line(IdentityJson(identity).dump());
        csv.emplace(out_.csv);
        csv->Line(CsvHeader(dimensions));
        if (!out_.html.empty()) page_.emplace(out_.html);
    }
    bool opened() const { return jsonl.has_value(); }
    void Line(const ConfigResult& r, const std::string& record) {
        jsonl->Line(record);
        if (csv->open()) csv->Line(CsvLine(r));
    }
    void Finish(const SweepSummary& summary, const std::map<std::string, PlatformDescription>& boards) {
        if (page_) page_->Write(HtmlReport(summary, boards));
        CommitTogether({jsonl ? jsonl->file() : nullptr, csv ? csv->file() : nullptr, page_ ? &*page_ : nullptr});
    }
    void Discard() {
        jsonl.reset();
        csv.reset();
        page_.reset();
    }

    std::optional<LineFile> jsonl, csv;

private:
    const Outputs& out_;
    std::optional<OutputFile> page_;
};

// The summary on standard output, unless the records or the CSV go there.
// Printed once the files are complete: standard output failing then (a
// closed pipe) leaves them standing.
void PrintSummary(const SweepSummary& summary, const Outputs& out) {
    if (out.jsonl != "-" && out.csv != "-") WriteStdout(SummaryText(summary));
}

// The outputs of a sweep or a merge, checked against each other and against
// what it reads: the records and the CSV are written while the shards are
// read, so they would cut their own input short.
void AddOutputs(FilePlan& plan, const Outputs& out) {
    plan.Output("--jsonl", out.jsonl, true).Output("--csv", out.csv, true).Output("--html", out.html);
}

class Progress {
public:
    Progress() : shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()), last_(start_) {}
    void Update(uint64_t done, uint64_t total) {
        if (!shown_) return;
        const auto now = Clock::now();
        if (done < total && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r\033[K%s", ProgressText(done, total, seconds).c_str());
        std::fflush(stderr);
    }
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    Clock::time_point start_, last_;
};

// Past this many configurations in one run (its shard's share) a sweep is
// refused unless --max-configurations raises the limit: ten million take
// minutes on a few cores and write about 8 GB of records.
constexpr uint64_t kDefaultMaxConfigurations = 10'000'000;

// A count or seed as given: decimal or 0x hex, nothing else, within
// [min, max]; never clamped.
uint64_t ParseCount(const std::string& text, const char* option, uint64_t min, uint64_t max) {
    uint64_t value = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    bool ok = !digits.empty();
    for (char ch : digits) {
        const int d = ch >= '0' && ch <= '9' ? ch - '0'
                      : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
        const uint64_t base = hex ? 16 : 10;
        if (d < 0) {
            ok = false;
            break;
        }
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base) {
            throw InputError(option, 0, text, "beyond the largest value, 18446744073709551615 (2^64-1)");
        }
        value = value * base + static_cast<uint64_t>(d);
    }
    if (!ok) throw InputError(option, 0, text, "expected a whole number, decimal or 0x hex");
    if (value < min || value > max) {
        throw InputError(option, 0, text,
                         "out of range (" + std::to_string(min) + ".." + std::to_string(max) + ")");
    }
    return value;
}

struct SweepArgs {
    std::string file;
    std::vector<std::string> boards, vary;
    std::string samples, seed, maxConfigurations;
    bool knownLoops = false;

    int threads = 0;
    std::string shard;
    int maxBoots = 0;
    Outputs out;
};

void ParseShard(const std::string& text, uint64_t& index, uint64_t& count) {
    unsigned long long k = 0, n = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%llu/%llu%n", &k, &n, &used) != 2 || static_cast<size_t>(used) != text.size() ||
        k < 1 || n < 1 || k > n || text[0] == '-' || text.find("/-") != std::string::npos) {
        throw InputError("--shard", 0, text, "expected K/N with 1 <= K <= N (3/8)");
    }
    index = k - 1;
    count = n;
}

int Sweep(const SweepArgs& a) {
    if (a.knownLoops) {
        WriteStdout(KnownLoopsMarkdown());
        return kExitOk;
    }
    SweepPlan plan = a.file.empty() ? SweepPlan{} : LoadSweepFile(a.file);
    if (a.file.empty()) plan.source = "command line";
    if (!a.boards.empty()) plan.boardFiles = a.boards;
    for (const std::string& v : a.vary) AddDimension(plan, ParseVary(v));
    if (!a.samples.empty()) plan.samples = ParseCount(a.samples, "--samples", 1, uint64_t{1} << 62);
    if (!a.seed.empty()) plan.seed = ParseCount(a.seed, "--seed", 0, UINT64_MAX);
    const uint64_t limit = a.maxConfigurations.empty()
                               ? kDefaultMaxConfigurations
                               : ParseCount(a.maxConfigurations, "--max-configurations", 1, uint64_t{1} << 62);

    if (a.maxBoots) plan.maxBoots = a.maxBoots;
    ParseMap(a.out.map, plan.mapX, plan.mapY);
    SweepRunOptions options;
    options.threads = a.threads > 0 ? a.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!a.shard.empty()) ParseShard(a.shard, options.shardIndex, options.shardCount);
    FilePlan named;
    named.Input("SWEEP", a.file);
    for (const std::string& b : plan.boardFiles) named.Input(a.boards.empty() ? "the sweep's boards" : "--board", b);
    AddOutputs(named, a.out);
    named.Check();
    const linkinit::sim::Sweep sweep = PrepareSweep(std::move(plan));
    for (const PlatformDescription& b : sweep.boards) PrintWarnings(b);
    const SweepIdentity identity = IdentityOf(sweep, std::to_string(LINKINIT_VERSION_MAJOR) + "." +
                                                         std::to_string(LINKINIT_VERSION_MINOR) + "." +
                                                         std::to_string(LINKINIT_VERSION_PATCH));
    // The size and an estimate of the time, before anything runs, also off
    // a terminal: a sweep that cannot finish is not started.
    const SweepEstimate estimate =
        EstimateSweep(sweep, options.shardIndex, options.shardCount, options.threads, &linkinit::LinkInitEntry);
    std::string size = Thousands(estimate.configurations) + " configurations";
    if (options.shardCount > 1) {
        size = "shard " + std::to_string(options.shardIndex + 1) + "/" + std::to_string(options.shardCount) + ": " +
               Thousands(estimate.configurations) + " of " + Thousands(sweep.Count()) + " configurations";
    }
    const std::string figures = size + " on " + std::to_string(sweep.boards.size()) + " board" +
                                (sweep.boards.size() == 1 ? "" : "s") + ", " + std::to_string(options.threads) +
                                " thread" + (options.threads == 1 ? "" : "s") + ": " + DurationWords(estimate.seconds) +
                                " (timed on " + std::to_string(estimate.measured) + ")";
    if (estimate.configurations > limit) {
        throw InputError("--max-configurations", 0, "",
                         figures + ", above the limit of " + Thousands(limit) + " configurations a run: raise it with " +
                             "--max-configurations " + std::to_string(estimate.configurations) +
                             ", or take --samples N, or split the sweep with --shard K/N");
    }
    std::fprintf(stderr, "sweep: %s\n", figures.c_str());
    std::fflush(stderr);

    SweepSummary summary;
    BeginSummary(summary, identity);
    std::vector<std::string> names;
    for (const SweepDimension& d : sweep.plan.dimensions) names.push_back(d.name);
    OutputFiles files(a.out);
    try {
        files.Open(identity, names);
        {
            Progress progress;
            options.progress = [&progress](uint64_t done, uint64_t total) { progress.Update(done, total); };
            RunSweep(sweep, options, &linkinit::LinkInitEntry, [&](const ConfigResult& r, const std::string& record) {
                files.Line(r, record);
                AddResult(summary, r);
            });
        }
        std::map<std::string, PlatformDescription> boards;
        for (size_t b = 0; b < sweep.boards.size(); ++b) boards.emplace(sweep.plan.boardFiles[b], sweep.boards[b]);
        FinishSummary(summary);
        files.Finish(summary, boards);
    } catch (...) {
        files.Discard();
        throw;
    }
    PrintSummary(summary, a.out);
    return kExitOk;
}

struct MergeArgs {
    std::vector<std::string> files;
    Outputs out;
};

int Merge(const MergeArgs& a) {
    FilePlan plan;
    for (const std::string& f : a.files) plan.Input("FILE", f);
    AddOutputs(plan, a.out);
    plan.Check();
    SweepSummary summary;
    std::string mapX, mapY;
    ParseMap(a.out.map, mapX, mapY);
    // Opened once every shard's identity is read and agrees: a merge refused
    // before it leaves an earlier merge's files as they were.
    OutputFiles files(a.out);
    std::map<std::string, PlatformDescription> boards;
    try {
        MergeShards(
            a.files, a.out.map.empty(),
            [&](const SweepIdentity& shards) {
                SweepIdentity id = shards;
                if (!a.out.map.empty()) id.mapX = mapX, id.mapY = mapY;
                BeginSummary(summary, id);  // first, for it refuses a --map naming no dimension
                // The board files the shards name are inputs too: the page must not replace one.
                FilePlan named;
                for (const SweepIdentity::Board& b : id.boards) {
                    if (b.file != "built-in") named.Input("the shards' boards", b.file);
                }
                AddOutputs(named, a.out);
                named.Check();
                // The topology from the board files, where they can still be
                // read and are the boards the shards ran.
                for (const SweepIdentity::Board& b : id.boards) {
                    const std::string file = b.file == "built-in" ? "" : b.file;
                    try {
                        const std::string text =
                            file.empty() ? std::string(BuiltinPlatformText()) : ReadInputFile(file, kBoardFileLimit);
                        if (ContentDigest(text) == b.digest) {
                            boards.emplace(file, ParsePlatform(text, file.empty() ? "built-in" : file));
                        } else {
                            std::fprintf(stderr, "linkinit-sim: %s: warning: changed since the sweep ran; the page "
                                                 "leaves its topology out\n", b.file.c_str());
                        }
                    } catch (const InputError&) {
                    }
                }
                std::vector<std::string> names;
                for (const SweepDimension& d : id.dimensions) names.push_back(d.name);
                files.Open(id, names);
            },
            [&](const ConfigResult& r, const std::string& line) {
                AddResult(summary, r);
                files.Line(r, line);
            });
        FinishSummary(summary);
        files.Finish(summary, boards);
    } catch (...) {
        files.Discard();
        throw;
    }
    PrintSummary(summary, a.out);
    return kExitOk;
}

void AddOutputOptions(CLI::App* cmd, Outputs& out) {
    cmd->add_option("--jsonl", out.jsonl, "write one JSON object per configuration to FILE ('-': standard output)")
        ->type_name("FILE")
        ->check(FileArgument());
    cmd->add_option("--csv", out.csv, "write one CSV line per configuration to FILE ('-': standard output)")
        ->type_name("FILE")
        ->check(FileArgument());
    cmd->add_option("--html", out.html, "write the report page (map, causes, topology) to FILE")
        ->type_name("FILE")
        ->check(FileArgument());
    cmd->add_option("--map", out.map, "the two dimensions of the page's map, X,Y ('board' for the board; default: the first two)")
        ->type_name("X,Y");
}

}  // namespace

void AddSweepCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<SweepArgs>();
    CLI::App* cmd = app.add_subcommand("sweep", "run many option sets and board variants, and say which converge");
    cmd->add_option("sweep", args->file, "sweep file (TOML, see examples/sweeps/README.md)")
        ->type_name("SWEEP.toml")
        ->check(FileArgument());
    cmd->add_option("--board", args->boards, "board description to sweep (repeatable; replaces the file's boards)")
        ->type_name("BOARD.toml")
        ->check(FileArgument());
    cmd->add_option("--vary", args->vary, "a dimension, NAME=LIST such as requestedSpeed=0..3 or hub0.frequency=0,2")
        ->type_name("NAME=LIST");
    cmd->add_option("--samples", args->samples, "run N random configurations of the product, 1 to 2^62")
        ->type_name("N");
    cmd->add_option("--seed", args->seed, "seed of the samples, 0 to 2^64-1 (default 1)")->type_name("S");
    cmd->add_option("--max-configurations", args->maxConfigurations,
                    "run more than 10,000,000 configurations (the limit of one run, or of one shard), up to N")
        ->type_name("N");

    cmd->add_option("-j,--jobs", args->threads, "threads, 1 to 256 (default: every core)")
        ->type_name("N")
        ->check(CLI::Range(1, 256).description(""));
    cmd->add_option("--shard", args->shard, "run the K-th of N equal shares, K/N (for batch systems)")->type_name("K/N");
    cmd->add_option("--max-boots", args->maxBoots, "boot limit of each run, 1 to 1000 (default 8)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000).description(""));
    cmd->add_flag("--known-loops", args->knownLoops,
                  "print the table of known reset loops (Markdown) that sweeps match their root causes against");
    AddOutputOptions(cmd, args->out);
    cmd->footer("Example: linkinit-sim sweep examples/sweeps/examples.toml -j 8 --html sweep.html\n"
                "Before it runs, standard error says the sweep's size and an estimate of its time.\n"
                "Exit status: 0 every configuration ran (whatever its class), 5 bad input (also two outputs in one file, "
                "or more configurations than --max-configurations allows), "
                "7 an output could not be written.");
    cmd->callback([args, &invocation] { invocation.status = Sweep(*args); });

    auto merge = std::make_shared<MergeArgs>();
    CLI::App* m = app.add_subcommand("sweep-merge", "combine the JSON Lines of a sweep's shards into one summary");
    m->add_option("files", merge->files,
                  "JSON Lines files written by sweep --shard K/N --jsonl, each in index order ('-': standard input)")
        ->required()
        ->type_name("FILE")
        ->check(FileArgument());
    AddOutputOptions(m, merge->out);
    m->footer("Example: linkinit-sim sweep-merge shard-*.jsonl --html sweep.html\n"
              "Exit status: 0 merged, 5 bad input (a malformed record, shards of different sweeps: the message names what "
              "differs, a configuration "
              "twice or missing, a shard out of index order, an output that is a shard or shares a file with another), "
              "7 an output could not be written.");
    m->callback([merge, &invocation] { invocation.status = Merge(*merge); });
}

}  // namespace linkinit::tools
