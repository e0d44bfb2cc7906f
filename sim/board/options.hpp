// The caller's options: every HostBlock input by its name, so that a platform
// description, the command line and the reports can name them.
//
// Names: global inputs by their own name ("requestedSpeed"), node inputs
// under the node ("socket0.pairAEnable", "hub1.revision10Settings"), port
// inputs under the port ("hub0.port1.featureAEnable"), parameter sets by
// index ("socket0.port0.speedSets.2.group1.upper", index 0 for speed code 1).
// The run flag bits have names of their own ("stopBeforeSpeed").
//
// Group prefixes name several fields at once: "ports.X" every port's X,
// "socketPorts.X" and "hubPorts.X" the ports of one kind, "sockets.X" and
// "hubs.X" the node inputs of one kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <linkinit/records.hpp>

namespace linkinit::sim {

struct OptionField {
    std::string name;
    uint16_t offset;  // in the HostBlock
    uint8_t width;    // bytes: 1, 2 or 4
    uint32_t mask;    // the bits of the field in its bytes; 0 for the whole width
};

// Every named input, in HostBlock order.
const std::vector<OptionField>& OptionFields();
const OptionField* FindOptionField(std::string_view name);

// The fields a name stands for: one for a plain name, several for a group
// prefix, none for an unknown name.
std::vector<const OptionField*> ExpandOptionName(std::string_view name);
// Whether some option name, plain or group, begins with `prefix`
// ("socket0.port1." does, "socket0.port2." does not).
bool IsOptionNamePrefix(std::string_view prefix);
// Every name an assignment may use: the plain names and the group names.
std::vector<std::string> AllOptionNames();

// 0 for a plain name; a higher number for more specific groups, so that
// applying assignments in rank order lets the specific ones win.
int OptionNameRank(std::string_view name);

uint32_t OptionMaximum(const OptionField& field);
void SetOption(HostBlock& host, const OptionField& field, uint32_t value);
uint32_t GetOption(const HostBlock& host, const OptionField& field);

// The inputs as a board fills them when nothing else is said.
void ApplyDefaultOptions(HostBlock& host);

// The name of the HostBlock field that holds byte `offset` ("resultFlags",
// "socket0.port1.speedSets.0.group2.upper", "linkContext+0x1a"...).
std::string DescribeHostOffset(uint32_t offset);

// How a value of an option or board value is written for a reader: in hex
// where firmware engineers read hex (revisions, the progress port, register
// field values and bits, the speed request with its 0x20), "0x0f"; in
// decimal for enables, indexes, profiles and ratios. One form per name,
// everywhere the tools show one: map axes, commands, titles, `options`.
// Group names ("hubPorts.upper") take the form of the fields they set.
bool ShownInHex(std::string_view name);
std::string FormatValue(std::string_view name, uint32_t value);

// One line on what an option does, for `options` ("" for a name that is
// no option).
std::string_view OptionDescription(std::string_view name);

// Node names in LinkContext order.
inline constexpr const char* kNodeNames[kNodeCount] = {"socket0", "socket1", "hub0", "hub1"};

}  // namespace linkinit::sim
