/*
 * Turns the raw bytes of a recorded call into a Capture, and a series of captures into calls on
 * one time line. ParseCapture checks the header first, so that the sizes and counts it later uses
 * for offsets are known to fit the file, then passes each record through Decode. Damage throws
 * InputError, while a capture that is still usable in part gets a warning. TimeCaptures relies on
 * what ParseCapture leaves: one stamp per access or none, and no block after a call that did not
 * end.
 */
#include "traces/capture.hpp"

#include <cstdio>
#include <cstring>

#include <linkinit/capture.h>
#include <linkinit/records.hpp>

#include "format/hex.hpp"

namespace linkinit::sim {
namespace {

static_assert(LINKINIT_CAPTURE_HOST_BYTES == kHostBlockBytes, "a capture holds whole parameter blocks");

// Copies and doesn't cast, because a record may start at any offset, aligned or not. There is no
// bounds check: the caller must have made sure that sizeof(T) bytes follow `at`.
template <typename T>
T Load(const std::string& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// The simulator's access of one record, or an empty message for a record that
// no primitive makes.
std::string Decode(const LinkInitCaptureRecord& r, Access& out) {
    if (r.reserved != 0) return "reserved bytes are " + Hex(r.reserved) + ", not 0";
    switch (r.kind) {
        case LINKINIT_CAPTURE_LOAD:
        case LINKINIT_CAPTURE_STORE:
            if (r.width != 1 && r.width != 2 && r.width != 4) {
                return "a memory access of width " + std::to_string(r.width) + " (1, 2 or 4)";
            }
            out = Access{r.kind == LINKINIT_CAPTURE_LOAD ? Op::Read : Op::Write, r.width, r.address, r.value};
            break;
        case LINKINIT_CAPTURE_RDMSR:
        case LINKINIT_CAPTURE_WRMSR:
            if (r.width != 8) return "an MSR access of width " + std::to_string(r.width) + " (8)";
            out = Access{r.kind == LINKINIT_CAPTURE_RDMSR ? Op::ReadMsr : Op::WriteMsr, 8, r.address, r.value};
            break;
        case LINKINIT_CAPTURE_PORT_OUT:
            if (r.width != 1) return "a port output of width " + std::to_string(r.width) + " (1)";
            if (r.address > 0xFFFF) return "port " + Hex(r.address) + " is past 0xffff";
            out = Access{Op::PortOut, 1, r.address, r.value};
            break;
        default:
            return "unknown kind " + std::to_string(r.kind);
    }
    // The value must fit its width: 0x1ff with width 1 leaves 1 after the shift by 8 and is
    // refused. Width 8 is kept out because shifting a 64-bit value by 64 is undefined.
    if (r.width < 8 && (r.value >> (8 * r.width)) != 0) {
        return "value " + Hex(r.value) + " is wider than " + std::to_string(r.width) + " bytes";
    }
    return "";
}

}  // namespace

// Throws on the first thing that doesn't hold, in an order where each check may rely on those
// before it. Bytes after the last record are accepted and ignored.
Capture ParseCapture(const std::string& bytes, const std::string& file) {
    auto fail = [&](const std::string& message) { throw InputError(file, 0, "", message); };
    // The magic first: a file of another kind is named as such, whatever its length.
    if (bytes.size() >= 4 && Load<uint32_t>(bytes, 0) != LINKINIT_CAPTURE_MAGIC) {
        fail("not a capture (no \"LICP\" at the start)");
    }
    if (bytes.size() < sizeof(LinkInitCaptureHeader)) {
        fail(std::to_string(bytes.size()) + " bytes, too short for a capture header (" +
             std::to_string(sizeof(LinkInitCaptureHeader)) + ")");
    }
    const auto h = Load<LinkInitCaptureHeader>(bytes, 0);
    if (h.version != LINKINIT_CAPTURE_VERSION) {
        fail("unsupported capture version " + std::to_string(h.version) + " (this reads version 1)");
    }
    // Only the exact size is taken, so headerBytes can serve below as the offset of the first
    // record.
    if (h.headerBytes != sizeof(LinkInitCaptureHeader)) {
        fail("header of " + std::to_string(h.headerBytes) + " bytes, version 1 has " +
             std::to_string(sizeof(LinkInitCaptureHeader)));
    }
    if ((h.flags & ~LINKINIT_CAPTURE_TIME_STAMPS) != 0) fail("unknown flags " + Hex(h.flags));
    const bool stamped = h.flags & LINKINIT_CAPTURE_TIME_STAMPS;
    const size_t recordBytes = stamped ? sizeof(LinkInitCaptureStampedRecord) : sizeof(LinkInitCaptureRecord);
    if (h.recordBytes != recordBytes) {
        fail("records of " + std::to_string(h.recordBytes) + " bytes, expected " + std::to_string(recordBytes) +
             (stamped ? " (with time stamps)" : " (without time stamps)"));
    }
    if (h.state != LINKINIT_CAPTURE_RECORDING && h.state != LINKINIT_CAPTURE_RETURNED &&
        h.state != LINKINIT_CAPTURE_HALTED) {
        fail("unknown state " + std::to_string(h.state));
    }
    if (h.count > h.capacity) {
        fail(std::to_string(h.count) + " records in a buffer of " + std::to_string(h.capacity));
    }
    // The recorder drops only once its buffer is full.
    if (h.dropped != 0 && h.count < h.capacity) {
        fail("the header counts " + std::to_string(h.dropped) + " dropped accesses, but its buffer holds " +
             std::to_string(h.count) + " records of " + std::to_string(h.capacity) +
             ": a buffer that is not full drops none (a damaged header)");
    }
    // The cast makes the product a size_t before multiplying, so on a 64-bit host a large count
    // can't wrap and make a short file look complete.
    const size_t need = h.headerBytes + static_cast<size_t>(h.count) * recordBytes;
    if (bytes.size() < need) {
        fail("truncated: " + std::to_string(bytes.size()) + " bytes, the " + std::to_string(h.count) +
             " records end at " + std::to_string(need));
    }

    Capture c;
    c.file = file;
    c.stamped = stamped;
    c.capacity = h.capacity;
    c.dropped = h.dropped;
    c.call.hostAddress = h.hostAddress;
    c.call.hostIn.assign(h.hostBefore, h.hostBefore + sizeof h.hostBefore);
    c.call.hostOut.assign(h.hostAfter, h.hostAfter + sizeof h.hostAfter);
    c.call.end = h.state == LINKINIT_CAPTURE_HALTED    ? CallEnd::Halted
                 : h.state == LINKINIT_CAPTURE_RETURNED ? CallEnd::Returned
                                                         : CallEnd::Unended;
    c.call.unrecorded = h.dropped;
    c.call.accesses.reserve(h.count);
    for (uint32_t i = 0; i < h.count; ++i) {
        const size_t at = h.headerBytes + i * recordBytes;
        Access a{};
        // Reads the plain record from the start of either kind, which requires a stamped record to
        // begin with the same fields; its time stamp is read separately below.
        const std::string bad = Decode(Load<LinkInitCaptureRecord>(bytes, at), a);
        if (!bad.empty()) throw InputError(file, 0, "record " + std::to_string(i + 1), bad);
        c.call.accesses.push_back(a);
        if (stamped) c.call.stamps.push_back(Load<LinkInitCaptureStampedRecord>(bytes, at).tsc);
    }
    // A counter that goes backwards measures nothing: another processor's
    // counter, a reset of it, or damage. The trace keeps no stamps then.
    for (size_t i = 1; i < c.call.stamps.size(); ++i) {
        if (c.call.stamps[i] < c.call.stamps[i - 1]) {
            c.warnings.push_back("record " + std::to_string(i + 1) + "'s time stamp (" +
                                 std::to_string(c.call.stamps[i]) + ") is before record " + std::to_string(i) + "'s (" +
                                 std::to_string(c.call.stamps[i - 1]) +
                                 "): the counter went backwards, so the capture's time stamps are not used");
            c.call.stamps.clear();
            c.stamped = false;
            break;
        }
    }
    // A board that hung in the call, or a dump taken during it: no block after
    // the call, but every access up to where it stood.
    if (c.call.end == CallEnd::Unended) {
        std::string last = "none";
        if (!c.call.accesses.empty()) last = "\"" + FormatAccess(c.call.accesses.back(), c.call.mmcfgBase()) + "\"";
        c.call.hostOut.clear();
        c.warnings.push_back("the call did not end: the capture was taken while it ran (a board that hung, or a "
                             "dump taken too early); the last recorded access: " + last);
    }
    return c;
}

// Stamps are used for all captures or none, so one capture without them puts the whole series on
// the assumed timing. An empty list counts as stamped.
bool CapturesStamped(const std::vector<Capture>& captures) {
    for (const Capture& c : captures) {
        if (!c.stamped) return false;
    }
    return true;
}

// tscMHz matters only when every capture is stamped, and must not be 0 then, as it is divided by.
std::vector<TimedCall> TimeCaptures(const std::vector<Capture>& captures, double tscMHz) {
    const bool stamped = CapturesStamped(captures);
    std::vector<TimedCall> out;
    double now = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
        const CallTrace& call = captures[i].call;
        TimedCall c;
        c.name = "boot " + std::to_string(i + 1);
        c.mmcfgBase = call.mmcfgBase();
        c.accesses = call.accesses;
        c.end = call.end;
        c.unrecorded = call.unrecorded;
        for (size_t k = 0; k < call.accesses.size(); ++k) {
            // Ticks since the call's first access, times 1000 and divided by MHz, are nanoseconds:
            // 4800 ticks at 2400 MHz are 2000 ns. Each call is measured from its own first stamp,
            // so the time between two calls does not appear. Without stamps three accesses stand
            // at 0, 1000 and 2000 ns, and the next call starts at 3000.
            c.startNs.push_back(stamped ? now + (call.stamps[k] - call.stamps.front()) * 1000.0 / tscMHz
                                        : now + 1000.0 * static_cast<double>(k));
        }
        c.endNs = c.startNs.empty() ? now : c.startNs.back();
        // The reset type is filled in only where another capture follows. A call that did not end
        // has an empty hostOut, so copying a block from it would read past its end.
        if (i + 1 < captures.size() && call.end != CallEnd::Unended) {
            HostBlock after;
            std::memcpy(&after, call.hostOut.data(), sizeof after);
            c.resetType = after.resetType;
        }
        // Without stamps one access takes a microsecond; the next call starts after the last one.
        now = c.endNs + (stamped || c.startNs.empty() ? 0 : 1000.0);
        out.push_back(std::move(c));
    }
    return out;
}

Capture LoadCaptureFile(const std::string& path) {
    return ParseCapture(ReadInputFile(path, kCaptureFileLimit), path == "-" ? "standard input" : path);
}

}  // namespace linkinit::sim
