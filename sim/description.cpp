/*
 * Turns the TOML text of a board into a PlatformDescription, or throws InputError naming file,
 * line and key. ParsePlatform drives this: CheckText scans the raw text before the TOML parser
 * sees it, the Read functions copy tables into the description, option assignments are collected
 * and applied by rank, and Check then tests how the parts fit together. Lines carries positions
 * from the readers to Check so that its complaints can point into the file. ApplyOptionAssignment
 * is a second way in: it changes a finished description by name, running Check again when the name
 * is a board key.
 */
#include "description.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>

// The TOML reader checks some of its own preconditions with assertions that
// malformed text breaks ("[~", "d=[}"): in a build without NDEBUG they abort,
// and with clang and NDEBUG they become assumptions the optimiser may use
// (undefined behaviour). Its error path after each one handles the text, as
// the gcc NDEBUG build shows, so they are made no-ops: the same behaviour in
// every build. (Its configuration header has an include guard, so this
// definition stands when toml.h includes it again.)
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
// The argument is dropped, so the condition is not even evaluated; static_assert(true) still takes
// the semicolon written after each use.
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

#include "call.hpp"
#include "options.hpp"
#include "trace.hpp"

namespace linkinit::sim {
namespace {

// ParsePlatform sets these revisions before it reads any table, so a revision key in the file
// replaces them.
constexpr uint8_t kDefaultSocketRevision = 5;
constexpr uint8_t kDefaultHubRevision = 0x12;
// Used as an upper bound, not to mask: a ratio above 0x7F is refused, both in the file and through
// FindBoardKey.
constexpr uint8_t kRatioMask = 0x7F;

// The cast matches %llx whatever type uint64_t is on the platform. The longest result is "0x", 16
// digits and the terminator, 19 bytes of the 24.
std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Reads one file's tree, naming file, line and key in every complaint.
class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Being noreturn, it lets the readers go on after a failed test without an else branch, as the
    // value is known to be good there.
    [[noreturn]] void Fail(int line, const std::string& key, const std::string& message) const {
        throw InputError(file_, line, key, message);
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& key, const std::string& message) const {
        Fail(Line(node), key, message);
    }
    // The node overload gives the place of the value, the key overload that of the key itself:
    // complaints about a misspelt name use the second, those about a bad value the first.
    static int Line(const toml::node& node) { return static_cast<int>(node.source().begin.line); }
    static int Line(const toml::key& key) { return static_cast<int>(key.source().begin.line); }

    // Returns the integer if it lies in min..max, both included. Callers pass the limit of the
    // field they fill, so their narrowing casts lose nothing: hub1Bus, read with 1..0xFF, refuses
    // both 0 and 256.
    uint64_t Int(const toml::node& v, const std::string& key, uint64_t max, uint64_t min = 0) const {
        if (!v.is_integer()) Fail(v, key, "expected an integer");
        const int64_t x = v.as_integer()->get();
        // TOML integers are signed, so negative values are sorted out first; only then are the
        // casts to unsigned exact.
        if (x < 0 || static_cast<uint64_t>(x) < min || static_cast<uint64_t>(x) > max) {
            Fail(v, key, "value " + std::to_string(x) + " out of range (" + std::to_string(min) + ".." +
                             std::to_string(max) + ")");
        }
        return static_cast<uint64_t>(x);
    }

    bool Bool(const toml::node& v, const std::string& key) const {
        if (!v.is_boolean()) Fail(v, key, "expected true or false");
        return v.as_boolean()->get();
    }

    // The reference points into the parsed tree, so it is good only while the root table in
    // ParsePlatform lives.
    const toml::table& Table(const toml::node& v, const std::string& key) const {
        if (!v.is_table()) Fail(v, key, "expected a table");
        return *v.as_table();
    }

    // An unknown key, with the nearest of the keys the table may hold.
    [[noreturn]] void Unknown(const toml::key& k, const std::string& where,
                              const std::vector<std::string>& known) const {
        // A top-level key has an empty `where` and is reported bare; a key in a table gets the
        // table's name in front, as in "platform.hub1Buss".
        Fail(Line(k), where.empty() ? std::string(k.str()) : where + "." + std::string(k.str()),
             "unknown key" + Suggestion(std::string(k.str()), known));
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// The index of a node name ("socket0" ... "hub1"); -1 for any other text.
int NodeNamed(std::string_view name) {
    for (int n = 0; n < kNodeCount; ++n) {
        if (name == kNodeNames[n]) return n;
    }
    return -1;
}

// Option names that are [platform] keys: they place the hardware as well as
// filling the block.
bool IsPlatformKey(const std::string& name) { return name == "mmcfgBase" || name == "socketBusBase"; }
// Shared by CollectOptions and ApplyOptionAssignment, so that these two names get a pointer to the
// right table and not a spelling suggestion.
constexpr const char* kSetInPlatform = "set in [platform]: it places the hardware too";

// Writes `end` only on a match. The length test comes first and leaves room for exactly one
// character after the prefix, so "hub1.port0" is accepted while "hub1.port01" and "hub1.port2" are
// not.
bool ParseEnd(std::string_view s, LinkEnd& end) {
    for (int n = 0; n < kNodeCount; ++n) {
        const std::string prefix = std::string(kNodeNames[n]) + ".port";
        if (s.size() == prefix.size() + 1 && s.substr(0, prefix.size()) == prefix &&
            (s.back() == '0' || s.back() == '1')) {
            end = LinkEnd{n, s.back() - '0'};
            return true;
        }
    }
    return false;
}

bool ParseRegisterName(const std::string& s, Bdf& f, uint32_t& reg) {
    return ParseConfigName(s, f.bus, f.device, f.function, reg);
}

// Where things were said, for complaints about how they fit together.
struct Lines {
    // Line of each node's own table, by node index; 0 for a node the file does not describe.
    int nodes[kNodeCount] = {0, 0, 0, 0};
    int hub1Bus = 0;
    int mmcfgBase = 0;
    std::map<std::string, int> keys;  // "platform.bootSocket", "socket1.linkId": line of the value
    // 0 means the file did not give the key. Check relies on that to blame a key that was written
    // rather than a default.
    int Of(const std::string& key) const {
        const auto it = keys.find(key);
        return it == keys.end() ? 0 : it->second;
    }
};

// Keys left out keep the description's defaults. Ranges are tested here one key at a time; whether
// the addresses and buses clash is left to Check, since the keys may come in any order.
void ReadPlatformTable(const Reader& r, const toml::table& t, PlatformDescription& p, Lines& lines) {
    for (auto&& [k, v] : t) {
        const std::string key = "platform." + std::string(k.str());
        lines.keys[key] = Reader::Line(v);
        if (k == "mmcfgBase") {
            p.mmcfgBase = static_cast<uint32_t>(r.Int(v, key, 0xFFFFFFFF));
            lines.mmcfgBase = Reader::Line(v);
        } else if (k == "socketBusBase") {
            p.socketBusBase = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (k == "hub1Bus") {
            // The minimum is 1 because bus 0 belongs to hub 0 (see BusOf).
            p.hub1Bus = static_cast<uint8_t>(r.Int(v, key, 0xFF, 1));
            lines.hub1Bus = Reader::Line(v);
        } else if (k == "bootSocket") {
            // Check uses this value as an index into the nodes, so it must stay 0 or 1.
            p.bootSocket = static_cast<uint8_t>(r.Int(v, key, 1));
        } else if (k == "apicBase") {
            // Kept as written; Check derives the page it compares from it with ApicPageOf.
            p.apicBase = r.Int(v, key, 0xFFFFFFFF);
        } else {
            r.Unknown(k, "platform", {"mmcfgBase", "socketBusBase", "hub1Bus", "bootSocket", "apicBase"});
        }
    }
}

// The node index decides which keys exist: linkId only on sockets, frequency and hubToHubPort only
// on hubs, secondHub and singleSocketReport only on hub 0. A key given to the wrong kind of node
// falls through to the unknown-key complaint.
void ReadNodeTable(const Reader& r, const toml::table& t, int n, PlatformDescription& p, Lines& lines) {
    NodeDescription& node = p.nodes[n];
    const bool socket = NodeIsSocketIndex(n);
    const std::string name = kNodeNames[n];
    for (auto&& [k, v] : t) {
        const std::string key = name + "." + std::string(k.str());
        lines.keys[key] = Reader::Line(v);
        if (k == "present") {
            // Overrides the `true` ParsePlatform set on meeting the table, so a described node can
            // still be taken off the board.
            node.present = r.Bool(v, key);
        } else if (k == "revision") {
            node.revision = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (k == "vendorId") {
            node.vendorId = static_cast<uint16_t>(r.Int(v, key, 0xFFFF));
        } else if (socket && k == "linkId") {
            node.linkId = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (!socket && k == "frequency") {
            // 3 is accepted here; Check refuses it only where a link at speed has to derive its
            // ratio from the field.
            node.frequency = static_cast<uint8_t>(r.Int(v, key, 3));
        } else if (!socket && k == "hubToHubPort") {
            node.hubToHubPort = static_cast<uint8_t>(r.Int(v, key, 1));
        } else if (n == kHub0 && k == "secondHub") {
            // Stays unset when the key is missing, which Check takes as no statement about hub 1
            // and so gives no warning.
            node.secondHub = r.Bool(v, key);
        } else if (n == kHub0 && k == "singleSocketReport") {
            // The table's presence alone switches the report on, even when it is empty; a socket
            // not named in it keeps its default.
            node.singleSocketReport = true;
            for (auto&& [sk, sv] : r.Table(v, key)) {
                const std::string skey = key + "." + std::string(sk.str());
                if (sk == "socket0") {
                    node.reportsSocket[0] = r.Bool(sv, skey);
                } else if (sk == "socket1") {
                    node.reportsSocket[1] = r.Bool(sv, skey);
                } else {
                    r.Unknown(sk, key, {"socket0", "socket1"});
                }
            }
        } else {
            // The list handed over matches the branches above for this kind of node, so a
            // suggestion never offers a key that would be refused next. A new key has to be added
            // in both places.
            r.Unknown(k, name,
                      socket ? std::vector<std::string>{"present", "revision", "vendorId", "linkId"}
                      : n == kHub0
                          ? std::vector<std::string>{"present", "revision", "vendorId", "frequency", "hubToHubPort",
                                                     "secondHub", "singleSocketReport"}
                          : std::vector<std::string>{"present", "revision", "vendorId", "frequency", "hubToHubPort"});
        }
    }
}

// One boolean sets both ends; a pair sets them in the order of the link's `ends`. With ends
// socket0.port1 and hub0.port0, [true, false] gives the feature to the socket end only.
void ReadFeature(const Reader& r, const toml::node& v, const std::string& key, bool (&out)[2]) {
    if (v.is_boolean()) {
        out[0] = out[1] = v.as_boolean()->get();
        return;
    }
    const toml::array* a = v.as_array();
    if (!a || a->size() != 2) r.Fail(v, key, "expected true, false or a pair [first end, second end]");
    out[0] = r.Bool((*a)[0], key);
    out[1] = r.Bool((*a)[1], key);
}

// TOML keys are text, so the number has to be parsed from it, in decimal or with an 0x prefix.
uint8_t ParseByteKey(const Reader& r, const toml::key& k, const std::string& key) {
    const std::string s(k.str());
    unsigned v = 0;
    int used = 0;
    // A bare "0x" is too short to count as hex: the decimal branch reads the 0, consumes one of
    // two characters and the length test below refuses it.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const int got = hex ? std::sscanf(s.c_str() + 2, "%x%n", &v, &used) : std::sscanf(s.c_str(), "%u%n", &v, &used);
    // %n tells how many characters were consumed, which catches trailing text. For "0xb0" the scan
    // starts at "b0", reads 176 and consumes 2, equal to 4 - 2; for "12ab" it consumes 2 of 4 and
    // fails.
    if (got != 1 || static_cast<size_t>(used) != s.size() - (hex ? 2 : 0) || v > 0xFF) {
        r.Fail(Reader::Line(k), key, "expected a field value 0..255 as the key (\"0xb0\")");
    }
    return static_cast<uint8_t>(v);
}

// Each of the three keys may be left out; TuningResponse::StateFor decides which of them answers
// for a given value.
TuningResponse ReadTuning(const Reader& r, const toml::node& v, const std::string& key) {
    TuningResponse t;
    for (auto&& [k, x] : r.Table(v, key)) {
        const std::string sub = key + "." + std::string(k.str());
        if (k == "window") {
            const toml::array* a = x.as_array();
            if (!a || a->size() != 2) r.Fail(x, sub, "expected [lowest, highest]");
            const auto lo = static_cast<uint8_t>(r.Int((*a)[0], sub, 0xFF));
            const auto hi = static_cast<uint8_t>(r.Int((*a)[1], sub, 0xFF));
            // Equal bounds are allowed and make a window of a single value.
            if (lo > hi) r.Fail(x, sub, "the lowest value is above the highest");
            t.window = std::make_pair(lo, hi);
        } else if (k == "outside") {
            t.outside = static_cast<uint8_t>(r.Int(x, sub, 0xFF));
        } else if (k == "at") {
            for (auto&& [vk, vv] : r.Table(x, sub)) {
                const std::string vkey = sub + "." + std::string(vk.str());
                // The key is the field value, the entry the state reported for it. "0x10" and "16"
                // name the same entry, so the one visited later stays.
                t.at[ParseByteKey(r, vk, vkey)] = static_cast<uint8_t>(r.Int(vv, vkey, 0xFF));
            }
        } else {
            r.Unknown(k, key, {"window", "outside", "at"});
        }
    }
    return t;
}

// Reads one [[link]] table; `index` counts from 0 and only serves to name the link in complaints.
// Rules that need several keys or other tables, such as ratioMin against ratioMax, wait for Check.
LinkDescription ReadLink(const Reader& r, const toml::table& t, int index) {
    LinkDescription link;
    // Kept in the link itself, so Check can still name the line when it is run again later without
    // a Lines record.
    link.line = Reader::Line(t);
    const std::string name = "link[" + std::to_string(index) + "]";
    bool haveEnds = false;
    for (auto&& [k, v] : t) {
        const std::string key = name + "." + std::string(k.str());
        if (k == "ends") {
            const toml::array* a = v.as_array();
            if (!a || a->size() != 2) r.Fail(v, key, "expected two ends, [\"socket0.port1\", \"hub0.port0\"]");
            for (int e = 0; e < 2; ++e) {
                // value() is empty for anything but a string, so a number and a misspelt end get
                // the same complaint.
                const auto s = (*a)[e].value<std::string>();
                if (!s || !ParseEnd(*s, link.ends[e])) {
                    r.Fail((*a)[e], key, "expected an end such as \"socket0.port1\" or \"hub1.port0\"");
                }
            }
            haveEnds = true;
        } else if (k == "up") {
            link.up = r.Bool(v, key);
        } else if (k == "atSpeed") {
            link.atSpeed = r.Bool(v, key);
        } else if (k == "bootRatio") {
            link.bootRatio = static_cast<uint8_t>(r.Int(v, key, kRatioMask));
        } else if (k == "ratioMin") {
            link.ratioMin = static_cast<uint8_t>(r.Int(v, key, kRatioMask));
        } else if (k == "ratioMax") {
            link.ratioMax = static_cast<uint8_t>(r.Int(v, key, kRatioMask));
        } else if (k == "featureA") {
            ReadFeature(r, v, key, link.featureA);
        } else if (k == "featureB") {
            ReadFeature(r, v, key, link.featureB);
        } else if (k == "tuning") {
            link.tuning = ReadTuning(r, v, key);
        } else {
            r.Unknown(k, name,
                      {"ends", "up", "atSpeed", "bootRatio", "ratioMin", "ratioMax", "featureA", "featureB", "tuning"});
        }
    }
    // Keys come in no fixed order, so whether `ends` was given is known only after the loop.
    if (!haveEnds) r.Fail(link.line, name + ".ends", "a link needs its two ends");
    return link;
}

// A first pass over the text, for what the TOML reader itself does not
// survive:
// - Keys in a board nest a few levels at most (options.socket0.port0.
//   speedSets.2.group1.upper); the reader follows a dotted key by recursion,
//   so a line with thousands of dots would exhaust the stack before any key
//   is checked. Dots are counted outside strings and comments.
// - The reader's whitespace test reaches an unreachable point (undefined
//   behaviour) for many characters beyond ASCII, wherever it looks for
//   whitespace: between tokens, after a value, after a backslash in a string,
//   and, in a malformed file, in text that only looks like a string or a
//   comment. So a board is ASCII text throughout (a UTF-8 byte order mark
//   at the start aside).
constexpr int kMaxDotsPerLine = 32;

// Makes two passes over the raw text: one refuses bytes beyond ASCII wherever they stand, the
// other counts dots per line and needs to follow strings and comments to do so. Both keep their
// own line count, as there is no parsed tree to ask yet.
void CheckText(const Reader& r, const std::string& text) {
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    int line = 1;
    // Steps over the three bytes of the mark, each of which would otherwise be refused below.
    for (size_t i = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(text[i]));
            r.Fail(line, "", std::string("a byte beyond ASCII (") + byte + "): a board description is ASCII text");
        }
    }
    line = 1;
    int dots = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            dots = 0;
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            // Three equal quotes open a multi-line string. An empty string such as "" followed by
            // something else is not one: its closing quote is found at once.
            const bool multi = text.compare(i, 3, std::string(3, c)) == 0;
            const std::string close = multi ? std::string(3, c) : std::string(1, c);
            i += close.size();
            while (i < text.size() && text.compare(i, close.size(), close) != 0) {
                if (text[i] == '\n') {
                    // Leaves i on the newline, which the code after the loop relies on.
                    if (!multi) break;  // an unclosed string: the TOML reader says so
                    ++line;
                } else if (c == '"' && text[i] == '\\' && i + 1 < text.size()) {
                    // Skips the character after the backslash, so an escaped quote does not end
                    // the string. Only basic strings have escapes; in a '...' string the backslash
                    // is an ordinary character.
                    if (text[++i] == '\n') ++line;  // an escape in a basic string
                }
                ++i;
            }
            if (i < text.size() && text[i] == '\n') {
                // The outer loop's ++i then lands on the newline again, which counts the line and
                // resets the dots.
                --i;  // let the loop count the line
            } else {
                // Moves to the last character of the closing quotes; the outer loop's ++i steps
                // past it. Without this the closing quote would be taken for the start of another
                // string.
                i += close.size() - 1;
            }
        } else if (c == '.' && ++dots > kMaxDotsPerLine) {
            // 32 dots on a line pass and the 33rd is refused. Dots inside numbers count as well.
            r.Fail(line, "", "more than " + std::to_string(kMaxDotsPerLine) +
                                 " dots on a line: no key of a board description nests that deep");
        }
    }
}

// An option value waiting to be applied. Assignments are collected first because a group name and
// a single field may set the same option, and the rank, not the place in the file, has to decide
// between them.
struct Assignment {
    std::string name;
    uint32_t value;
    int line;
    int rank;
};

// The names a table under [options] may have at the depth of `name`
// ("socket0.port1" for "socket0.prot1"): option names cut to as many parts.
std::vector<std::string> OptionTableNames(const std::string& name) {
    // One more part than dots: "socket0.prot1" has 2.
    const auto parts = std::count(name.begin(), name.end(), '.') + 1;
    std::vector<std::string> out;
    for (const std::string& n : AllOptionNames()) {
        size_t end = 0;
        // Finds the dot that ends the last wanted part. For 2 parts of
        // "socket0.port0.speedSets.2.group1.upper" it stops at 7, then at 13, and substr(0, 13) is
        // "socket0.port0". A name with fewer dots reaches npos and is left out, since it has no
        // table at that depth.
        for (int i = 0; i < parts && end != std::string::npos; ++i) end = n.find('.', end ? end + 1 : 0);
        if (end != std::string::npos) out.push_back(n.substr(0, end));
    }
    // Many options share a table, and unique removes only neighbours, so the sort has to come
    // first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Walks nested tables by recursion. `prefix` is empty or ends in a dot, so nested tables and
// dotted keys build the same option name. Values are checked here but not yet applied.
void CollectOptions(const Reader& r, const toml::table& t, const std::string& prefix, std::vector<Assignment>& out) {
    for (auto&& [k, v] : t) {
        const std::string name = prefix + std::string(k.str());
        const std::string key = "options." + name;
        if (v.is_table()) {
            // Only a table that begins some option name is read further, so
            // nesting ends where the names end.
            if (!IsOptionNamePrefix(name + ".")) {
                if (IsPlatformKey(name)) r.Fail(Reader::Line(k), key, kSetInPlatform);
                r.Fail(Reader::Line(k), key, "unknown key" + Suggestion(name, OptionTableNames(name)));
            }
            CollectOptions(r, *v.as_table(), name + ".", out);
            continue;
        }
        // One name may stand for several fields, as a group does; an empty result means there is
        // no such option.
        const auto fields = ExpandOptionName(name);
        if (fields.empty()) {
            if (IsPlatformKey(name)) r.Fail(Reader::Line(k), key, kSetInPlatform);
            r.Fail(Reader::Line(k), key, "unknown key" + Suggestion(name, AllOptionNames()));
        }
        uint32_t value = 0;
        if (v.is_boolean()) {
            // true and false are taken for numeric options too, as 1 and 0.
            value = v.as_boolean()->get() ? 1 : 0;
        } else {
            // The first field's maximum serves for the whole group; the emptiness test above makes
            // front() valid.
            value = static_cast<uint32_t>(r.Int(v, key, OptionMaximum(*fields.front())));
        }
        out.push_back(Assignment{name, value, Reader::Line(v), OptionNameRank(name)});
    }
}

void ReadRegisters(const Reader& r, const toml::table& t, PlatformDescription& p) {
    for (auto&& [k, v] : t) {
        // The name is shown in quotes because it contains dots, and TOML would split it into
        // nested tables if it were written without them.
        const std::string key = "registers.\"" + std::string(k.str()) + "\"";
        RawRegister raw;
        if (!ParseRegisterName(std::string(k.str()), raw.function, raw.reg)) {
            r.Fail(Reader::Line(k), key, "expected a register name \"BB:DD.F+RRR\" (hex, as in traces)");
        }
        // An offset of 0x09c passes (156 is a multiple of 4), 0x09e does not (158 leaves 2).
        if (raw.reg % 4) r.Fail(Reader::Line(k), key, "the register must be 32-bit aligned");
        raw.value = static_cast<uint32_t>(r.Int(v, key, 0xFFFFFFFF));
        p.registers.push_back(raw);
    }
}

void ReadCostTable(const Reader& r, const toml::table& t, CostModel& cost) {
    for (auto&& [k, v] : t) {
        // Integers and floats are both accepted; which names exist is left to ApplyCostValue.
        if (!v.is_number()) r.Fail(v, "cost." + std::string(k.str()), "expected a number");
        ApplyCostValue(cost, r.file(), Reader::Line(v), k.str(), v.value<double>().value_or(0));
    }
}

// Tests what no single key shows. The first contradiction throws; combinations a board may intend
// are added to p.warnings, the only part of the description changed here. Positions come from
// `lines` and are 0 for keys the file did not give.
void Check(const Reader& r, PlatformDescription& p, const Lines& lines) {
    // The window must not cover the parameter block or the local APIC.
    if (p.mmcfgBase % 0x100000) r.Fail(lines.mmcfgBase, "platform.mmcfgBase", "must be a multiple of 1 MiB");
    // With a window of 0x10000000 bytes the highest base allowed is 0xF0000000, whose window ends
    // at 0xFFFFFFFF. The limit is computed by subtraction because base plus size would wrap to 0
    // in 32 bits.
    if (p.mmcfgBase > 0xFFFFFFFFu - kWindowSize + 1) {
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase", "the 256 MiB window must end below 4 GiB");
    }
    const uint32_t apic = ApicPageOf(p.apicBase);
    // Unsigned subtraction tests both bounds at once: an address below the base wraps to a huge
    // number and counts as outside. With base 0xE0000000, address 0xE0001000 gives 0x1000 and is
    // inside, while 0xDFFFF000 gives 0xFFFFF000 and is outside.
    if (kDefaultHostAddress - p.mmcfgBase < kWindowSize) {
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase",
               "the configuration window would cover the parameter block at " + Hex(kDefaultHostAddress));
    }
    // Two ranges overlap when either starts inside the other: the first term finds the APIC page
    // starting in the window, the second the window starting in the page.
    if (apic - p.mmcfgBase < kWindowSize || p.mmcfgBase - apic < kApicPageBytes) {
        // Blame the key the file holds: the APIC base when it was moved, else
        // the window (the defaults of the two do not overlap).
        const int apicLine = lines.Of("platform.apicBase");
        if (apicLine) {
            r.Fail(apicLine, "platform.apicBase",
                   "the local APIC page at " + Hex(apic) + " lies inside the configuration window at " +
                       Hex(p.mmcfgBase) + ".." + Hex(uint64_t{p.mmcfgBase} + kWindowSize - 1));
        }
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase",
               "the configuration window would cover the local APIC at " + Hex(apic));
    }
    // Booting from an absent socket: the module finds no node where it runs
    // and stops (a board may mean that, to show the fatal stop).
    if (!p.nodes[p.bootSocket].present) {
        const std::string present = std::string(kNodeNames[p.bootSocket]) + ".present";
        // If the file says `present` for that socket, that line is blamed; otherwise it is absent
        // by default, as with bootSocket = 1 and no [socket1] table, and bootSocket is the key to
        // name.
        const std::string key = lines.Of(present) ? present : "platform.bootSocket";
        // The InputError is built only for its text, so warnings read like errors; it is not
        // thrown.
        p.warnings.push_back(InputError(r.file(), lines.Of(key), key,
                                        "the platform boots from " + std::string(kNodeNames[p.bootSocket]) +
                                            ", which is absent")
                                 .what());
    }
    // Topology validation tells the sockets apart by the identifier their hub
    // end reports: two present sockets with one identifier are one node twice.
    if (p.nodes[kSocket0].present && p.nodes[kSocket1].present && p.nodes[kSocket0].linkId == p.nodes[kSocket1].linkId) {
        // Blames socket1 unless socket0's identifier is the only one written. The defaults are 0
        // and 1, so a file with just socket0.linkId = 1 collides with socket1's default and is
        // shown its own key.
        const bool second = lines.Of("socket1.linkId") != 0 || lines.Of("socket0.linkId") == 0;
        const std::string key = second ? "socket1.linkId" : "socket0.linkId";
        r.Fail(lines.Of(key), key,
               "socket0 and socket1 both have link identifier " + std::to_string(p.nodes[kSocket0].linkId));
    }
    // Buses: hub 0 on 0, the sockets from the base, hub 1 on its own.
    for (int s = 0; s < 2; ++s) {
        // An absent socket takes no bus, so it cannot clash.
        if (!p.nodes[s].present) continue;
        const uint8_t bus = SocketBusFor(p.socketBusBase, s);
        if (bus == 0) {
            r.Fail(lines.nodes[s], "platform.socketBusBase", std::string(kNodeNames[s]) + " would share bus 0 with hub0");
        }
        // A hub1Bus on a board without hub1 is let through, as nothing sits on that bus.
        if (p.nodes[kHub1].present && p.hub1Bus && *p.hub1Bus == bus) {
            r.Fail(lines.hub1Bus, "platform.hub1Bus", "bus " + Hex(bus) + " is " + kNodeNames[s] + "'s bus");
        }
    }
    // There is no default to fall back on: BusOf would answer 0, which is hub 0's bus.
    if (p.nodes[kHub1].present && !p.hub1Bus) {
        r.Fail(lines.nodes[kHub1], "platform.hub1Bus", "hub1 is present but has no bus");
    }
    // Hub 0's second-hub bit against hub 1: the model reports what the file
    // says, so a board can show the module a hub that does not answer.
    const std::optional<bool> second = p.nodes[kHub0].secondHub;
    if (second && *second != p.nodes[kHub1].present) {
        p.warnings.push_back(InputError(r.file(), lines.Of("hub0.secondHub"), "hub0.secondHub",
                                        *second ? "hub 0 reports a second hub, but hub1 is absent"
                                                : "hub 0 reports no second hub, but hub1 is present")
                                 .what());
    }
    // Links.
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkDescription& link = p.links[i];
        const std::string name = "link[" + std::to_string(i) + "].ends";
        for (const LinkEnd& end : link.ends) {
            if (!p.nodes[end.node].present) {
                r.Fail(link.line, name, "a link to an absent node (" + std::string(kNodeNames[end.node]) + ")");
            }
            // Comparing with earlier links only visits each pair once and puts the blame on the
            // later link, while the message names the line of the earlier one.
            for (size_t j = 0; j < i; ++j) {
                for (const LinkEnd& other : p.links[j].ends) {
                    if (other == end) {
                        r.Fail(link.line, name,
                               EndName(end) + " is already used by the link at line " + std::to_string(p.links[j].line));
                    }
                }
            }
        }
        // Refuses two different ports of one node as well as the same end given twice, which the
        // search through earlier links does not see.
        if (link.ends[0].node == link.ends[1].node) r.Fail(link.line, name, "both ends are on the same node");
        // Equal limits are allowed and leave a single ratio.
        if (link.ratioMin > link.ratioMax) {
            r.Fail(link.line, "link[" + std::to_string(i) + "].ratioMin",
                   "ratioMin " + std::to_string(link.ratioMin) + " is above ratioMax " + std::to_string(link.ratioMax));
        }
        const bool hubEnd = !NodeIsSocketIndex(link.ends[0].node) || !NodeIsSocketIndex(link.ends[1].node);
        if (link.tuning && !hubEnd) {
            r.Fail(link.line, "link[" + std::to_string(i) + "].tuning", "tuning needs a hub at an end of the link");
        }
        if (link.atSpeed) {
            // A ratio of 0 means the frequency field gives none. For a link between two sockets
            // HubOfLink answers hub 0, so hub 0's field decides there.
            if (RatioOfHubField(p.nodes[HubOfLink(link)].frequency) == 0) {
                r.Fail(link.line, "link[" + std::to_string(i) + "].atSpeed",
                       "a link at speed needs its hub's frequency field at 0, 1 or 2");
            }
        }
    }
}

}  // namespace

bool NodeIsSocketIndex(int node) { return node == kSocket0 || node == kSocket1; }

// Takes the first hub in the order of `ends`, so a link between two hubs belongs to the one
// written first. A link between two sockets has no hub of its own and gets hub 0.
int HubOfLink(const LinkDescription& link) {
    for (const LinkEnd& e : link.ends) {
        if (!NodeIsSocketIndex(e.node)) return e.node;
    }
    return kHub0;
}

// Gives the spelling ParseEnd accepts, so the name in a complaint can be found in the file.
std::string EndName(LinkEnd end) { return std::string(kNodeNames[end.node]) + ".port" + std::to_string(end.port); }

// An exact entry in `at` wins over the window, and the window over `outside`. With window [0x10,
// 0x20] and 0x18 mapped to 0x02, the value 0x18 gives 0x02, 0x20 gives 0x40 and 0x21 gives
// `outside`. Without a window, values not listed in `at` give `outside`.
uint8_t TuningResponse::StateFor(uint8_t value) const {
    constexpr uint8_t kStop = 0x40;
    if (auto it = at.find(value); it != at.end()) return it->second;
    if (window && value >= window->first && value <= window->second) return kStop;
    return outside;
}

uint8_t PlatformDescription::BusOf(int node) const {
    switch (node) {
        case kSocket0:
        case kSocket1:
            return SocketBusFor(socketBusBase, node);
        case kHub0:
            return 0;
        default:
            // In a checked description the 0 can only come up for an absent hub 1, since Check
            // demands a bus for a present one.
            return hub1Bus.value_or(0);
    }
}

// Null when nothing is connected at that end. Check lets an end be used once, so the first match
// is the only one. The pointer goes into `links` and does not survive a change to that vector.
const LinkDescription* PlatformDescription::LinkAt(LinkEnd end) const {
    for (const LinkDescription& l : links) {
        if (l.ends[0] == end || l.ends[1] == end) return &l;
    }
    return nullptr;
}

// `end` must be one of the link's two ends; any other value gets ends[0] back.
LinkEnd PlatformDescription::FarEnd(const LinkDescription& link, LinkEnd end) const {
    return link.ends[0] == end ? link.ends[1] : link.ends[0];
}

// Builds a whole description from text: defaults first, then the tables, then the options, then
// Check. The order matters, since each stage overwrites or relies on the one before. `source` only
// names the text in complaints.
PlatformDescription ParsePlatform(const std::string& text, const std::string& source) {
    const Reader r(source);
    // Has to run before toml::parse, as it refuses text the parser must not be given.
    CheckText(r, text);
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        // Turned into InputError so that callers have one exception type to handle; there is no
        // key to name at this point.
        throw InputError(source, static_cast<int>(e.source().begin.line), "",
                               std::string(e.description()));
    }

    PlatformDescription p;
    p.source = source;
    // A board that says nothing about nodes has socket 0 and hub 0; the other two appear when
    // their tables do.
    p.nodes[kSocket0].present = true;
    p.nodes[kHub0].present = true;
    for (int n = 0; n < kNodeCount; ++n) {
        p.nodes[n].revision = NodeIsSocketIndex(n) ? kDefaultSocketRevision : kDefaultHubRevision;
        // Distinct identifiers by default, so two sockets pass Check without either naming one.
        if (NodeIsSocketIndex(n)) p.nodes[n].linkId = static_cast<uint8_t>(n);
    }
    // Comes before the file's own options are applied, which then replace single defaults.
    ApplyDefaultOptions(p.inputs);

    Lines lines;
    std::vector<Assignment> assignments;
    for (auto&& [k, v] : root) {
        const std::string key(k.str());
        if (key == "title") {
            const auto s = v.value<std::string>();
            if (!s) r.Fail(v, key, "expected a string");
            p.title = *s;
        } else if (key == "platform") {
            ReadPlatformTable(r, r.Table(v, key), p, lines);
        } else if (const int n = NodeNamed(key); n >= 0) {
            lines.nodes[n] = Reader::Line(v);
            p.nodes[n].present = true;  // a described node is present unless it says otherwise
            ReadNodeTable(r, r.Table(v, key), n, p, lines);
        } else if (key == "link") {
            // A plain [link] table is not an array and is refused here, even if the board has only
            // one link.
            const toml::array* a = v.as_array();
            if (!a) r.Fail(v, key, "expected [[link]] tables");
            for (size_t i = 0; i < a->size(); ++i) {
                p.links.push_back(ReadLink(r, r.Table((*a)[i], key), static_cast<int>(i)));
            }
        } else if (key == "options") {
            // Only collected here; they are applied after the loop, once all of them can be
            // sorted.
            CollectOptions(r, r.Table(v, key), "", assignments);
        } else if (key == "registers") {
            ReadRegisters(r, r.Table(v, key), p);
        } else if (key == "cost") {
            ReadCostTable(r, r.Table(v, key), p.cost);
        } else {
            r.Unknown(k, "", {"title", "platform", "socket0", "socket1", "hub0", "hub1", "link", "options", "registers", "cost"});
        }
    }
    // Groups first, the most specific names last.
    std::stable_sort(assignments.begin(), assignments.end(),
                     [](const Assignment& a, const Assignment& b) { return a.rank < b.rank; });
    // Later assignments overwrite earlier ones. A group that sets a field to 1 is applied before a
    // more specific name that sets it to 0, so the field ends as 0 wherever the two stand in the
    // file.
    for (const Assignment& a : assignments) {
        for (const OptionField* f : ExpandOptionName(a.name)) SetOption(p.inputs, *f, a.value);
    }
    Check(r, p, lines);
    // Copied last, so the block and the modelled hardware hold the same two addresses. This is
    // also why neither is accepted under [options].
    p.inputs.mmcfgBase = p.mmcfgBase;
    p.inputs.socketBusBase = p.socketBusBase;
    return p;
}

// The path "-" appears as "standard input" in complaints.
PlatformDescription LoadPlatformFile(const std::string& path) {
    return ParsePlatform(ReadInputFile(path, kBoardFileLimit), path == "-" ? "standard input" : path);
}

// The built-in board takes the same path as a file, with the same checks, so a mistake in its text
// throws too.
PlatformDescription BuiltinPlatform() { return ParsePlatform(BuiltinPlatformText(), "built-in"); }

// `value` may have been written even when the result is false, as for "12k", which stores 12
// first; callers must test the result before using it.
bool ParseValueText(const std::string& text, uint64_t& value) {
    if (text == "true" || text == "false") {
        value = text == "true";
        return true;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // std::stoull accepts a sign and wraps negative numbers, so "-1" would become the largest
    // 64-bit value. Testing after the prefix is removed covers "0x-1" too.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    size_t used = 0;
    try {
        // The base is explicit, so "010" is ten and not octal. Text without digits and values
        // beyond 64 bits throw, and both end as false.
        value = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
        return false;
    }
    return used == digits.size();
}

// Maps a name such as "hub0.frequency" or "link[0].up" to a place in the description and its
// largest value. nullopt means the name is no board key; a known link field with a link number the
// board lacks throws instead, as that deserves its own message.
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
    int used = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string o(owner);
    // %n is reached only after the "]" has matched, so "link[0" leaves used at 0 and fails the
    // length test, as does text after the bracket.
    if (std::sscanf(o.c_str(), "link[%u]%n", &index, &used) != 1 || static_cast<size_t>(used) != o.size()) {
        return std::nullopt;
    }
    static const struct {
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
    for (const auto& f : kLinkFields) {
        if (field != f.name) continue;
        // Tested after the field name matched, so "link[9].foo" is reported as an unknown option
        // and not as a missing link.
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

// Expects a key from FindBoardKey and a value within its maximum: the index is not checked here,
// and the cast to a byte would cut a larger value.
void SetBoardValue(PlatformDescription& p, const BoardKey& key, uint32_t value) {
    const auto byte = static_cast<uint8_t>(value);
    // Relies on the order of BoardKey::Field: from Up onward the index is a link number, before it
    // a node number. A node field added after Up would index the links by mistake.
    LinkDescription* link = key.field >= BoardKey::Field::Up ? &p.links[static_cast<size_t>(key.index)] : nullptr;
    switch (key.field) {
        case BoardKey::Field::Revision: p.nodes[key.index].revision = byte; break;
        case BoardKey::Field::Frequency: p.nodes[key.index].frequency = byte; break;
        case BoardKey::Field::Up: link->up = value != 0; break;
        case BoardKey::Field::AtSpeed: link->atSpeed = value != 0; break;
        case BoardKey::Field::BootRatio: link->bootRatio = byte; break;
        case BoardKey::Field::RatioMin: link->ratioMin = byte; break;
        case BoardKey::Field::RatioMax: link->ratioMax = byte; break;
        // Sets both ends alike; a different value for each end can only be given in the file.
        case BoardKey::Field::FeatureA: link->featureA[0] = link->featureA[1] = value != 0; break;
        case BoardKey::Field::FeatureB: link->featureB[0] = link->featureB[1] = value != 0; break;
    }
}

void CheckPlatform(PlatformDescription& p) { Check(Reader(p.source), p, Lines{}); }

// Applies one NAME=VALUE. There is no ranking here as in a file: calls take effect in the order
// they are made, so a group set after one of its fields overwrites that field.
void ApplyOptionAssignment(PlatformDescription& platform, const std::string& assignment) {
    const size_t eq = assignment.find('=');
    // Without an "=" this takes the whole text, which the next test then refuses.
    const std::string name = assignment.substr(0, eq);
    if (eq == std::string::npos || name.empty()) {
        throw InputError("--set", 0, assignment, "expected NAME=VALUE");
    }
    const auto fields = ExpandOptionName(name);
    // Option names come first; the board is searched only when no option has the name.
    const std::optional<BoardKey> board = fields.empty() ? FindBoardKey(platform, name) : std::nullopt;
    if (fields.empty() && !board) {
        throw InputError("--set", 0, name,
                         IsPlatformKey(name) ? kSetInPlatform
                                             : "unknown option" + Suggestion(name, AllOptionNames()) +
                                                   "; 'linkinit-sim options' lists them");
    }
    uint64_t value = 0;
    if (!ParseValueText(assignment.substr(eq + 1), value)) {
        throw InputError("--set", 0, name, "expected a number (decimal or 0x hex), true or false");
    }
    const uint32_t max = board ? board->maximum : OptionMaximum(*fields.front());
    // Compared in 64 bits before the casts below, so 0x100000001 is refused and not cut down to 1.
    if (value > max) {
        throw InputError("--set", 0, name,
                         "value " + std::to_string(value) + " out of range (0.." + std::to_string(max) + ")");
    }
    if (board) {
        // Written before the check because Check reads the description; after a throw the
        // description holds the new value.
        SetBoardValue(platform, *board, static_cast<uint32_t>(value));
        CheckPlatform(platform);
        return;
    }
    for (const OptionField* f : fields) SetOption(platform.inputs, *f, static_cast<uint32_t>(value));
}

}  // namespace linkinit::sim
