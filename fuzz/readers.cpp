/*
 * Feeds raw bytes to the two text readers and sorts the outcome into accepted, refused or faulty.
 * Both entry points run their work inside a common guard that turns exceptions into results. An
 * accepted input is then used further: a board is powered on, a trace is written out and parsed
 * again.
 */
#include "readers.hpp"

#include <exception>

#include "board/description.hpp"
#include "machine/machine.hpp"
#include "machine/model.hpp"
#include "traces/replay.hpp"
#include "traces/trace.hpp"

namespace linkinit::fuzz {
namespace {

using namespace linkinit::sim;

// Runs `body`; a clean refusal is fine, any other exception is a problem.
template <typename Body>
ReaderResult Guarded(Body body) {
    ReaderResult r;
    try {
        body(r);
    } catch (const InputError&) {
        // Clears the flag in case the body had already set it before the refusal.
        r.accepted = false;
    } catch (const std::exception& e) {
        r.problems.push_back(std::string("escaped exception: ") + e.what());
    } catch (...) {
        r.problems.push_back("escaped exception of an unknown type");
    }
    return r;
}

}  // namespace

ReaderResult RunBoardInput(const uint8_t* data, size_t size) {
    return Guarded([&](ReaderResult& r) {
        // The string is built with an explicit size, so zero bytes inside the input reach the
        // parser.
        const PlatformDescription p = ParsePlatform(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        r.accepted = true;
        Machine machine;
        PowerOn(p, machine);
    });
}

ReaderResult RunTraceInput(const uint8_t* data, size_t size) {
    return Guarded([&](ReaderResult& r) {
        const std::vector<TraceCall> calls = ParseTrace(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        r.accepted = true;
        std::vector<CallTrace> written;
        for (const TraceCall& c : calls) written.push_back(AsCallTrace(c));
        std::vector<TraceCall> again;
        // Has its own handler because Guarded would take this InputError for an ordinary refusal,
        // while here it means the writer produced text the reader rejects.
        try {
            again = ParseTrace(FormatTrace(written), "rewritten");
        } catch (const InputError& e) {
            r.problems.push_back(std::string("an accepted trace, written back, is refused: ") + e.what());
            return;
        }
        // Comparing the counts first keeps again[i] in range in the loop below.
        if (again.size() != calls.size()) {
            r.problems.push_back("written back, the trace has " + std::to_string(again.size()) + " calls, not " +
                                 std::to_string(calls.size()));
            return;
        }
        for (size_t i = 0; i < calls.size(); ++i) {
            // Both sides go through AsCallTrace, so the comparison covers the block's address, its
            // contents before and after, the ending and the accesses in order.
            const CallTrace a = AsCallTrace(calls[i]), b = AsCallTrace(again[i]);
            if (a.hostAddress != b.hostAddress || a.hostIn != b.hostIn || a.hostOut != b.hostOut || a.end != b.end ||
                a.accesses != b.accesses) {
                r.problems.push_back("call " + std::to_string(i + 1) + " reads back differently once written");
            }
        }
    });
}

}  // namespace linkinit::fuzz
