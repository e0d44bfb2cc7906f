// A whole run of each example platform: every boot from power-on through the
// calling firmware, the module and the device model, with the trace recorded
// as `linkinit-sim run` records it. Reported per run: boots and register
// accesses; per access: the time, and its ratio to a plain array store
// measured in the same process (counter vsArrayStore).
//
// SimulatorOnly/<example> issues the same accesses, in the same order, through
// the same primitives and machine, without the module: the simulator's own
// cost per access (the whole run adds the module's work and the power-on).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>
#include <linkinit/platform.hpp>

#include "description.hpp"
#include "firmware.hpp"
#include "model.hpp"

namespace {

using namespace linkinit::sim;
using Clock = std::chrono::steady_clock;

// Seconds per store of a 32-bit word into an array, the yardstick of the
// simulator's cost per access. Volatile, so that every store is performed.
// Measured again by each benchmark, under the conditions of its own run.
double ArrayStoreSeconds() {
    constexpr uint32_t kWords = 4096;
    constexpr uint32_t kStores = 1u << 20;
    static std::vector<uint32_t> words(kWords);
    volatile uint32_t* p = words.data();
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = Clock::now();
        for (uint32_t i = 0; i < kStores; ++i) p[(i * 7) & (kWords - 1)] = i;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() / kStores);
    }
    return best;
}

void ArrayStore(benchmark::State& state) {
    std::vector<uint32_t> words(4096);
    volatile uint32_t* p = words.data();
    uint32_t i = 0;
    for (auto _ : state) {
        p[(i * 7) & 4095] = i;
        ++i;
    }
}

void WholeRun(benchmark::State& state, const PlatformDescription& platform) {
    Machine machine;
    size_t boots = 0, accesses = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const RunResult run = RunFirmware(platform, machine, &linkinit::LinkInitEntry);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        boots = run.boots.size();
        accesses = 0;
        for (const BootRecord& b : run.boots) accesses += b.trace.accesses.size();
        benchmark::DoNotOptimize(run.boots.data());
    }
    const double store = ArrayStoreSeconds();
    const double perAccess = seconds / static_cast<double>(state.iterations()) / static_cast<double>(accesses);
    state.counters["boots"] = static_cast<double>(boots);
    state.counters["accesses"] = static_cast<double>(accesses);
    state.counters["perAccess_ns"] = perAccess * 1e9;
    state.counters["vsArrayStore"] = perAccess / store;
}

// Every access of a run, issued again through the module's primitives.
void Issue(const std::vector<Access>& accesses) {
    namespace hw = linkinit::platform;
    for (const Access& a : accesses) {
        switch (a.op) {
            case Op::Read:
                if (a.width == 4) {
                    benchmark::DoNotOptimize(hw::MmioRead32(a.address));
                } else if (a.width == 2) {
                    benchmark::DoNotOptimize(hw::MmioRead16(a.address));
                } else {
                    benchmark::DoNotOptimize(hw::MmioRead8(a.address));
                }
                break;
            case Op::Write:
                if (a.width == 4) {
                    hw::MmioWrite32(a.address, static_cast<uint32_t>(a.value));
                } else if (a.width == 2) {
                    hw::MmioWrite16(a.address, static_cast<uint16_t>(a.value));
                } else {
                    hw::MmioWrite8(a.address, static_cast<uint8_t>(a.value));
                }
                break;
            case Op::ReadMsr:
                benchmark::DoNotOptimize(hw::ReadMsr(a.address));
                break;
            case Op::WriteMsr:
                hw::WriteMsr(a.address, a.value);
                break;
            case Op::PortOut:
                hw::PortWrite8(static_cast<uint16_t>(a.address), static_cast<uint8_t>(a.value));
                break;
        }
    }
}

void SimulatorOnly(benchmark::State& state, const PlatformDescription& platform) {
    const RunResult run = RunFirmware(platform, &linkinit::LinkInitEntry);
    std::vector<Access> accesses;
    for (const BootRecord& b : run.boots) accesses.insert(accesses.end(), b.trace.accesses.begin(), b.trace.accesses.end());
    Machine machine;
    PowerOn(platform, machine);
    CallTrace trace;
    trace.accesses.reserve(accesses.size());
    double seconds = 0;
    for (auto _ : state) {
        trace.accesses.clear();
        const auto t0 = Clock::now();
        RunWithHardware(machine, trace, [&] { Issue(accesses); });
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double store = ArrayStoreSeconds();
    const double perAccess = seconds / static_cast<double>(state.iterations()) / static_cast<double>(accesses.size());
    state.counters["accesses"] = static_cast<double>(accesses.size());
    state.counters["perAccess_ns"] = perAccess * 1e9;
    state.counters["vsArrayStore"] = perAccess / store;
}

void RegisterExamples() {
    const std::filesystem::path dir = std::filesystem::path(LINKINIT_SOURCE_DIR) / "examples";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".toml") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const PlatformDescription p = LoadPlatformFile(f.string());
        benchmark::RegisterBenchmark(("WholeRun/" + f.stem().string()).c_str(),
                                     [p](benchmark::State& s) { WholeRun(s, p); })
            ->Unit(benchmark::kMicrosecond);
    }
    for (const auto& f : files) {
        const PlatformDescription p = LoadPlatformFile(f.string());
        benchmark::RegisterBenchmark(("SimulatorOnly/" + f.stem().string()).c_str(),
                                     [p](benchmark::State& s) { SimulatorOnly(s, p); })
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

BENCHMARK(ArrayStore);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterExamples();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
