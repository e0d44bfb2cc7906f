#include "analysis/decode.hpp"

#include <cctype>
#include <cstdio>

#include <linkinit/codes.hpp>

#include "analysis/terminal.hpp"
#include "board/input.hpp"
#include "format/hex.hpp"

namespace linkinit::sim {
namespace {

const CodeInfo* FindProgress(uint8_t code) {
    for (const CodeInfo& c : kProgressCodeInfo) {
        if (c.code == code) return &c;
    }
    return nullptr;
}

bool IsFatalCode(uint8_t code) {
    for (const FatalCodeInfo& f : kFatalCodeInfo) {
        if (f.code == code) return true;
    }
    return false;
}

bool IsStatusExit(uint8_t code) { return code == kExitResetAfterSpeed || code == kExitStoppedBeforeSpeed; }
bool IsPortExit(uint8_t code) {
    return code == kExitResetAfterSettings || code == kExitDone || code == kExitStoppedBeforeRouting;
}

// The meaning of status byte `level` holding `value` under progress code
// `progress` and step `major`; null when the table has none.
const char* StatusMeaning(uint8_t progress, uint8_t major, StatusLevel level, uint8_t value) {
    for (const StatusCodeInfo& s : kStatusCodeInfo) {
        if (s.progress != progress || s.level != level || s.value != value) continue;
        if (level == StatusLevel::Major || s.major == major || s.major == kAnyMajor) return s.meaning;
    }
    return nullptr;
}

const char* StatusIndex(uint8_t progress, StatusLevel level) {
    for (const StatusIndexInfo& s : kStatusIndexInfo) {
        if (s.progress == progress && s.level == level) return s.meaning;
    }
    return nullptr;
}

void AddCheck(Decoded& d, const char* check) {
    if (check && *check) d.check.emplace_back(check);
}

DecodedField ProgressField(const char* role, uint8_t code) {
    DecodedField f{role, code, "", "", true, ""};
    if (const CodeInfo* c = FindProgress(code)) {
        f.name = c->name;
        f.meaning = c->meaning;
    } else {
        f.meaning = "not a progress code the module posts";
        f.known = false;
    }
    return f;
}

Decoded Finish(Decoded d) {
    for (const DecodedField& f : d.fields) d.known = d.known && f.known;
    return d;
}

uint32_t ParseHexValue(const std::string& text, const std::string& digits, int maxDigits) {
    std::string h = digits;
    if (h.size() > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h = h.substr(2);
    if (h.empty() || static_cast<int>(h.size()) > maxDigits ||
        h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw InputError("", 0, "", text + ": expected a hex value of at most " + std::to_string(maxDigits) +
                                        " digits (a progress code such as a4, or a register such as a4011800)");
    }
    return static_cast<uint32_t>(std::stoul(h, nullptr, 16));
}

}  // namespace

Decoded DecodeProgress(uint8_t code) {
    Decoded d;
    d.kind = DecodeKind::Progress;
    d.value = code;
    if (IsFatalCode(code)) {
        DecodedField f{"fatal code", code, "", "fatal stop: the minor code is in the error register (00:14.1+0a0 bits 23:16)",
                       true, ""};
        d.fields.push_back(f);
        d.summary = "fatal stop " + Hex(code, 2);
        for (const FatalCodeInfo& x : kFatalCodeInfo) {
            if (x.code != code) continue;
            d.fields.push_back({"if minor", x.minor, x.name, x.meaning, true, x.check ? x.check : ""});
            AddCheck(d, x.check);
        }
        return Finish(d);
    }
    d.fields.push_back(ProgressField("progress", code));
    const DecodedField& f = d.fields.back();
    d.summary = f.known ? f.meaning : "unknown progress code " + Hex(code, 2);
    if (IsStatusExit(code)) d.summary += " (the module leaves this exit in status byte 2, never on the port)";
    if (const CodeInfo* c = FindProgress(code)) AddCheck(d, c->check);
    return Finish(d);
}

Decoded DecodeStatus(uint32_t value) {
    Decoded d;
    d.kind = DecodeKind::Status;
    d.value = value;
    if (value == 0xFFFFFFFF) {
        d.fields.push_back({"register", 0xFF, "", "all ones: nothing answered", false, ""});
        d.summary = "all ones: no function answered at 00:14.1";
        d.check.emplace_back("the configuration window base and hub 0 on bus 0 (device 20 function 1)");
        return Finish(d);
    }
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    d.fields.push_back(ProgressField("phase", b[0]));
    const bool phaseKnown = d.fields.back().known;
    d.summary = phaseKnown ? d.fields.back().meaning : "unknown phase " + Hex(b[0], 2);
    if (const CodeInfo* c = FindProgress(b[0])) AddCheck(d, c->check);

    static const char* const kRoles[3] = {"step", "sub-step", "detail"};
    static const StatusLevel kLevels[3] = {StatusLevel::Major, StatusLevel::Minor, StatusLevel::Detail};
    for (int l = 0; l < 3; ++l) {
        const uint8_t v = b[l + 1];
        DecodedField f{kRoles[l], v, "", "", true, ""};
        const bool deeperSet = l < 2 && (b[l + 2] || (l == 0 && b[3]));
        if (IsPortExit(b[0])) {
            // The exit codes posted through the port clear every byte below.
            if (v) {
                f.known = false;
                f.meaning = "not left by the module under an exit code";
            }
        } else if (l == 0 && IsStatusExit(v)) {
            const CodeInfo* c = FindProgress(v);
            f.name = c ? c->name : "";
            f.meaning = c ? c->meaning : "";
            if (c) AddCheck(d, c->check);
        } else if (const char* index = StatusIndex(b[0], kLevels[l]); index && (v || deeperSet)) {
            f.meaning = std::string(index) + ": " + std::to_string(v);
        } else if (const char* m = StatusMeaning(b[0], b[1], kLevels[l], v)) {
            f.meaning = m;
        } else if (v) {
            f.known = false;
            f.meaning = phaseKnown ? "not a value the module leaves here" : "";
        }
        if (!f.meaning.empty() && f.known) d.summary += "; " + f.meaning;
        d.fields.push_back(f);
    }
    return Finish(d);
}

Decoded DecodeError(uint32_t value) {
    Decoded d;
    d.kind = DecodeKind::Error;
    d.value = value;
    auto pair = [&d](const char* codeRole, const char* minorRole, uint8_t code, uint8_t minor) -> bool {
        for (const FatalCodeInfo& f : kFatalCodeInfo) {
            if (f.code == code && f.minor == minor) {
                d.fields.push_back({codeRole, code, f.name, f.meaning, true, ""});
                d.fields.push_back({minorRole, minor, "", "", true, ""});
                return true;
            }
        }
        d.fields.push_back({codeRole, code, "", "not a fatal code and minor the module records", false, ""});
        d.fields.push_back({minorRole, minor, "", "", true, ""});
        return false;
    };
    const uint8_t code = static_cast<uint8_t>(value >> 24), minor = static_cast<uint8_t>(value >> 16);
    const uint8_t prevCode = static_cast<uint8_t>(value >> 8), prevMinor = static_cast<uint8_t>(value);
    if (value == 0xFFFFFFFF) {
        d.fields.push_back({"register", 0xFF, "", "all ones: nothing answered", false, ""});
        d.summary = "all ones: no function answered at 00:14.1";
        d.check.emplace_back("the configuration window base and hub 0 on bus 0 (device 20 function 1)");
        return Finish(d);
    }
    if (!code && !minor) {
        d.fields.push_back({"code", 0, "", "no fatal stop recorded", true, ""});
        d.summary = "no fatal stop recorded";
    } else if (pair("code", "minor", code, minor)) {
        d.summary = "fatal " + Hex(code, 2) + "/" + std::to_string(minor) + ": " + d.fields[d.fields.size() - 2].meaning;
        for (const FatalCodeInfo& f : kFatalCodeInfo) {
            if (f.code == code && f.minor == minor) AddCheck(d, f.check);
        }
    } else {
        d.summary = "unknown fatal code " + Hex(code, 2) + "/" + std::to_string(minor);
    }
    if (prevCode || prevMinor) {
        pair("previous code", "previous minor", prevCode, prevMinor);
        d.summary += " (the stop before: " + Hex(prevCode, 2) + "/" + std::to_string(prevMinor) + ")";
    }
    return Finish(d);
}

Decoded DecodeValue(const std::string& text) {
    std::string name, digits = text;
    if (const size_t eq = text.find('='); eq != std::string::npos) {
        name = text.substr(0, eq);
        digits = text.substr(eq + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    Decoded d;
    if (name == "progress" || name == "post" || name == "port") {
        d = DecodeProgress(static_cast<uint8_t>(ParseHexValue(text, digits, 2)));
    } else if (name == "status" || name == "9c" || name == "0x9c") {
        d = DecodeStatus(ParseHexValue(text, digits, 8));
    } else if (name == "error" || name == "a0" || name == "0xa0") {
        d = DecodeError(ParseHexValue(text, digits, 8));
    } else if (!name.empty()) {
        throw InputError("", 0, "", text + ": unknown register \"" + name +
                                        "\" (progress=, status= or 9c=, error= or a0=)");
    } else {
        const std::string bare = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')
                                     ? digits.substr(2)
                                     : digits;
        if (bare.size() <= 2) {
            d = DecodeProgress(static_cast<uint8_t>(ParseHexValue(text, digits, 2)));
        } else {
            // A whole register: byte 3 tells which. The status register holds
            // a progress or exit code there; the error register a fatal code,
            // or zero before any stop.
            const uint32_t v = ParseHexValue(text, digits, 8);
            const uint8_t top = static_cast<uint8_t>(v >> 24);
            d = (top == 0 || IsFatalCode(top)) ? DecodeError(v) : DecodeStatus(v);
        }
    }
    d.input = text;
    return d;
}

std::string DecodedText(const Decoded& d, size_t width) {
    static const char* const kWhat[3] = {"progress code", "status register (00:14.1+09c)",
                                         "error register (00:14.1+0a0)"};
    const int digits = d.kind == DecodeKind::Progress ? 2 : 8;
    std::string out = Hex(d.value, digits) + ": " + kWhat[static_cast<int>(d.kind)] + "\n";
    for (const DecodedField& f : d.fields) {
        char head[40];
        std::snprintf(head, sizeof head, "  %-15s0x%02x  ", f.role.c_str(), f.value);
        std::string line = head;
        if (!f.name.empty()) line += f.name + ": ";
        line += f.meaning.empty() ? "-" : f.meaning;
        out += line + "\n";
        // A check that belongs to one value of the byte stands under it.
        if (!f.check.empty()) out += std::string(23, ' ') + "check: " + WrapWords(f.check, width, 30, 30) + "\n";
    }
    for (const std::string& c : d.check) {
        bool shown = false;
        for (const DecodedField& f : d.fields) shown = shown || f.check == c;
        if (!shown) out += "  check          " + WrapWords(c, width, 17, 17) + "\n";
    }
    return out;
}

nlohmann::json DecodedJson(const Decoded& d) {
    static const char* const kKinds[3] = {"progress", "status", "error"};
    nlohmann::json fields = nlohmann::json::array();
    for (const DecodedField& f : d.fields) {
        fields.push_back({{"role", f.role},
                          {"value", Hex(f.value, 2)},
                          {"name", f.name},
                          {"meaning", f.meaning},
                          {"known", f.known},
                          {"check", f.check}});
    }
    return {{"input", d.input},
            {"kind", kKinds[static_cast<int>(d.kind)]},
            {"value", Hex(d.value, d.kind == DecodeKind::Progress ? 2 : 8)},
            {"summary", d.summary},
            {"fields", fields},
            {"check", d.check},
            {"known", d.known}};
}

}  // namespace linkinit::sim
