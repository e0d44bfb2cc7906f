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

#include "commands.hpp"
#include "files.hpp"
#include "sweep/sweep.hpp"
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

    // Opens the records, the CSV file and the page (written at the end:
    // find out now that it can be).
    void Open() {
        jsonl.emplace(out_.jsonl);
        csv.emplace(out_.csv);
        if (!out_.html.empty()) page_.emplace(out_.html);
    }
    bool opened() const { return jsonl.has_value(); }
    void Line(const ConfigResult& r, const std::string& record) {
        jsonl->Line(record);
        if (csv->open()) csv->Line(CsvLine(r));
    }
    void Finish(const SweepSummary& summary, const std::map<std::string, PlatformDescription>& boards,
                const std::string& title) {
        if (page_) page_->Write(HtmlReport(summary, boards, title));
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

struct SweepArgs {
    std::string file;
    std::vector<std::string> boards, vary;
    uint64_t samples = 0, seed = 0;
    bool seedGiven = false;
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
    SweepPlan plan = a.file.empty() ? SweepPlan{} : LoadSweepFile(a.file);
    if (a.file.empty()) plan.source = "command line";
    if (!a.boards.empty()) plan.boardFiles = a.boards;
    for (const std::string& v : a.vary) AddDimension(plan, ParseVary(v));
    if (a.samples) plan.samples = a.samples;
    if (a.seedGiven) plan.seed = a.seed;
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

    SweepSummary summary;
    SetMapAxes(summary, sweep.plan.mapX, sweep.plan.mapY);
    OutputFiles files(a.out);
    try {
        files.Open();
        std::vector<std::string> names;
        for (const SweepDimension& d : sweep.plan.dimensions) names.push_back(d.name);
        files.csv->Line(CsvHeader(names));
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
        files.Finish(summary, boards, "linkinit sweep: " + sweep.plan.source);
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
    ParseMap(a.out.map, summary.mapX, summary.mapY);
    // Opened at the first record, once every shard could be opened: a merge
    // refused before it leaves an earlier merge's files as they were.
    OutputFiles files(a.out);
    std::set<std::string> boardFiles;
    try {
        MergeShards(a.files, [&](const ConfigResult& r, const std::string& line) {
            AddResult(summary, r);  // first, for it refuses a --map naming no dimension of the records
            if (!files.opened()) {
                files.Open();
                std::vector<std::string> names;
                for (const auto& [name, value] : r.values) names.push_back(name);
                files.csv->Line(CsvHeader(names));
            }
            files.Line(r, line);
            boardFiles.insert(r.board);
        });
        // The topology from the board files, where they can still be read.
        std::map<std::string, PlatformDescription> boards;
        for (const std::string& f : boardFiles) {
            try {
                boards.emplace(f, f.empty() ? BuiltinPlatform() : LoadPlatformFile(f));
            } catch (const InputError&) {
            }
        }
        // The board files the records name are inputs too: the page must not replace one.
        FilePlan named;
        for (const std::string& f : boardFiles) named.Input("the records' boards", f);
        AddOutputs(named, a.out);
        named.Check();
        files.Finish(summary, boards, "linkinit sweep: " + std::to_string(a.files.size()) + " shards merged");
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
    cmd->add_option("--samples", args->samples, "run N random configurations of the product")
        ->type_name("N")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 62).description(""));
    cmd->add_option_function<uint64_t>("--seed", [args](uint64_t s) { args->seed = s, args->seedGiven = true; },
                                       "seed of the samples (default 1)");
    cmd->add_option("-j,--jobs", args->threads, "threads, 1 to 256 (default: every core)")
        ->type_name("N")
        ->check(CLI::Range(1, 256).description(""));
    cmd->add_option("--shard", args->shard, "run the K-th of N equal shares, K/N (for batch systems)")->type_name("K/N");
    cmd->add_option("--max-boots", args->maxBoots, "boot limit of each run, 1 to 1000 (default 8)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000).description(""));
    AddOutputOptions(cmd, args->out);
    cmd->footer("Example: linkinit-sim sweep examples/sweeps/examples.toml -j 8 --html sweep.html\n"
                "Exit status: 0 every configuration ran (whatever its class), 5 bad input (also two outputs in one file), "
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
              "Exit status: 0 merged, 5 bad input (a malformed record, records of different sweeps, a configuration "
              "twice or missing, a shard out of index order, an output that is a shard or shares a file with another), "
              "7 an output could not be written.");
    m->callback([merge, &invocation] { invocation.status = Merge(*merge); });
}

}  // namespace linkinit::tools
