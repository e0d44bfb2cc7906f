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
// measured runs so that both see the same load and frequency. The replay
// loop's own share of SimulatorOnly (its dispatch on operation and width) is
// shown by dispatchedStore_ns: the same walk and dispatch with a plain store
// in place of each primitive.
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

// Walks a list of accesses with one dispatch on the operation and width per
// access: the loop of the measured accesses and of their yardstick alike.
template <typename Sink>
void Walk(const std::vector<Access>& accesses, Sink& sink) {
    for (const Access& a : accesses) {
        switch (a.op) {
            case Op::Read:
                if (a.width == 4) {
                    sink.Read32(a);
                } else if (a.width == 2) {
                    sink.Read16(a);
                } else {
                    sink.Read8(a);
                }
                break;
            case Op::Write:
                if (a.width == 4) {
                    sink.Write32(a);
                } else if (a.width == 2) {
                    sink.Write16(a);
                } else {
                    sink.Write8(a);
                }
                break;
            case Op::ReadMsr:
                sink.ReadMsr(a);
                break;
            case Op::WriteMsr:
                sink.WriteMsr(a);
                break;
            case Op::PortOut:
                sink.PortOut(a);
                break;
        }
    }
}

// Every access issued again through the module's primitives.
struct Primitives {
    void Read32(const Access& a) { benchmark::DoNotOptimize(linkinit::platform::MmioRead32(a.address)); }
    void Read16(const Access& a) { benchmark::DoNotOptimize(linkinit::platform::MmioRead16(a.address)); }
    void Read8(const Access& a) { benchmark::DoNotOptimize(linkinit::platform::MmioRead8(a.address)); }
    void Write32(const Access& a) { linkinit::platform::MmioWrite32(a.address, static_cast<uint32_t>(a.value)); }
    void Write16(const Access& a) { linkinit::platform::MmioWrite16(a.address, static_cast<uint16_t>(a.value)); }
    void Write8(const Access& a) { linkinit::platform::MmioWrite8(a.address, static_cast<uint8_t>(a.value)); }
    void ReadMsr(const Access& a) { benchmark::DoNotOptimize(linkinit::platform::ReadMsr(a.address)); }
    void WriteMsr(const Access& a) { linkinit::platform::WriteMsr(a.address, a.value); }
    void PortOut(const Access& a) {
        linkinit::platform::PortWrite8(static_cast<uint16_t>(a.address), static_cast<uint8_t>(a.value));
    }
};

// The second yardstick: the walk with SimulatorOnly's dispatch on operation
// and width, and in place of each primitive one volatile store of the
// access's width (the widths differ, so the dispatch cannot fold away). Its
// mispredicted branches cost more than the store; the difference between the
// two yardsticks is the share of the replay loop in perAccess_ns.
class DispatchedStores {
public:
    void Read32(const Access& a) { Put(words32_, a); }
    void Read16(const Access& a) { Put(words16_, a); }
    void Read8(const Access& a) { Put(words8_, a); }
    void Write32(const Access& a) { Put(words32_, a); }
    void Write16(const Access& a) { Put(words16_, a); }
    void Write8(const Access& a) { Put(words8_, a); }
    void ReadMsr(const Access& a) { Put(words64_, a); }
    void WriteMsr(const Access& a) { Put(words64_, a); }
    void PortOut(const Access& a) { Put(words8_, a); }

private:
    static constexpr uint32_t kWords = 4096;
    template <typename T>
    static void Put(std::vector<T>& words, const Access& a) {
        static_cast<volatile T*>(words.data())[(a.address >> 2) & (kWords - 1)] = static_cast<T>(a.value);
    }
    std::vector<uint32_t> words32_ = std::vector<uint32_t>(kWords);
    std::vector<uint16_t> words16_ = std::vector<uint16_t>(kWords);
    std::vector<uint8_t> words8_ = std::vector<uint8_t>(kWords);
    std::vector<uint64_t> words64_ = std::vector<uint64_t>(kWords);
};

// The yardstick: the same walk over the list, one volatile 32-bit store per
// access and nothing else.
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

// The yardsticks: the plain stores of a list of accesses, walked and timed as
// the accesses are. A walk is repeated until it has made at least kMinStores
// stores, so that the clock's own cost stays out of the figure.
class StoreYardstick {
public:
    explicit StoreYardstick(const std::vector<Access>& accesses)
        : accesses_(accesses), repeat_((kMinStores + accesses.size() - 1) / std::max<size_t>(1, accesses.size())) {}

    // One timed measurement of each; made once per benchmark iteration.
    void Measure() {
        const auto t0 = Clock::now();
        for (size_t r = 0; r < repeat_; ++r) stores_.Walk(accesses_);
        const auto t1 = Clock::now();
        for (size_t r = 0; r < repeat_; ++r) Walk(accesses_, dispatched_);
        seconds_ += std::chrono::duration<double>(t1 - t0).count();
        dispatchedSeconds_ += std::chrono::duration<double>(Clock::now() - t1).count();
        count_ += repeat_ * accesses_.size();
    }
    double SecondsPerStore() const { return count_ ? seconds_ / static_cast<double>(count_) : 0; }
    double SecondsPerDispatchedStore() const {
        return count_ ? dispatchedSeconds_ / static_cast<double>(count_) : 0;
    }

private:
    static constexpr size_t kMinStores = 4096;
    const std::vector<Access>& accesses_;
    size_t repeat_;
    PlainStores stores_;
    DispatchedStores dispatched_;
    double seconds_ = 0;
    double dispatchedSeconds_ = 0;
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
    state.counters["dispatchedStore_ns"] = store.SecondsPerDispatchedStore() * 1e9;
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
        RunWithHardware(machine, trace, [&] {
            Primitives primitives;
            Walk(accesses, primitives);
        });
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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterExamples();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
