// Sweeps: what one configuration costs in a sweep against one in-process run
// of the same board and options, and how the sweep scales with threads.
//
// SweepVsRun/<example>: each iteration runs one configuration of a small
// sweep as the sweep does it (the configuration built from the board, the
// run on the thread's machine, the estimate, the JSON Lines record and the
// summary), then the same board and options as `linkinit-sim run` does it
// (RunFirmware on a fresh machine), timed apart in the same iterations.
// Counters: sweep_us and run_us per configuration, vsRun their ratio (the
// goal is at most 1.2). The options vary the speed request, the route
// layout and the split profile, so every configuration converges; one that
// does not converge costs a second run in a sweep, for the explanation.
//
// SweepThreads/<T>: the example sweep (examples/sweeps/examples.toml, 4000
// samples) on T threads, wall time; counters configsPerSecond and
// efficiency, the rate over T times the rate of one thread measured in the
// same process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "description.hpp"
#include "firmware.hpp"
#include "sweep.hpp"
#include "sweep_report.hpp"

namespace {

using namespace linkinit::sim;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void SweepVsRun(benchmark::State& state, const std::string& board) {
    SweepPlan plan;
    plan.boardFiles = {board};
    plan.dimensions = {{"requestedSpeed", {0, 1, 2, 3}}, {"altRouteLayout", {0, 1}}, {"splitProfile", {0, 1, 2}}};
    const Sweep sweep = PrepareSweep(plan);
    std::vector<PlatformDescription> platforms;
    for (uint64_t k = 0; k < sweep.Count(); ++k) {
        PlatformDescription p = sweep.boards[0];
        const Configuration c = ConfigurationAt(sweep, k);
        for (size_t d = 0; d < c.values.size(); ++d) {
            ApplyOptionAssignment(p, plan.dimensions[d].name + "=" + std::to_string(c.values[d]));
        }
        platforms.push_back(std::move(p));
    }
    SweepWorker worker;
    SweepSummary summary;
    double sweepSeconds = 0, runSeconds = 0;
    uint64_t k = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const ConfigResult r = RunConfiguration(sweep, k, worker, &linkinit::LinkInitEntry);
        std::string record = ResultJson(r).dump();
        AddResult(summary, r);
        const auto t1 = Clock::now();
        RunResult run = RunFirmware(platforms[k], &linkinit::LinkInitEntry);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(run);
        sweepSeconds += Seconds(t0, t1);
        runSeconds += Seconds(t1, t2);
        k = (k + 1) % sweep.Count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sweep_us"] = 1e6 * sweepSeconds / n;
    state.counters["run_us"] = 1e6 * runSeconds / n;
    state.counters["vsRun"] = sweepSeconds / runSeconds;
}

double SweepRate(const Sweep& sweep, int threads) {
    SweepRunOptions o;
    o.threads = threads;
    uint64_t seen = 0;
    const auto t0 = Clock::now();
    RunSweep(sweep, o, &linkinit::LinkInitEntry, [&seen](const ConfigResult&, const std::string&) { ++seen; });
    return static_cast<double>(seen) / Seconds(t0, Clock::now());
}

const Sweep& ExampleSweep() {
    static const Sweep sweep = [] {
        SweepPlan plan = LoadSweepFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/sweeps/examples.toml");
        plan.samples = 4000;
        return PrepareSweep(plan);
    }();
    return sweep;
}

void SweepThreads(benchmark::State& state) {
    const Sweep& sweep = ExampleSweep();
    const int threads = static_cast<int>(state.range(0));
    static const double oneThread = SweepRate(ExampleSweep(), 1);
    double rate = 0;
    for (auto _ : state) rate = SweepRate(sweep, threads);
    state.counters["configsPerSecond"] = rate;
    state.counters["efficiency"] = rate / (threads * oneThread);
}

}  // namespace

void RegisterSweepBenchmarks() {
    for (const char* example : {"two-sockets-one-hub", "two-hubs-two-sockets", "revision13-tuning"}) {
        const std::string board = std::string(LINKINIT_SOURCE_DIR) + "/examples/" + example + ".toml";
        benchmark::RegisterBenchmark((std::string("SweepVsRun/") + example).c_str(),
                                     [board](benchmark::State& s) { SweepVsRun(s, board); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("SweepThreads", SweepThreads)
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}
