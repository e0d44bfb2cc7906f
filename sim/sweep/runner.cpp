// The sweep's runner: the configurations of a shard on one or more threads,
// their results handed on in index order.
#include "sweep/sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace linkinit::sim {

uint64_t ShardSize(uint64_t count, uint64_t shardIndex, uint64_t shardCount) {
    return count > shardIndex ? (count - shardIndex + shardCount - 1) / shardCount : 0;
}

namespace {

using Consume = std::function<void(const ConfigResult&, const std::string& record)>;

std::string RecordOf(const ConfigResult& r) {
    return ResultJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The configurations of a shard: the k-th of it is the configuration at
// indexOf(k) of the sweep.
struct Shard {
    const Sweep& sweep;
    EntryFunction entry;
    uint64_t first = 0, step = 1;
    uint64_t total = 0;
    uint64_t IndexOf(uint64_t k) const { return first + k * step; }
};

// Each thread has its own parameter block, one page apart, placed here
// before any thread runs (the window never covers the first MiB above
// the default address: boards are checked for that).
std::vector<uint32_t> PlaceHostBlocks(int threads) {
    std::vector<uint32_t> hosts;
    for (int t = 0; t < threads; ++t) {
        const uint32_t address = kDefaultHostAddress + 0x1000u * static_cast<uint32_t>(t);
        HostBlockAt(address);
        hosts.push_back(address);
    }
    return hosts;
}

void RunOnThisThread(const Shard& shard, uint32_t host, const SweepRunOptions& options, const Consume& consume) {
    SweepWorker worker;
    for (uint64_t k = 0; k < shard.total; ++k) {
        const ConfigResult r = RunConfiguration(shard.sweep, shard.IndexOf(k), worker, shard.entry, host);
        consume(r, RecordOf(r));
        if (options.progress) options.progress(k + 1, shard.total);
    }
}

// Chunks are taken in order by the workers and handed on in order here; a
// worker waits while its chunk is too far ahead of the one handed on, so
// memory stays bounded whatever the sweep's size.
//
// A chunk's results go back to the worker that built them once they are
// handed on, and that worker frees them. Freed here, every string and
// vector would go back to the worker's heap arena under that arena's
// lock, which the worker takes for its own allocations: the two threads
// then queue on the lock all through the sweep.
//
// A chunk is at most 32 configurations (about 2 ms of work, 100 KB of
// results), so that its results are handed on while they are still in
// the cache of the core that built them; results waiting in memory for
// their turn crowd the workers' own data out of the caches. The window is
// in chunks, 16 per worker: a worker can fall behind by that much (taken
// off its core, a slow configuration) before the others wait for it.
struct Item {
    ConfigResult result;
    std::string record;
};
struct Chunk {
    int worker = 0;
    std::vector<Item> items;
};
struct Chunks {
    Chunks(const Shard& s, std::vector<uint32_t> h)
        : shard(s),
          hosts(std::move(h)),
          threads(static_cast<int>(hosts.size())),
          chunk(std::clamp<uint64_t>(shard.total / (static_cast<uint64_t>(threads) * 64), 1, 32)),
          chunks((shard.total + chunk - 1) / chunk),
          window(static_cast<uint64_t>(threads) * 16),
          spent(static_cast<size_t>(threads)) {}

    const Shard& shard;
    const std::vector<uint32_t> hosts;  // one parameter block per worker
    const int threads;
    const uint64_t chunk;   // configurations
    const uint64_t chunks;
    const uint64_t window;  // chunks
    std::mutex lock;
    std::condition_variable readyChanged;  // the chunk to hand on next is ready, or a worker failed
    std::condition_variable windowMoved;   // a chunk was handed on, or the sweep stops
    std::map<uint64_t, Chunk> ready;
    std::vector<std::vector<std::vector<Item>>> spent;  // per worker, to free
    uint64_t handedOn = 0;  // chunks
    std::atomic<uint64_t> next{0};
    bool stop = false;
    std::exception_ptr failure;  // the first thing that went wrong on a worker
};

// Worker t: takes the next chunk, runs it, and leaves its results ready.
void Work(Chunks& s, int t) {
    try {
        SweepWorker worker;
        std::vector<std::vector<Item>> mine;  // handed on, freed here outside the lock
        for (;;) {
            const uint64_t c = s.next.fetch_add(1);
            if (c >= s.chunks) return;
            {
                std::unique_lock<std::mutex> hold(s.lock);
                s.windowMoved.wait(hold, [&] { return s.stop || c < s.handedOn + s.window; });
                if (s.stop) return;
                mine.swap(s.spent[static_cast<size_t>(t)]);
            }
            mine.clear();
            Chunk done{t, {}};
            for (uint64_t k = c * s.chunk; k < std::min(s.shard.total, (c + 1) * s.chunk); ++k) {
                Item item{RunConfiguration(s.shard.sweep, s.shard.IndexOf(k), worker, s.shard.entry,
                                           s.hosts[static_cast<size_t>(t)]),
                          {}};
                item.record = RecordOf(item.result);
                done.items.push_back(std::move(item));
            }
            const std::lock_guard<std::mutex> hold(s.lock);
            s.ready[c] = std::move(done);
            if (c == s.handedOn) s.readyChanged.notify_one();  // the one it waits for
        }
    } catch (...) {
        const std::lock_guard<std::mutex> hold(s.lock);
        if (!s.failure) s.failure = std::current_exception();
        s.stop = true;
        s.readyChanged.notify_one();
        s.windowMoved.notify_all();
    }
}

// On the calling thread: each chunk's results in order, as they are ready.
void HandOnInOrder(Chunks& s, const SweepRunOptions& options, const Consume& consume) {
    uint64_t done = 0;
    for (uint64_t c = 0; c < s.chunks; ++c) {
        Chunk items;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.readyChanged.wait(hold, [&] { return s.ready.count(c) != 0 || s.failure; });
            if (s.failure) std::rethrow_exception(s.failure);
            items = std::move(s.ready[c]);
            s.ready.erase(c);
        }
        for (const Item& item : items.items) consume(item.result, item.record);
        done += items.items.size();
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            ++s.handedOn;
            s.spent[static_cast<size_t>(items.worker)].push_back(std::move(items.items));
            s.windowMoved.notify_all();
        }
        if (options.progress) options.progress(done, s.shard.total);
    }
}

void RunOnThreads(const Shard& shard, std::vector<uint32_t> hosts, const SweepRunOptions& options,
                  const Consume& consume) {
    Chunks s(shard, std::move(hosts));
    std::vector<std::thread> pool;
    for (int t = 0; t < s.threads; ++t) pool.emplace_back(Work, std::ref(s), t);
    auto finish = [&] {
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            s.stop = true;
            s.windowMoved.notify_all();
        }
        for (std::thread& t : pool) t.join();
    };
    try {
        HandOnInOrder(s, options, consume);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace

void RunSweep(const Sweep& sweep, const SweepRunOptions& options, EntryFunction entry, const Consume& consume) {
    const Shard shard{sweep, entry, options.shardIndex, options.shardCount,
                      ShardSize(sweep.Count(), options.shardIndex, options.shardCount)};
    const int threads = std::max(1, std::min(options.threads, 256));
    std::vector<uint32_t> hosts = PlaceHostBlocks(threads);
    if (threads == 1) {
        RunOnThisThread(shard, hosts[0], options, consume);
    } else {
        RunOnThreads(shard, std::move(hosts), options, consume);
    }
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char b[128];
    if (rate > 0 && done < total) {
        std::snprintf(b, sizeof b, "%llu/%llu configurations, %.0f/s, %.0f s left", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total), rate, static_cast<double>(total - done) / rate);
    } else {
        std::snprintf(b, sizeof b, "%llu/%llu configurations, %.0f/s", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total), rate);
    }
    return b;
}

SweepEstimate EstimateSweep(const Sweep& sweep, uint64_t shardIndex, uint64_t shardCount, int threads,
                            EntryFunction entry, double budgetSeconds) {
    SweepEstimate e;
    e.configurations = ShardSize(sweep.Count(), shardIndex, shardCount);
    if (e.configurations == 0) return e;
    constexpr uint64_t kMeasured = 1024;
    const uint64_t step = std::max<uint64_t>(1, e.configurations / kMeasured);
    SweepWorker worker;
    HostBlockAt(kDefaultHostAddress);
    const auto start = std::chrono::steady_clock::now();
    double spent = 0;
    for (uint64_t k = 0; k < e.configurations && e.measured < kMeasured; k += step) {
        // The record too: writing it is a good part of a configuration's time.
        const ConfigResult r = RunConfiguration(sweep, shardIndex + k * shardCount, worker, entry, kDefaultHostAddress);
        const std::string record = ResultJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        e.recordBytes += record.size();
        ++e.measured;
        spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent > budgetSeconds) break;
    }
    const double each = spent / static_cast<double>(e.measured);
    e.seconds = each * static_cast<double>(e.configurations) / std::max(1, threads);
    return e;
}

std::string DurationWords(double seconds) {
    char b[64];
    if (seconds < 1) {
        std::snprintf(b, sizeof b, "under a second");
    } else if (seconds < 120) {
        std::snprintf(b, sizeof b, "about %.0f s", seconds);
    } else if (seconds < 7200) {
        std::snprintf(b, sizeof b, "about %.0f min", seconds / 60);
    } else if (seconds < 3 * 86400) {
        std::snprintf(b, sizeof b, "about %.0f h %.0f min", std::floor(seconds / 3600),
                      std::floor(std::fmod(seconds, 3600) / 60));
    } else {
        std::snprintf(b, sizeof b, "about %.3g days", seconds / 86400);
    }
    return b;
}

std::string Thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace linkinit::sim
