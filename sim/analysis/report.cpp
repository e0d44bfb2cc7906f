#include "analysis/report.hpp"

#include <algorithm>
#include <cstdio>

#include "analysis/cost.hpp"
#include "analysis/decode.hpp"
#include "format/hex.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

constexpr uint32_t kAbsentRegister = 0xFFFFFFFF;

// "3f:02.5+06c", as in traces.
std::string RegisterAddress(Bdf f, uint32_t reg) {
    char where[32];
    std::snprintf(where, sizeof where, "%02x:%02x.%x+%03x", f.bus, f.device, f.function, reg);
    return where;
}

std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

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
    constexpr size_t kWidth = 100, kIndent = 17;
    std::string out, line;
    for (size_t i = 0; i < codes.size(); ++i) {
        const char* name = "unknown";
        for (const CodeInfo& c : kProgressCodeInfo) {
            if (c.code == codes[i]) name = c.name;
        }
        for (const FatalCodeInfo& f : kFatalCodeInfo) {
            if (f.code == codes[i]) name = "fatal";
        }
        const std::string item = HexDigits(codes[i], 2) + " " + name + (i + 1 < codes.size() ? "," : "");
        if (!line.empty() && kIndent + line.size() + 1 + item.size() > kWidth) {
            out += line + "\n" + std::string(kIndent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    return out + line;
}

// "101 ms (accesses 1.2 ms, reset 100 ms)"
std::string EstimateText(const BootCost& c, const char* resetWord) {
    const std::string resets = c.resetNs > 0 ? std::string(resetWord) + " " + FormatDuration(c.resetNs) : "no reset";
    return FormatDuration(c.totalNs) + " (accesses " + FormatDuration(c.accessesNs) + ", " + resets + ")";
}

nlohmann::json EstimateJson(const BootCost& c) {
    nlohmann::json kinds = nlohmann::json::object();
    for (int k = 0; k < kAccessKinds; ++k) {
        kinds[AccessKindName(static_cast<AccessKind>(k))] = {{"count", c.count[k]}, {"ns", c.accessNs[k]}};
    }
    return {{"totalNs", c.totalNs}, {"accessesNs", c.accessesNs}, {"resetNs", c.resetNs}, {"byKind", kinds}};
}

}  // namespace

std::string ProgressMeaning(uint8_t code) {
    for (const CodeInfo& c : kProgressCodeInfo) {
        if (c.code == code) return c.meaning;
    }
    return "unknown code";
}

std::string FatalMeaning(uint8_t code, uint8_t minor) {
    for (const FatalCodeInfo& f : kFatalCodeInfo) {
        if (f.code == code && f.minor == minor) return f.meaning;
    }
    return "unknown fatal code";
}

std::vector<std::string> ResultFlagWords(uint32_t flags) {
    std::vector<std::string> out;
    uint32_t known = 0;
    for (const FlagInfo& w : kResultFlagInfo) {
        known |= w.mask;
        if ((flags & w.mask) == w.mask) {
            out.emplace_back(w.word);
        } else if (flags & w.mask) {
            // Only half of the reset pair: name the bits.
            for (uint32_t b = 0; b < 32; ++b) {
                if (flags & w.mask & (1u << b)) out.push_back("bit" + std::to_string(b));
            }
        }
    }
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

ExitInfo ClassifyExit(const BootRecord& boot) {
    ExitInfo e;
    const uint8_t last = boot.progress.empty() ? 0 : boot.progress.back();
    switch (boot.trace.end) {
        case CallEnd::Halted:
            e.where = ExitInfo::Where::Fatal;
            if (boot.error != kAbsentRegister) {
                e.code = static_cast<uint8_t>(boot.error >> 24);
                e.minor = static_cast<uint8_t>(boot.error >> 16);
            } else {
                e.code = last;  // no error register: the code on the port is all there is
                e.minor = 0xFF;
            }
            e.meaning = FatalMeaning(e.code, e.minor);
            return e;
        case CallEnd::Aborted:
            e.where = ExitInfo::Where::Aborted;
            e.meaning = "ended by the simulator after " + std::to_string(boot.trace.accesses.size()) + " accesses";
            return e;
        case CallEnd::Returned:
            break;
    }
    if (last == kExitResetAfterSettings || last == kExitDone || last == kExitStoppedBeforeRouting) {
        e.where = ExitInfo::Where::Port;
        e.code = last;
    } else if (const uint8_t major = static_cast<uint8_t>(boot.status >> 16);
               boot.status != kAbsentRegister && (major == kExitResetAfterSpeed || major == kExitStoppedBeforeSpeed)) {
        e.where = ExitInfo::Where::StatusMajor;
        e.code = major;
    } else {
        e.meaning = "returned without an exit code";
        return e;
    }
    e.meaning = ProgressMeaning(e.code);
    return e;
}

std::string SummaryLine(const RunResult& run, int maxBoots) {
    const size_t n = run.boots.size();
    if (n == 0) return "no boot ran";
    const BootRecord& last = run.boots.back();
    const ExitInfo e = ClassifyExit(last);
    switch (run.outcome) {
        case RunOutcome::Completed: {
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
    return 4;
}

std::string RegisterName(const PlatformDescription& p, Bdf f, uint32_t reg) {
    const std::string where = RegisterAddress(f, reg);
    const std::string name = FunctionName(p, f);
    if (name.empty()) return where;
    return name + "+" + HexDigits(reg, 3) + " (" + where + ")";
}

std::string TextReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options) {
    std::string out = "platform " + p.source + (p.title.empty() ? "" : ": " + p.title) + "\n";
    auto row = [&out](const char* label, const std::string& value) {
        char b[24];
        std::snprintf(b, sizeof b, "  %-15s", label);
        out += b + value + "\n";
    };
    const RunCost cost = CostOfRun(p.cost, run);
    for (const BootRecord& boot : run.boots) {
        const BootCost& bootCost = cost.boots[static_cast<size_t>(boot.number - 1)];
        out += "boot " + std::to_string(boot.number) + "\n";
        row("progress", ProgressText(boot.progress));
        row("exit", ExitText(ClassifyExit(boot)));
        std::string words;
        for (const std::string& w : ResultFlagWords(boot.resultFlags)) words += " " + w;
        row("resultFlags", Hex(boot.resultFlags, 8) + (words.empty() ? " (none)" : words));
        row("resetType", std::to_string(boot.resetType) + " (" + ResetTypeMeaning(boot.resetType) + ")");
        const uint8_t next = RatioOfSpeedCode(boot.nextSpeedCode);
        row("nextSpeedCode",
            std::to_string(boot.nextSpeedCode) + (next ? " (ratio " + std::to_string(next) + ")" : ""));
        const uint8_t now = RatioOfSpeedCode(boot.linkSpeedCode);
        row("linkSpeedCode", std::to_string(boot.linkSpeedCode) + (now ? " (ratio " + std::to_string(now) + ")" : ""));
        row("status", Hex(boot.status, 8) + " (" + DecodeStatus(boot.status).summary + ")");
        row("error", Hex(boot.error, 8) + " (" + DecodeError(boot.error).summary + ")");
        row("accesses", std::to_string(boot.trace.accesses.size()));
        row("estimate", EstimateText(bootCost, "reset"));
        if (options.registers) {
            out += "  registers changed: " + std::to_string(boot.changes.size()) + "\n";
            std::vector<std::string> names;
            size_t width = 0;
            for (const RegisterChange& c : boot.changes) {
                names.push_back(RegisterName(p, c.function, c.reg));
                width = std::max(width, names.back().size());
            }
            for (size_t i = 0; i < names.size(); ++i) {
                char b[40];
                std::snprintf(b, sizeof b, "  %08x -> %08x", boot.changes[i].before, boot.changes[i].after);
                out += "    " + names[i] + std::string(width - names[i].size(), ' ') + b + "\n";
            }
        }
    }
    out += SummaryLine(run, options.maxBoots) + "\n";
    out += "estimated boot time " + EstimateText(cost.total, "resets") + "\n";
    return out;
}

nlohmann::json JsonReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options) {
    using nlohmann::json;
    // Register contents, codes and addresses are hex strings ("0xe9",
    // "0x00000106", "00:14.2+1c0"); counts, ratios and small enumerations are
    // numbers. README.md lists every field.
    const auto code = [](uint32_t v) { return Hex(v, 2); };
    const auto word = [](uint32_t v) { return Hex(v, 8); };
    json boots = json::array();
    const RunCost cost = CostOfRun(p.cost, run);
    for (const BootRecord& boot : run.boots) {
        const ExitInfo e = ClassifyExit(boot);
        json progress = json::array();
        for (uint8_t c : boot.progress) progress.push_back(code(c));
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
        if (e.where == ExitInfo::Where::Fatal) b["exit"]["minor"] = e.minor;
        if (options.registers) {
            json regs = json::array();
            for (const RegisterChange& c : boot.changes) {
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
    if (run.outcome == RunOutcome::Completed && last) summary["ratio"] = RatioOfSpeedCode(last->linkSpeedCode);
    if (run.outcome == RunOutcome::Halted && last) {
        const ExitInfo e = ClassifyExit(*last);
        summary["fatal"] = {{"code", code(e.code)}, {"minor", e.minor}, {"meaning", e.meaning}};
    }
    return json{{"platform", p.source},   {"title", p.title},          {"warnings", p.warnings},
                {"boots", boots},         {"summary", summary},        {"exitStatus", ExitStatus(run)}};
}

}  // namespace linkinit::sim
