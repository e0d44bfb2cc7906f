// linkinit-sim sweep: many option sets and board variants, in this process
// and on every core; sweep-merge: the JSON Lines of several shards into one
// summary and report.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linkinit/entry.hpp>

#include "commands.hpp"
#include "sweep.hpp"
#include "sweep_merge.hpp"
#include "sweep_report.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Where results go: JSON Lines and CSV files (or standard output for "-"),
// the summary and the page.
struct Outputs {
    std::string jsonl, csv, html, map;
};

class LineFile {
public:
    explicit LineFile(const std::string& path) : path_(path) {
        if (path.empty()) return;
        if (path == "-") {
            out_ = stdout;
        } else {
            out_ = std::fopen(path.c_str(), "wb");
            if (!out_) throw OutputError("cannot write " + path);
            struct stat st{};
            regular_ = fstat(fileno(out_), &st) == 0 && S_ISREG(st.st_mode);
        }
    }
    ~LineFile() {
        if (out_ && out_ != stdout) std::fclose(out_);
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    bool open() const { return out_ != nullptr; }
    void Line(const std::string& text) {
        if (!out_) return;
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fputc('\n', out_) == EOF) Fail();
    }
    void Close() {
        if (!out_) return;
        const bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
        if (out_ != stdout && std::fclose(out_) != 0) Fail();
        out_ = nullptr;
        if (!ok) Fail();
    }

    // Closes the file and removes it (a regular file only: never a device
    // such as /dev/null); what went to standard output stays.
    void Discard() {
        if (!out_ || out_ == stdout) return;
        std::fclose(out_);
        out_ = nullptr;
        if (regular_) std::remove(path_.c_str());
    }

private:
    [[noreturn]] void Fail() const {
        throw OutputError(path_ == "-" ? "cannot write to standard output" : "cannot write " + path_);
    }
    std::string path_;
    FILE* out_ = nullptr;
    bool regular_ = false;
};

void ParseMap(const std::string& text, std::string& x, std::string& y) {
    if (text.empty()) return;
    const size_t comma = text.find(',');
    x = text.substr(0, comma);
    y = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (x.empty()) throw InputError("--map", 0, text, "expected X,Y (two dimension names)");
}

// Prints the summary (unless the records go to standard output) and writes the page.
void Finish(const SweepSummary& summary, const Outputs& out, const std::map<std::string, PlatformDescription>& boards,
            const std::string& title) {
    if (!out.html.empty()) WriteTextFile(out.html, HtmlReport(summary, boards, title));
    if (out.jsonl != "-" && out.csv != "-") WriteStdout(SummaryText(summary));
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
    const linkinit::sim::Sweep sweep = PrepareSweep(std::move(plan));

    LineFile jsonl(a.out.jsonl), csv(a.out.csv);
    // The page is written at the end: find out now that it can be, not after the sweep.
    if (!a.out.html.empty()) WriteTextFile(a.out.html, "");
    std::vector<std::string> names;
    for (const SweepDimension& d : sweep.plan.dimensions) names.push_back(d.name);
    csv.Line(CsvHeader(names));
    SweepSummary summary;
    SetMapAxes(summary, sweep.plan.mapX, sweep.plan.mapY);
    {
        Progress progress;
        options.progress = [&progress](uint64_t done, uint64_t total) { progress.Update(done, total); };
        RunSweep(sweep, options, &linkinit::LinkInitEntry, [&](const ConfigResult& r, const std::string& record) {
            jsonl.Line(record);
            if (csv.open()) csv.Line(CsvLine(r));
            AddResult(summary, r);
        });
    }
    jsonl.Close();
    csv.Close();
    std::map<std::string, PlatformDescription> boards;
    for (size_t b = 0; b < sweep.boards.size(); ++b) boards.emplace(sweep.plan.boardFiles[b], sweep.boards[b]);
    Finish(summary, a.out, boards, "linkinit sweep: " + sweep.plan.source);
    return kExitOk;
}

struct MergeArgs {
    std::vector<std::string> files;
    Outputs out;
};

// Refuses an output that is also a shard: the output is written while the
// shards are read, so it would cut its own input short.
void CheckOutputsAreNotShards(const MergeArgs& a) {
    struct stat in{}, out{};
    for (const std::string* output : {&a.out.jsonl, &a.out.csv}) {
        if (output->empty() || *output == "-" || stat(output->c_str(), &out) != 0) continue;
        for (const std::string& file : a.files) {
            if (file != "-" && stat(file.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
                throw InputError(*output, 0, "", "is one of the shards; write the merged records elsewhere");
            }
        }
    }
}

int Merge(const MergeArgs& a) {
    CheckOutputsAreNotShards(a);
    SweepSummary summary;
    ParseMap(a.out.map, summary.mapX, summary.mapY);
    // Opened at the first record, once every shard could be opened.
    std::optional<LineFile> jsonl, csv;
    std::set<std::string> boardFiles;
    try {
        MergeShards(a.files, [&](const ConfigResult& r, const std::string& line) {
            AddResult(summary, r);  // first, for it refuses a --map naming no dimension of the records
            if (!jsonl) {
                jsonl.emplace(a.out.jsonl);
                csv.emplace(a.out.csv);
                std::vector<std::string> names;
                for (const auto& [name, value] : r.values) names.push_back(name);
                csv->Line(CsvHeader(names));
            }
            jsonl->Line(line);
            if (csv->open()) csv->Line(CsvLine(r));
            boardFiles.insert(r.board);
        });
    } catch (const InputError&) {
        // Refused: no output stands for a merge that did not happen.
        if (jsonl) jsonl->Discard();
        if (csv) csv->Discard();
        throw;
    }
    jsonl->Close();
    csv->Close();
    // The topology from the board files, where they can still be read.
    std::map<std::string, PlatformDescription> boards;
    for (const std::string& f : boardFiles) {
        try {
            boards.emplace(f, f.empty() ? BuiltinPlatform() : LoadPlatformFile(f));
        } catch (const InputError&) {
        }
    }
    Finish(summary, a.out, boards, "linkinit sweep: " + std::to_string(a.files.size()) + " shards merged");
    return kExitOk;
}

void AddOutputOptions(CLI::App* cmd, Outputs& out) {
    cmd->add_option("--jsonl", out.jsonl, "write one JSON object per configuration to FILE ('-': standard output)")
        ->type_name("FILE");
    cmd->add_option("--csv", out.csv, "write one CSV line per configuration to FILE ('-': standard output)")
        ->type_name("FILE");
    cmd->add_option("--html", out.html, "write the report page (map, causes, topology) to FILE")->type_name("FILE");
    cmd->add_option("--map", out.map, "the two dimensions of the page's map, X,Y ('board' for the board; default: the first two)")
        ->type_name("X,Y");
}

}  // namespace

void AddSweepCommand(CLI::App& app, Invocation& invocation) {
    auto args = std::make_shared<SweepArgs>();
    CLI::App* cmd = app.add_subcommand("sweep", "run many option sets and board variants, and say which converge");
    cmd->add_option("sweep", args->file, "sweep file (TOML, see examples/sweeps/README.md)")->type_name("SWEEP.toml");
    cmd->add_option("--board", args->boards, "board description to sweep (repeatable; replaces the file's boards)")
        ->type_name("BOARD.toml");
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
                "Exit status: 0 every configuration ran (whatever its class), 5 bad input, 7 an output could not be "
                "written.");
    cmd->callback([args, &invocation] { invocation.status = Sweep(*args); });

    auto merge = std::make_shared<MergeArgs>();
    CLI::App* m = app.add_subcommand("sweep-merge", "combine the JSON Lines of a sweep's shards into one summary");
    m->add_option("files", merge->files,
                  "JSON Lines files written by sweep --shard K/N --jsonl, each in index order ('-': standard input)")
        ->required()
        ->type_name("FILE");
    AddOutputOptions(m, merge->out);
    m->footer("Example: linkinit-sim sweep-merge shard-*.jsonl --html sweep.html\n"
              "Exit status: 0 merged, 5 bad input (a malformed record, a configuration twice or missing, a shard out of "
              "index order, an output that is a shard), 7 an output could not be written.");
    m->callback([merge, &invocation] { invocation.status = Merge(*merge); });
}

}  // namespace linkinit::tools
