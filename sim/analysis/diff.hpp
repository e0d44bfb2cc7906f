// Two register traces compared call by call.
//
// Within a call the accesses are aligned, not compared line by line: the
// longest common subsequence of the two access lists on (kind, width,
// register) pairs them up, so that one extra access early in a call shows as
// one access only in A instead of shifting every record after it. Paired
// accesses whose values differ are reported as the same register with
// different values. The parameter blocks a call starts and ends with are
// compared field by field.
//
// Typical uses: two option sets of one board, a board before and after a
// change, a trace captured on hardware against the simulator's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/terminal.hpp"
#include "board/description.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {

// The longest common subsequence of two key lists: the pairs (i, j) with
// a[i] == b[j], increasing in both. Myers' O((N+M)D) algorithm in linear
// space, so that two long, mostly equal lists cost little.
std::vector<std::pair<size_t, size_t>> AlignKeys(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

// The alignment key of an access: kind, width and the register (the offset
// inside the window for a configuration access, so that two traces with
// different window bases still pair up).
uint64_t AccessKey(const Access& access, uint32_t mmcfgBase);

// What the tool may leave out of a comparison: what a harness chooses and a
// board does not (a capture under QEMU against a simulated run).
struct DiffOptions {
    bool ignorePort = false;     // the progress port's number: postPort, postPortOverride, out8's port
    bool ignoreAddress = false;  // where the block lies: host-address and values pointing into it at one offset
    bool ignoreWindow = false;   // where the configuration window lies: mmcfgBase
    // Calls paired by hand (numbers from 1, A then B); empty: by what they did.
    std::vector<std::pair<int, int>> calls;
};

// "progress-port", "block-address", "window": sets the option; false for
// another word.
bool SetDiffIgnore(DiffOptions& options, const std::string& word);

struct AccessDifference {
    enum class Kind : uint8_t { OnlyInA, OnlyInB, ValueDiffers };
    Kind kind = Kind::OnlyInA;
    int lineA = 0, lineB = 0;  // 0 on the side that has no access
    Access a{}, b{};
    std::string record;  // the record as the trace writes it, without its value
    std::string name;    // the register by node, port and block; empty when none applies
    uint8_t phaseA = 0, phaseB = 0;  // the progress code in status byte 3 when the access was made (0 before one)
};

struct FieldDifference {
    std::string field;  // HostBlock field name
    uint32_t offset = 0;
    std::vector<uint8_t> a, b;  // the field's bytes
};

struct CallDifference {
    int call = 0;  // 1, 2, ...: callA, or callB for a call only in B
    int callA = 0, callB = 0;  // the paired calls' numbers; 0 on the side that has none
    bool onlyInA = false, onlyInB = false;
    size_t accessesA = 0, accessesB = 0, alike = 0;
    CallEnd endA = CallEnd::Returned, endB = CallEnd::Returned;
    uint32_t hostAddressA = 0, hostAddressB = 0;  // where the parameter block sat
    bool addressCompared = true;                  // false with DiffOptions::ignoreAddress
    std::vector<AccessDifference> accesses;
    std::vector<FieldDifference> hostIn, hostOut;
    bool Same() const;
};

struct TraceDifference {
    std::vector<CallDifference> calls;
    bool Same() const;
};

// `naming` names the registers; NamingBoard builds one from a trace when no
// board description is at hand.
//
// Calls are paired by what they did, not by number: by their role (how the
// call ended, the reset it asked for, the last code it posted), the longest
// common subsequence of the two role lists, so that the resets of a 3-boot
// and a 2-boot run align and the completed call meets the completed call;
// calls left between two pairs are paired in order. options.calls pairs by
// hand. Throws InputError for a hand-given call number that is not there.
TraceDifference DiffTraces(const std::vector<TraceCall>& a, const std::vector<TraceCall>& b,
                           const PlatformDescription& naming, const DiffOptions& options = {});

// A board good enough to name the registers of a trace: the sockets' buses
// from the block's socketBusBase, hub 1's bus from the bus range the module
// read from hub 0, every node present.
PlatformDescription NamingBoard(const std::vector<TraceCall>& calls);

// The field differences of two parameter blocks, one entry per field.
std::vector<FieldDifference> DiffHostBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Text like git diff: lines only in A red, only in B green, headings bold
// ("A call 3 ~ B call 2"), when the style has colour.
std::string DiffText(const TraceDifference& d, const std::string& nameA, const std::string& nameB,
                     const TextStyle& style = {});
nlohmann::json DiffJson(const TraceDifference& d, const std::string& nameA, const std::string& nameB);

}  // namespace linkinit::sim
