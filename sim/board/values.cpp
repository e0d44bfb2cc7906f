// Board values by name, and one --set assignment of an option or a board
// value.
#include <cstdio>
#include <exception>

#include "board/options.hpp"
#include "board/reader.hpp"

namespace linkinit::sim {
using namespace board_internal;

// Base 10 applies unless the text has a 0x or 0X prefix with something after it, so "010" gives 10
// and "0x10" gives 16. On false, value must not be used: a partly read number may already be in
// it.
bool ParseValueText(const std::string& text, uint64_t& value) {
    if (text == "true" || text == "false") {
        value = text == "true";
        return true;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // stoull accepts a sign and would turn "-1" into the largest 64-bit value, so a leading sign
    // is refused before the call.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    size_t used = 0;
    try {
        value = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        // stoull throws both for text with no digits and for numbers beyond 64 bits; either
        // becomes a plain false.
        return false;
    }
    // stoull stops at the first character it can't use: "12ab" leaves used at 2 of 4 and fails
    // here.
    return used == digits.size();
}

namespace {

// Shared by BoardKeyNames and FindBoardKey, so a link field added here is both listed and
// accepted; SetBoardValue needs a case for it too. The maximum travels in the BoardKey and is what
// ApplyOptionAssignment checks.
const struct {
    const char* name;
    BoardKey::Field field;
    uint32_t maximum;
} kLinkFields[] = {
    {"up", BoardKey::Field::Up, 1},
    {"atSpeed", BoardKey::Field::AtSpeed, 1},
    {"bootRatio", BoardKey::Field::BootRatio, kRatioMask},
    {"ratioMin", BoardKey::Field::RatioMin, kRatioMask},
    {"ratioMax", BoardKey::Field::RatioMax, kRatioMask},
    {"featureA", BoardKey::Field::FeatureA, 1},
    {"featureB", BoardKey::Field::FeatureB, 1},
};

}  // namespace

std::vector<std::string> BoardKeyNames(const PlatformDescription& p) {
    std::vector<std::string> out;
    for (int n = 0; n < kNodeCount; ++n) {
        out.push_back(std::string(kNodeNames[n]) + ".revision");
        // FindBoardKey repeats this socket test; the two must agree, or a listed name would not be
        // found.
        if (!NodeIsSocketIndex(n)) out.push_back(std::string(kNodeNames[n]) + ".frequency");
    }
    for (size_t i = 0; i < p.links.size(); ++i) {
        for (const auto& f : kLinkFields) out.push_back("link[" + std::to_string(i) + "]." + f.name);
    }
    return out;
}

// An unknown name gives nullopt, so the caller can word its own error. A known link field with an
// index past the board's links throws instead, because the name is right and only the board lacks
// the link.
std::optional<BoardKey> FindBoardKey(const PlatformDescription& p, std::string_view name) {
    // Splits at the last dot: "link[0].up" gives owner "link[0]" and field "up".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view owner = name.substr(0, dot);
    const std::string_view field = name.substr(dot + 1);
    if (const int n = NodeNamed(owner); n >= 0) {
        if (field == "revision") return BoardKey{BoardKey::Field::Revision, n, 0xFF};
        if (!NodeIsSocketIndex(n) && field == "frequency") return BoardKey{BoardKey::Field::Frequency, n, 3};
        return std::nullopt;
    }
    unsigned index = 0;
    // %n stores the count only once the closing bracket has matched. For "link[3" sscanf still
    // returns 1 but used stays 0, and "link[3]x" gives 7 against a size of 8, so both fail the
    // comparison.
    int used = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string o(owner);
    if (std::sscanf(o.c_str(), "link[%u]%n", &index, &used) != 1 || static_cast<size_t>(used) != o.size()) {
        return std::nullopt;
    }
    for (const auto& f : kLinkFields) {
        // The field is matched before the index is checked, so a misspelt field on a link that
        // does not exist is reported as an unknown name.
        if (field != f.name) continue;
        if (index >= p.links.size()) {
            const std::string count = std::to_string(p.links.size());
            throw InputError(p.source, 0, std::string(name),
                             p.links.empty() ? "the board has no link"
                                             : "the board has " + count + " links, link[0] to link[" +
                                                   std::to_string(p.links.size() - 1) + "]");
        }
        return BoardKey{f.field, static_cast<int>(index), f.maximum};
    }
    return std::nullopt;
}

// Does no checking: the key must come from FindBoardKey for this same board, and value must be
// within key.maximum, since the cast to a byte would drop higher bits.
void SetBoardValue(PlatformDescription& p, const BoardKey& key, uint32_t value) {
    const auto byte = static_cast<uint8_t>(value);
    // Relies on the enum placing the link fields from Up onwards and the node fields before it.
    // For a node key, index counts nodes and must not be used on links.
    LinkDescription* link = key.field >= BoardKey::Field::Up ? &p.links[static_cast<size_t>(key.index)] : nullptr;
    switch (key.field) {
        case BoardKey::Field::Revision: p.nodes[key.index].revision = byte; break;
        case BoardKey::Field::Frequency: p.nodes[key.index].frequency = byte; break;
        case BoardKey::Field::Up: link->up = value != 0; break;
        case BoardKey::Field::AtSpeed: link->atSpeed = value != 0; break;
        case BoardKey::Field::BootRatio: link->bootRatio = byte; break;
        case BoardKey::Field::RatioMin: link->ratioMin = byte; break;
        case BoardKey::Field::RatioMax: link->ratioMax = byte; break;
        case BoardKey::Field::FeatureA: link->featureA[0] = link->featureA[1] = value != 0; break;
        case BoardKey::Field::FeatureB: link->featureB[0] = link->featureB[1] = value != 0; break;
    }
}

std::vector<std::string> OptionAndBoardNames(const PlatformDescription& p) {
    std::vector<std::string> names = AllOptionNames();
    for (std::string& n : BoardKeyNames(p)) names.push_back(std::move(n));
    return names;
}

// Option names are tried first and board values only when no option matches. Name, number and
// range are checked before anything is stored.
void ApplyOptionAssignment(PlatformDescription& platform, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    // With no '=' eq is npos and substr returns the whole text, which the next test then refuses.
    const std::string name = assignment.substr(0, eq);
    if (eq == std::string::npos || name.empty()) {
        throw InputError("--set", 0, assignment, "expected NAME=VALUE");
    }
    const auto fields = ExpandOptionName(name);
    std::optional<BoardKey> board;
    try {
        if (fields.empty()) board = FindBoardKey(platform, name);
    } catch (const InputError& e) {  // a link the board does not have: the command line named it
        // Rethrown so that the error points at --set, with the board's source moved to the end of
        // the message.
        throw InputError("--set", 0, name, e.message() + " (" + platform.source + ")");
    }
    if (fields.empty() && !board) {
        throw InputError("--set", 0, name,
                         IsPlatformKey(name) ? kSetInPlatform
                                             : "unknown option" + Suggestion(name, OptionAndBoardNames(platform)) +
                                                   "; 'linkinit-sim options' lists them");
    }
    uint64_t value = 0;
    if (!ParseValueText(assignment.substr(eq + 1), value)) {
        throw InputError("--set", 0, name, "expected a number (decimal or 0x hex), true or false");
    }
    const uint32_t max = board ? board->maximum : OptionMaximum(*fields.front());
    // Compared in 64 bits, before the narrowing casts below; otherwise 0x100000001 would pass as
    // 1.
    if (value > max) {
        throw InputError("--set", 0, name,
                         "value " + std::to_string(value) + " out of range (0.." + std::to_string(max) + ")");
    }
    if (board) {
        SetBoardValue(platform, *board, static_cast<uint32_t>(value));
        // Runs after the value is stored, so the check sees the board as changed.
        CheckPlatform(platform);
        return;
    }
    // One name can expand to several option fields; each gets the same value.
    for (const OptionField* f : fields) SetOption(platform.inputs, *f, static_cast<uint32_t>(value));
}

}  // namespace linkinit::sim
