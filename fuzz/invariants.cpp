/*
 * Judges one recorded call of the module from its trace and turns each broken rule into a line of
 * text. CheckCall copies the block images from before and after the call, walks the accesses once
 * to check them and gather progress codes, then works out the exit from the last few accesses. The
 * summary and the two images feed the later checks: LegalProgress on the code sequence,
 * CheckBlockChanges on the bytes and CheckContext on the records. An aborted call skips those
 * three, because it can have stopped anywhere.
 */
#include "invariants.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linkinit/records.hpp>

namespace linkinit::fuzz {
namespace {

using sim::Access;
using sim::CallEnd;
using sim::CallTrace;
using sim::Op;

// The checks are written from the interface, not from the module's own
// constants or linkinit/codes.hpp, so that a wrong constant in the module
// shows here.
constexpr uint32_t kWindowBytes = 256u * 0x100000u;
constexpr uint32_t kHubStatusFunction = (20u << 15) | (1u << 12);  // bus 0, device 20, function 1
// Registers are offsets into the configuration window and are added to the block's mmcfgBase
// before a comparison. This one is 0xA1000 | 0x9C = 0xA109C.
constexpr uint32_t kStatusRegister = kHubStatusFunction | 0x9C;
constexpr uint32_t kErrorRegister = kHubStatusFunction | 0xA0;
constexpr uint32_t kStartMarkerRegister = kHubStatusFunction | 0xA8;
constexpr uint32_t kStartMarker = 0x01000000;
constexpr uint32_t kMsrApicBase = 0x1B;
constexpr uint64_t kApicEnable = 0x800;
constexpr uint32_t kApicIdOffset = 0x20;

constexpr uint8_t kStopBeforeRouting = 0x01;
constexpr uint8_t kStopBeforeSpeed = 0x02;
// Bits 0 to 9 without bit 3. A result flag outside this mask is reported when the call newly sets
// it.
constexpr uint32_t kFlagsDefined = 0x3F7;
constexpr uint32_t kFlagComplete = 0x001;
constexpr uint32_t kFlagSpeedChange = 0x100;

// The progress codes of a call, up to its end: the fixed start, the long path
// of the link parameter phase when taken, then one of the endings.
constexpr uint8_t kStart[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5};
// These arrays hold the order of posting, which is not numeric (0xA9 comes before 0xA8, and 0xA6
// before 0xA5 above). They are compared byte for byte, so sorting them would reject good calls.
constexpr uint8_t kLongPath[] = {0xA7, 0xA9, 0xA8};
constexpr uint8_t kToTheEnd[] = {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA};

// Fatal stops: code, minor, and the progress code of the phase that raises it.
struct FatalRow {
    uint8_t code, minor, phase;
};
// LegalProgress matches a row by code and phase only, so any of the 0xE1 rows will do there. The
// minor is checked in CheckCall, which takes it from the value written to the error register.
constexpr FatalRow kFatalStops[] = {
    {0xE0, 0, 0xA2}, {0xE1, 2, 0xA4}, {0xE1, 3, 0xA4}, {0xE1, 4, 0xA4}, {0xE1, 5, 0xA4}, {0xE3, 4, 0xAA},
};

// Takes at most three unsigned values and cuts the line at 159 characters. Messages that need a
// fourth value are joined from two calls. Values the format does not use are ignored, as printf
// allows.
std::string Format(const char* fmt, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, a, b, c);
    return line;
}

// Without a reset type nothing is pending, whatever the flags say. Flag 0x080 counts only with
// linkParamEnable set, while 0x020, 0x040 and 0x100 count by themselves. CheckCall demands true
// for exit 0xE9 and false for 0xEA.
bool ResetPending(const HostBlock& h) {
    if (h.resetType == 0) return false;
    const uint32_t f = h.resultFlags;
    return (f & 0x020) || (f & 0x040) || ((f & 0x080) && h.linkParamEnable != 0) || (f & 0x100);
}

bool IsProgressCode(uint8_t code) { return code >= 0xA0 && code <= 0xAF; }

// Whether `seq` is a legal progress sequence of a returned call (status-only
// exits end without a code of their own) or of a fatal stop.
bool LegalProgress(const std::vector<uint8_t>& seq, bool halted) {
    size_t i = 0;
    // Advances i only when the whole run matches, so a failed try consumes nothing and an optional
    // run can simply be attempted.
    auto take = [&](const uint8_t* codes, size_t n) {
        if (seq.size() - i < n || std::memcmp(seq.data() + i, codes, n) != 0) return false;
        i += n;
        return true;
    };
    // Unlike take, this also requires that nothing follows the codes, so an extra trailing code
    // fails.
    auto rest = [&](std::initializer_list<uint8_t> codes) {
        return seq.size() - i == codes.size() && std::equal(codes.begin(), codes.end(), seq.begin() + i);
    };
    if (halted) {
        // The fatal code is the last byte; what comes before it is a prefix of
        // a normal run ending at the raising phase's progress code.
        if (seq.empty()) return false;
        const uint8_t code = seq.back();
        const std::vector<uint8_t> before(seq.begin(), seq.end() - 1);
        // A row that does not fit moves on to the next one, since the same code can have several
        // rows.
        for (const FatalRow& row : kFatalStops) {
            if (row.code != code || before.empty() || before.back() != row.phase) continue;
            std::vector<uint8_t> full(std::begin(kStart), std::end(kStart));
            // This phase comes after the complete start, with or without the long path, so both
            // full sequences are built and compared exactly.
            if (row.phase == 0xAA) {
                std::vector<uint8_t> with = full;
                with.push_back(0xAA);
                std::vector<uint8_t> withLong = full;
                withLong.insert(withLong.end(), std::begin(kLongPath), std::end(kLongPath));
                withLong.push_back(0xAA);
                if (before == with || before == withLong) return true;
                continue;
            }
            // The last code already equals the row's phase and kStart holds no code twice, so only
            // the prefix through that phase can pass. For 0xE0 that is A0 A1 A2.
            if (before.size() <= full.size() && std::equal(before.begin(), before.end(), full.begin())) return true;
        }
        return false;
    }
    if (!take(kStart, sizeof kStart)) return false;
    // The result is ignored because the long path is optional. Without it i stays at 7 and the
    // ending is compared from there; with it, from 10.
    take(kLongPath, sizeof kLongPath);
    if (i == seq.size()) return true;  // 0xE8 / 0xEB, status byte 2 only
    return rest({0xAA, 0xE9}) || rest({0xAA, 0xEC}) ||
           (seq.size() - i == sizeof kToTheEnd && std::memcmp(seq.data() + i, kToTheEnd, sizeof kToTheEnd) == 0);
}

// Byte ranges of the block the module may change.
bool InLinkContext(size_t i) {
    return i >= offsetof(HostBlock, linkContext) && i < offsetof(HostBlock, linkContext) + sizeof(LinkContext);
}
// The range ends at the first byte of resetType and takes in every field the layout places after
// resultFlags. A field inserted between the two would therefore count as output and its changes
// would go unreported.
bool IsOutput(size_t i) {
    return (i >= offsetof(HostBlock, resultFlags) && i <= offsetof(HostBlock, resetType)) ||
           i == offsetof(HostBlock, nextSpeedCode) || i == offsetof(HostBlock, linkSpeedCode);
}

// Where group2 of socket s, port p, set k lies in the block.
size_t SocketGroup2(int s, int p, int k) {
    return offsetof(HostBlock, nodeOptions) + s * sizeof(NodeOptions) + p * sizeof(PortOptions) +
           offsetof(PortOptions, speedSets) + k * sizeof(SpeedParameterSet) + offsetof(SpeedParameterSet, group2);
}

// Keeps an upper value that is already enabled and otherwise sets it to 1, while the middle value
// becomes 2 in either case. All enables and values at 0 give upper 1 and middle 2, both enabled.
// Other bits are returned as they came, so the caller's memcmp also catches a change to them.
ParameterGroup Forced(ParameterGroup g) {
    if (g.upperEnable == 0) {
        g.upperEnable = 1;
        g.upper = 1;
    }
    g.middleEnable = 1;
    g.middle = 2;
    return g;
}

void CheckBlockChanges(const HostBlock& in, const HostBlock& out, const CallSummary& s,
                       std::vector<std::string>& problems) {
    const auto* a = reinterpret_cast<const uint8_t*>(&in);
    const auto* b = reinterpret_cast<const uint8_t*>(&out);
    // The tuning sets: a changed group2 is the forced form of the old one, and
    // only in the set of the chosen speed.
    bool group2Byte[sizeof(HostBlock)] = {};
    for (int n = 0; n < 2; ++n) {
        for (int p = 0; p < kPortsPerNode; ++p) {
            for (int k = 0; k < 3; ++k) {
                const size_t at = SocketGroup2(n, p, k);
                // Marked before the comparison, whether or not the set changed, so that the byte
                // loop below leaves these bytes to the checks here and does not report them twice.
                for (size_t j = 0; j < sizeof(ParameterGroup); ++j) group2Byte[at + j] = true;
                if (std::memcmp(a + at, b + at, sizeof(ParameterGroup)) == 0) continue;
                ParameterGroup before, after;
                std::memcpy(&before, a + at, sizeof before);
                std::memcpy(&after, b + at, sizeof after);
                const ParameterGroup want = Forced(before);
                if (std::memcmp(&after, &want, sizeof want) != 0) {
                    problems.push_back(Format("socket %u port %u set %u: group2 changed but not to its forced form",
                                              n, p, k));
                }
                // Sets count from 0 and speed codes from 1, so set 0 may change only under code 1.
                // The code is taken from the context as the call left it.
                if (out.linkContext.targetSpeedCode != k + 1) {
                    problems.push_back(Format("socket %u port %u: group2 of set %u changed", n, p, k) +
                                       Format(" under target speed code %u", out.linkContext.targetSpeedCode));
                }
            }
        }
    }
    for (size_t i = 0; i < sizeof(HostBlock); ++i) {
        if (a[i] == b[i] || InLinkContext(i) || IsOutput(i) || group2Byte[i]) continue;
        // The call may clear this byte but not give it another value: 1 to 0 passes, 0 to 1 is
        // reported.
        if (i == offsetof(HostBlock, altRouteLayout) && b[i] == 0) continue;
        problems.push_back(Format("host block byte +0x%03x changed from %02x to %02x", static_cast<unsigned>(i), a[i],
                                  b[i]));
    }
    // Outputs.
    if ((out.resultFlags & in.resultFlags) != in.resultFlags) problems.push_back("resultFlags lost bits");
    // Only gained bits are judged. If the caller passed in 0x008 and the call leaves 0x009, the
    // gain is 0x001, which is defined, and nothing is reported.
    if ((out.resultFlags & ~in.resultFlags & ~kFlagsDefined) != 0) {
        problems.push_back(Format("resultFlags gained undefined bits %08x", out.resultFlags & ~kFlagsDefined));
    }
    // This output and the two speed codes below are judged only if they changed, so a value the
    // caller had already put there passes whatever it is.
    if (out.resetType != in.resetType && out.resetType != 1 && out.resetType != 2) {
        problems.push_back(Format("resetType %u", out.resetType));
    }
    if (out.nextSpeedCode != in.nextSpeedCode && out.nextSpeedCode > 3) {
        problems.push_back(Format("nextSpeedCode %u", out.nextSpeedCode));
    }
    if (out.linkSpeedCode != in.linkSpeedCode) {
        const uint8_t c = out.linkSpeedCode;
        // Needs the exit in the summary, so CheckCall must work out the ending before it calls
        // this function.
        if (s.exit != 0xEA) problems.push_back("linkSpeedCode written on a call that did not complete");
        if (!(c == 1 || c == 2 || c == 3 || c == 255)) problems.push_back(Format("linkSpeedCode %u", c));
    }
}

// The records inside the context after the call: back-pointers, signatures,
// port counts, and peers that are paired and point at port records.
void CheckContext(const HostBlock& in, const HostBlock& out, uint32_t hostAddress,
                  std::vector<std::string>& problems) {
    const LinkContext& ctx = out.linkContext;
    // The records hold 32-bit addresses from the time of the call, while `out` is a copy
    // elsewhere. Expected pointers are therefore computed from hostAddress and the structure
    // offsets, never from the address of the copy.
    const uint32_t ctxAddress = hostAddress + offsetof(HostBlock, linkContext);
    auto nodeAddress = [&](int n) { return ctxAddress + static_cast<uint32_t>(n * sizeof(NodeRecord)); };
    auto portAddress = [&](int n, int p) {
        return nodeAddress(n) + static_cast<uint32_t>(offsetof(NodeRecord, ports) + p * sizeof(PortRecord));
    };
    if (ctx.host != hostAddress) problems.push_back("context: host is not the block");
    if (ctx.mmcfgBase != in.mmcfgBase) problems.push_back("context: mmcfgBase is not the block's");
    if (ctx.tuningVariant != in.tuningVariant) problems.push_back("context: tuningVariant is not the block's");
    for (int n = 0; n < kNodeCount; ++n) {
        const NodeRecord& node = ctx.nodes[n];
        if (node.context != ctxAddress) problems.push_back(Format("node %u: context pointer %08x", n, node.context));
        if (node.signature != 0xCCCCCCCCu) problems.push_back(Format("node %u: signature", n));
        if (node.present > 1) problems.push_back(Format("node %u: present %u", n, node.present));
        // A count of 0 passes whether the node is present or not. Any other count must be
        // kPortsPerNode, on a present node.
        if (node.portCount != 0 && (node.portCount != kPortsPerNode || !node.present)) {
            problems.push_back(Format("node %u: portCount %u with present %u", n, node.portCount, node.present));
        }
        if (n >= kHub0 && node.linkNodeId != 0) problems.push_back(Format("hub node %u: linkNodeId", n));
        for (int p = 0; p < kPortsPerNode; ++p) {
            const PortRecord& port = node.ports[p];
            if (port.node != nodeAddress(n)) problems.push_back(Format("node %u port %u: node pointer", n, p));
            if (port.signature != 0xDDDDDDDDu) problems.push_back(Format("node %u port %u: signature", n, p));
            // Bus and index are compared only on nodes that have ports, whereas the node pointer
            // and signature above are required in every port record, even those of absent nodes.
            if (node.portCount != 0 && (port.bus != node.bus || port.portIndex != p)) {
                problems.push_back(Format("node %u port %u: bus or index not the node's", n, p));
            }
            if (port.peer == 0) continue;
            // The peer is compared with the start address of every port record, so a pointer into
            // the middle of one is not accepted. If pn stays at -1 the loop moves on, which keeps
            // -1 from being used as an index below.
            int pn = -1, pp = -1;
            for (int m = 0; m < kNodeCount; ++m) {
                for (int q = 0; q < kPortsPerNode; ++q) {
                    if (port.peer == portAddress(m, q)) pn = m, pp = q;
                }
            }
            if (pn < 0) {
                problems.push_back(Format("node %u port %u: peer %08x is no port record", n, p, port.peer));
                continue;
            }
            if (pn == n && pp == p) problems.push_back(Format("node %u port %u: peer is itself", n, p));
            // Pairing must hold both ways: if one port names another as its peer, that one must
            // name the first. A port that names itself would pass this, hence the separate test
            // above.
            if (ctx.nodes[pn].ports[pp].peer != portAddress(n, p)) {
                problems.push_back(Format("node %u port %u: peer is node %u", n, p, pn) +
                                   Format(" port %u, whose peer is elsewhere", pp));
            }
        }
    }
}

}  // namespace

std::string ExitName(const CallSummary& s) {
    if (s.end == CallEnd::Aborted) return "aborted";
    if (s.end == CallEnd::Halted) return Format("fatal 0x%02x/%u", s.exit, s.fatalMinor);
    // An exit of 0 means CheckCall recognized no ending.
    return s.exit ? Format("0x%02x", s.exit) : "unknown";
}

std::vector<std::string> CheckCall(const CallTrace& call, CallSummary* summaryOut) {
    std::vector<std::string> problems;
    CallSummary s;
    s.end = call.end;
    s.accesses = call.accesses.size();
    // The copies below read sizeof(HostBlock) bytes from each image, so a trace with any other
    // size has to leave here. Its summary carries only the end and the access count.
    if (call.hostIn.size() != sizeof(HostBlock) || call.hostOut.size() != sizeof(HostBlock)) {
        problems.push_back("trace has no parameter block");
        if (summaryOut) *summaryOut = s;
        return problems;
    }
    HostBlock in, out;
    std::memcpy(&in, call.hostIn.data(), sizeof in);
    std::memcpy(&out, call.hostOut.data(), sizeof out);
    const uint32_t base = in.mmcfgBase;
    const uint16_t port = in.postPortOverride ? in.postPort : 0x80;
    const std::vector<Access>& acc = call.accesses;

    if (call.end == CallEnd::Aborted) {
        problems.push_back(Format("the call did not end: %u accesses", static_cast<unsigned>(acc.size())));
    }

    // Every access: configuration accesses inside the window, naturally
    // aligned; the processor services once each, in their order.
    int msrReads = 0;
    uint32_t apicAddress = 0;
    bool apicPending = false, apicDone = false;
    for (size_t i = 0; i < acc.size(); ++i) {
        const Access& a = acc[i];
        switch (a.op) {
            case Op::ReadMsr:
                // A second MSR read is reported even when it names the right register.
                if (a.address != kMsrApicBase || ++msrReads > 1) problems.push_back(Format("rdmsr %08x", a.address));
                // The low 12 bits are dropped to get the page of the APIC: a value of 0xFEE00900
                // gives 0xFEE00000 + 0x20 = 0xFEE00020.
                apicAddress = (static_cast<uint32_t>(a.value) & 0xFFFFF000u) + kApicIdOffset;
                apicPending = true;
                if ((a.value & kApicEnable) == 0) {
                    // The write has to be the very next access and may add only the enable bit, so
                    // 0xFEE00000 must be written back as 0xFEE00800.
                    const bool enabled = i + 1 < acc.size() && acc[i + 1].op == Op::WriteMsr &&
                                         acc[i + 1].address == kMsrApicBase &&
                                         acc[i + 1].value == (a.value | kApicEnable);
                    if (!enabled) problems.push_back("disabled local APIC not enabled right after the read");
                }
                break;
            case Op::WriteMsr:
                if (i == 0 || acc[i - 1].op != Op::ReadMsr) problems.push_back(Format("wrmsr %08x", a.address));
                break;
            case Op::PortOut:
                if (a.address != port) problems.push_back(Format("out8 to port %04x, not %04x", a.address, port));
                s.progress.push_back(static_cast<uint8_t>(a.value));
                break;
            case Op::Read:
            case Op::Write: {
                // Tested before the window check, since the APIC's address can lie outside the
                // window. Only the first such read after the MSR read is excused; a repeat is
                // judged like any other access.
                if (apicPending && a.op == Op::Read && a.address == apicAddress && a.width == 4) {
                    apicPending = false;
                    apicDone = true;
                    break;
                }
                // Unsigned subtraction lets one comparison cover both ends of the window. With
                // base 0xB0000000, address 0xAFFFFFFF wraps to 0xFFFFFFFF, which is above the
                // window's 0x10000000 bytes.
                const uint32_t offset = a.address - base;
                if (offset >= kWindowBytes) {
                    problems.push_back(std::string(a.op == Op::Read ? "read" : "write") +
                                       Format(" at %08x outside the configuration window", a.address));
                } else if (offset % a.width != 0) {
                    problems.push_back(Format("%u-byte access at unaligned register %03x", a.width, offset & 0xFFF));
                }
                break;
            }
        }
    }
    // An aborted call may have been cut off between the MSR read and the ID read, so it is exempt.
    if (msrReads == 1 && !apicDone && call.end != CallEnd::Aborted) {
        problems.push_back("local APIC ID register not read after IA32_APIC_BASE");
    }
    if (acc.empty() || acc[0].op != Op::Write || acc[0].address != base + kStartMarkerRegister ||
        acc[0].value != kStartMarker) {
        problems.push_back("the first access is not the start marker");
    }

    // The ending.
    auto last = [&](size_t back) -> const Access* { return acc.size() > back ? &acc[acc.size() - 1 - back] : nullptr; };
    // Accepts null, so a trace too short to hold the access simply fails the match.
    auto is = [&](const Access* a, Op op, uint32_t reg) {
        return a && a->op == op && a->width == 4 && a->address == base + reg;
    };
    if (call.end == CallEnd::Halted) {
        // Read backwards, a fatal stop ends with the code on the port, a write of the error
        // register and, before that, a read of it.
        const Access* out8 = last(0);
        const Access* w = last(1);
        const Access* r = last(2);
        if (!(out8 && out8->op == Op::PortOut && is(w, Op::Write, kErrorRegister) && is(r, Op::Read, kErrorRegister))) {
            problems.push_back("halted without recording a fatal code");
        } else {
            s.exit = static_cast<uint8_t>(out8->value);
            s.fatalMinor = static_cast<uint8_t>(w->value >> 16);
            // The old upper half moves down beneath the new code. If the register read 0xE1020000,
            // code 0xE3 with minor 4 must be written as 0xE304E102.
            const uint32_t want = (uint32_t{s.exit} << 24) | (uint32_t{s.fatalMinor} << 16) |
                                  (static_cast<uint32_t>(r->value) >> 16);
            if (w->value != want) problems.push_back(Format("error register written %08x", w->value));
            bool listed = false;
            for (const FatalRow& row : kFatalStops) listed |= row.code == s.exit && row.minor == s.fatalMinor;
            if (!listed) problems.push_back(Format("fatal code %02x/%u is not one of the listed", s.exit, s.fatalMinor));
        }
    } else if (call.end == CallEnd::Returned) {
        const Access* final = last(0);
        const Access* before = last(1);
        // A last code outside 0xA0 to 0xAF is an ending. It must be followed by one write that
        // holds it in the top byte and zeros below, such as 0xEA000000.
        if (!s.progress.empty() && !IsProgressCode(s.progress.back())) {
            // 0xE9, 0xEA, 0xEC: the port, then byte 3 of the status register.
            s.exit = s.progress.back();
            if (!(before && before->op == Op::PortOut && is(final, Op::Write, kStatusRegister) &&
                  final->value == uint32_t{s.exit} << 24)) {
                problems.push_back(Format("exit 0x%02x is not the last progress code posted", s.exit));
            }
        } else if (is(before, Op::Read, kStatusRegister) && is(final, Op::Write, kStatusRegister) &&
                   final->value == ((before->value & 0xFF000000u) | (final->value & 0x00FF0000u))) {
            // 0xE8, 0xEB: status byte 2 only.
            s.exit = static_cast<uint8_t>(final->value >> 16);
            // The write matched above keeps the top byte it read and has zeros in its low 16 bits,
            // leaving byte 2 as the exit. After reading 0xA8000000, a write of 0xA8E80000 means
            // exit 0xE8.
            if (s.exit != 0xE8 && s.exit != 0xEB) s.exit = 0;
        }
        if (s.exit == 0) problems.push_back("returned without an exit code");
        const bool stopSpeed = in.runFlags & kStopBeforeSpeed;
        const bool stopRouting = in.runFlags & kStopBeforeRouting;
        bool consistent = true;
        // The caller's stop bits separate exits at the same point: 0xE8 from 0xEB before the speed
        // change, and 0xE9 from 0xEC before routing. The remaining conditions come from the block
        // as the call left it.
        switch (s.exit) {
            case 0xE8:
                consistent = !stopSpeed && out.resetType != 0 && (out.resultFlags & kFlagSpeedChange);
                break;
            case 0xEB: consistent = stopSpeed; break;
            case 0xE9: consistent = !stopRouting && ResetPending(out); break;
            case 0xEC: consistent = stopRouting; break;
            case 0xEA: consistent = (out.resultFlags & kFlagComplete) && !ResetPending(out); break;
            // An exit of 0 has been reported already, so it adds no second problem here.
            default: break;
        }
        if (!consistent) {
            problems.push_back(Format("exit 0x%02x does not match the outcome (flags %08x, reset type %u)", s.exit,
                                      out.resultFlags, out.resetType));
        }
    }
    for (uint8_t code : s.progress) {
        // The last match wins, so an ending or fatal code after it does not hide the phase that
        // was running.
        if (IsProgressCode(code)) s.lastPhase = code;
    }
    if (call.end != CallEnd::Aborted && !LegalProgress(s.progress, call.end == CallEnd::Halted)) {
        std::string seq = "progress codes out of order:";
        for (uint8_t code : s.progress) seq += Format(" %02x", code);
        problems.push_back(seq);
    }

    if (call.end != CallEnd::Aborted) {
        CheckBlockChanges(in, out, s, problems);
        CheckContext(in, out, call.hostAddress, problems);
    }
    if (summaryOut) *summaryOut = s;
    return problems;
}

}  // namespace linkinit::fuzz
