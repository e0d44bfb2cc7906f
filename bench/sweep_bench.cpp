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
// SweepThreads/<T>: the whole example sweep (examples/sweeps/examples.toml,
// 30,720 configurations, one in nine a reset loop run twice) on T threads,
// wall time; counters configsPerSecond and efficiency: the rate on T threads
// over T times the rate on one. Each iteration runs the sweep on one thread
// and then on T, so both see the same load, and the efficiency is the median
// of the iterations' (this machine is shared: one timing of one thread alone
// can be off by a fifth). A sweep this long measures the steady state: a
// short one is mostly starting the threads and warming their machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "sweep/sweep.hpp"
#include "sweep/sweep_report.hpp"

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

double SweepSeconds(const Sweep& sweep, int threads) {
    SweepRunOptions o;
    o.threads = threads;
    uint64_t seen = 0;
    const auto t0 = Clock::now();
    RunSweep(sweep, o, &linkinit::LinkInitEntry, [&seen](const ConfigResult&, const std::string&) { ++seen; });
    const double seconds = Seconds(t0, Clock::now());
    if (seen != sweep.Count()) std::abort();
    return seconds;
}

const Sweep& ExampleSweep() {
    static const Sweep sweep = PrepareSweep(LoadSweepFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/sweeps/examples.toml"));
    return sweep;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void SweepThreads(benchmark::State& state) {
    const Sweep& sweep = ExampleSweep();
    const int threads = static_cast<int>(state.range(0));
    std::vector<double> efficiency, seconds;
    for (auto _ : state) {
        const double one = SweepSeconds(sweep, 1);
        const double many = threads == 1 ? one : SweepSeconds(sweep, threads);
        state.SetIterationTime(many);
        seconds.push_back(many);
        efficiency.push_back(one / (threads * many));
    }
    state.counters["configsPerSecond"] = static_cast<double>(sweep.Count()) / Median(seconds);
    state.counters["efficiency"] = Median(efficiency);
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
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
