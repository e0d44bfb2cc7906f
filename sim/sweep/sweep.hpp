// Sweeps: many configurations of one or more boards (option values and
// board values, the full product or reproducible random samples) run in
// this process, on several threads, with one result per configuration in a
// fixed order whatever the thread count.
//
// A configuration is a board and one value for every dimension. Numbered
// from 0 over the product (the boards outermost, then the dimensions in file
// order, the last one fastest); with samples, sample i is the configuration
// a generator seeded with the seed and i picks, so that any subset (a shard,
// a thread's share) can be run on its own and gives the same results.
//
// For a configuration that does not converge the result says why: the exits
// of the boots that repeat, the outcome bits that ask for the reset, the
// period of the loop, and the registers whose end-of-boot values differ
// between the boots of the loop, or that every boot of it changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/cost.hpp"
#include "analysis/loop.hpp"
#include "board/description.hpp"
#include "board/options.hpp"
#include "machine/call.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {

struct SweepDimension {
    std::string name;  // an option name as --set takes it, or a board key ("hub0.frequency")
    std::vector<uint32_t> values;
};

struct SweepPlan {
    std::string source;                   // the sweep file, or "command line"
    std::string title;                    // the file's title ("" none)
    std::vector<std::string> boardFiles;  // as given, relative to the working directory; "" is the built-in board
    std::vector<SweepDimension> dimensions;
    uint64_t samples = 0;  // 0: the full product
    uint64_t seed = 1;
    int maxBoots = 8;
    std::vector<std::pair<std::string, double>> cost;  // [cost] keys, over each board's own
    std::string mapX, mapY;                            // dimensions of the report's map (default: the first two)
};

// The map axis that is the board itself rather than a dimension (no option
// or board value has this name).
inline constexpr const char* kBoardAxis = "board";

// Reads a sweep file (the format is in examples/sweeps/README.md); board
// paths are taken relative to the file. Throws InputError.
SweepPlan ParseSweep(const std::string& text, const std::string& source);
SweepPlan LoadSweepFile(const std::string& path);

// "NAME=LIST", LIST values and inclusive ranges joined by commas
// ("0,1,4..6,0x20", "true,false"). Throws InputError (file "--vary").
SweepDimension ParseVary(const std::string& text);
// Adds or replaces (same name) a dimension.
void AddDimension(SweepPlan& plan, SweepDimension dimension);

// A plan with its boards loaded and every dimension resolved on every board.
struct Sweep {
    struct Target {
        std::vector<const OptionField*> fields;  // an option
        std::optional<BoardKey> board;           // or a board value
        int rank = 0;                            // options: group names first, as in a board file
    };
    SweepPlan plan;
    std::vector<PlatformDescription> boards;  // cost: the board's own with the sweep's [cost] over it
    std::vector<std::string> boardDigests;    // of each board file's bytes
    std::string title;                        // the file's title, or one made of its boards and dimensions
    std::vector<std::vector<Target>> targets; // [board][dimension]
    std::vector<size_t> order;                // dimensions in the order their values are applied
    uint64_t productSize = 0;                 // boards times every dimension's values
    uint64_t Count() const { return plan.samples ? plan.samples : productSize; }
};

// Loads the boards (each read once: standard input too) and checks every
// name and value against them. Throws InputError (also for a product of
// more than 2^62 configurations).
Sweep PrepareSweep(SweepPlan plan);

// How long the sweep's share will take: the mean time of a few of its
// configurations, spread over it and run here (at most `budgetSeconds`,
// at least one), times the count, over the threads.
struct SweepEstimate {
    uint64_t configurations = 0;  // this shard's
    double seconds = 0;
    uint64_t measured = 0;  // configurations timed
    uint64_t recordBytes = 0;  // of their records
};
SweepEstimate EstimateSweep(const Sweep& sweep, uint64_t shardIndex, uint64_t shardCount, int threads,
                            EntryFunction entry, double budgetSeconds = 0.2);
// "about 4 s", "about 3 h 20 min", "about 2.1 days".
std::string DurationWords(double seconds);
// 30720 as "30,720".
std::string Thousands(uint64_t n);

struct Configuration {
    uint64_t index = 0;  // in the sweep: 0 .. Count() - 1
    size_t board = 0;
    std::vector<uint32_t> values;  // one per dimension
};
Configuration ConfigurationAt(const Sweep& sweep, uint64_t index);

enum class ConfigClass : uint8_t { Completed, Stopped, Fatal, NotConverged, Aborted, Invalid };
inline constexpr int kConfigClasses = 6;
// "completed", "stopped", "fatal", "did-not-converge", "aborted", "invalid".
const char* ConfigClassName(ConfigClass c);
std::optional<ConfigClass> ConfigClassNamed(std::string_view name);

// LoopExplanation: analysis/loop.hpp.

struct ConfigResult {
    uint64_t index = 0;
    uint64_t configurations = 0;                          // in the whole sweep: index < configurations
    std::string board;                                    // the board file ("" built-in)
    std::vector<std::pair<std::string, uint32_t>> values; // dimension name, value
    ConfigClass cls = ConfigClass::Completed;
    int boots = 0;
    uint8_t linkSpeedCode = 0;  // of the last boot
    uint8_t ratio = 0;          // the final link speed; 0 when unknown
    std::vector<uint64_t> accessesPerBoot;
    double estimateNs = 0;  // the run's estimated time
    double resetNs = 0;     // of which resets
    uint8_t exitCode = 0;   // the last boot's exit code (0: none)
    uint8_t fatalMinor = 0;
    std::string exitMeaning;  // the last boot's exit, or for an invalid board what is wrong
    std::optional<LoopExplanation> loop;
    std::string cause;    // the same text for configurations that end the same way; empty when completed
    std::string rootCause;  // RootCauseOf: what the causes of one kind share; empty when completed
    std::string knownLoop;  // the id of the known loop it matches (MatchKnownLoop); empty for none
    std::string command;  // the linkinit-sim run command that reproduces it
};

// What a thread keeps from one configuration to the next: the machine
// (powered on again for each) and the boot records of its last run, filled
// again by the next, so that a configuration allocates little beyond its
// result.
struct SweepWorker {
    Machine machine;
    RunResult run;
};

ConfigResult RunConfiguration(const Sweep& sweep, uint64_t index, SweepWorker& worker, EntryFunction entry,
                              uint32_t hostAddress = kDefaultHostAddress);

// A cause's kind, without what depends on the board (links, speed codes):
// "loop-e8-speed-change-slow-links", "loop-e9-port-parameters-unchanged",
// "fatal-e1-2", "stopped-eb", "completed-no-speed", "invalid-board",
// "aborted"; empty for a run that completed at a known speed. Causes of one
// kind are grouped under it.
std::string RootCauseOf(const ConfigResult& r);

// The known reset loops (KnownLoops) as Markdown, for the README and
// `sweep --known-loops`.
std::string KnownLoopsMarkdown();

// One JSON Lines record (fields documented in examples/sweeps/README.md),
// and back (throws InputError naming `where`, also for a record without the
// sweep's size, as written before records carried it, or with an index
// outside it).
nlohmann::ordered_json ResultJson(const ConfigResult& r);
ConfigResult ResultFromJson(const nlohmann::ordered_json& j, const std::string& where);
// CSV: a header for the dimension names, and one line per result.
std::string CsvHeader(const std::vector<std::string>& dimensions);
std::string CsvLine(const ConfigResult& r);

struct SweepRunOptions {
    int threads = 1;
    uint64_t shardIndex = 0;  // this shard runs the configurations whose index % shardCount == shardIndex
    uint64_t shardCount = 1;
    // Called on the calling thread after each result is handed on.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// The configurations of the shard, in index order: `consume` gets each
// result and its JSON Lines record (no newline), on the calling thread.
void RunSweep(const Sweep& sweep, const SweepRunOptions& options, EntryFunction entry,
              const std::function<void(const ConfigResult&, const std::string& record)>& consume);
uint64_t ShardSize(uint64_t count, uint64_t shardIndex, uint64_t shardCount);

// "12000/100000 configurations, 4100/s, 19 s left" for the progress line.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);

// A command-line argument as a shell reads it back: quoted when needed.
std::string ShellQuote(const std::string& arg);

}  // namespace linkinit::sim
