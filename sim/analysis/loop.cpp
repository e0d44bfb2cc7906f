/*
 * Finds out why a run keeps resetting and puts the answer into words and JSON. ExplainLoop runs
 * the board again, takes a register snapshot after each boot, uses RepeatingBoots to find the
 * length of a turn, and collects facts from the last turn. MatchKnownLoop compares those facts and
 * the board's inputs with the KnownLoops table and works out which assignments end the loop on
 * this board. LoopLines, LoopFactsJson and LoopJson only format what the earlier steps found, so
 * ExplainLoop has to come first.
 */
#include "analysis/loop.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "analysis/report.hpp"
#include "format/hex.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// Hub revisions from this one on report the link speed; below it
// assumeRequestedSpeed stands in for it.
constexpr uint8_t kHubRevisionReportsSpeed = 0x10;
// A value of requestedSpeed outside the speed codes 1 to 3; the first known loop treats it like 0.
constexpr uint8_t kRequestKeepSpeed = 0x20;

// Keeps long lists readable: three items a, b, c with a limit of 2 give "a, b and 1 more".
std::string JoinFirst(const std::vector<std::string>& items, size_t most) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > most) out += " and " + std::to_string(items.size() - most) + " more";
    return out;
}

// A boot is known by everything it did.
bool SameBoot(const BootRecord& a, const BootRecord& b) {
    // The small fields are compared first, so the access lists are walked only when those agree.
    // The recorded register changes are not compared.
    return a.resultFlags == b.resultFlags && a.resetType == b.resetType && a.nextSpeedCode == b.nextSpeedCode &&
           a.trace.accesses == b.trace.accesses;
}

bool Every(const std::vector<int>& v, int value) {
    // all_of is true for an empty list; here empty must be false, or an explanation without boots
    // could match a known loop.
    return !v.empty() && std::all_of(v.begin(), v.end(), [value](int x) { return x == value; });
}

// The one request that, taken as the links' current speed, is their speed:
// the speed code of the frequency field every hub runs at, where every
// link's ratio range holds it; 0 when the hubs' fields differ or a link
// cannot run at them.
int RequestThatIsTheLinksSpeed(const PlatformDescription& p) {
    // -1 means that no link that is up has been seen yet.
    int field = -1;
    for (const LinkDescription& link : p.links) {
        if (!link.up) continue;
        const uint8_t f = p.nodes[static_cast<size_t>(HubOfLink(link))].frequency;
        const uint8_t ratio = RatioOfHubField(f);
        // Gives up at the first conflict: a field unlike the earlier links' field, a field without
        // a known ratio, or a ratio outside this link's range. With one link's hub at field 1 and
        // another's at field 2, the second link returns 0.
        if ((field >= 0 && f != field) || !ratio || ratio < link.ratioMin || ratio > link.ratioMax) return 0;
        field = f;
    }
    // A second hub runs at its own field, whatever link it ends.
    for (int hub : {kHub0, kHub1}) {
        if (p.nodes[static_cast<size_t>(hub)].present && p.nodes[static_cast<size_t>(hub)].frequency != field) return 0;
    }
    // A speed code is the frequency field plus one, so hubs at field 1 give request 2. With no
    // link up, field is still -1 and the answer is 0, which no real code can be.
    return field >= 0 ? field + 1 : 0;
}

}  // namespace

BootRepeat RepeatingBoots(const RunResult& run) {
    const std::vector<BootRecord>& boots = run.boots;
    const int n = static_cast<int>(boots.size());
    BootRepeat r;
    // A period counts only if two full turns fit in the run, and the loop stops at the first,
    // shortest one. For boots A B C B C, period 1 fails because C differs from B, and period 2
    // holds.
    for (int period = 1; 2 * period <= n && !r.period; ++period) {
        bool repeats = true;
        for (int i = 0; i < period && repeats; ++i) repeats = SameBoot(boots[n - 1 - i], boots[n - 1 - i - period]);
        if (repeats) r.period = period;
    }
    if (!r.period) return r;
    // Starts at the last turn and walks back while the boot before also equals the one a period
    // earlier. For A B B B the period is 1 and first goes from 3 to 2, the second B. The bound on
    // first keeps the earlier index from dropping below 0.
    r.first = n - r.period;
    while (r.first - 1 >= r.period && SameBoot(boots[r.first - 1], boots[r.first - 1 - r.period])) --r.first;
    return r;
}

// Overwrites `result` with the new run and leaves `machine` in its final state. The slow links are
// read from that machine at the end, so it must not be changed in between.
LoopExplanation ExplainLoop(const PlatformDescription& p, int maxBoots, Machine& machine, RunResult& result,
                            EntryFunction entry, uint32_t hostAddress) {
    // At the end of each boot, every register written so far (32-bit
    // aligned offsets in the window) and its value, sorted by offset.
    using Snapshot = std::vector<std::pair<uint32_t, uint32_t>>;
    // Snapshot b belongs to boot b of the run; endValue indexes by that.
    std::vector<Snapshot> ends;
    // Carried over from boot to boot, so a snapshot also holds registers that only earlier boots
    // wrote.
    std::vector<uint32_t> everWritten;
    const uint32_t base = p.mmcfgBase;
    FirmwareOptions o;
    o.maxBoots = maxBoots;
    // Needed for the list of reprogrammed registers, which is built from each boot's recorded
    // changes.
    o.recordChanges = true;
    o.hostAddress = hostAddress;
    o.afterBoot = [&](const Machine& m, const BootRecord& boot) {
        for (const Access& a : boot.trace.accesses) {
            // The subtraction is unsigned: an address 4 below the base wraps to 0xFFFFFFFC, so the
            // single comparison with the window size rejects addresses on either side.
            const uint32_t offset = static_cast<uint32_t>(a.address) - base;
            // Byte and word writes count for the aligned register that holds them: a write at
            // offset 0x6D is kept as 0x6C.
            if (a.op == Op::Write && offset < kWindowSize) everWritten.push_back(offset & ~3u);
        }
        std::sort(everWritten.begin(), everWritten.end());
        // unique removes only neighbouring duplicates, so the sort has to come first. The sorted
        // order also passes to the snapshot, where endValue does a binary search.
        everWritten.erase(std::unique(everWritten.begin(), everWritten.end()), everWritten.end());
        Snapshot snap;
        snap.reserve(everWritten.size());
        for (uint32_t offset : everWritten) snap.emplace_back(offset, m.config.Read(offset, 4));
        ends.push_back(std::move(snap));
    };
    RunFirmware(p, machine, entry, o, result);
    const RunResult& run = result;
    auto endValue = [&ends](int boot, uint32_t offset) -> std::optional<uint32_t> {
        const Snapshot& snap = ends[static_cast<size_t>(boot)];
        // Pairs compare by offset and then by value, so a value of 0 lands at or before the entry
        // for this offset, whatever it holds.
        auto it = std::lower_bound(snap.begin(), snap.end(), std::make_pair(offset, 0u));
        // No value means the register had not been written by the end of that boot.
        if (it == snap.end() || it->first != offset) return std::nullopt;
        return it->second;
    };

    LoopExplanation e;
    const int n = static_cast<int>(run.boots.size());
    e.period = RepeatingBoots(run).period;
    // Without a repeat, the last two boots stand in for a turn, or the only one if there was just
    // one. With 10 boots and period 3, the turn is boots 7 to 9, counted from 0.
    const int turn = e.period ? e.period : std::min(n, 2);
    const int first = n - turn;
    std::set<std::string> flags;
    for (int b = first; b < n; ++b) {
        const BootRecord& boot = run.boots[b];
        const ExitInfo exit = ClassifyExit(boot);
        // Exit code 0 is shown by its meaning alone, without a number.
        e.exits.push_back(exit.code ? Hex(exit.code, 2) + ": " + exit.meaning : exit.meaning);
        e.resetTypes.push_back(boot.resetType);
        e.nextSpeedCodes.push_back(boot.nextSpeedCode);
        // The mask keeps only the bits that ask for a reset; the set drops causes that several
        // boots share and sorts the rest.
        for (const std::string& w : ResultFlagWords(boot.resultFlags & kResultResetCauses)) flags.insert(w);
    }
    e.flags.assign(flags.begin(), flags.end());

    // Registers written in the turn (and the boot before it, whose end the
    // turn's first boot starts from), compared at the end of each boot.
    std::set<uint32_t> written;
    for (int b = std::max(0, first - 1); b < n; ++b) {
        for (const Access& a : run.boots[b].trace.accesses) {
            const uint32_t offset = static_cast<uint32_t>(a.address) - base;
            if (a.op == Op::Write && offset < kWindowSize) written.insert(offset & ~3u);
        }
    }
    // The status and error registers report progress, not configuration.
    written.erase(kStatusOffset);
    written.erase(kErrorOffset);
    // With a repeat, only the boots of the turn are compared, so period 1 leaves nothing to
    // compare and flipping stays empty. Without one, the boot before joins in, to give the
    // comparison another starting point.
    const int from = e.period ? first : std::max(0, first - 1);
    for (uint32_t offset : written) {
        const std::optional<uint32_t> v = endValue(from, offset);
        for (int b = from + 1; b < n; ++b) {
            const std::optional<uint32_t> w = endValue(b, offset);
            // A register missing from either snapshot is not called flipping, since there is no
            // earlier value to compare. One difference is enough, and the break keeps the name
            // from being listed twice.
            if (v && w && *w != *v) {
                e.flipping.push_back(RegisterName(p, ConfigSpace::FunctionAt(offset), offset & 0xFFF));
                break;
            }
        }
    }
    // Changed by every boot of the turn.
    std::map<uint32_t, int> changedIn;
    for (int b = first; b < n; ++b) {
        for (const RegisterChange& c : run.boots[b].changes) {
            // Changes are recorded by function and register; turning them into a window offset
            // lets them be compared with the status and error offsets.
            const uint32_t offset = ConfigSpace::Offset(c.function, c.reg);
            if (offset != kStatusOffset && offset != kErrorOffset) ++changedIn[offset];
        }
    }
    for (const auto& [offset, count] : changedIn) {
        // In a turn of 2, a register changed in both boots counts 2 and is listed, while one
        // changed in a single boot counts 1 and is dropped.
        if (count == turn) e.reprogrammed.push_back(RegisterName(p, ConfigSpace::FunctionAt(offset), offset & 0xFFF));
    }
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkState state = CurrentLinkState(p, machine, p.links[i]);
        // Links that are down are left out as well: this list is for links that work but stay at
        // boot speed.
        if (!state.up || state.atSpeed) continue;
        std::string name = "link[" + std::to_string(i) + "] " + EndName(p.links[i].ends[0]) + "-" + EndName(p.links[i].ends[1]);
        if (state.ratio) name += " at ratio " + std::to_string(state.ratio);
        e.slowLinks.push_back(name);
    }
    return e;
}

const std::vector<KnownLoop>& KnownLoops() {
    // MatchKnownLoop picks rows by position, 0 to 3, so a row inserted or moved here must be
    // followed there. The table is built once and lives as long as the program, which keeps the
    // row pointers in KnownLoopMatch valid.
    static const std::vector<KnownLoop> rows = {
        {"assumed-speed-automatic",
         "exit 0xe8 every boot, reset type 2 for speed-change, speed code 1, 2 or 3 (the fastest the links allow)",
         "With assumeRequestedSpeed and hub 0 below revision 0x10 the module takes the request as the links' "
         "current speed and never reads the hubs. A request of 0 (automatic) or 0x20 (keep the current speed) then "
         "stands for the current speed, which never equals the target the module picks (the fastest speed the links "
         "share): it asks for the same speed change every boot, and the links stay at their boot speed.",
         "assumeRequestedSpeed 1, requestedSpeed 0 or 0x20, hub0.revision below 0x10; every board",
         "assumeRequestedSpeed 0, a hub 0 of revision 0x10 or later, or a requestedSpeed equal to the speed code of "
         "the frequency field of every hub, where every link's ratio range holds it; on a board that also loops on "
         "its single-socket report (below), linkParamEnable 0"},
        {"assumed-speed-not-reached",
         "exit 0xe9 every boot, reset type 1 for port-parameters, links never at operating speed",
         "The same assumption with a request of speed 1 to 3: the module programs the requested ratio as the target "
         "without a speed change, the hub runs at the ratio of its frequency field, and the links do not reach "
         "operating speed at the target; every boot programs the port parameters again and asks for a reset.",
         "assumeRequestedSpeed 1, requestedSpeed 1..3 other than the speed the links run at (the speed code of "
         "the hubs' frequency field), hub0.revision below 0x10",
         "assumeRequestedSpeed 0, a hub 0 of revision 0x10 or later, or a requestedSpeed equal to the speed code of "
         "the frequency field of every hub, where every link's ratio range holds it; on a board that also loops on "
         "its single-socket report (below), linkParamEnable 0"},
        {"assumed-speed-above-links",
         "exit 0xe8 every boot, reset type 2 for speed-change, a speed code below the request (the fastest the "
         "links allow)",
         "The same assumption with a request of speed 2 or 3 that the links' ratio range does not reach: the "
         "module takes the request as the current speed, picks the fastest speed the links share as the target, "
         "which is slower, and asks for the same speed change every boot; the links stay at their boot speed.",
         "assumeRequestedSpeed 1, requestedSpeed 2 or 3 above the fastest speed the link ratio ranges allow, "
         "hub0.revision below 0x10",
         "assumeRequestedSpeed 0, a hub 0 of revision 0x10 or later, or a requestedSpeed equal to the speed code of "
         "the frequency field of every hub, where every link's ratio range holds it; on a board that also loops on "
         "its single-socket report (below), linkParamEnable 0"},
        {"single-socket-report-both-linked",
         "exit 0xe9 every boot, reset type 1 for port-parameters, no register or link changes between boots",
         "Hub 0 reports single-socket operation while both sockets are linked: the module runs the board as one "
         "socket, and its check that every link is at operating speed counts the link ends a one-socket board has. "
         "Socket 1's links are up and at speed too, so the count is larger, the check fails every boot, and every "
         "boot asks for the port-parameter reset again, though nothing changes.",
         "singleSocketReport on hub 0 with socket 1 linked and at speed, linkParamEnable 1",
         "a hub 0 report that matches the board (no singleSocketReport while both sockets are linked), or "
         "linkParamEnable 0 (the links then keep their speed, and no link speed is known)"},
    };
    return rows;
}

KnownLoopMatch MatchKnownLoop(const PlatformDescription& p, const LoopExplanation& e) {
    KnownLoopMatch m;
    // Each row describes a loop that asks for the same reset every boot, so a longer turn or no
    // repeat matches none. With period 1 the lists of exits, reset types and speed codes hold one
    // entry each.
    if (e.period != 1) return m;
    const HostBlock& in = p.inputs;
    const NodeDescription& hub0 = p.nodes[kHub0];
    // Revision 0x0F still falls under the assumption; 0x10 no longer does.
    const bool assumed = in.assumeRequestedSpeed != 0 && hub0.revision < kHubRevisionReportsSpeed;
    // Hub 0 reports one socket while both are linked: that board loops on
    // its own once the assumption goes (the last row), and only the
    // parameter switch ends both.
    const bool singleSocketLoop = hub0.singleSocketReport && p.nodes[kSocket1].present &&
                                  p.nodes[kSocket0].present && in.linkParamEnable != 0;
    // Shared by the three rows that rest on the assumed speed. Each entry in endIt is an
    // alternative, not a step in a sequence.
    const auto endAssumed = [&] {
        if (singleSocketLoop) {
            m.endIt = {"linkParamEnable=0"};
            return;
        }
        m.endIt = {"assumeRequestedSpeed=0", "hub0.revision=" + Hex(kHubRevisionReportsSpeed, 2)};
        // A request is offered only if one fits every hub and every link that is up; 0 means there
        // is none, and the other two assignments stand alone.
        if (const int code = RequestThatIsTheLinksSpeed(p)) m.endIt.push_back("requestedSpeed=" + std::to_string(code));
    };
    const auto& rows = KnownLoops();
    // The rows are tried in order and the first match wins. This one needs a request that names no
    // speed; the next two need one that does.
    if (assumed && Every(e.resetTypes, kResetSpeedChange) &&
        (in.requestedSpeed == 0 || in.requestedSpeed == kRequestKeepSpeed)) {
        m.row = &rows[0];
        endAssumed();
    } else if (assumed && Every(e.resetTypes, kResetSpeedChange) && in.requestedSpeed >= 2 &&
               in.requestedSpeed <= 3 && !e.nextSpeedCodes.empty() && e.nextSpeedCodes[0] < in.requestedSpeed) {
        // The module settled for less than was asked: request 3 with a next speed code of 2 lands
        // here, while request 2 with code 2 does not.
        m.row = &rows[2];
        endAssumed();
    } else if (assumed && Every(e.resetTypes, kResetLinkParameters) && in.requestedSpeed >= 1 &&
               in.requestedSpeed <= 3 && !e.slowLinks.empty()) {
        // Links that do reach operating speed at the request loop for
        // another reason (a single-socket report, below).
        m.row = &rows[1];
        endAssumed();
    } else if (singleSocketLoop && Every(e.resetTypes, kResetLinkParameters) && e.flipping.empty() &&
               e.slowLinks.empty()) {
        // Also reached with the assumption in force when the request agrees with the speed the
        // links run at: no link is slow, so the row above does not apply and the single-socket
        // report explains the loop.
        m.row = &rows[3];
        m.endIt = {"linkParamEnable=0"};
    }
    // If nothing matched, row is null and endIt is empty.
    return m;
}

std::vector<std::string> LoopLines(const LoopExplanation& e) {
    std::vector<std::string> out;
    if (e.period == 1) {
        // Period 1 implies at least two boots, so there is an exit to take.
        out.push_back("exit " + e.exits.back() + ", every boot");
    } else if (e.period > 1) {
        out.push_back("a loop of " + std::to_string(e.period) + " boots, exits " + JoinFirst(e.exits, 8));
    } else {
        out.push_back("no repeating boots within the limit; the last exits " + JoinFirst(e.exits, 8));
    }
    std::string reset = "reset asked for by " + (e.flags.empty() ? std::string("no named outcome bit") : JoinFirst(e.flags, 8));
    // Speed codes count only for boots that ask for a speed change. Reset types and codes are
    // filled in pairs, so one index serves both, and the set names a code once even if several
    // boots ask for it.
    std::set<int> speeds;
    for (size_t b = 0; b < e.resetTypes.size(); ++b) {
        if (e.resetTypes[b] == kResetSpeedChange) speeds.insert(e.nextSpeedCodes[b]);
    }
    for (int code : speeds) reset += ", speed code " + std::to_string(code);
    out.push_back(reset);
    if (!e.flipping.empty()) out.push_back("end-of-boot values differ between the boots of the loop: " + JoinFirst(e.flipping, 8));
    if (!e.reprogrammed.empty()) out.push_back("reprogrammed every boot: " + JoinFirst(e.reprogrammed, 8));
    if (!e.slowLinks.empty()) out.push_back("never at operating speed: " + JoinFirst(e.slowLinks, 8));
    if (e.flipping.empty() && e.reprogrammed.empty() && e.slowLinks.empty()) {
        out.push_back("every boot finds the registers and links as the one before left them (the options alone ask for "
                      "the reset)");
    }
    return out;
}

nlohmann::ordered_json LoopFactsJson(const LoopExplanation& e) {
    // ordered_json keeps keys in the order written here, so moving a line changes the layout of
    // the records.
    return {{"period", e.period},
            {"exits", e.exits},
            {"flags", e.flags},
            {"resetTypes", e.resetTypes},
            {"nextSpeedCodes", e.nextSpeedCodes},
            {"slowLinks", e.slowLinks},
            {"flipping", e.flipping},
            {"reprogrammed", e.reprogrammed}};
}

nlohmann::json LoopJson(const LoopExplanation& e, const KnownLoopMatch& match, const BootRepeat& repeat) {
    // Stays a JSON null when no row matched, so the key "known" is present either way.
    nlohmann::json known = nullptr;
    if (match.row) {
        // "ends" is the table's general advice, while "endIt" holds the assignments worked out for
        // this board.
        known = {{"id", match.row->id},     {"loop", match.row->loop}, {"cause", match.row->cause},
                 {"when", match.row->when}, {"ends", match.row->ends}, {"endIt", match.endIt}};
    }
    // Converting to plain json gives up the written order: its keys are sorted by name.
    nlohmann::json j = LoopFactsJson(e);
    // Boots are counted from 1 here, so a first of 2 is written as 3, and 0 is free to mean that
    // nothing repeats.
    j["firstRepeat"] = repeat.period ? repeat.first + 1 : 0;
    j["known"] = known;
    return j;
}

}  // namespace linkinit::sim
