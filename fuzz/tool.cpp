// linkinit-fuzz-tool: looks at fuzz inputs the way the targets run them.
//
//   summary hostile|platform PATH...      per input: how each call ended; then what the inputs reach together
//   trace hostile|platform FILE           the register trace of the input's calls, and any violated invariant
//   seed-hostile OUTDIR PATH...           hostile inputs that repeat every call of the given platform inputs
//   pick hostile|platform OUTDIR PATH...  the smallest input for each way a call can end, copied to OUTDIR
//   minimise hostile|platform OUTDIR PATH...
//                                         a small set of the inputs that together reach every way a call
//                                         ends and, in a build with LINKINIT_FUZZ_EDGES, every edge of the
//                                         module that the inputs reach; copied to OUTDIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostile.hpp"
#include "traces/trace.hpp"
#if defined(LINKINIT_FUZZ_PLATFORM)
#include "platform.hpp"
#endif

namespace fs = std::filesystem;
using namespace linkinit;
using namespace linkinit::fuzz;

namespace {

// Edges of the module hit by the current input, when the module is built
// with -fsanitize-coverage=trace-pc-guard (LINKINIT_FUZZ_EDGES).
std::vector<uint8_t> g_edgeHit;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc_guard_init(uint32_t* start, uint32_t* stop) {
    if (start == stop || *start) return;
    for (uint32_t* g = start; g < stop; ++g) *g = static_cast<uint32_t>(g_edgeHit.size() + (g - start) + 1);
    g_edgeHit.resize(g_edgeHit.size() + static_cast<size_t>(stop - start) + 1);
}

extern "C" void __sanitizer_cov_trace_pc_guard(uint32_t* guard) {
    if (*guard) g_edgeHit[*guard] = 1;
}

namespace {

struct Input {
    std::string path;
    std::vector<uint8_t> bytes;
};

std::vector<Input> ReadInputs(const std::vector<std::string>& paths) {
    std::vector<Input> out;
    auto add = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        out.push_back(Input{p.string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    };
    for (const std::string& path : paths) {
        if (fs::is_directory(path)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(path)) {
                if (e.is_regular_file()) files.push_back(e.path());
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) add(f);
        } else {
            add(path);
        }
    }
    return out;
}

// The calls an input makes, with their traces and problems.
struct Run {
    std::vector<sim::CallTrace> calls;
    std::vector<CallSummary> summaries;
    std::vector<std::string> problems;
};

bool RunInput(const std::string& target, const Input& in, Run& run) {
    if (target == "hostile") {
        CallResult r = RunHostileInput(in.bytes.data(), in.bytes.size());
        run.calls.push_back(r.trace);
        run.summaries.push_back(r.summary);
        run.problems = r.problems;
        return true;
    }
#if defined(LINKINIT_FUZZ_PLATFORM)
    if (target == "platform") {
        PlatformResult r = RunPlatformInput(in.bytes.data(), in.bytes.size());
        for (const sim::BootRecord& b : r.run.boots) run.calls.push_back(b.trace);
        run.summaries = r.summaries;
        run.problems = r.problems;
        return true;
    }
#endif
    std::fprintf(stderr, "unknown target %s\n", target.c_str());
    return false;
}

std::string Ending(const Run& run) {
    std::string s;
    for (const CallSummary& c : run.summaries) s += (s.empty() ? "" : " ") + ExitName(c);
    return s;
}

// How a call ended and the last phase it reached: "0xea@af".
std::string EndingAndPhase(const CallSummary& c) {
    char phase[8];
    std::snprintf(phase, sizeof phase, "@%02x", c.lastPhase);
    return ExitName(c) + phase;
}

int Summary(const std::string& target, const std::vector<Input>& inputs) {
    std::map<std::string, int> exits;
    std::set<uint8_t> phases;
    size_t longest = 0, bad = 0;
    for (const Input& in : inputs) {
        Run run;
        if (!RunInput(target, in, run)) return 2;
        for (const CallSummary& c : run.summaries) {
            ++exits[ExitName(c)];
            for (uint8_t code : c.progress) phases.insert(code);
            longest = std::max(longest, c.accesses);
        }
        std::printf("%s: %s%s\n", fs::path(in.path).filename().c_str(), Ending(run).c_str(),
                    run.problems.empty() ? "" : "  [INVARIANT VIOLATED]");
        for (const std::string& p : run.problems) std::printf("    %s\n", p.c_str());
        bad += !run.problems.empty();
    }
    std::printf("\n%zu inputs, %zu violating; longest call %zu accesses\nexits:", inputs.size(), bad, longest);
    for (const auto& [name, n] : exits) std::printf(" %s (%d)", name.c_str(), n);
    std::printf("\nprogress codes:");
    for (uint8_t c : phases) std::printf(" %02x", c);
    std::printf("\n");
    return bad ? 1 : 0;
}

int Trace(const std::string& target, const Input& in) {
    Run run;
    if (!RunInput(target, in, run)) return 2;
    std::fputs(sim::FormatTrace(run.calls).c_str(), stdout);
    std::printf("# %s\n", Ending(run).c_str());
    for (const std::string& p : run.problems) std::printf("# invariant: %s\n", p.c_str());
    return run.problems.empty() ? 0 : 1;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int SeedHostile(const std::string& outDir, const std::vector<Input>& inputs) {
    fs::create_directories(outDir);
    for (const Input& in : inputs) {
        Run run;
        if (!RunInput("platform", in, run)) return 2;
        for (size_t i = 0; i < run.calls.size(); ++i) {
            const std::string name = fs::path(in.path).filename().string() + "-boot" + std::to_string(i + 1);
            Write(fs::path(outDir) / name, HostileInputFromCall(run.calls[i]));
        }
    }
    return 0;
}

int Pick(const std::string& target, const std::string& outDir, const std::vector<Input>& inputs) {
    // Key: how every call of the input ended and the phase each reached.
    std::map<std::string, const Input*> best;
    for (const Input& in : inputs) {
        Run run;
        if (!RunInput(target, in, run)) return 2;
        if (!run.problems.empty()) continue;
        std::string key;
        for (const CallSummary& c : run.summaries) key += EndingAndPhase(c) + " ";
        auto it = best.find(key);
        if (it == best.end() || in.bytes.size() < it->second->bytes.size()) best[key] = &in;
    }
    fs::create_directories(outDir);
    for (const auto& [key, in] : best) {
        fs::copy_file(in->path, fs::path(outDir) / fs::path(in->path).filename(), fs::copy_options::skip_existing);
        std::printf("%s  %s\n", fs::path(in->path).filename().c_str(), key.c_str());
    }
    return 0;
}

int Minimise(const std::string& target, const std::string& outDir, const std::vector<Input>& inputs) {
    // Features of an input: the module edges it hits and each (exit, phase)
    // of its calls. Greedy cover: the input with most new features first,
    // the smaller on a tie.
    std::vector<std::set<std::string>> features(inputs.size());
    std::set<std::string> all;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::fill(g_edgeHit.begin(), g_edgeHit.end(), 0);
        Run run;
        if (!RunInput(target, inputs[i], run)) return 2;
        if (!run.problems.empty()) continue;
        for (size_t e = 0; e < g_edgeHit.size(); ++e) {
            if (g_edgeHit[e]) features[i].insert("edge " + std::to_string(e));
        }
        for (const CallSummary& c : run.summaries) features[i].insert(EndingAndPhase(c));
        all.insert(features[i].begin(), features[i].end());
    }
    std::set<std::string> covered;
    std::vector<size_t> chosen;
    while (covered.size() < all.size()) {
        size_t best = 0, bestGain = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            size_t gain = 0;
            for (const std::string& f : features[i]) gain += !covered.count(f);
            if (gain > bestGain || (gain == bestGain && gain > 0 && inputs[i].bytes.size() < inputs[best].bytes.size())) {
                best = i, bestGain = gain;
            }
        }
        chosen.push_back(best);
        covered.insert(features[best].begin(), features[best].end());
    }
    fs::create_directories(outDir);
    for (size_t i : chosen) {
        fs::copy_file(inputs[i].path, fs::path(outDir) / fs::path(inputs[i].path).filename(),
                      fs::copy_options::overwrite_existing);
    }
    size_t edges = 0;
    for (const std::string& f : all) edges += f.rfind("edge ", 0) == 0;
    std::printf("%zu of %zu inputs kept: %zu module edges, %zu ways of ending\n", chosen.size(), inputs.size(), edges,
                all.size() - edges);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "summary") {
        return Summary(args[1], ReadInputs({args.begin() + 2, args.end()}));
    }
    if (args.size() == 3 && args[0] == "trace") {
        const auto inputs = ReadInputs({args[2]});
        return inputs.empty() ? 2 : Trace(args[1], inputs.front());
    }
    if (args.size() >= 3 && args[0] == "seed-hostile") {
        return SeedHostile(args[1], ReadInputs({args.begin() + 2, args.end()}));
    }
    if (args.size() >= 4 && args[0] == "pick") {
        return Pick(args[1], args[2], ReadInputs({args.begin() + 3, args.end()}));
    }
    if (args.size() >= 4 && args[0] == "minimise") {
        return Minimise(args[1], args[2], ReadInputs({args.begin() + 3, args.end()}));
    }
    std::fprintf(stderr,
                 "usage: linkinit-fuzz-tool summary hostile|platform PATH...\n"
                 "       linkinit-fuzz-tool trace hostile|platform FILE\n"
                 "       linkinit-fuzz-tool seed-hostile OUTDIR PLATFORM-INPUT...\n"
                 "       linkinit-fuzz-tool pick hostile|platform OUTDIR PATH...\n"
                 "       linkinit-fuzz-tool minimise hostile|platform OUTDIR PATH...\n");
    return 2;
}
