// What the board room's files share among themselves (not for its users):
// the reader that names file, line and key in every complaint, where things
// were said, and the names the reading and the board values both know.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The TOML reader checks some of its own preconditions with assertions that
// malformed text breaks ("[~", "d=[}"): in a build without NDEBUG they abort,
// and with clang and NDEBUG they become assumptions the optimiser may use
// (undefined behaviour). Its error path after each one handles the text, as
// the gcc NDEBUG build shows, so they are made no-ops: the same behaviour in
// every build. (Its configuration header has an include guard, so this
// definition stands when toml.h includes it again.)
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

#include "board/description.hpp"
#include "board/input.hpp"
#include "board/options.hpp"
#include "format/hex.hpp"

namespace linkinit::sim::board_internal {

constexpr uint8_t kRatioMask = 0x7F;

// Reads one file's tree, naming file, line and key in every complaint.
class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void Fail(int line, const std::string& key, const std::string& message) const {
        throw InputError(file_, line, key, message);
    }
    [[noreturn]] void Fail(const toml::node& node, const std::string& key, const std::string& message) const {
        Fail(Line(node), key, message);
    }
    static int Line(const toml::node& node) { return static_cast<int>(node.source().begin.line); }
    static int Line(const toml::key& key) { return static_cast<int>(key.source().begin.line); }

    uint64_t Int(const toml::node& v, const std::string& key, uint64_t max, uint64_t min = 0) const {
        if (!v.is_integer()) Fail(v, key, "expected an integer");
        const int64_t x = v.as_integer()->get();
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

    const toml::table& Table(const toml::node& v, const std::string& key) const {
        if (!v.is_table()) Fail(v, key, "expected a table");
        return *v.as_table();
    }

    // An unknown key, with the nearest of the keys the table may hold, or
    // all of them when none is near.
    [[noreturn]] void Unknown(const toml::key& k, const std::string& where,
                              const std::vector<std::string>& known) const {
        const std::string near = Suggestion(std::string(k.str()), known);
        std::string list;
        for (const std::string& n : known) list += (list.empty() ? "" : ", ") + n;
        Fail(Line(k), where.empty() ? std::string(k.str()) : where + "." + std::string(k.str()),
             "unknown key" + (near.empty() ? " (known: " + list + ")" : near));
    }

    const std::string& file() const { return file_; }

private:
    std::string file_;
};

// The index of a node name ("socket0" ... "hub1"); -1 for any other text.
inline int NodeNamed(std::string_view name) {
    for (int n = 0; n < kNodeCount; ++n) {
        if (name == kNodeNames[n]) return n;
    }
    return -1;
}

// Option names that are [platform] keys: they place the hardware as well as
// filling the block.
inline bool IsPlatformKey(const std::string& name) { return name == "mmcfgBase" || name == "socketBusBase"; }
inline constexpr const char* kSetInPlatform = "set in [platform]: it places the hardware too";

// Where things were said, for complaints about how they fit together.
struct Lines {
    int nodes[kNodeCount] = {0, 0, 0, 0};
    int hub1Bus = 0;
    int mmcfgBase = 0;
    std::map<std::string, int> keys;  // "platform.bootSocket", "socket1.linkId": line of the value
    int Of(const std::string& key) const {
        const auto it = keys.find(key);
        return it == keys.end() ? 0 : it->second;
    }
};

// The consistency checks of a board read (or changed by board values).
void Check(const Reader& r, PlatformDescription& p, const Lines& lines);

}  // namespace linkinit::sim::board_internal
