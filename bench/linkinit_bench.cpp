// A whole run of each example platform: every boot from power-on through the
// calling firmware, the module and the device model, with the trace recorded
// as `linkinit-sim run` records it. Reported per run: boots and register
// accesses; per access: the time, and its ratio to a plain array store
// (counter vsArrayStore).
//
// SimulatorOnly/<example> issues the same accesses, in the same order, through
// the same primitives and machine, without the module: the simulator's own
// cost per access (the whole run adds the module's work and the power-on).
//
// The yardstick of vsArrayStore walks the same list of accesses and makes one
// volatile 32-bit store per access, at an index taken from the access (data,
// so that no store can be removed, merged or vectorised). It is timed with
// the same clock in the same benchmark iterations, interleaved with the
// measured runs so that both see the same load and frequency. The yardstick
// has no dispatch on the kind of access: SimulatorOnly's figure includes its
// replay loop's (one indirect jump per access).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <linkinit/entry.hpp>
#include <linkinit/platform.hpp>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace {

using namespace linkinit::sim;
using Clock = std::chrono::steady_clock;

// One volatile store into an array per iteration, at an index read from a
// table (opaque to the compiler).
void ArrayStore(benchmark::State& state) {
    constexpr uint32_t kWords = 4096;
    std::vector<uint32_t> words(kWords);
    std::vector<uint32_t> index(kWords);
    for (uint32_t i = 0; i < kWords; ++i) index[i] = (i * 7) & (kWords - 1);
    volatile uint32_t* p = words.data();
    uint32_t i = 0;
    for (auto _ : state) {
        p[index[i]] = i;
        i = (i + 1) & (kWords - 1);
    }
}

// Every access of a list issued again through the module's primitives, with
// one dispatch on the operation and width per access (a single indirect jump).
constexpr int Kind(Op op, int width) { return static_cast<int>(op) << 4 | width; }

void Issue(const std::vector<Access>& accesses) {
    for (const Access& a : accesses) {
        switch (Kind(a.op, a.width)) {
            case Kind(Op::Read, 4):
                benchmark::DoNotOptimize(LinkInitMmioRead32(a.address));
                break;
            case Kind(Op::Read, 2):
                benchmark::DoNotOptimize(LinkInitMmioRead16(a.address));
                break;
            case Kind(Op::Read, 1):
                benchmark::DoNotOptimize(LinkInitMmioRead8(a.address));
                break;
            case Kind(Op::Write, 4):
                LinkInitMmioWrite32(a.address, static_cast<uint32_t>(a.value));
                break;
            case Kind(Op::Write, 2):
                LinkInitMmioWrite16(a.address, static_cast<uint16_t>(a.value));
                break;
            case Kind(Op::Write, 1):
                LinkInitMmioWrite8(a.address, static_cast<uint8_t>(a.value));
                break;
            case Kind(Op::ReadMsr, 8):
                benchmark::DoNotOptimize(LinkInitReadMsr(a.address));
                break;
            case Kind(Op::WriteMsr, 8):
                LinkInitWriteMsr(a.address, a.value);
                break;
            case Kind(Op::PortOut, 1):
                LinkInitPortWrite8(static_cast<uint16_t>(a.address), static_cast<uint8_t>(a.value));
                break;
            default:  // a recorded trace holds no other kind
                break;
        }
    }
}

// One volatile 32-bit store per access of a list, walked as Issue walks it,
// and nothing else.
class PlainStores {
public:
    void Walk(const std::vector<Access>& accesses) {
        volatile uint32_t* const p = words_.data();
        for (const Access& a : accesses) p[(a.address >> 2) & (kWords - 1)] = static_cast<uint32_t>(a.value);
    }

private:
    static constexpr uint32_t kWords = 4096;
    std::vector<uint32_t> words_ = std::vector<uint32_t>(kWords);
};

// The yardstick: the plain stores of a list of accesses, walked and timed as
// the accesses are. A walk is repeated until it has made at least kMinStores
// stores, so that the clock's own cost stays out of the figure.
class StoreYardstick {
public:
    explicit StoreYardstick(const std::vector<Access>& accesses)
        : accesses_(accesses), repeat_((kMinStores + accesses.size() - 1) / std::max<size_t>(1, accesses.size())) {}

    // One timed measurement; made once per benchmark iteration.
    void Measure() {
        const auto t0 = Clock::now();
        for (size_t r = 0; r < repeat_; ++r) stores_.Walk(accesses_);
        seconds_ += std::chrono::duration<double>(Clock::now() - t0).count();
        count_ += repeat_ * accesses_.size();
    }
    double SecondsPerStore() const { return count_ ? seconds_ / static_cast<double>(count_) : 0; }

private:
    static constexpr size_t kMinStores = 4096;
    const std::vector<Access>& accesses_;
    size_t repeat_;
    PlainStores stores_;
    double seconds_ = 0;
    size_t count_ = 0;
};

std::vector<Access> AccessesOf(const RunResult& run) {
    std::vector<Access> out;
    for (const BootRecord& b : run.boots) out.insert(out.end(), b.trace.accesses.begin(), b.trace.accesses.end());
    return out;
}

void Report(benchmark::State& state, double seconds, size_t accesses, const StoreYardstick& store) {
    const double perAccess = seconds / static_cast<double>(state.iterations()) / static_cast<double>(accesses);
    state.counters["accesses"] = static_cast<double>(accesses);
    state.counters["perAccess_ns"] = perAccess * 1e9;
    state.counters["store_ns"] = store.SecondsPerStore() * 1e9;
    state.counters["vsArrayStore"] = perAccess / store.SecondsPerStore();
}

void WholeRun(benchmark::State& state, const PlatformDescription& platform) {
    const std::vector<Access> list = AccessesOf(RunFirmware(platform, &linkinit::LinkInitEntry));
    StoreYardstick store(list);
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
        store.Measure();
    }
    state.counters["boots"] = static_cast<double>(boots);
    Report(state, seconds, accesses, store);
}

void SimulatorOnly(benchmark::State& state, const PlatformDescription& platform) {
    const std::vector<Access> accesses = AccessesOf(RunFirmware(platform, &linkinit::LinkInitEntry));
    StoreYardstick store(accesses);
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
        store.Measure();
    }
    Report(state, seconds, accesses.size(), store);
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

void RegisterSweepBenchmarks();  // sweep_bench.cpp

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterExamples();
    RegisterSweepBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
