/*
 * Turns a finished run into text for a terminal or into JSON. Both reports price the run once with
 * CostOfRun and walk its boots in order. For a boot, ClassifyExit boils the end of the call, the
 * last progress code and the status and error registers down to one ExitInfo, on which the exit
 * fields, the summary line and the search for a stop's cause rest. Code tables supply the names
 * and meanings, with a fallback text for a code they lack. When a run did not converge, the text
 * report prints a loop's boots once, while the JSON keeps them all and marks the repeats.
 */
#include "analysis/report.hpp"

#include <algorithm>
#include <cstdio>

#include "analysis/cost.hpp"
#include "analysis/decode.hpp"
#include "format/hex.hpp"
#include "analysis/stop.hpp"
#include "analysis/tuning.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

// All ones is what a read gives when no register answers. ClassifyExit tests for it first, as its
// bytes would otherwise pass for code 0xff, minor 255.
constexpr uint32_t kAbsentRegister = 0xFFFFFFFF;

// "3f:02.5+06c", as in traces.
std::string RegisterAddress(Bdf f, uint32_t reg) {
    // The usual form takes 11 characters. The widths in the format are minimums, so register
    // 0x1000 prints four digits; snprintf cuts anything too long for the buffer instead of writing
    // past it.
    char where[32];
    std::snprintf(where, sizeof where, "%02x:%02x.%x+%03x", f.bus, f.device, f.function, reg);
    return where;
}

// Adds a bare "s" for any count but 1, so 0 gives "0 boots"; pass only words with a regular
// plural.
std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Without a default case, a compiler that checks enum switches can point here when RunOutcome
// grows. The empty string covers a value that is no enumerator. These words go into the JSON
// summary, so readers of it depend on their spelling.
const char* OutcomeName(RunOutcome o) {
    switch (o) {
        case RunOutcome::Completed:
            return "completed";
        case RunOutcome::Stopped:
            return "stopped";
        case RunOutcome::Halted:
            return "halted";
        case RunOutcome::NotConverged:
            return "did-not-converge";
        case RunOutcome::Aborted:
            return "aborted";
    }
    return "";
}

const char* WhereName(ExitInfo::Where w) {
    switch (w) {
        case ExitInfo::Where::Port:
            return "port";
        case ExitInfo::Where::StatusMajor:
            return "status-byte-2";
        case ExitInfo::Where::Fatal:
            return "fatal";
        case ExitInfo::Where::Aborted:
            return "aborted";
        case ExitInfo::Where::None:
            return "none";
    }
    return "";
}

// A code is shown only where ClassifyExit sets one. For Aborted and None it is still 0, so the
// default case gives the meaning alone. The minor code is decimal, the major one hex.
std::string ExitText(const ExitInfo& e) {
    switch (e.where) {
        case ExitInfo::Where::Port:
            return Hex(e.code, 2) + ": " + e.meaning;
        case ExitInfo::Where::StatusMajor:
            return Hex(e.code, 2) + " (status byte 2): " + e.meaning;
        case ExitInfo::Where::Fatal:
            return "fatal " + Hex(e.code, 2) + "/" + std::to_string(e.minor) + ": " + e.meaning;
        default:
            return e.meaning;
    }
}

// The progress codes, each with the short name of its phase from the code
// table ("a0 init-done, a1 publish, ..."), wrapped under the row's value.
std::string ProgressText(const std::vector<uint8_t>& codes) {
    if (codes.empty()) return "(none)";
    // The row label fills the first 17 columns of the first line, and later lines get as many
    // spaces, so kIndent counts toward the width of each line.
    constexpr size_t kWidth = 100, kIndent = 17;
    std::string out, line;
    for (size_t i = 0; i < codes.size(); ++i) {
        const char* name = "unknown";
        for (const CodeInfo& c : kProgressCodeInfo) {
            if (c.code == codes[i]) name = c.name;
        }
        // Runs after the progress table and overrides it: a code found in both shows as "fatal".
        for (const FatalCodeInfo& f : kFatalCodeInfo) {
            if (f.code == codes[i]) name = "fatal";
        }
        // The comma is part of the item, so it counts toward the width and a break falls after it;
        // the last item has none.
        const std::string item = HexDigits(codes[i], 2) + " " + name + (i + 1 < codes.size() ? "," : "");
        // The 1 is the space that joins the item to the line. With 70 characters on the line, an
        // item of 12 gives 17 + 70 + 1 + 12 = 100 and still fits; one of 13 moves to the next
        // line. The test for an empty line lets an overlong item stand alone without a blank line
        // before it.
        if (!line.empty() && kIndent + line.size() + 1 + item.size() > kWidth) {
            out += line + "\n" + std::string(kIndent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    // The last line is still in `line`, as the loop moves a line to `out` only when it breaks it.
    return out + line;
}

// "101 ms (accesses 1.2 ms, reset 100 ms)"
std::string EstimateText(const BootCost& c, const char* resetWord) {
    // The word is "reset" for one boot and "resets" for the total of a run; without reset time it
    // gives way to "no reset".
    const std::string resets = c.resetNs > 0 ? std::string(resetWord) + " " + FormatDuration(c.resetNs) : "no reset";
    return FormatDuration(c.totalNs) + " (accesses " + FormatDuration(c.accessesNs) + ", " + resets + ")";
}

nlohmann::json EstimateJson(const BootCost& c) {
    // Each kind gets an entry, even with a count of 0, so the keys are the same for every boot.
    // ByKindItems leaves the unused kinds out of the text.
    nlohmann::json kinds = nlohmann::json::object();
    for (int k = 0; k < kAccessKinds; ++k) {
        kinds[AccessKindName(static_cast<AccessKind>(k))] = {{"count", c.count[k]}, {"ns", c.accessNs[k]}};
    }
    return {{"totalNs", c.totalNs}, {"accessesNs", c.accessesNs}, {"resetNs", c.resetNs}, {"byKind", kinds}};
}

// The short name of a code on the progress port: "init-done", "fatal".
const char* PortCodeName(uint8_t code) {
    // Answered before the tables are searched, so 0 is "start" even if a table had a row for it.
    if (code == 0) return "start";
    for (const CodeInfo& c : kProgressCodeInfo) {
        if (c.code == code) return c.name;
    }
    for (const FatalCodeInfo& f : kFatalCodeInfo) {
        if (f.code == code) return "fatal";
    }
    return "unknown";
}

// "configRead 20 us (40)", "configWrite 1.8 us (12)": the kinds a boot used.
std::vector<std::string> ByKindItems(const BootCost& c) {
    std::vector<std::string> out;
    for (int k = 0; k < kAccessKinds; ++k) {
        if (!c.count[k]) continue;
        out.push_back(std::string(AccessKindName(static_cast<AccessKind>(k))) + " " + FormatDuration(c.accessNs[k]) +
                      " (" + std::to_string(c.count[k]) + ")");
    }
    return out;
}

// "start 150 ns", "a0 init-done 2.3 us": the phases of a boot.
std::vector<std::string> ByPhaseItems(const std::vector<PhaseCost>& phases) {
    std::vector<std::string> out;
    for (const PhaseCost& ph : phases) {
        out.push_back((ph.code ? HexDigits(ph.code, 2) + " " : "") + PortCodeName(ph.code) + " " + FormatDuration(ph.ns));
    }
    return out;
}

nlohmann::json ByPhaseJson(const std::vector<PhaseCost>& phases) {
    nlohmann::json out = nlohmann::json::array();
    for (const PhaseCost& ph : phases) {
        // The text row drops the digits of code 0; here the phase is filled in for it too, so the
        // objects all have the same keys.
        out.push_back({{"phase", Hex(ph.code, 2)}, {"name", PortCodeName(ph.code)}, {"accesses", ph.accesses},
                       {"ns", ph.ns}});
    }
    return out;
}

// "boots 3 to 8 repeat boot 2 (a loop of 1 boot)"
std::string RepeatText(const BootRepeat& r, size_t boots) {
    // r.first is an index from 0, while printed boot numbers start at 1; the size of the run is
    // also the number of its last boot. With first 3, period 2 and 8 boots the text is "boots 4 to
    // 8 repeat boots 2 to 3 (a loop of 2 boots)". r.first must be at least r.period, or the
    // numbers would fall below 1.
    const int first = r.first + 1, last = static_cast<int>(boots);
    const std::string repeated = first == last ? "boot " + std::to_string(first) + " repeats "
                                               : "boots " + std::to_string(first) + " to " + std::to_string(last) +
                                                     " repeat ";
    const std::string of = r.period == 1 ? "boot " + std::to_string(first - 1)
                                         : "boots " + std::to_string(first - r.period) + " to " +
                                               std::to_string(first - 1);
    return repeated + of + " (a loop of " + Plural(static_cast<size_t>(r.period), "boot") + ")";
}

// TextReport picks the tint of a good run itself, so Heading is left for stopped and aborted runs
// and for a completed one whose link speed is unknown.
Tint SummaryTint(const RunResult& run) {
    switch (run.outcome) {
        case RunOutcome::Halted: return Tint::Fatal;
        case RunOutcome::NotConverged: return Tint::Loop;
        default: break;
    }
    return Tint::Heading;
}

}  // namespace

std::string ProgressMeaning(uint8_t code) {
    for (const CodeInfo& c : kProgressCodeInfo) {
        if (c.code == code) return c.meaning;
    }
    return "unknown code";
}

// Code and minor must both match. A halt without an error register comes here with minor 0xFF and
// so gets the fallback unless the table has a row for that minor.
std::string FatalMeaning(uint8_t code, uint8_t minor) {
    for (const FatalCodeInfo& f : kFatalCodeInfo) {
        if (f.code == code && f.minor == minor) return f.meaning;
    }
    return "unknown fatal code";
}

std::vector<std::string> ResultFlagWords(uint32_t flags) {
    std::vector<std::string> out;
    // Collects the bits of every mask in the table, whether set in flags or not, so that the last
    // loop names only bits no row covers.
    uint32_t known = 0;
    for (const FlagInfo& w : kResultFlagInfo) {
        known |= w.mask;
        // A mask can have more than one bit, and its word needs all of them. For a mask of 0x3,
        // flags of 0x3 give the word, while 0x1 gives "bit0" from the branch below.
        if ((flags & w.mask) == w.mask) {
            out.emplace_back(w.word);
        } else if (flags & w.mask) {
            // Only half of the reset pair: name the bits.
            for (uint32_t b = 0; b < 32; ++b) {
                if (flags & w.mask & (1u << b)) out.push_back("bit" + std::to_string(b));
            }
        }
    }
    // Bits outside the table come last, so no set bit is dropped. If the table covered 0x0f, flags
    // of 0x21 would have bit 0 handled above and "bit5" added here.
    for (uint32_t b = 0; b < 32; ++b) {
        if (flags & ~known & (1u << b)) out.push_back("bit" + std::to_string(b));
    }
    return out;
}

std::string ResetTypeMeaning(uint8_t type) {
    for (const CodeInfo& r : kResetTypeInfo) {
        if (r.code == type) return r.meaning;
    }
    return "unknown reset type";
}

// Looks first at how the call ended, then at the last progress code, then at status byte 2; the
// first that settles the exit wins. The result depends on the record alone, so the boot rows and
// the summary agree on the same boot.
ExitInfo ClassifyExit(const BootRecord& boot) {
    ExitInfo e;
    // back() needs a non-empty list, so 0 takes the place of a missing code. It also becomes the
    // fatal code if the processor halted with no error register and no progress.
    const uint8_t last = boot.progress.empty() ? 0 : boot.progress.back();
    switch (boot.trace.end) {
        case CallEnd::Halted:
            e.where = ExitInfo::Where::Fatal;
            if (boot.error != kAbsentRegister) {
                // Bits 31:24 hold the code and bits 23:16 the minor; the casts drop the rest.
                // 0x12340000 gives code 0x12 and minor 0x34, printed as 52.
                e.code = static_cast<uint8_t>(boot.error >> 24);
                e.minor = static_cast<uint8_t>(boot.error >> 16);
            } else {
                e.code = last;  // no error register: the code on the port is all there is
                // The port carries no minor code; 0xFF keeps this case apart from a real minor 0.
                e.minor = 0xFF;
            }
            e.meaning = FatalMeaning(e.code, e.minor);
            return e;
        case CallEnd::Aborted:
        case CallEnd::Unended:  // a simulated boot always ends; a capture's call may not
            e.where = ExitInfo::Where::Aborted;
            e.meaning = "ended by the simulator after " + std::to_string(boot.trace.accesses.size()) + " accesses";
            return e;
        case CallEnd::Returned:
            break;
    }
    // Only the last code counts. The same value earlier in the list is mere progress, since the
    // boot went on after it.
    if (last == kExitResetAfterSettings || last == kExitDone || last == kExitStoppedBeforeRouting) {
        e.where = ExitInfo::Where::Port;
        e.code = last;
    } else if (const uint8_t major = static_cast<uint8_t>(boot.status >> 16);
               boot.status != kAbsentRegister && (major == kExitResetAfterSpeed || major == kExitStoppedBeforeSpeed)) {
        // Reached only if the last progress code is no exit code. The code is in bits 23:16 of the
        // status register, so 0x00120000 would give 0x12.
        e.where = ExitInfo::Where::StatusMajor;
        e.code = major;
    } else {
        // `where` stays None and the code 0. The early return keeps ProgressMeaning from replacing
        // this text.
        e.meaning = "returned without an exit code";
        return e;
    }
    e.meaning = ProgressMeaning(e.code);
    return e;
}

// The last boot speaks for the whole run. maxBoots is used only for a run that did not converge
// and must be the limit that run had, as the count in the text is taken from it and not from
// run.boots.
std::string SummaryLine(const RunResult& run, int maxBoots) {
    const size_t n = run.boots.size();
    // Must come before back(), which is undefined on an empty list; the outcome does not matter
    // here.
    if (n == 0) return "no boot ran";
    const BootRecord& last = run.boots.back();
    const ExitInfo e = ClassifyExit(last);
    switch (run.outcome) {
        case RunOutcome::Completed: {
            // Ratio 0 means that the speed code is not a known one; the raw code is then printed
            // so that it is not lost.
            const uint8_t ratio = RatioOfSpeedCode(last.linkSpeedCode);
            return "completed after " + Plural(n, "boot") +
                   (ratio ? " at ratio " + std::to_string(ratio)
                          : " at an unknown ratio (linkSpeedCode " + std::to_string(last.linkSpeedCode) + ")");
        }
        case RunOutcome::Stopped:
            return "stopped after " + Plural(n, "boot") + " at exit " + ExitText(e);
        case RunOutcome::Halted:
            return "halted on boot " + std::to_string(n) + " with fatal code " + Hex(e.code, 2) + "/" +
                   std::to_string(e.minor) + ": " + e.meaning;
        case RunOutcome::NotConverged:
            return "did not converge: still asking for a reset (type " + std::to_string(last.resetType) + ") after " +
                   Plural(static_cast<size_t>(maxBoots), "boot");
        case RunOutcome::Aborted:
            return "aborted on boot " + std::to_string(n) + ": " + e.meaning;
    }
    return "";
}

int ExitStatus(const RunResult& run) {
    switch (run.outcome) {
        case RunOutcome::Completed:
            // A completed run in which no link speed is known (a linked
            // socket that never answers) is not a good run.
            return run.boots.empty() || RatioOfSpeedCode(run.boots.back().linkSpeedCode) == 0 ? 6 : 0;
        case RunOutcome::Halted: return 1;
        case RunOutcome::NotConverged: return 2;
        case RunOutcome::Stopped: return 3;
        case RunOutcome::Aborted: return 4;
    }
    // A value that is no enumerator counts as an aborted run, so it cannot pass for success.
    return 4;
}

std::string RegisterName(const PlatformDescription& p, Bdf f, uint32_t reg) {
    const std::string where = RegisterAddress(f, reg);
    const std::string name = FunctionName(p, f);
    // The platform has no name for this function, so the bare address has to do.
    if (name.empty()) return where;
    return name + "+" + HexDigits(reg, 3) + " (" + where + ")";
}

// Costs are matched to boots by position: cost.boots[i] belongs to boot number i + 1. Boot numbers
// therefore have to run from 1 without gaps, here and in JsonReport.
std::string TextReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options) {
    const TextStyle& style = options.style;
    // Equals the width of a label, two spaces and 15 columns. If one changes, so must the other,
    // and kIndent in ProgressText, or wrapped lines no longer stand under their value.
    constexpr size_t kValueColumn = 17;
    std::string out = "platform " + p.source + (p.title.empty() ? "" : ": " + p.title) + "\n";
    // A row's value, wrapped under itself when `wrap` (the lines that explain).
    auto row = [&out, &style](const char* label, const std::string& value, bool wrap = false,
                              std::optional<Tint> tint = std::nullopt) {
        // Holds the 17 columns and the terminator. A label over 15 characters pushes its value to
        // the right, and one over 21 is cut.
        char b[24];
        std::snprintf(b, sizeof b, "  %-15s", label);
        // Wrapped before it is painted, so that WrapWords measures the plain text without what
        // Paint adds.
        const std::string text = wrap ? WrapWords(value, style.width, kValueColumn, kValueColumn) : value;
        out += b + (tint ? Paint(style, *tint, text) : text) + "\n";
    };
    // A row of items, broken between them.
    auto items = [&out, &style](const char* label, const std::vector<std::string>& list,
                                std::optional<Tint> tint = std::nullopt) {
        char b[24];
        std::snprintf(b, sizeof b, "  %-15s", label);
        const std::string text = WrapItems(list, style.width, kValueColumn, kValueColumn);
        out += b + (tint ? Paint(style, *tint, text) : text) + "\n";
    };
    const RunCost cost = CostOfRun(p.cost, run);
    // Only a run that did not converge is searched for a loop. A period of 0 means no repetition,
    // and then each boot is printed in full.
    const BootRepeat repeat = run.outcome == RunOutcome::NotConverged ? RepeatingBoots(run) : BootRepeat{};
    for (const BootRecord& boot : run.boots) {
        const size_t index = static_cast<size_t>(boot.number - 1);
        // With first 2 and 8 boots, boots 1 and 2 are printed in full, boot 3 gives the one line
        // about the loop, and boots 4 to 8 give nothing.
        if (repeat.period && index >= static_cast<size_t>(repeat.first)) {
            // The boots of the loop are printed once.
            if (index == static_cast<size_t>(repeat.first)) {
                out += Paint(style, Tint::Loop, RepeatText(repeat, run.boots.size())) + "\n";
            }
            continue;
        }
        const BootCost& bootCost = cost.boots[index];
        out += "boot " + std::to_string(boot.number) + "\n";
        row("progress", ProgressText(boot.progress));
        const ExitInfo exit = ClassifyExit(boot);
        row("exit", ExitText(exit), false,
            exit.where == ExitInfo::Where::Fatal ? std::optional<Tint>(Tint::Fatal) : std::nullopt);
        if (exit.where == ExitInfo::Where::Fatal) {
            // The text is empty when no rule fits the code or the rule finds nothing, and the row
            // is then left out.
            const std::string found = StopText(FindStopCause(boot.trace), &p);
            if (!found.empty()) row("found", found, true, Tint::Fatal);
        }
        std::string words;
        for (const std::string& w : ResultFlagWords(boot.resultFlags)) words += " " + w;
        row("resultFlags", Hex(boot.resultFlags, 8) + (words.empty() ? " (none)" : words));
        row("resetType", std::to_string(boot.resetType) + " (" + ResetTypeMeaning(boot.resetType) + ")");
        const uint8_t next = RatioOfSpeedCode(boot.nextSpeedCode);
        row("nextSpeedCode",
            std::to_string(boot.nextSpeedCode) + (next ? " (ratio " + std::to_string(next) + ")" : ""));
        // A ratio of 0 means an unknown speed code: the row then shows the bare code and gets no
        // tint.
        const uint8_t now = RatioOfSpeedCode(boot.linkSpeedCode);
        row("linkSpeedCode", std::to_string(boot.linkSpeedCode) + (now ? " (ratio " + std::to_string(now) + ")" : ""),
            false, now ? std::optional<Tint>(Tint::AtSpeed) : std::nullopt);
        row("status", Hex(boot.status, 8) + " (" + DecodeStatus(boot.status).summary + ")");
        row("error", Hex(boot.error, 8) + " (" + DecodeError(boot.error).summary + ")");
        row("accesses", std::to_string(boot.trace.accesses.size()));
        row("estimate", EstimateText(bootCost, "reset"));
        // Both rows break down the accesses, so a boot without any gets neither.
        if (!boot.trace.accesses.empty()) {
            items("by kind", ByKindItems(bootCost));
            items("by phase", ByPhaseItems(CostByPhase(p.cost, boot.trace)));
        }
        std::vector<std::string> tuning;
        for (const TuningSearch& t : TuningSearches(p, boot.trace)) tuning.push_back(TuningText(t));
        if (!tuning.empty()) items("tuning", tuning);
        if (options.registers) {
            out += "  registers changed: " + std::to_string(boot.changes.size()) + "\n";
            std::vector<std::string> names;
            // The values can be lined up only once the longest name is known, hence one pass to
            // collect the names and another to print.
            size_t width = 0;
            for (const RegisterChange& c : boot.changes) {
                names.push_back(RegisterName(p, c.function, c.reg));
                width = std::max(width, names.back().size());
            }
            for (size_t i = 0; i < names.size(); ++i) {
                char b[40];
                std::snprintf(b, sizeof b, "  %08x -> %08x", boot.changes[i].before, boot.changes[i].after);
                // names[i] belongs to changes[i], as both keep the same order. `width` is the
                // largest size, so the difference cannot drop below 0 and wrap.
                out += "    " + names[i] + std::string(width - names[i].size(), ' ') + b + "\n";
            }
        }
    }
    const std::string summary = SummaryLine(run, options.maxBoots);
    // Completed is not enough for the tint of a good run: ExitStatus is 0 only if the last boot
    // also has a known ratio.
    const bool atSpeed = run.outcome == RunOutcome::Completed && ExitStatus(run) == 0;
    out += Paint(style, atSpeed ? Tint::AtSpeed : SummaryTint(run), summary) + "\n";
    // Depends on the option alone, not on the outcome, so the caller decides which runs get an
    // explanation.
    if (options.loop) {
        out += "why the loop goes round\n";
        for (const std::string& line : LoopLines(*options.loop)) {
            out += "  " + Paint(style, Tint::Loop, WrapWords(line, style.width, 4, 2)) + "\n";
        }
        const KnownLoopMatch match = MatchKnownLoop(p, *options.loop);
        if (match.row) {
            out += "known loop " + std::string(match.row->id) + "\n";
            row("loop", match.row->loop, true);
            row("cause", match.row->cause, true);
            row("when", match.row->when, true);
            row("ends", match.row->ends, true);
            std::vector<std::string> sets;
            // The entries are alternatives, each enough by itself: two of them read "--set a" and
            // "or --set b".
            for (const std::string& s : match.endIt) sets.push_back((sets.empty() ? "--set " : "or --set ") + s);
            if (!sets.empty()) items("end it with", sets, Tint::AtSpeed);
        } else {
            out += "not a known loop\n";
        }
    }
    out += "estimated boot time " + EstimateText(cost.total, "resets") + "\n";
    return out;
}

// Unlike the text, this keeps every boot in full, those of a loop included. Fields that do not
// apply are left out rather than set to null, such as "tuning", "repeats", "registers", "ratio",
// "fatal" and "loop", so readers have to test for them.
nlohmann::json JsonReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options) {
    using nlohmann::json;
    // Register contents, codes and addresses are hex strings ("0xe9",
    // "0x00000106", "00:14.2+1c0"); counts, ratios and small enumerations are
    // numbers. README.md lists every field.
    const auto code = [](uint32_t v) { return Hex(v, 2); };
    const auto word = [](uint32_t v) { return Hex(v, 8); };
    json boots = json::array();
    const RunCost cost = CostOfRun(p.cost, run);
    const BootRepeat repeat = run.outcome == RunOutcome::NotConverged ? RepeatingBoots(run) : BootRepeat{};
    for (const BootRecord& boot : run.boots) {
        const ExitInfo e = ClassifyExit(boot);
        json progress = json::array();
        for (uint8_t c : boot.progress) progress.push_back(code(c));
        // nlohmann::json makes an object of a braced list only if each element is a pair that
        // starts with a string; otherwise it makes an array. One element of another shape would
        // turn the whole boot into an array.
        json b = {
            {"boot", boot.number},
            {"progress", progress},
            {"exit", {{"where", WhereName(e.where)}, {"code", code(e.code)}, {"meaning", e.meaning}}},
            {"resultFlags", {{"value", word(boot.resultFlags)}, {"words", ResultFlagWords(boot.resultFlags)}}},
            {"resetType", boot.resetType},
            {"nextSpeedCode", boot.nextSpeedCode},
            {"linkSpeedCode", boot.linkSpeedCode},
            {"status", word(boot.status)},
            {"error", word(boot.error)},
            {"accesses", boot.trace.accesses.size()},
            {"estimate", EstimateJson(cost.boots[static_cast<size_t>(boot.number - 1)])},
        };
        if (e.where == ExitInfo::Where::Fatal) {
            b["exit"]["minor"] = e.minor;
            // Written even if the search came to nothing; its text and its lists are then empty.
            b["exit"]["found"] = StopJson(FindStopCause(boot.trace), &p);
        }
        // Added afterwards because EstimateJson sees only the costs, while the split by phase
        // needs the trace.
        b["estimate"]["byPhase"] = ByPhaseJson(CostByPhase(p.cost, boot.trace));
        const std::vector<TuningSearch> searches = TuningSearches(p, boot.trace);
        if (!searches.empty()) {
            json tuning = json::array();
            for (const TuningSearch& t : searches) tuning.push_back(TuningJson(p, t));
            b["tuning"] = tuning;
        }
        const int index = boot.number - 1;
        // Names the boot one period earlier, which may itself be a repeat: with period 2, boot 6
        // points to boot 4 and boot 4 to boot 2.
        if (repeat.period && index >= repeat.first) b["repeats"] = boot.number - repeat.period;
        if (options.registers) {
            json regs = json::array();
            for (const RegisterChange& c : boot.changes) {
                // Address and function name are separate fields here, where the text joins them in
                // RegisterName; the name is empty if the platform has none.
                regs.push_back({{"register", RegisterAddress(c.function, c.reg)},
                                {"name", FunctionName(p, c.function)},
                                {"before", word(c.before)},
                                {"after", word(c.after)}});
            }
            b["registers"] = regs;
        }
        boots.push_back(b);
    }
    const BootRecord* last = run.boots.empty() ? nullptr : &run.boots.back();
    json summary = {{"outcome", OutcomeName(run.outcome)},
                    {"boots", run.boots.size()},
                    {"line", SummaryLine(run, options.maxBoots)},
                    {"estimate", EstimateJson(cost.total)}};
    // Can be 0 when the speed code is unknown; exitStatus is then 6.
    if (run.outcome == RunOutcome::Completed && last) summary["ratio"] = RatioOfSpeedCode(last->linkSpeedCode);
    if (run.outcome == RunOutcome::Halted && last) {
        // A halt ends the run, so the last boot is the one that halted. Its exit is repeated here
        // to spare readers the walk through the boots.
        const ExitInfo e = ClassifyExit(*last);
        summary["fatal"] = {{"code", code(e.code)}, {"minor", e.minor}, {"meaning", e.meaning}};
        summary["found"] = StopJson(FindStopCause(last->trace), &p);
    }
    json report = {{"platform", p.source}, {"title", p.title},     {"warnings", p.warnings},
                   {"boots", boots},       {"summary", summary},   {"exitStatus", ExitStatus(run)}};
    if (options.loop) report["loop"] = LoopJson(*options.loop, MatchKnownLoop(p, *options.loop), repeat);
    return report;
}

}  // namespace linkinit::sim
