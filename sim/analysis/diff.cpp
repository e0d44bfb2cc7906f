/*
 * Turns two lists of traced calls into a structured difference and renders that as coloured text
 * or JSON. DiffTraces first decides which calls belong together, by hand-given numbers or by role,
 * and DiffCall then compares each pair. The same alignment serves both levels: calls and accesses
 * are reduced to 64-bit keys, and the longest common subsequence of the keys gives the pairs.
 * Values take no part in an access key, so a register that got another value still pairs and is
 * reported as such. Parameter blocks are compared over a table of named byte spans, built once on
 * first use, and the ignore options then filter the result.
 */
#include "analysis/diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "board/input.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"
#include "machine/config_space.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

using Pairs = std::vector<std::pair<size_t, size_t>>;

// The corners are absolute indices into a and b, not offsets into the ranges searched. The snake
// may be empty (x == u and y == v); it then marks only the point where the path is split.
struct Snake {
    size_t x, y, u, v;  // from (x, y) to (u, v) along a diagonal
};

// Myers' middle snake of a[aLo, aHi) and b[bLo, bHi): a stretch of the
// middle of an optimal edit path, found by running the forward and the
// backward search until they meet. Both ranges are non-empty.
Snake MiddleSnake(const std::vector<uint64_t>& a, size_t aLo, size_t aHi, const std::vector<uint64_t>& b, size_t bLo,
                  size_t bHi) {
    const long n = static_cast<long>(aHi - aLo), m = static_cast<long>(bHi - bLo);
    const long delta = n - m;
    const bool odd = (delta & 1) != 0;
    // An edit path has at most n + m steps and each search walks half of it, rounded up. With n =
    // 3 and m = 2 that is 3 rounds after round 0.
    const long dMax = (n + m + 1) / 2;
    // Diagonals run from -dMax to dMax and each step also looks at both neighbours, so indices
    // reach from -dMax - 1 to dMax + 1. The shift maps these to 0 and 2 * dMax + 2, the last
    // element. For dMax = 3 that is 0 to 8 in a vector of 9.
    const long off = dMax + 1;
    // Each entry holds the furthest x reached on its diagonal. The zeros also seed round 0, which
    // reads diagonal 1 and so starts at x = 0, y = 0.
    std::vector<long> vf(static_cast<size_t>(2 * dMax + 3), 0), vb(static_cast<size_t>(2 * dMax + 3), 0);
    auto A = [&](long i) { return a[aLo + static_cast<size_t>(i)]; };
    auto B = [&](long j) { return b[bLo + static_cast<size_t>(j)]; };
    auto at = [](const std::vector<long>& v, long k, long o) { return v[static_cast<size_t>(k + o)]; };
    auto set = [](std::vector<long>& v, long k, long o, long x) { v[static_cast<size_t>(k + o)] = x; };
    for (long d = 0; d <= dMax; ++d) {
        for (long k = -d; k <= d; k += 2) {  // forward: k = x - y
            // Diagonal k is entered from k + 1 by skipping an element of b (x stays) or from k - 1
            // by skipping one of a (x grows by one), whichever got further. On the outermost
            // diagonals only one neighbour has been reached.
            long x = (k == -d || (k != d && at(vf, k - 1, off) < at(vf, k + 1, off))) ? at(vf, k + 1, off)
                                                                                   : at(vf, k - 1, off) + 1;
            long y = x - k;
            // The position after the edit step and before the matches. The snake starts here, so
            // the edit itself falls to the left half of the split.
            const long x0 = x, y0 = y;
            while (x < n && y < m && A(x) == B(y)) ++x, ++y;
            set(vf, k, off, x);
            const long c = delta - k;  // the same diagonal seen from the end
            // An optimal path has an odd length exactly when n - m is odd, so an odd one is met
            // here, by forward round d against backward round d - 1. The limits on c come first:
            // they keep out diagonals that the backward search has not reached and keep the index
            // inside vb. The sum reaches n when the two paths overlap on the diagonal.
            if (odd && c >= -(d - 1) && c <= d - 1 && at(vf, k, off) + at(vb, c, off) >= n) {
                return {aLo + static_cast<size_t>(x0), bLo + static_cast<size_t>(y0), aLo + static_cast<size_t>(x),
                        bLo + static_cast<size_t>(y)};
            }
        }
        for (long c = -d; c <= d; c += 2) {  // backward, on the reversed lists: c = x' - y'
            // The same choice as in the forward search, with x and y counted from the ends of the
            // lists.
            long x = (c == -d || (c != d && at(vb, c - 1, off) < at(vb, c + 1, off))) ? at(vb, c + 1, off)
                                                                                   : at(vb, c - 1, off) + 1;
            long y = x - c;
            const long x0 = x, y0 = y;
            while (x < n && y < m && A(n - 1 - x) == B(m - 1 - y)) ++x, ++y;
            set(vb, c, off, x);
            const long k = delta - c;
            // For an even length both searches have made d steps, so here the full range -d to d
            // of the forward search is valid.
            if (!odd && k >= -d && k <= d && at(vf, k, off) + at(vb, c, off) >= n) {
                // Counting from the end swaps the snake's ends: with n = 5, a backward run from x0
                // = 1 to x = 3 covers 2 to 4 counted from the front.
                return {aLo + static_cast<size_t>(n - x), bLo + static_cast<size_t>(m - y),
                        aLo + static_cast<size_t>(n - x0), bLo + static_cast<size_t>(m - y0)};
            }
        }
    }
    return {aLo, bLo, aLo, bLo};  // not reached: the searches always meet
}

// Appends the pairs in increasing order: common head, left half, snake, right half, common tail.
// Taking off the equal ends is needed for termination, not just speed. Afterwards at least two
// edits remain whenever both ranges are non-empty, so each half gets one and shrinks. Unstripped,
// {1, 2} against {1} would split at (2, 1), and the left half would be the whole problem again.
void Align(const std::vector<uint64_t>& a, size_t aLo, size_t aHi, const std::vector<uint64_t>& b, size_t bLo,
           size_t bHi, Pairs& out) {
    while (aLo < aHi && bLo < bHi && a[aLo] == b[bLo]) out.emplace_back(aLo++, bLo++);
    // The tail is only counted here and appended last, since its pairs have the highest indices.
    size_t tail = 0;
    while (aLo < aHi && bLo < bHi && a[aHi - 1] == b[bHi - 1]) --aHi, --bHi, ++tail;
    // With one range empty nothing more can pair; the rest shows up as gaps between the pairs.
    if (aLo < aHi && bLo < bHi) {
        const Snake s = MiddleSnake(a, aLo, aHi, b, bLo, bHi);
        Align(a, aLo, s.x, b, bLo, s.y, out);
        // A snake lies on one diagonal, so u - x equals v - y and one counter serves both lists.
        for (size_t i = 0; i < s.u - s.x; ++i) out.emplace_back(s.x + i, s.y + i);
        Align(a, s.u, aHi, b, s.v, bHi, out);
    }
    // aHi and bHi were lowered by tail above and now point at the first stripped element.
    for (size_t i = 0; i < tail; ++i) out.emplace_back(aHi + i, bHi + i);
}

// The unsigned subtraction wraps for an address below the base and gives a large number, so one
// comparison tests both ends of the window. Port and MSR accesses are excluded by kind because
// their numbers belong to other address spaces.
bool InWindow(const Access& x, uint32_t base) {
    return (x.op == Op::Read || x.op == Op::Write) && x.address - base < kWindowSize;
}

// The record without its value: "w32 00:10.0+0f8".
std::string RecordWithoutValue(const Access& x, uint32_t base) {
    // Relies on the value being the last word of the formatted record.
    const std::string line = FormatAccess(x, base);
    return line.substr(0, line.rfind(' '));
}

// Two digits for each byte of the access, but 16 for an MSR whatever its width says. There is no
// 0x in front; DiffJson adds it.
std::string HexValue(const Access& x) {
    return HexDigits(x.value, x.op == Op::ReadMsr || x.op == Op::WriteMsr ? 16 : x.width * 2);
}

std::string FieldText(const std::vector<uint8_t>& bytes) {
    // Fields of 1, 2 and 4 bytes read as numbers (the block is little-endian).
    if (bytes.size() == 1 || bytes.size() == 2 || bytes.size() == 4) {
        uint64_t v = 0;
        // Starts at the highest byte: {34, 12} becomes 12, then 1234, printed with four digits.
        for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
        return Hex(v, static_cast<int>(bytes.size() * 2));
    }
    return HexBytes(bytes);
}

// Names of the LinkContext's fields, which the option table does not cover:
// "linkContext.hub0.port1.trained".
std::string ContextFieldName(uint32_t offset) {
    struct Field {
        const char* name;
        uint32_t offset, size;
    };
// The member's own name becomes the text in the report. Ignored compares such text with
// "linkContext.mmcfgBase", so renaming that member needs a change there too.
#define F(rec, name) Field{#name, offsetof(rec, name), sizeof(rec::name)}
    static const Field kPort[] = {
        F(PortRecord, signature),    F(PortRecord, bus),         F(PortRecord, devices),
        F(PortRecord, functions),    F(PortRecord, trained),     F(PortRecord, atSpeed),
        F(PortRecord, capabilityField), F(PortRecord, portIndex), F(PortRecord, node),
        F(PortRecord, peer),         F(PortRecord, linkInfoCC),  F(PortRecord, linkInfoD0),
        F(PortRecord, peerIdBytes),  F(PortRecord, reserved43),  F(PortRecord, ratioCurrent),
        F(PortRecord, ratioByte1),   F(PortRecord, ratioMin),    F(PortRecord, ratioMax),
        F(PortRecord, hubPortBit5),  F(PortRecord, hubPortBit4), F(PortRecord, reg820Low),
        F(PortRecord, peerIsHub),
    };
    static const Field kNode[] = {
        F(NodeRecord, signature), F(NodeRecord, revisionId),   F(NodeRecord, bus),
        F(NodeRecord, nodeId),    F(NodeRecord, present),      F(NodeRecord, isBootSocket),
        F(NodeRecord, portCount), F(NodeRecord, linkNodeId),   F(NodeRecord, reserved11),
        F(NodeRecord, context),
    };
    static const Field kContext[] = {
        F(LinkContext, singleSocketMode), F(LinkContext, tuningVariant), F(LinkContext, targetSpeedCode),
        F(LinkContext, mmcfgBase),        F(LinkContext, host),
    };
#undef F
    auto find = [](const auto& table, uint32_t at) -> const char* {
        for (const Field& f : table) {
            if (at >= f.offset && at < f.offset + f.size) return f.name;
        }
        // A byte that lies in none of the listed members, such as padding.
        return "?";
    };
    std::string name = "linkContext.";
    // Takes nodes as the first member of LinkContext: offsets below its size are divided into node
    // records directly, without subtracting a start.
    if (offset >= sizeof(LinkContext::nodes)) return name + find(kContext, offset);
    const uint32_t node = offset / sizeof(NodeRecord), inNode = offset % sizeof(NodeRecord);
    name += kNodeNames[node];
    // Bytes before the ports array are looked up as the node's own members. From its start on,
    // each byte is taken as part of a port, so a member placed after the array would be named as
    // one.
    if (inNode < offsetof(NodeRecord, ports)) return name + "." + find(kNode, inNode);
    const uint32_t port = (inNode - offsetof(NodeRecord, ports)) / sizeof(PortRecord);
    const uint32_t inPort = (inNode - offsetof(NodeRecord, ports)) % sizeof(PortRecord);
    return name + ".port" + std::to_string(port) + "." + find(kPort, inPort);
}

// The field that holds byte `offset` of the block.
std::string FieldName(uint32_t offset) {
    constexpr uint32_t ctx = offsetof(HostBlock, linkContext);
    if (offset >= ctx && offset < ctx + sizeof(LinkContext)) return ContextFieldName(offset - ctx);
    std::string name = DescribeHostOffset(offset);
    // Cutting at the '+' gives the bytes of one field the same name, which HostFields needs to
    // join them. Names that begin with "byte " stay whole, so such bytes are not joined by the
    // cut.
    if (const size_t plus = name.find('+'); plus != std::string::npos && name.rfind("byte ", 0) != 0) {
        name.erase(plus);
    }
    return name;
}

// A run of bytes in the parameter block that share one name; offset counts from the start of the
// block.
struct FieldSpan {
    std::string name;
    uint32_t offset, size;
};

// Finds field sizes from the names: neighbouring bytes with equal names grow one span. Four bytes
// from offset 8 with one name become offset 8, size 4. The spans come out in rising order without
// gaps, and DiffHostBlocks depends on that order.
const std::vector<FieldSpan>& HostFields() {
    static const std::vector<FieldSpan> fields = [] {
        std::vector<FieldSpan> out;
        for (uint32_t o = 0; o < kHostBlockBytes; ++o) {
            std::string name = FieldName(o);
            if (!out.empty() && out.back().name == name) {
                ++out.back().size;
            } else {
                out.push_back({std::move(name), o, 1});
            }
        }
        return out;
    }();
    return fields;
}

// These words are the "kind" values in the JSON output, so a reader of that output depends on
// them.
const char* KindName(AccessDifference::Kind k) {
    switch (k) {
        case AccessDifference::Kind::OnlyInA: return "only-in-a";
        case AccessDifference::Kind::OnlyInB: return "only-in-b";
        case AccessDifference::Kind::ValueDiffers: return "value-differs";
    }
    return "";
}

// The progress code (status byte 3) each access of a call was made under:
// the status writes around it move it; 0 before the first.
std::vector<uint8_t> Phases(const TraceCall& c) {
    // One entry for each record, so DiffCall can use a record's index here as well.
    std::vector<uint8_t> out;
    out.reserve(c.records.size());
    const uint32_t base = c.mmcfgBase();
    uint8_t now = 0;
    for (const TraceRecord& r : c.records) {
        const Access& x = r.access;
        // Only a full 32-bit write counts, since byte 3 is taken from the top of its value. The
        // update comes before the push, so the write that sets a new code is itself listed under
        // that code: a4011800 puts a4 on its own entry and those after it.
        if (x.op == Op::Write && x.width == 4 && InWindow(x, base) && x.address - base == kStatusOffset) {
            now = static_cast<uint8_t>(x.value >> 24);
        }
        out.push_back(now);
    }
    return out;
}

// A value that points into each call's block at the same offset: where the
// harness put the block, not what the module did.
bool SamePlaceInBlock(uint64_t x, uint32_t blockA, uint64_t y, uint32_t blockB) {
    // Both values must lie inside their own block; one below the block wraps to a large number and
    // fails. With blocks at 1000 and 8000, the values 1010 and 8010 are both at offset 10 and
    // count as equal.
    return x - blockA < kHostBlockBytes && y - blockB < kHostBlockBytes && x - blockA == y - blockB;
}

uint64_t LittleEndian(const std::vector<uint8_t>& bytes) {
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
    return v;
}

// The block fields the options leave out.
bool Ignored(const FieldDifference& f, const DiffOptions& o, uint32_t blockA, uint32_t blockB) {
    // The comparison is by the field's report name, so these strings must match what FieldName
    // produces.
    if (o.ignorePort && (f.field == "postPort" || f.field == "postPortOverride")) return true;
    if (o.ignoreWindow && (f.field == "mmcfgBase" || f.field == "linkContext.mmcfgBase")) return true;
    // The size test comes first because only a four-byte field can hold a block pointer here.
    // Testing one side is enough: DiffHostBlocks cuts both from the same span.
    return o.ignoreAddress && f.a.size() == 4 && SamePlaceInBlock(LittleEndian(f.a), blockA, LittleEndian(f.b), blockB);
}

std::vector<FieldDifference> BlockDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                              const DiffOptions& o, uint32_t blockA, uint32_t blockB) {
    std::vector<FieldDifference> out = DiffHostBlocks(a, b);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const FieldDifference& f) { return Ignored(f, o, blockA, blockB); }),
              out.end());
    return out;
}

// Aligns the two access lists by key, then walks the pairs once to report what lies between them
// and where paired values differ. Each side is read against its own window base and block address,
// so traces taken at different places can still match.
CallDifference DiffCall(const TraceCall& a, const TraceCall& b, const PlatformDescription& naming,
                        const DiffOptions& options) {
    CallDifference d;
    d.call = a.number;
    d.callA = a.number;
    d.callB = b.number;
    // Kept in the result because Same and DiffText do not see the options.
    d.addressCompared = !options.ignoreAddress;
    d.endA = a.end;
    d.endB = b.end;
    d.hostAddressA = a.hostAddress;
    d.hostAddressB = b.hostAddress;
    d.accessesA = a.records.size();
    d.accessesB = b.records.size();
    const uint32_t baseA = a.mmcfgBase(), baseB = b.mmcfgBase();
    // Without the progress port's number an output pairs by its code alone.
    auto key = [&options](const Access& x, uint32_t base) {
        // Only a copy loses its port number; the reported record still shows the port that was
        // used.
        Access k = x;
        if (options.ignorePort && k.op == Op::PortOut) k.address = 0;
        return AccessKey(k, base);
    };
    std::vector<uint64_t> ka, kb;
    for (const TraceRecord& r : a.records) ka.push_back(key(r.access, baseA));
    for (const TraceRecord& r : b.records) kb.push_back(key(r.access, baseB));
    const std::vector<uint8_t> phasesA = Phases(a), phasesB = Phases(b);
    const Pairs pairs = AlignKeys(ka, kb);
    // Starts as the number of pairs and is lowered below for each pair whose values differ.
    d.alike = pairs.size();

    auto describe = [&naming](AccessDifference& x, const Access& access, uint32_t base) {
        x.record = RecordWithoutValue(access, base);
        if (InWindow(access, base)) {
            const uint32_t offset = access.address - base;
            const std::string name = FunctionName(naming, ConfigSpace::FunctionAt(offset));
            // The low 12 bits are the register inside the function's 4 KiB of configuration space:
            // window offset a109c ends in +09c.
            if (!name.empty()) x.name = name + "+" + HexDigits(offset & 0xFFF, 3);
        }
    };
    // An access that one side has and the other lacks.
    auto unpaired = [&](bool inA, size_t k) {
        // Only the fields of the side that made the access are filled; the other side's line and
        // phase stay 0.
        AccessDifference x;
        x.kind = inA ? AccessDifference::Kind::OnlyInA : AccessDifference::Kind::OnlyInB;
        const TraceRecord& r = (inA ? a : b).records[k];
        (inA ? x.lineA : x.lineB) = r.line;
        (inA ? x.phaseA : x.phaseB) = (inA ? phasesA : phasesB)[k];
        (inA ? x.a : x.b) = r.access;
        describe(x, r.access, inA ? baseA : baseB);
        d.accesses.push_back(std::move(x));
    };
    auto onlyA = [&](size_t k) { unpaired(true, k); };
    auto onlyB = [&](size_t k) { unpaired(false, k); };
    // The first access on each side not yet handled. After the pair (0, 0), a pair (2, 3) first
    // reports access 1 of A, then 1 and 2 of B, so a replaced access reads as removed and then
    // added.
    size_t i = 0, j = 0;
    for (const auto& [pi, pj] : pairs) {
        while (i < pi) onlyA(i++);
        while (j < pj) onlyB(j++);
        const Access& x = a.records[pi].access;
        const Access& y = b.records[pj].access;
        if (x.value != y.value && !(options.ignoreAddress && SamePlaceInBlock(x.value, a.hostAddress, y.value, b.hostAddress))) {
            AccessDifference v;
            v.kind = AccessDifference::Kind::ValueDiffers;
            v.lineA = a.records[pi].line;
            v.lineB = b.records[pj].line;
            v.phaseA = phasesA[pi];
            v.phaseB = phasesB[pj];
            v.a = x;
            v.b = y;
            // A's access stands for both sides, as equal keys mean the same register. With the
            // port ignored, the record shows A's port number.
            describe(v, x, baseA);
            d.accesses.push_back(std::move(v));
            --d.alike;
        }
        i = pi + 1;
        j = pj + 1;
    }
    while (i < a.records.size()) onlyA(i++);
    while (j < b.records.size()) onlyB(j++);
    d.hostIn = BlockDifferences(a.hostIn, b.hostIn, options, a.hostAddress, b.hostAddress);
    d.hostOut = BlockDifferences(a.hostOut, b.hostOut, options, a.hostAddress, b.hostAddress);
    return d;
}

// What a call did, for pairing calls: how it ended, the reset it asked for,
// the last code it posted on the port.
uint64_t RoleKey(const TraceCall& c) {
    uint8_t reset = 0, posted = 0;
    // The reset type is read only from a complete block of a call that returned; otherwise it
    // counts as 0.
    if (c.end == CallEnd::Returned && c.hostOut.size() == kHostBlockBytes) reset = c.hostOut[offsetof(HostBlock, resetType)];
    for (const TraceRecord& r : c.records) {
        // Each output overwrites the one before, so the last code remains, or 0 when the call
        // posted none.
        if (r.access.op == Op::PortOut) posted = static_cast<uint8_t>(r.access.value);
    }
    // The end sits from bit 16 up, the reset in bits 8 to 15 and the code in the low byte: end 1,
    // reset 6 and code a4 give 106a4.
    return static_cast<uint64_t>(c.end) << 16 | static_cast<uint64_t>(reset) << 8 | posted;
}

// The calls paired by role, and in order between two pairs; -1 for a call
// on one side only. In the order of both traces.
std::vector<std::pair<long, long>> PairCalls(const std::vector<TraceCall>& a, const std::vector<TraceCall>& b) {
    std::vector<uint64_t> ra, rb;
    for (const TraceCall& c : a) ra.push_back(RoleKey(c));
    for (const TraceCall& c : b) rb.push_back(RoleKey(c));
    Pairs anchors = AlignKeys(ra, rb);
    // This entry is one past both lists and not a call. Without it, calls after the last real pair
    // would be dropped.
    anchors.emplace_back(a.size(), b.size());  // the end closes the last gap
    std::vector<std::pair<long, long>> out;
    size_t i = 0, j = 0;
    // Each gap is paired in order as far as both sides last, and the longer side's rest gets -1.
    // Roles R, R, C against R, C pair as (0, 0) and (2, 1), with A's middle call left alone as (1,
    // -1).
    for (const auto& [pi, pj] : anchors) {
        while (i < pi && j < pj) out.emplace_back(static_cast<long>(i++), static_cast<long>(j++));
        while (i < pi) out.emplace_back(static_cast<long>(i++), -1);
        while (j < pj) out.emplace_back(-1, static_cast<long>(j++));
        // False only for the closing entry, where no call remains to be paired.
        if (pi < a.size()) out.emplace_back(static_cast<long>(i++), static_cast<long>(j++));
    }
    return out;
}

std::string Lines(const AccessDifference& x) {
    // Two numbers of 11 characters with their labels need 28 bytes including the terminator, so
    // nothing is cut.
    char b[40];
    if (x.kind == AccessDifference::Kind::OnlyInA) {
        std::snprintf(b, sizeof b, "A:%d", x.lineA);
    } else if (x.kind == AccessDifference::Kind::OnlyInB) {
        std::snprintf(b, sizeof b, "B:%d", x.lineB);
    } else {
        std::snprintf(b, sizeof b, "A:%d B:%d", x.lineA, x.lineB);
    }
    return b;
}

}  // namespace

// Searches the full ranges; an empty list on either side gives no pairs.
std::vector<std::pair<size_t, size_t>> AlignKeys(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    Pairs out;
    Align(a, 0, a.size(), b, 0, b.size(), out);
    return out;
}

// Packs the kind from bit 48, the width from bit 40, the window flag at bit 32 and the address
// below. The flag keeps a window offset apart from an equal address outside the window. Without
// the kind, a 4-byte access at window offset a109c gives 401000a109c.
uint64_t AccessKey(const Access& access, uint32_t mmcfgBase) {
    const bool window = InWindow(access, mmcfgBase);
    const uint32_t where = window ? access.address - mmcfgBase : access.address;
    return (static_cast<uint64_t>(access.op) << 48) | (static_cast<uint64_t>(access.width) << 40) |
           (static_cast<uint64_t>(window) << 32) | where;
}

bool CallDifference::Same() const {
    // The access counts need no test: if they differ, at least one access is unpaired and accesses
    // is not empty.
    return !onlyInA && !onlyInB && endA == endB && (!addressCompared || hostAddressA == hostAddressB) && accesses.empty() &&
           hostIn.empty() && hostOut.empty();
}

bool TraceDifference::Same() const {
    // Two traces without calls count as the same.
    return std::all_of(calls.begin(), calls.end(), [](const CallDifference& c) { return c.Same(); });
}

std::vector<FieldDifference> DiffHostBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<FieldDifference> out;
    for (const FieldSpan& f : HostFields()) {
        // Spans come in rising order, so the first that does not fit ends the comparison. An empty
        // block on either side therefore yields no differences.
        if (f.offset + f.size > a.size() || f.offset + f.size > b.size()) break;
        if (std::equal(a.begin() + f.offset, a.begin() + f.offset + f.size, b.begin() + f.offset)) continue;
        out.push_back({f.name, f.offset, std::vector<uint8_t>(a.begin() + f.offset, a.begin() + f.offset + f.size),
                       std::vector<uint8_t>(b.begin() + f.offset, b.begin() + f.offset + f.size)});
    }
    return out;
}

PlatformDescription NamingBoard(const std::vector<TraceCall>& calls) {
    PlatformDescription p;
    p.source = "trace";
    for (NodeDescription& n : p.nodes) n.present = true;
    // Hub 1 counts as present only once a usable bus number for it turns up below.
    p.nodes[kHub1].present = false;
    if (calls.empty()) return p;
    const TraceCall& first = calls.front();
    if (first.hostIn.size() > offsetof(HostBlock, socketBusBase)) {
        p.socketBusBase = first.hostIn[offsetof(HostBlock, socketBusBase)];
    }
    // Hub 1's bus: byte 0 of hub 0's bus range register (00:14.0+160), the
    // module's own source for it.
    const uint32_t base = first.mmcfgBase();
    // Device 20 is 14 in the hexadecimal notation of the records.
    const uint32_t range = ConfigSpace::Offset(Bdf{0, 20, 0}, 0x160);
    for (const TraceRecord& r : first.records) {
        if (r.access.op == Op::Read && InWindow(r.access, base) && (r.access.address - base) == range) {
            const uint8_t bus = static_cast<uint8_t>(r.access.value);
            // Bus 0 is where hub 0 itself sits, and ff is what a read without an answering PCI
            // device returns, so neither is taken as hub 1's bus.
            if (bus != 0 && bus != 0xFF) {
                p.hub1Bus = bus;
                p.nodes[kHub1].present = true;
            }
            // The first read of the register decides, usable or not; later ones are not consulted.
            break;
        }
    }
    return p;
}

// Only switches options on, so calls for several words add up. An unknown word leaves the options
// as they were.
bool SetDiffIgnore(DiffOptions& options, const std::string& word) {
    if (word == "progress-port") {
        options.ignorePort = true;
    } else if (word == "block-address") {
        options.ignoreAddress = true;
    } else if (word == "window") {
        options.ignoreWindow = true;
    } else {
        return false;
    }
    return true;
}

TraceDifference DiffTraces(const std::vector<TraceCall>& a, const std::vector<TraceCall>& b,
                           const PlatformDescription& naming, const DiffOptions& options) {
    std::vector<std::pair<long, long>> pairs;
    for (const auto& [x, y] : options.calls) {
        auto check = [](int n, size_t calls, const char* side) {
            // Testing for n < 1 first keeps a negative number from turning into a huge one in the
            // cast.
            if (n < 1 || static_cast<size_t>(n) > calls) {
                throw InputError("", 0, "--calls",
                                 std::string(side) + " has no call " + std::to_string(n) + " (it holds " +
                                     std::to_string(calls) + ")");
            }
        };
        check(x, a.size(), "A");
        check(y, b.size(), "B");
        // Hand-given numbers are positions counted from 1; the list indices start at 0. Calls that
        // no pair names are left out of the result.
        pairs.emplace_back(x - 1, y - 1);
    }
    if (options.calls.empty()) pairs = PairCalls(a, b);
    TraceDifference d;
    for (const auto& [i, j] : pairs) {
        if (i >= 0 && j >= 0) {
            d.calls.push_back(DiffCall(a[static_cast<size_t>(i)], b[static_cast<size_t>(j)], naming, options));
            continue;
        }
        CallDifference x;
        const TraceCall& only = i >= 0 ? a[static_cast<size_t>(i)] : b[static_cast<size_t>(j)];
        // A call without a partner carries just its number, side and access count. The ends and
        // addresses keep their defaults, and both renderers skip them for such a call.
        x.call = only.number;
        (i >= 0 ? x.callA : x.callB) = only.number;
        (i >= 0 ? x.onlyInA : x.onlyInB) = true;
        (i >= 0 ? x.accessesA : x.accessesB) = only.records.size();
        d.calls.push_back(x);
    }
    return d;
}

std::string DiffText(const TraceDifference& d, const std::string& nameA, const std::string& nameB,
                     const TextStyle& style) {
    std::string out = Paint(style, Tint::Heading, "A " + nameA) + "\n" + Paint(style, Tint::Heading, "B " + nameB) + "\n";
    // Code 0 means no status write had been seen yet and is shown as a dash.
    auto phase = [](uint8_t code) { return code ? Hex(code, 2) : std::string("-"); };
    int differing = 0;
    for (const CallDifference& c : d.calls) {
        if (c.onlyInA || c.onlyInB) {
            const std::string head = std::string(c.onlyInA ? "A" : "B") + " call " + std::to_string(c.call);
            out += Paint(style, c.onlyInA ? Tint::Removed : Tint::Added,
                         head + ": only in " + (c.onlyInA ? "A" : "B") + " (" +
                             std::to_string(c.onlyInA ? c.accessesA : c.accessesB) + " accesses)") + "\n";
            ++differing;
            continue;
        }
        const std::string head = "A call " + std::to_string(c.callA) + " ~ B call " + std::to_string(c.callB);
        size_t onlyA = 0, onlyB = 0, values = 0;
        for (const AccessDifference& x : c.accesses) {
            (x.kind == AccessDifference::Kind::OnlyInA   ? onlyA
             : x.kind == AccessDifference::Kind::OnlyInB ? onlyB
                                                         : values)++;
        }
        if (c.Same()) {
            out += Paint(style, Tint::Heading, head) + ": same (" + std::to_string(c.accessesA) + " accesses)\n";
            continue;
        }
        ++differing;
        out += Paint(style, Tint::Heading, head) + ": " + std::to_string(c.alike) + " accesses alike, " +
               std::to_string(onlyA) + " only in A, " + std::to_string(onlyB) + " only in B, " +
               std::to_string(values) + " with different values\n";
        if (c.endA != c.endB) {
            out += Paint(style, Tint::Hunk, "  end: A " + std::string(CallEndName(c.endA)) + ", B " + CallEndName(c.endB)) + "\n";
        }
        if (c.addressCompared && c.hostAddressA != c.hostAddressB) {
            out += "  host-address: A " + HexDigits(c.hostAddressA, 8) + ", B " + HexDigits(c.hostAddressB, 8) + "\n";
        }
        for (const AccessDifference& x : c.accesses) {
            std::string line = "  " + Lines(x);
            // Pads to column 18 but leaves at least one space: "  A:12 B:15" has 11 characters and
            // gets 7 more.
            line += std::string(line.size() < 18 ? 18 - line.size() : 1, ' ');
            // The phase the access was made in, from the status writes around it.
            std::string ph = x.kind == AccessDifference::Kind::OnlyInA   ? phase(x.phaseA)
                             : x.kind == AccessDifference::Kind::OnlyInB ? phase(x.phaseB)
                             : x.phaseA == x.phaseB                      ? phase(x.phaseA)
                                                                         : phase(x.phaseA) + "/" + phase(x.phaseB);
            line += ph + std::string(ph.size() < 6 ? 6 - ph.size() : 1, ' ');
            line += x.record + (x.name.empty() ? "" : " " + x.name);
            switch (x.kind) {
                case AccessDifference::Kind::OnlyInA:
                    out += Paint(style, Tint::Removed, line + "  " + HexValue(x.a) + " only in A") + "\n";
                    break;
                case AccessDifference::Kind::OnlyInB:
                    out += Paint(style, Tint::Added, line + "  " + HexValue(x.b) + " only in B") + "\n";
                    break;
                case AccessDifference::Kind::ValueDiffers:
                    out += line + "  " + Paint(style, Tint::Removed, "A " + HexValue(x.a)) + ", " +
                           Paint(style, Tint::Added, "B " + HexValue(x.b)) + "\n";
                    break;
            }
        }
        for (const auto* list : {&c.hostIn, &c.hostOut}) {
            // The address of the list tells which of the two is being printed.
            const char* which = list == &c.hostIn ? "host-in" : "host-out";
            for (const FieldDifference& f : *list) {
                out += std::string("  ") + which + " " + f.field + ": " + Paint(style, Tint::Removed, "A " + FieldText(f.a)) +
                       ", " + Paint(style, Tint::Added, "B " + FieldText(f.b)) + "\n";
            }
        }
    }
    out += d.Same() ? "the traces are the same\n"
                    : std::to_string(differing) + " of " + std::to_string(d.calls.size()) + " calls differ\n";
    return out;
}

nlohmann::json DiffJson(const TraceDifference& d, const std::string& nameA, const std::string& nameB) {
    using nlohmann::json;
    json calls = json::array();
    for (const CallDifference& c : d.calls) {
        json accesses = json::array();
        for (const AccessDifference& x : c.accesses) {
            json e = {{"kind", KindName(x.kind)}, {"record", x.record}, {"name", x.name}};
            // An access on one side only has just that side's key, so a reader must test for "a"
            // and "b".
            if (x.kind != AccessDifference::Kind::OnlyInB) {
                e["a"] = {{"line", x.lineA}, {"value", "0x" + HexValue(x.a)}, {"phase", Hex(x.phaseA, 2)}};
            }
            if (x.kind != AccessDifference::Kind::OnlyInA) {
                e["b"] = {{"line", x.lineB}, {"value", "0x" + HexValue(x.b)}, {"phase", Hex(x.phaseB, 2)}};
            }
            accesses.push_back(e);
        }
        auto fields = [](const std::vector<FieldDifference>& list) {
            json out = json::array();
            for (const FieldDifference& f : list) {
                out.push_back(
                    {{"field", f.field}, {"offset", Hex(f.offset, 3)}, {"a", FieldText(f.a)}, {"b", FieldText(f.b)}});
            }
            return out;
        };
        json e = {{"call", c.call}, {"same", c.Same()}};
        // Call numbers start at 1, so 0 means that the side has no call and the key is left out.
        if (c.callA) e["callA"] = c.callA;
        if (c.callB) e["callB"] = c.callB;
        if (c.onlyInA || c.onlyInB) {
            e["onlyIn"] = c.onlyInA ? "a" : "b";
        } else {
            e["accessesA"] = c.accessesA;
            e["accessesB"] = c.accessesB;
            e["alike"] = c.alike;
            e["endA"] = CallEndName(c.endA);
            e["endB"] = CallEndName(c.endB);
            e["hostAddressA"] = Hex(c.hostAddressA, 8);
            e["hostAddressB"] = Hex(c.hostAddressB, 8);
            e["accesses"] = accesses;
            e["hostIn"] = fields(c.hostIn);
            e["hostOut"] = fields(c.hostOut);
        }
        calls.push_back(e);
    }
    return json{{"a", nameA}, {"b", nameB}, {"same", d.Same()}, {"calls", calls}};
}

}  // namespace linkinit::sim
