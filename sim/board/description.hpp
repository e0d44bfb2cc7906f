// A platform description: the board that the simulator builds, read from a
// TOML file (the format is documented in examples/README.md).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <linkinit/records.hpp>

#include "analysis/cost.hpp"
#include "board/input.hpp"
#include "machine/config_space.hpp"
#include "machine/machine.hpp"

namespace linkinit::sim {

inline constexpr uint16_t kDefaultVendorId = 0x4C4E;

// One end of a link: node index as in LinkContext.nodes, port 0 or 1.
struct LinkEnd {
    int node = 0;
    int port = 0;
    bool operator==(const LinkEnd&) const = default;
};

bool NodeIsSocketIndex(int node);
std::string EndName(LinkEnd end);  // "socket0.port1"

// What the far hub end of a link reports in the state byte of its register
// 0x860 while the near end's tuning field holds a value.
struct TuningResponse {
    std::optional<std::pair<uint8_t, uint8_t>> window;  // values (inclusive) that report 0x40
    uint8_t outside = 0x20;                             // state for every other value
    std::map<uint8_t, uint8_t> at;                      // states for single values (take precedence)
    uint8_t StateFor(uint8_t value) const;
};

struct LinkDescription {
    LinkEnd ends[2];
    bool up = true;
    bool atSpeed = false;  // at power-on
    uint8_t bootRatio = 12;
    uint8_t ratioMin = 18;
    uint8_t ratioMax = 24;
    bool featureA[2] = {true, true};  // capability bit 14 of each end's capability register
    bool featureB[2] = {true, true};  // capability bit 12
    std::optional<TuningResponse> tuning;
    int line = 0;  // where the link was described
};

// The hub whose frequency field a link runs at: its first hub end, or hub 0
// for a link between the sockets.
int HubOfLink(const LinkDescription& link);

struct NodeDescription {
    bool present = false;
    uint8_t revision = 0;
    uint16_t vendorId = kDefaultVendorId;
    // Sockets: the identifier the hub end of its link reports (registers
    // 0xCC, 0xD4, 0xD8), from which topology validation derives linkNodeId.
    uint8_t linkId = 0;
    // Hubs: frequency field (device 20 function 2 register 0xD0 bits 1:0) and
    // the port that faces the other hub (register 0x9C bit 28).
    uint8_t frequency = 2;
    std::optional<uint8_t> hubToHubPort;
    // Hub 0 only: register 0x9C bit 25, and the single-socket report of
    // device 20 function 2 register 0xD4 (bit 24; bits 11 and 10 for sockets
    // 0 and 1).
    std::optional<bool> secondHub;
    bool singleSocketReport = false;
    bool reportsSocket[2] = {false, false};
};

struct RawRegister {
    Bdf function;
    uint32_t reg = 0;
    uint32_t value = 0;
};

struct PlatformDescription {
    std::string source;  // file name, or "built-in"
    std::string title;   // optional one-line description
    uint32_t mmcfgBase = kDefaultMmcfgBase;
    uint8_t socketBusBase = 0x3F;
    std::optional<uint8_t> hub1Bus;
    uint8_t bootSocket = 0;
    uint64_t apicBase = kPowerOnApicBase;
    NodeDescription nodes[kNodeCount];
    std::vector<LinkDescription> links;
    HostBlock inputs{};  // the HostBlock as the calling firmware fills it
    std::vector<RawRegister> registers;
    CostModel cost;  // the [cost] table over the defaults
    // Things that do not fit together but that a user may mean (a board made
    // to show the module a fault): "file:line: key: message", one each.
    std::vector<std::string> warnings;

    uint8_t BusOf(int node) const;  // the node's bus
    const LinkDescription* LinkAt(LinkEnd end) const;
    LinkEnd FarEnd(const LinkDescription& link, LinkEnd end) const;
};

// Reads a description; throws InputError.
PlatformDescription LoadPlatformFile(const std::string& path);
PlatformDescription ParsePlatform(const std::string& text, const std::string& source);
// The built-in typical platform (two sockets, one hub, links up at boot speed).
PlatformDescription BuiltinPlatform();
const char* BuiltinPlatformText();

// "--set NAME=VALUE": one option, or one board value (below); throws
// InputError (file "--set", or the board's for a board the value makes
// inconsistent).
void ApplyOptionAssignment(PlatformDescription& platform, const std::string& assignment);
// "12", "0x1f", "true", "false".
bool ParseValueText(const std::string& text, uint64_t& value);

// Board values by name, so that sweeps and --set can vary the hardware:
// "NODE.revision", "hub0.frequency", "hub1.frequency", and for the link of
// the N-th [[link]] table (from 0) "link[N].up", "link[N].atSpeed",
// "link[N].bootRatio", "link[N].ratioMin", "link[N].ratioMax",
// "link[N].featureA", "link[N].featureB" (featureA/B: both ends).
struct BoardKey {
    enum class Field : uint8_t { Revision, Frequency, Up, AtSpeed, BootRatio, RatioMin, RatioMax, FeatureA, FeatureB };
    Field field;
    int index;  // node, or link
    uint32_t maximum;
};
// Null for a name that is no board key; throws InputError for a link the
// board does not have.
std::optional<BoardKey> FindBoardKey(const PlatformDescription& p, std::string_view name);
void SetBoardValue(PlatformDescription& p, const BoardKey& key, uint32_t value);
// Every board value name the board has ("socket0.revision", ...,
// "link[0].up", ...), for suggestions and completion.
std::vector<std::string> BoardKeyNames(const PlatformDescription& p);
// The option names and the board's value names together.
std::vector<std::string> OptionAndBoardNames(const PlatformDescription& p);
// The loader's consistency checks, again, after board values changed.
void CheckPlatform(PlatformDescription& p);

// Bus number of socket s for a base (the module's own rule).
constexpr uint8_t SocketBusFor(uint8_t base, int socket) { return static_cast<uint8_t>((base - socket) & 0xFF); }

// Ratio of a hub frequency field: 18, 22, 24, or 0 for field 3.
constexpr uint8_t RatioOfHubField(uint8_t field) {
    return field == 0 ? 18 : field == 1 ? 22 : field == 2 ? 24 : 0;
}

}  // namespace linkinit::sim
