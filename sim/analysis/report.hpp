// What a run of the calling firmware did, for a terminal and as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/loop.hpp"
#include "analysis/terminal.hpp"
#include "board/description.hpp"
#include "machine/firmware.hpp"

namespace linkinit::sim {

struct ExitInfo {
    enum class Where : uint8_t {
        Port,         // posted: progress port and status byte 3
        StatusMajor,  // status byte 2 only
        Fatal,        // the processor halted
        Aborted,      // the simulator ended the call
        None,         // the call returned without an exit code
    };
    Where where = Where::None;
    uint8_t code = 0;
    uint8_t minor = 0;  // fatal stops
    std::string meaning;
};

ExitInfo ClassifyExit(const BootRecord& boot);
std::string ProgressMeaning(uint8_t code);
std::string FatalMeaning(uint8_t code, uint8_t minor);
std::vector<std::string> ResultFlagWords(uint32_t flags);
std::string ResetTypeMeaning(uint8_t type);

// The one-line summary of a run ("completed after 2 boots at ratio 24").
std::string SummaryLine(const RunResult& run, int maxBoots);
// Exit status of the command for a run: 0 completed at a known link speed,
// 1 halted, 2 did not converge, 3 stopped early by a run flag, 4 ended by the
// simulator, 6 completed with no link speed known (linkSpeedCode outside 1..3).
int ExitStatus(const RunResult& run);

struct ReportOptions {
    bool registers = false;  // list the registers each boot changed
    int maxBoots = 8;
    // For a run that did not converge: why (ExplainLoop, from a second run).
    std::optional<LoopExplanation> loop;
    TextStyle style;  // colour and width of the text report
};

std::string TextReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options);
nlohmann::json JsonReport(const PlatformDescription& p, const RunResult& run, const ReportOptions& options);

// "socket0.port1.block0+06c (3f:02.5+06c)"
std::string RegisterName(const PlatformDescription& p, Bdf function, uint32_t reg);

}  // namespace linkinit::sim
