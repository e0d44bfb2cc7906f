/*
 * Gives fields of the HostBlock dotted names and reads, writes, lists and describes them by those
 * names. BuildFields makes one table of name, offset, width and mask on first use, and lookup,
 * group expansion and defaults all work from it. A group name is resolved by putting each member's
 * prefix in front of the rest and looking up the result. SetOption and GetOption then act on the
 * bytes an entry points to, low byte first. Descriptions and the choice of hex or decimal sit in a
 * second table, keyed by the last part of the name.
 */
#include "board/options.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "format/hex.hpp"

namespace linkinit::sim {
namespace {

// The member's own spelling becomes the option name, so renaming a member in HostBlock also
// renames what users write. The offset and width follow the struct by themselves.
#define HOST_FIELD(name) OptionField{#name, offsetof(HostBlock, name), sizeof(HostBlock::name), 0}

// Adds one port's fields. `prefix` ends in a dot ("hub0.port1.") and `base` is the port's byte
// offset in the HostBlock.
void AddPortFields(std::vector<OptionField>& out, const std::string& prefix, size_t base) {
    // `name` is copied into the entry's string during the call, so the c_str() of a temporary may
    // be passed in below.
    auto add = [&](const char* name, size_t offset, uint8_t width) {
        // The sum is known only at run time, so the narrowing needs a cast; offsets must stay
        // below 65536 to survive it.
        out.push_back(OptionField{prefix + name, static_cast<uint16_t>(base + offset), width, 0});
    };
#define PORT_FIELD(name) add(#name, offsetof(PortOptions, name), sizeof(PortOptions::name))
    PORT_FIELD(bit22Enable);
    PORT_FIELD(forceReg5cBit0);
    PORT_FIELD(reg5cBit0Value);
    PORT_FIELD(forceReg5cBit1);
    PORT_FIELD(reg5cBit1Value);
    PORT_FIELD(featureBFieldsSet);
    PORT_FIELD(featureBHighField);
    PORT_FIELD(featureBLowField);
    PORT_FIELD(featureBEnable);
    PORT_FIELD(featureAEnable);
    PORT_FIELD(portProfileOff);
    PORT_FIELD(portProfile);
    PORT_FIELD(portFieldOverride);
    PORT_FIELD(portFieldHigh);
    PORT_FIELD(portFieldLow);
#undef PORT_FIELD
    static const char* const kGroups[3] = {"group1", "group2", "group3"};
    // The order is the memory order: a name's index is its byte offset in the ParameterGroup, so
    // "middle" at index 3 is byte 3. Reordering the struct means reordering this list.
    static const char* const kGroupFields[6] = {"upperEnable", "upper", "middleEnable", "middle", "lowerEnable",
                                                "lower"};
    for (int s = 0; s < 3; ++s) {
        // Sets are found by stride, and the index in the name is the array index: "speedSets.2."
        // lies two SpeedParameterSet sizes after the first.
        const size_t set = offsetof(PortOptions, speedSets) + s * sizeof(SpeedParameterSet);
        const std::string sp = "speedSets." + std::to_string(s) + ".";
        // These two widths are written by hand, not taken with sizeof, so they must be changed
        // along with the struct.
        add((sp + "indirectEnable").c_str(), set + offsetof(SpeedParameterSet, indirectEnable), 1);
        add((sp + "indirectValue").c_str(), set + offsetof(SpeedParameterSet, indirectValue), 4);
        for (int g = 0; g < 3; ++g) {
            // Only group1's offset is looked up. group2 and group3 are taken to follow it
            // directly, one ParameterGroup apart and in that order.
            const size_t group = set + offsetof(SpeedParameterSet, group1) + g * sizeof(ParameterGroup);
            for (int f = 0; f < 6; ++f) {
                add((sp + kGroups[g] + "." + kGroupFields[f]).c_str(), group + f, 1);
            }
        }
    }
}

std::vector<OptionField> BuildFields() {
    std::vector<OptionField> out;
    out.push_back(HOST_FIELD(allocationProfile));
    out.push_back(HOST_FIELD(linkParamEnable));
    out.push_back(HOST_FIELD(requestedSpeed));
    out.push_back(HOST_FIELD(assumeRequestedSpeed));
    out.push_back(HOST_FIELD(altRouteLayout));
    out.push_back(HOST_FIELD(hubPortEnables));
    out.push_back(HOST_FIELD(runFlags));
    // These two entries share the runFlags byte with the entry above. Their mask makes SetOption
    // change a single bit and leave the others, while assigning runFlags replaces the whole byte.
    out.push_back(OptionField{"stopBeforeRouting", offsetof(HostBlock, runFlags), 1, kStopBeforeRouting});
    out.push_back(OptionField{"stopBeforeSpeed", offsetof(HostBlock, runFlags), 1, kStopBeforeSpeed});
    out.push_back(HOST_FIELD(splitProfile));
    out.push_back(HOST_FIELD(hubE0Option));
    out.push_back(HOST_FIELD(untrainedPortSetup));
    out.push_back(HOST_FIELD(tuningVariant));
    for (int n = 0; n < kNodeCount; ++n) {
        // Node n's block is found by stride, so kNodeNames has to list the nodes in the order of
        // the nodeOptions array.
        const size_t node = offsetof(HostBlock, nodeOptions) + n * sizeof(NodeOptions);
        const std::string prefix = std::string(kNodeNames[n]) + ".";
        for (int p = 0; p < kPortsPerNode; ++p) {
            // A port's offset is counted from the start of the node block, so the port array must
            // be the first thing in NodeOptions.
            AddPortFields(out, prefix + "port" + std::to_string(p) + ".", node + p * sizeof(PortOptions));
        }
// Like HOST_FIELD, but `node` changes with the loop, so the offset needs a cast. With the prefix
// "socket0." it makes names such as "socket0.pairBEnable".
#define NODE_FIELD(name)                                                                              \
    out.push_back(OptionField{prefix + #name, static_cast<uint16_t>(node + offsetof(NodeOptions, name)), \
                              sizeof(NodeOptions::name), 0})
        // Sockets and hubs get the same five names, so "hub0.pairAEnable" is also a valid name.
        // Group expansion relies on every member having the same fields.
        NODE_FIELD(pairBEnable);
        NODE_FIELD(pairBPort);
        NODE_FIELD(pairAEnable);
        NODE_FIELD(pairAPort);
        NODE_FIELD(revision10Settings);
#undef NODE_FIELD
    }
    out.push_back(HOST_FIELD(postPortOverride));
    out.push_back(HOST_FIELD(postPort));
    return out;
}

#undef HOST_FIELD

struct Group {
    const char* prefix;
    int rank;
    // Unused places are null and end the list early. "ports." fills all eight, so a longer group
    // needs a bigger array.
    const char* members[8];
};

// Group prefixes and the concrete prefixes they stand for.
constexpr Group kGroups[] = {
    {"ports.", 1,
     {"socket0.port0.", "socket0.port1.", "socket1.port0.", "socket1.port1.", "hub0.port0.", "hub0.port1.",
      "hub1.port0.", "hub1.port1."}},
    {"socketPorts.", 2, {"socket0.port0.", "socket0.port1.", "socket1.port0.", "socket1.port1."}},
    {"hubPorts.", 2, {"hub0.port0.", "hub0.port1.", "hub1.port0.", "hub1.port1."}},
    {"sockets.", 2, {"socket0.", "socket1."}},
    {"hubs.", 2, {"hub0.", "hub1."}},
};

// substr shortens the count when `s` is shorter than the prefix, so a short string compares
// unequal and nothing is read past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

const std::vector<OptionField>& OptionFields() {
    // Built at the first call and not changed afterwards, so pointers to its entries stay valid
    // and callers may keep them.
    static const std::vector<OptionField> fields = BuildFields();
    return fields;
}

const OptionField* FindOptionField(std::string_view name) {
    for (const OptionField& f : OptionFields()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::vector<const OptionField*> ExpandOptionName(std::string_view name) {
    std::vector<const OptionField*> out;
    for (const Group& g : kGroups) {
        // No group prefix is the beginning of another, so at most one group can match and the
        // order of kGroups doesn't matter here.
        if (!StartsWith(name, g.prefix)) continue;
        const std::string_view rest = name.substr(std::strlen(g.prefix));
        for (const char* m : g.members) {
            if (!m) break;
            const OptionField* f = FindOptionField(std::string(m) + std::string(rest));
            // All or nothing: if one member lacks the field, the whole name is unknown.
            // "hubs.revision10Settings" gives the fields of hub0 and hub1; "ports." with nothing
            // after it gives none.
            if (!f) return {};
            out.push_back(f);
        }
        return out;
    }
    if (const OptionField* f = FindOptionField(name)) out.push_back(f);
    return out;
}

// Three cases: the text begins a plain name, it begins a group prefix ("hubP"), or it goes past
// one ("ports.speed"). An empty text begins every name and gives true.
bool IsOptionNamePrefix(std::string_view prefix) {
    for (const OptionField& f : OptionFields()) {
        if (StartsWith(f.name, prefix)) return true;
    }
    for (const Group& g : kGroups) {
        if (StartsWith(g.prefix, prefix)) return true;
        if (StartsWith(prefix, g.prefix)) {
            // Asks again with the first member in place of the group: "ports.speed" becomes
            // "socket0.port0.speed". One member can speak for all because they have the same
            // fields. The new text starts with no group prefix, so the recursion ends after one
            // step.
            return IsOptionNamePrefix(std::string(g.members[0]) + std::string(prefix.substr(std::strlen(g.prefix))));
        }
    }
    return false;
}

std::vector<std::string> AllOptionNames() {
    std::vector<std::string> out;
    for (const OptionField& f : OptionFields()) out.push_back(f.name);
    for (const Group& g : kGroups) {
        const std::string first = g.members[0];
        for (const OptionField& f : OptionFields()) {
            // The group's names come from the fields below its first member. For "sockets." that
            // takes in the port fields of socket0 as well, so "sockets.port0.bit22Enable" is
            // listed and ExpandOptionName accepts it.
            if (StartsWith(f.name, first)) out.push_back(g.prefix + f.name.substr(first.size()));
        }
    }
    return out;
}

// A name without a group prefix, known or not, gets 3, above every group. Applied in rising order,
// "ports.featureAEnable" (1) comes first, then "hubPorts.featureAEnable" (2), then
// "hub0.port1.featureAEnable" (3), and the last one written wins.
int OptionNameRank(std::string_view name) {
    for (const Group& g : kGroups) {
        if (StartsWith(name, g.prefix)) return g.rank;
    }
    return 3;
}

uint32_t OptionMaximum(const OptionField& field) {
    // A masked field is a single flag to the caller, whatever its bit position, so its values are
    // 0 and 1.
    if (field.mask) return 1;
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. One byte
    // gives 255, two give 65535.
    return field.width >= 4 ? 0xFFFFFFFFu : (1u << (8 * field.width)) - 1;
}

// The value isn't compared with OptionMaximum here: bytes beyond the width are dropped, so 0x1FF
// in a one-byte field is stored as 0xFF. A caller that wants an error must check first.
void SetOption(HostBlock& host, const OptionField& field, uint32_t value) {
    auto* bytes = reinterpret_cast<uint8_t*>(&host) + field.offset;
    if (field.mask) {
        // Only the first byte is touched, so a mask must fit in the low eight bits. Any nonzero
        // value sets the bit.
        bytes[0] = static_cast<uint8_t>(value ? (bytes[0] | field.mask) : (bytes[0] & ~field.mask));
        return;
    }
    // Low byte first, whatever the host's byte order: 0x1234 in a two-byte field is stored as
    // 0x34, 0x12.
    for (int i = 0; i < field.width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of SetOption. A masked field reads as 1 when set, not as the mask, so the result can
// be passed back to SetOption unchanged.
uint32_t GetOption(const HostBlock& host, const OptionField& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&host) + field.offset;
    if (field.mask) return (bytes[0] & field.mask) ? 1 : 0;
    uint32_t value = 0;
    // Widened before the shift, since a byte would otherwise be promoted to int and a shift by 24
    // could reach the sign bit.
    for (int i = 0; i < field.width; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// Writes only the fields listed below and doesn't clear the block first; the others keep what
// `host` already held.
void ApplyDefaultOptions(HostBlock& host) {
    struct Default {
        const char* name;
        uint32_t value;
    };
    // A board that lets the module bring the links to the fastest speed they
    // share, with both link features allowed and a parameter set per speed.
    static const Default kDefaults[] = {
        {"linkParamEnable", 1},
        {"requestedSpeed", 0},
        {"hubPortEnables", 1},
        {"untrainedPortSetup", 1},
        {"postPort", 0x80},
        {"sockets.pairAEnable", 1},
        {"sockets.pairAPort", 0},
        {"sockets.pairBEnable", 1},
        {"sockets.pairBPort", 1},
        {"hubs.revision10Settings", 1},
        {"ports.featureAEnable", 1},
        {"ports.featureBEnable", 1},
        {"ports.portProfile", 1},
    };
    for (const Default& d : kDefaults) {
        // A name the table doesn't know expands to nothing and is passed over without an error, so
        // these names must follow any renamed field.
        for (const OptionField* f : ExpandOptionName(d.name)) SetOption(host, *f, d.value);
    }
    // Parameter sets: the window value and the group fields grow with the speed.
    for (int s = 0; s < 3; ++s) {
        const std::string sp = "ports.speedSets." + std::to_string(s) + ".";
        // Built anew for each speed because the values depend on s. From set 0 to set 2,
        // indirectValue goes from 0x0A to 0x0E, group1.upper from 0x20 to 0x30, group1.middle from
        // 4 to 6 and group3.upper from 0x60 to 0x80.
        const Default set[] = {
            {"indirectEnable", 1},
            {"indirectValue", static_cast<uint32_t>(0x0A + 2 * s)},
            {"group1.upperEnable", 1},
            {"group1.upper", static_cast<uint32_t>(0x20 + 8 * s)},
            {"group1.middleEnable", 1},
            {"group1.middle", static_cast<uint32_t>(4 + s)},
            {"group3.upperEnable", 1},
            {"group3.upper", static_cast<uint32_t>(0x60 + 0x10 * s)},
        };
        for (const Default& d : set) {
            // Each entry reaches all eight ports, since sp starts with "ports.".
            for (const OptionField* f : ExpandOptionName(sp + d.name)) SetOption(host, *f, d.value);
        }
    }
}

// Looks among the options first, then among the other named fields, and falls back to the bare
// offset, so each offset gets some text, even one outside the block.
std::string DescribeHostOffset(uint32_t offset) {
    struct Named {
        const char* name;
        uint32_t offset, size;
    };
    // Fields that have no entry in the option table, so SetOption can't reach them by name. A
    // range here that overlapped an option would lose to it.
    static const Named kOthers[] = {
        {"mmcfgBase", offsetof(HostBlock, mmcfgBase), 4},
        {"socketBusBase", offsetof(HostBlock, socketBusBase), 1},
        {"reserved2d7", offsetof(HostBlock, reserved2d7), sizeof(HostBlock::reserved2d7)},
        {"linkContext", offsetof(HostBlock, linkContext), sizeof(LinkContext)},
        {"resultFlags", offsetof(HostBlock, resultFlags), 4},
        {"resetType", offsetof(HostBlock, resetType), 1},
        {"reserved587", offsetof(HostBlock, reserved587), sizeof(HostBlock::reserved587)},
        {"nextSpeedCode", offsetof(HostBlock, nextSpeedCode), 1},
        {"linkSpeedCode", offsetof(HostBlock, linkSpeedCode), 1},
    };
    char rel[16];
    for (const OptionField& f : OptionFields()) {
        // Masked entries are passed over: they share the runFlags byte, which should be reported
        // under its own name.
        if (!f.mask && offset >= f.offset && offset < f.offset + f.width) {
            if (offset == f.offset) return f.name;
            // Options are at most four bytes wide, so the distance is 1 to 3 and plain decimal
            // will do: the second byte of a set's indirectValue ends in "indirectValue+1". The
            // larger fields below use hex.
            std::snprintf(rel, sizeof rel, "+%u", offset - f.offset);
            return f.name + rel;
        }
    }
    for (const Named& n : kOthers) {
        if (offset >= n.offset && offset < n.offset + n.size) {
            if (offset == n.offset) return n.name;
            return std::string(n.name) + "+" + Hex(offset - n.offset);
        }
    }
    // Bytes of the node option blocks that have no name.
    return "byte +" + Hex(offset, 3);
}

namespace {

// The last part of a name: "upper" of "hub0.port1.speedSets.0.group1.upper".
std::string_view Leaf(std::string_view name) {
    // A name without a dot is its own last part, which is how global inputs such as "postPort" are
    // found.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

struct OptionText {
    const char* leaf;
    // Used by FormatValue for every name with this last part, so one name can't be shown in two
    // forms.
    bool hex;
    const char* description;
};

// By the last part of the name: a port's, node's or global input means the
// same wherever it sits.
constexpr OptionText kOptionTexts[] = {
    {"allocationProfile", false, "1 or 2 selects the alternative receive-allocation profile"},
    {"linkParamEnable", false, "nonzero lets the link parameter phase program the links"},
    {"requestedSpeed", true, "requested link speed: 0x01-0x03 a speed code, 0 the fastest, 0x20 keep, 0x06 skip"},
    {"assumeRequestedSpeed", false, "with hub 0 below revision 0x10, take the current speed to be requestedSpeed"},
    {"altRouteLayout", false, "nonzero selects the alternative route table layout"},
    {"hubPortEnables", false, "nonzero sets, zero clears, the port control bits of trained hub ports"},
    {"runFlags", true, "bit 0 stopBeforeRouting, bit 1 stopBeforeSpeed"},
    {"stopBeforeRouting", false, "stop after the link settings stage, before routing (runFlags bit 0)"},
    {"stopBeforeSpeed", false, "stop after the link parameter phase (runFlags bit 1)"},
    {"splitProfile", false, "selects the allocation split of the sockets"},
    {"hubE0Option", true, "extra bits in hub register 0xE0"},
    {"untrainedPortSetup", false, "nonzero writes fixed settings into hub ports whose link is not trained"},
    {"tuningVariant", false, "2 selects a variant of the socket port tuning"},
    {"postPortOverride", false, "nonzero sends progress and fatal codes to postPort instead of port 0x80"},
    {"postPort", true, "I/O port of the progress codes when postPortOverride is set"},
    {"pairBEnable", false, "sockets: keeps the second link-pair setting, on port pairBPort"},
    {"pairBPort", false, "sockets: the port (0 or 1) of the second link-pair setting"},
    {"pairAEnable", false, "sockets: keeps the first link-pair setting, on port pairAPort"},
    {"pairAPort", false, "sockets: the port (0 or 1) of the first link-pair setting"},
    {"revision10Settings", false, "hubs: nonzero applies the revision-0x10 settings to such a hub"},
    {"bit22Enable", false, "nonzero sets, zero clears, bit 22 of the port's link control register"},
    {"forceReg5cBit0", false, "hub ports: forces bit 0 of block-1 register 0x5C to reg5cBit0Value"},
    {"reg5cBit0Value", false, "hub ports: the value forced into bit 0 of register 0x5C"},
    {"forceReg5cBit1", false, "hub ports: forces bit 1 of block-1 register 0x5C to reg5cBit1Value"},
    {"reg5cBit1Value", false, "hub ports: the value forced into bit 1 of register 0x5C"},
    {"featureBFieldsSet", false, "enabling feature B also programs featureBHighField and featureBLowField"},
    {"featureBHighField", true, "2-bit value for bits 11:10 of the feature B register"},
    {"featureBLowField", true, "6-bit value for bits 5:0 of the feature B register"},
    {"featureBEnable", false, "allows feature B on the port's link"},
    {"featureAEnable", false, "allows feature A on the port's link"},
    {"portProfileOff", false, "hub ports: nonzero leaves the port profile unapplied"},
    {"portProfile", false, "hub ports: port profile 1, 2 or other"},
    {"portFieldOverride", false, "hub ports: register 0xD54's fields come from portFieldHigh and portFieldLow"},
    {"portFieldHigh", true, "hub ports: 3-bit value for bits 8:6 of register 0xD54"},
    {"portFieldLow", true, "hub ports: 3-bit value for bits 5:3 of register 0xD54"},
    {"indirectEnable", false, "nonzero writes indirectValue through the indirect window (set N: speed code N+1)"},
    {"indirectValue", true, "the value written through the indirect window (bits 4:0)"},
    {"upperEnable", false, "nonzero writes the group's upper field"},
    {"upper", true, "the group's upper field value"},
    {"middleEnable", false, "nonzero writes the group's middle field"},
    {"middle", true, "the group's middle field value"},
    {"lowerEnable", false, "nonzero writes the group's lower field"},
    {"lower", true, "the group's lower field value"},
    // Board values.
    {"revision", true, ""},
};

// Only the last part is compared, so group names work without being expanded, but a match doesn't
// prove that the full name exists. A new option needs its own row, or it is shown in decimal with
// no description.
const OptionText* TextOf(std::string_view name) {
    const std::string_view leaf = Leaf(name);
    for (const OptionText& t : kOptionTexts) {
        if (leaf == t.leaf) return &t;
    }
    return nullptr;
}

}  // namespace

bool ShownInHex(std::string_view name) {
    const OptionText* t = TextOf(name);
    return t && t->hex;
}

std::string FormatValue(std::string_view name, uint32_t value) {
    // With the value 15, "postPort" gives "0x0f" and "tuningVariant" gives "15". Names without a
    // row are written in decimal.
    return ShownInHex(name) ? Hex(value, 2) : std::to_string(value);
}

std::string_view OptionDescription(std::string_view name) {
    const OptionText* t = TextOf(name);
    // The full name must expand as well: "nosuch.upper" has a known last part but yields "". The
    // view points at a string literal, so it stays valid after `name` is gone.
    return t && !ExpandOptionName(name).empty() ? t->description : "";
}

}  // namespace linkinit::sim
