/*
 * Turns the TOML text of a board into a checked PlatformDescription. ParsePlatform drives the
 * work: CheckText screens the raw text, the TOML library parses it, defaults are laid down, and
 * then one reader per top-level table writes its part over them. Settings under [options] are
 * first collected as Assignment entries and applied after the whole file is read, so that their
 * rank and not their place in the file decides which wins. Lines remembers where keys stood, for
 * Check, which runs once everything is in place. Errors name the source, the line and, where there
 * is one, the key.
 */
#include "board/description.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>

#include "board/options.hpp"
#include "board/reader.hpp"
#include "format/hex.hpp"
#include "machine/call.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {
using namespace board_internal;
namespace {

// Revisions for nodes whose table gives none. ParsePlatform stores them before any table is read,
// so a "revision" key simply overwrites them.
constexpr uint8_t kDefaultSocketRevision = 5;
constexpr uint8_t kDefaultHubRevision = 0x12;

// Accepts a node name, ".port" and one digit, nothing more: "hub0.port1" gives the index of hub0
// and port 1, while "hub0.port2" and "hub0.port12" match no node. On false, `end` is left as it
// was.
bool ParseEnd(std::string_view s, LinkEnd& end) {
    for (int n = 0; n < kNodeCount; ++n) {
        const std::string prefix = std::string(kNodeNames[n]) + ".port";
        // The size test comes first: it guarantees that exactly one character follows the prefix,
        // which back() then reads.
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

void ReadPlatformTable(const Reader& r, const toml::table& t, PlatformDescription& p, Lines& lines) {
    for (auto&& [k, v] : t) {
        const std::string key = "platform." + std::string(k.str());
        // The line is noted before the value is read. Check gets the same Lines object later, when
        // the TOML tree is no longer passed along.
        lines.keys[key] = Reader::Line(v);
        if (k == "mmcfgBase") {
            p.mmcfgBase = static_cast<uint32_t>(r.Int(v, key, 0xFFFFFFFF));
            lines.mmcfgBase = Reader::Line(v);
        } else if (k == "socketBusBase") {
            p.socketBusBase = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (k == "hub1Bus") {
            p.hub1Bus = static_cast<uint8_t>(r.Int(v, key, 0xFF, 1));
            lines.hub1Bus = Reader::Line(v);
        } else if (k == "bootSocket") {
            p.bootSocket = static_cast<uint8_t>(r.Int(v, key, 1));
        } else if (k == "apicBase") {
            p.apicBase = r.Int(v, key, 0xFFFFFFFF);
        } else {
            r.Unknown(k, "platform", {"mmcfgBase", "socketBusBase", "hub1Bus", "bootSocket", "apicBase"});
        }
    }
}

// A key counts only together with the kind of node it belongs to. "linkId" under a hub, or
// "secondHub" under hub1, therefore falls through to the last branch and is reported as unknown.
// The name lists there repeat these conditions and must change with them.
void ReadNodeTable(const Reader& r, const toml::table& t, int n, PlatformDescription& p, Lines& lines) {
    NodeDescription& node = p.nodes[n];
    const bool socket = NodeIsSocketIndex(n);
    const std::string name = kNodeNames[n];
    for (auto&& [k, v] : t) {
        const std::string key = name + "." + std::string(k.str());
        lines.keys[key] = Reader::Line(v);
        if (k == "present") {
            node.present = r.Bool(v, key);
        } else if (k == "revision") {
            node.revision = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (k == "vendorId") {
            node.vendorId = static_cast<uint16_t>(r.Int(v, key, 0xFFFF));
        } else if (socket && k == "linkId") {
            node.linkId = static_cast<uint8_t>(r.Int(v, key, 0xFF));
        } else if (!socket && k == "frequency") {
            node.frequency = static_cast<uint8_t>(r.Int(v, key, 3));
        } else if (!socket && k == "hubToHubPort") {
            // The field is optional and stays empty without this key, so port 0 can be told from a
            // port that was never stated. The same goes for secondHub.
            node.hubToHubPort = static_cast<uint8_t>(r.Int(v, key, 1));
        } else if (n == kHub0 && k == "secondHub") {
            node.secondHub = r.Bool(v, key);
        } else if (n == kHub0 && k == "singleSocketReport") {
            // The presence of the table is what turns the report on, even if the table is empty. A
            // socket it does not name keeps its default of false.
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
            r.Unknown(k, name,
                      socket ? std::vector<std::string>{"present", "revision", "vendorId", "linkId"}
                      : n == kHub0
                          ? std::vector<std::string>{"present", "revision", "vendorId", "frequency", "hubToHubPort",
                                                     "secondHub", "singleSocketReport"}
                          : std::vector<std::string>{"present", "revision", "vendorId", "frequency", "hubToHubPort"});
        }
    }
}

// One boolean stands for both ends of the link. A pair goes by position, so [true, false] sets
// out[0] to true and out[1] to false.
void ReadFeature(const Reader& r, const toml::node& v, const std::string& key, bool (&out)[2]) {
    if (v.is_boolean()) {
        out[0] = out[1] = v.as_boolean()->get();
        return;
    }
    const toml::array* a = v.as_array();
    // Fail must not return: `a` may be null here and is dereferenced on the next line. The other
    // readers lean on this in the same way.
    if (!a || a->size() != 2) r.Fail(v, key, "expected true, false or a pair [first end, second end]");
    out[0] = r.Bool((*a)[0], key);
    out[1] = r.Bool((*a)[1], key);
}

// TOML keys are text even when they look like numbers, so the value is parsed here. "0xb0" and
// "176" both give 176. Without the 0x prefix the digits are decimal, leading zero or not: "010" is
// 10.
uint8_t ParseByteKey(const Reader& r, const toml::key& k, const std::string& key) {
    const std::string s(k.str());
    unsigned v = 0;
    int used = 0;
    // A bare "0x" is too short to count as hexadecimal. It goes to the decimal scan, which stops
    // at the x with one of two characters used, and is refused below.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const int got = hex ? std::sscanf(s.c_str() + 2, "%x%n", &v, &used) : std::sscanf(s.c_str(), "%u%n", &v, &used);
    // %n stores how many characters the scan consumed, and comparing that with the length catches
    // trailing text: "12a" consumes 2 of 3. For "0xb0" the scan starts behind the prefix, so 2 is
    // compared with 4 - 2.
    if (got != 1 || static_cast<size_t>(used) != s.size() - (hex ? 2 : 0) || v > 0xFF) {
        r.Fail(Reader::Line(k), key, "expected a field value 0..255 as the key (\"0xb0\")");
    }
    return static_cast<uint8_t>(v);
}

// Keys that are left out keep the defaults of TuningResponse: no window, 0x20 outside it and no
// single values.
TuningResponse ReadTuning(const Reader& r, const toml::node& v, const std::string& key) {
    TuningResponse t;
    for (auto&& [k, x] : r.Table(v, key)) {
        const std::string sub = key + "." + std::string(k.str());
        if (k == "window") {
            const toml::array* a = x.as_array();
            if (!a || a->size() != 2) r.Fail(x, sub, "expected [lowest, highest]");
            const auto lo = static_cast<uint8_t>(r.Int((*a)[0], sub, 0xFF));
            const auto hi = static_cast<uint8_t>(r.Int((*a)[1], sub, 0xFF));
            // Equal bounds are allowed and make a window of one value, since StateFor includes
            // both ends.
            if (lo > hi) r.Fail(x, sub, "the lowest value is above the highest");
            t.window = std::make_pair(lo, hi);
        } else if (k == "outside") {
            t.outside = static_cast<uint8_t>(r.Int(x, sub, 0xFF));
        } else if (k == "at") {
            for (auto&& [vk, vv] : r.Table(x, sub)) {
                const std::string vkey = sub + "." + std::string(vk.str());
                t.at[ParseByteKey(r, vk, vkey)] = static_cast<uint8_t>(r.Int(vv, vkey, 0xFF));
            }
        } else {
            r.Unknown(k, key, {"window", "outside", "at"});
        }
    }
    return t;
}

// `index` is the position among the [[link]] tables, counted from 0, and gives messages their
// "link[0].up" form. Keys not given keep the defaults of LinkDescription.
LinkDescription ReadLink(const Reader& r, const toml::table& t, int index, Lines& lines) {
    LinkDescription link;
    link.line = Reader::Line(t);
    const std::string name = "link[" + std::to_string(index) + "]";
    // A flag is needed because default ends, node 0 port 0 twice, look just like ends that were
    // read.
    bool haveEnds = false;
    for (auto&& [k, v] : t) {
        const std::string key = name + "." + std::string(k.str());
        lines.keys[key] = Reader::Line(v);
        if (k == "ends") {
            const toml::array* a = v.as_array();
            if (!a || a->size() != 2) r.Fail(v, key, "expected two ends, [\"socket0.port1\", \"hub0.port0\"]");
            for (int e = 0; e < 2; ++e) {
                const auto s = (*a)[e].value<std::string>();
                // Just the spelling is checked here. Whether the node is present cannot be decided
                // yet, as its own table may not have been read.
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
    // There is no "ends" key to point at, so the message uses the line of the link table itself.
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

// Makes two scans, counting lines by hand because no parsed tree exists yet. The first refuses
// bytes beyond ASCII. The second steps over comments and strings the way TOML delimits them and
// counts the dots in what is left.
void CheckText(const Reader& r, const std::string& text) {
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    int line = 1;
    // compare() accepts a text shorter than three bytes, so an empty text just skips the loop. The
    // second scan can start at 0 because the bytes of the mark match none of the characters it
    // looks for.
    for (size_t i = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
        // Plain char may be signed, in which case such a byte would be negative and never reach
        // 0x80 without the cast.
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            r.Fail(line, "",
                   "a byte beyond ASCII (" + Hex(static_cast<unsigned char>(text[i]), 2) +
                       "): a board description is ASCII text");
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
            // Three equal quotes open a multi-line string. An empty string "" has just two, so it
            // is taken as a single-quote opening whose close follows at once.
            const bool multi = text.compare(i, 3, std::string(3, c)) == 0;
            const std::string close = multi ? std::string(3, c) : std::string(1, c);
            i += close.size();
            while (i < text.size() && text.compare(i, close.size(), close) != 0) {
                if (text[i] == '\n') {
                    if (!multi) break;  // an unclosed string: the TOML reader says so
                    ++line;
                } else if (c == '"' && text[i] == '\\' && i + 1 < text.size()) {
                    // Steps over the escaped character, so that \" does not end the string.
                    // Strings in single quotes have no escapes in TOML, hence the test on c.
                    if (text[++i] == '\n') ++line;  // an escape in a basic string
                }
                ++i;
            }
            if (i < text.size() && text[i] == '\n') {
                // The loop's own ++i brings i back to the newline, whose branch then advances the
                // line number and resets the dots.
                --i;  // let the loop count the line
            } else {
                // Leaves i on the last character of the closing quotes, and the loop's ++i moves
                // past it. If the text ended inside the string, i is now at or beyond the end and
                // the scan stops.
                i += close.size() - 1;
            }
        } else if (c == '.' && ++dots > kMaxDotsPerLine) {
            // The 33rd dot on a line arrives here; 32 still pass. The count is for the line and
            // not for one key, so the dots of several keys or of decimal numbers add up.
            r.Fail(line, "", "more than " + std::to_string(kMaxDotsPerLine) +
                                 " dots on a line: no key of a board description nests that deep");
        }
    }
}

// One setting from [options], waiting to be applied. `name` may stand for a group of fields; a
// higher `rank` is applied later and so overrides a lower one.
struct Assignment {
    std::string name;
    uint32_t value;
    int line;
    int rank;
};

// The names a table under [options] may have at the depth of `name`
// ("socket0.port1" for "socket0.prot1"): option names cut to as many parts.
std::vector<std::string> OptionTableNames(const std::string& name) {
    const auto parts = std::count(name.begin(), name.end(), '.') + 1;
    std::vector<std::string> out;
    for (const std::string& n : AllOptionNames()) {
        size_t end = 0;
        // Each round moves `end` to the next dot. With two parts and "socket0.port1.x" it goes to
        // 7 and then 13, which cuts out "socket0.port1". A name with no dot after its last wanted
        // part ends at npos and is dropped, because it names a value and not a table.
        for (int i = 0; i < parts && end != std::string::npos; ++i) end = n.find('.', end ? end + 1 : 0);
        if (end != std::string::npos) out.push_back(n.substr(0, end));
    }
    // unique() removes only neighbouring duplicates, so the names must be sorted first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Walks nested tables and dotted keys alike, since TOML turns both into tables, and builds the
// full name in `prefix`. Names and values are checked here, but nothing is written to the
// HostBlock; the results are appended to `out`.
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
        const auto fields = ExpandOptionName(name);
        if (fields.empty()) {
            if (IsPlatformKey(name)) r.Fail(Reader::Line(k), key, kSetInPlatform);
            r.Fail(Reader::Line(k), key, "unknown key" + Suggestion(name, AllOptionNames()));
        }
        uint32_t value = 0;
        if (v.is_boolean()) {
            value = v.as_boolean()->get() ? 1 : 0;
        } else {
            // The limit is taken from the first field the name expands to, so the fields of a
            // group must share one maximum.
            value = static_cast<uint32_t>(r.Int(v, key, OptionMaximum(*fields.front())));
        }
        out.push_back(Assignment{name, value, Reader::Line(v), OptionNameRank(name)});
    }
}

// A bare TOML key cannot hold ':' or '+', so register names are quoted in the file, and the key in
// messages is quoted to match.
void ReadRegisters(const Reader& r, const toml::table& t, PlatformDescription& p) {
    for (auto&& [k, v] : t) {
        const std::string key = "registers.\"" + std::string(k.str()) + "\"";
        RawRegister raw;
        if (!ParseRegisterName(std::string(k.str()), raw.function, raw.reg)) {
            r.Fail(Reader::Line(k), key, "expected a register name \"BB:DD.F+RRR\" (hex, as in traces)");
        }
        // Each entry holds a whole 32-bit value, so the offset must be a multiple of 4: 0x860
        // passes, 0x862 does not.
        if (raw.reg % 4) r.Fail(Reader::Line(k), key, "the register must be 32-bit aligned");
        raw.value = static_cast<uint32_t>(r.Int(v, key, 0xFFFFFFFF));
        p.registers.push_back(raw);
    }
}

void ReadCostTable(const Reader& r, const toml::table& t, CostModel& cost) {
    for (auto&& [k, v] : t) {
        // Integers and floating-point numbers both pass and are handed on as double. The name goes
        // to ApplyCostValue along with the file and line.
        if (!v.is_number()) r.Fail(v, "cost." + std::string(k.str()), "expected a number");
        ApplyCostValue(cost, r.file(), Reader::Line(v), k.str(), v.value<double>().value_or(0));
    }
}

}  // namespace

bool NodeIsSocketIndex(int node) { return node == kSocket0 || node == kSocket1; }

// For a link between two hubs the order of the ends decides: with hub1 written first, the result
// is hub 1.
int HubOfLink(const LinkDescription& link) {
    for (const LinkEnd& e : link.ends) {
        if (!NodeIsSocketIndex(e.node)) return e.node;
    }
    return kHub0;
}

// The reverse of ParseEnd. The node indexes kNodeNames unchecked, so it must lie in
// 0..kNodeCount-1.
std::string EndName(LinkEnd end) { return std::string(kNodeNames[end.node]) + ".port" + std::to_string(end.port); }

// Single values are looked up first, then the window, then the fallback. With window 0x10..0x20, a
// single value 0x18 set to 0x30 and the default outside state, 0x18 gives 0x30, 0x10 and 0x20 give
// 0x40, and 0x21 gives 0x20.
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
            // The node index doubles as the socket number. Buses count down from the base: with
            // 0x3F, socket number 0 is on 0x3F and number 1 on 0x3E. A base of 0 wraps to 0xFF for
            // number 1.
            return SocketBusFor(socketBusBase, node);
        case kHub0:
            return 0;
        default:
            // Without a configured bus, hub 1 gets 0, the same answer as hub 0.
            return hub1Bus.value_or(0);
    }
}

// Returns null for a port with no link, and the first match if several links name the same end.
// The pointer refers into `links`, so adding or removing links can invalidate it.
const LinkDescription* PlatformDescription::LinkAt(LinkEnd end) const {
    for (const LinkDescription& l : links) {
        if (l.ends[0] == end || l.ends[1] == end) return &l;
    }
    return nullptr;
}

// `end` must be one of the link's two ends; anything else yields the first end.
LinkEnd PlatformDescription::FarEnd(const LinkDescription& link, LinkEnd end) const {
    return link.ends[0] == end ? link.ends[1] : link.ends[0];
}

// The TOML reader's complaint in the words of the rest of the loader: a key
// given twice names the key; any other loses the reader's "Error while
// parsing ...:" preamble and says where instead.
std::pair<std::string, std::string> TomlProblem(const std::string& description) {
    std::string text = description;
    std::string where;
    const std::string preamble = "Error while parsing ";
    // rfind() from position 0 can match only at the start, so this is a prefix test. "Error while
    // parsing value: X" splits into where = "value" and text = "X".
    if (const size_t colon = text.find(": "); text.rfind(preamble, 0) == 0 && colon != std::string::npos) {
        where = text.substr(preamble.size(), colon - preamble.size());
        text = text.substr(colon + 2);
    }
    const std::string redefine = "cannot redefine existing ";
    if (text.rfind(redefine, 0) == 0) {
        // Taking the first and the last quote keeps a key whole even if it contains a quote
        // itself.
        const size_t open = text.find('\''), close = text.rfind('\'');
        if (open != std::string::npos && close > open) {
            const std::string key = text.substr(open + 1, close - open - 1);
            const bool table = text.compare(redefine.size(), 5, "table") == 0;
            return {key, table ? "the table [" + key + "] is given twice: each table once per file"
                               : "given twice: each key once per table"};
        }
    }
    for (const auto& [raw, plain] : {std::pair<std::string, std::string>{"'\\n'", "the end of the line"},
                                     {"'\\r'", "a carriage return"}}) {
        // The search resumes behind the inserted words, so replaced text is not scanned again.
        for (size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at + plain.size())) {
            text.replace(at, raw.size(), plain);
        }
    }
    return {"", "not TOML" + (where.empty() ? std::string() : " (in a " + where + ")") + ": " + text};
}

PlatformDescription ParsePlatform(const std::string& text, const std::string& source) {
    const Reader r(source);
    // Must run before toml::parse, since it rejects input that the parser itself could not
    // survive.
    CheckText(r, text);
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        const auto [key, message] = TomlProblem(std::string(e.description()));
        // Parser errors are rethrown as InputError, so a caller handles syntax and content errors
        // in one way.
        throw InputError(source, static_cast<int>(e.source().begin.line), key, message);
    }

    PlatformDescription p;
    p.source = source;
    // Socket 0 and hub 0 exist even if the file never mentions them; the other two nodes appear
    // once they have a table.
    p.nodes[kSocket0].present = true;
    p.nodes[kHub0].present = true;
    for (int n = 0; n < kNodeCount; ++n) {
        p.nodes[n].revision = NodeIsSocketIndex(n) ? kDefaultSocketRevision : kDefaultHubRevision;
        if (NodeIsSocketIndex(n)) p.nodes[n].linkId = static_cast<uint8_t>(n);
    }
    // Defaults go in first, so that the assignments applied below override just the fields they
    // name.
    ApplyDefaultOptions(p.inputs);

    Lines lines;
    std::vector<Assignment> assignments;
    // No branch depends on another having run, so the order in which the tables are visited does
    // not matter.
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
            // Has to come after `present` is set, so that "present = false" in the table has the
            // last word.
            ReadNodeTable(r, r.Table(v, key), n, p, lines);
        } else if (key == "link") {
            const toml::array* a = v.as_array();
            // A single [link] table is not an array and ends up here; each link needs the double
            // brackets.
            if (!a) r.Fail(v, key, "expected [[link]] tables");
            for (size_t i = 0; i < a->size(); ++i) {
                p.links.push_back(ReadLink(r, r.Table((*a)[i], key), static_cast<int>(i), lines));
            }
        } else if (key == "options") {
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
    // A group name writes all its fields, then a more specific name rewrites its own. The sort is
    // stable, so names of equal rank keep the order in which they were collected.
    for (const Assignment& a : assignments) {
        for (const OptionField* f : ExpandOptionName(a.name)) SetOption(p.inputs, *f, a.value);
    }
    // Runs after the options are applied, so it sees the values the board ends up with.
    Check(r, p, lines);
    // The HostBlock has its own copies of these two values. They are copied last, so the
    // [platform] values replace whatever the defaults put there.
    p.inputs.mmcfgBase = p.mmcfgBase;
    p.inputs.socketBusBase = p.socketBusBase;
    return p;
}

PlatformDescription LoadPlatformFile(const std::string& path) {
    // The second argument is the name that messages and p.source show; a path of "-" is shown as
    // standard input.
    return ParsePlatform(ReadInputFile(path, kBoardFileLimit), path == "-" ? "standard input" : path);
}

// The built-in text takes the same route as a file, so it must pass the same checks, and it is
// parsed anew on each call.
PlatformDescription BuiltinPlatform() { return ParsePlatform(BuiltinPlatformText(), "built-in"); }

}  // namespace linkinit::sim
