#include "analysis/timeline.hpp"

#include <cstdio>

#include <cmath>
#include <stdexcept>

#include "analysis/decode.hpp"
#include "analysis/report.hpp"
#include "format/hex.hpp"
#include "machine/config_space.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

constexpr int kLevels = 4;  // phase, step, sub-step, detail: status bytes 3 to 0
const char* const kLevelNames[kLevels] = {"phase", "step", "sub-step", "detail"};

// The slice name of status level `level` in `value` (the whole register):
// the byte in hex and what the code table says it means there, as the
// decoder reads it ("0x10 a hub: port overrides"); the level's name and the
// byte for a value the table does not hold.
std::string LevelName(int level, uint32_t value) {
    const uint8_t code = static_cast<uint8_t>(value >> (24 - 8 * level));
    if (level == 0) return Hex(code, 2) + " " + ProgressMeaning(code);
    // The exit codes 0xe8 and 0xeb are posted in the step byte.
    if (level == 1 && (code == kExitResetAfterSpeed || code == kExitStoppedBeforeSpeed)) {
        return "exit " + Hex(code, 2) + " " + ProgressMeaning(code);
    }
    // A level left at zero above one that is set (step 0x08, detail 0x01).
    if (code == 0) return Hex(code, 2) + " (not set)";
    const Decoded d = DecodeStatus(value);
    for (const DecodedField& f : d.fields) {
        if (f.role == kLevelNames[level] && f.known && !f.meaning.empty()) return Hex(code, 2) + " " + f.meaning;
    }
    return std::string(kLevelNames[level]) + " " + Hex(code, 2);
}

double Us(double ns) { return ns / 1000.0; }

class TrackWriter {
public:
    TrackWriter(nlohmann::json& events, int tid) : events_(events), tid_(tid) {}

    void Begin(const std::string& name, const char* category, double ns, nlohmann::json args = nullptr) {
        nlohmann::json e = {{"name", name}, {"cat", category}, {"ph", "B"}, {"ts", Us(ns)}, {"pid", 1}, {"tid", tid_}};
        if (!args.is_null()) e["args"] = std::move(args);
        events_.push_back(std::move(e));
    }
    // An end event names the slice it closes: viewers that match ends to
    // begins by name (speedscope) need it.
    void End(const std::string& name, const char* category, double ns) {
        events_.push_back({{"name", name}, {"cat", category}, {"ph", "E"}, {"ts", Us(ns)}, {"pid", 1}, {"tid", tid_}});
    }
    void Instant(const std::string& name, const char* category, double ns, nlohmann::json args) {
        events_.push_back({{"name", name},
                           {"cat", category},
                           {"ph", "i"},
                           {"s", "t"},
                           {"ts", Us(ns)},
                           {"pid", 1},
                           {"tid", tid_},
                           {"args", std::move(args)}});
    }

private:
    nlohmann::json& events_;
    int tid_;
};

void Metadata(nlohmann::json& events, const char* what, int tid, nlohmann::json args) {
    nlohmann::json e = {{"name", what}, {"ph", "M"}, {"pid", 1}, {"args", std::move(args)}};
    if (tid >= 0) e["tid"] = tid;
    events.push_back(std::move(e));
}

void WriteCall(nlohmann::json& events, const TimedCall& call, int tid) {
    TrackWriter track(events, tid);
    const double start = call.startNs.empty() ? call.endNs : call.startNs.front();
    track.Begin(call.name, "call", start,
                {{"accesses", call.accesses.size()}, {"end", CallEndName(call.end)}});
    uint8_t path[kLevels] = {};
    std::string names[kLevels];
    int open = 0;  // levels open: path[0 .. open)
    auto close = [&](double at) {
        --open;
        track.End(names[open], kLevelNames[open], at);
    };
    for (size_t i = 0; i < call.accesses.size(); ++i) {
        const Access& a = call.accesses[i];
        const double at = i < call.startNs.size() ? call.startNs[i] : call.endNs;
        if (a.op != Op::Write || a.width != 4 || a.address - call.mmcfgBase >= kWindowSize) continue;
        const uint32_t offset = a.address - call.mmcfgBase;
        if (offset == kErrorOffset) {
            const uint8_t code = static_cast<uint8_t>(a.value >> 24), minor = static_cast<uint8_t>(a.value >> 16);
            track.Instant("fatal " + Hex(code, 2) + "/" + std::to_string(minor), "fatal", at,
                          {{"code", Hex(code, 2)}, {"minor", minor}, {"meaning", FatalMeaning(code, minor)}});
            continue;
        }
        if (offset != kStatusOffset) continue;
        const uint32_t value = static_cast<uint32_t>(a.value);
        uint8_t next[kLevels];
        int depth = 0;  // levels down to the deepest nonzero byte
        for (int l = 0; l < kLevels; ++l) {
            next[l] = static_cast<uint8_t>(value >> (24 - 8 * l));
            if (next[l]) depth = l + 1;
        }
        int same = 0;
        while (same < open && same < depth && next[same] == path[same]) ++same;
        if (same == open && same == depth) continue;  // the path did not move
        while (open > same) close(at);
        for (; open < depth; ++open) {
            path[open] = next[open];
            names[open] = LevelName(open, value);
            track.Begin(names[open], kLevelNames[open], at, {{"status", Hex(next[open], 2)}, {"register", Hex(value, 8)}});
        }
    }
    // What a capture lacks, where the recording stops.
    if (call.unrecorded) {
        track.Instant(std::to_string(call.unrecorded) + " accesses not recorded", "capture", call.endNs,
                      {{"unrecorded", call.unrecorded}, {"why", "the capture buffer was full"}});
    }
    if (call.end == CallEnd::Unended) {
        track.Instant("the call did not end", "capture", call.endNs,
                      {{"why", "the capture was taken while the call ran"}});
    }
    while (open > 0) close(call.endNs);
    track.End(call.name, "call", call.endNs);
}

// Every time on the line is a finite number: a clock that overflowed or
// divided by nothing is a fault of the caller, never written as a fact.
void CheckTimes(const std::vector<TimedCall>& calls) {
    for (const TimedCall& c : calls) {
        bool finite = std::isfinite(c.endNs) && std::isfinite(c.resetNs) && c.endNs >= 0 && c.resetNs >= 0;
        for (const double t : c.startNs) finite = finite && std::isfinite(t) && t >= 0;
        if (!finite) throw std::logic_error("the time line of " + c.name + " holds a time that is not a finite number");
    }
}

}  // namespace

AccessClock AccessCountClock() {
    return {[](const Access&, uint32_t) { return 1000.0; }, [](uint8_t) { return 0.0; }};
}

AccessClock CostClock(const CostModel& model) {
    return {[model](const Access& a, uint32_t mmcfgBase) { return AccessCostNs(model, a, mmcfgBase); },
            [model](uint8_t type) { return ResetCostNs(model, type); }};
}

std::vector<TimedCall> TimeRun(const RunResult& run, const AccessClock& clock) {
    std::vector<TimedCall> out;
    double now = 0;
    for (size_t b = 0; b < run.boots.size(); ++b) {
        const BootRecord& boot = run.boots[b];
        TimedCall c;
        c.name = "boot " + std::to_string(boot.number);
        c.mmcfgBase = boot.trace.mmcfgBase();
        c.accesses = boot.trace.accesses;
        c.end = boot.trace.end;
        c.startNs.reserve(c.accesses.size());
        for (const Access& a : c.accesses) {
            c.startNs.push_back(now);
            now += clock.accessNs(a, c.mmcfgBase);
        }
        c.endNs = now;
        if (b + 1 < run.boots.size()) {
            c.resetType = boot.resetType;
            c.resetNs = clock.resetNs(boot.resetType);
            now += c.resetNs;
        }
        out.push_back(std::move(c));
    }
    return out;
}

nlohmann::json ChromeTrace(const std::vector<TimedCall>& calls, const std::string& title) {
    CheckTimes(calls);
    nlohmann::json events = nlohmann::json::array();
    constexpr int kResetTrack = 0;
    Metadata(events, "process_name", -1, {{"name", title}});
    Metadata(events, "thread_name", kResetTrack, {{"name", "platform resets"}});
    Metadata(events, "thread_sort_index", kResetTrack, {{"sort_index", 0}});
    TrackWriter resets(events, kResetTrack);
    for (size_t i = 0; i < calls.size(); ++i) {
        const int tid = static_cast<int>(i) + 1;
        Metadata(events, "thread_name", tid, {{"name", calls[i].name}});
        Metadata(events, "thread_sort_index", tid, {{"sort_index", tid}});
        WriteCall(events, calls[i], tid);
        const TimedCall& c = calls[i];
        if (!c.resetType) continue;
        const std::string name = "reset type " + std::to_string(c.resetType) + ": " + ResetTypeMeaning(c.resetType);
        const nlohmann::json args = {{"after", c.name}, {"resetType", c.resetType}};
        if (c.resetNs > 0) {
            resets.Begin(name, "reset", c.endNs, args);
            resets.End(name, "reset", c.endNs + c.resetNs);
        } else {
            resets.Instant(name, "reset", c.endNs, args);
        }
    }
    return {{"traceEvents", events}, {"displayTimeUnit", "ns"}};
}

}  // namespace linkinit::sim
