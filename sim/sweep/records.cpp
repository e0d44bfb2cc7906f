// A configuration's result as a record: JSON Lines and back, and CSV.
#include "sweep/sweep.hpp"

#include <cstdio>

#include "format/hex.hpp"
#include "sweep/internal.hpp"

namespace linkinit::sim {

// Turns one configuration's result into an ordered JSON object, reads such an object back, and
// writes the CSV header and row. ResultJson and ResultFromJson mirror each other field by field,
// so a field added to one belongs in the other. ConfigClassName holds the table of class names in
// enum order, and the reader and both writers go through it. Bad input leaves the reader as an
// InputError that carries `where`, whichever check found it.
const char* ConfigClassName(ConfigClass c) {
    static const char* const kNames[kConfigClasses] = {"completed", "stopped", "fatal", "did-not-converge", "aborted",
                                                       "invalid"};
    return kNames[static_cast<int>(c)];
}

// Searches through ConfigClassName itself, so the two directions can't disagree. The match is
// exact, case included: "Fatal" gives nullopt.
std::optional<ConfigClass> ConfigClassNamed(std::string_view name) {
    for (int c = 0; c < kConfigClasses; ++c) {
        if (name == ConfigClassName(static_cast<ConfigClass>(c))) return static_cast<ConfigClass>(c);
    }
    return std::nullopt;
}

nlohmann::ordered_json ResultJson(const ConfigResult& r) {
    using nlohmann::ordered_json;
    ordered_json values = ordered_json::object();
    for (const auto& [name, value] : r.values) values[name] = value;
    // An empty board is written as "built-in", which ResultFromJson turns back into an empty one.
    // The exit code goes out in hex because the reader accepts nothing else.
    ordered_json j = {{"index", r.index},
                      {"configurations", r.configurations},
                      {"board", r.board.empty() ? "built-in" : r.board},
                      {"values", values},
                      {"class", ConfigClassName(r.cls)},
                      {"boots", r.boots},
                      {"ratio", r.ratio},
                      {"linkSpeedCode", r.linkSpeedCode},
                      {"accessesPerBoot", r.accessesPerBoot},
                      {"estimateNs", r.estimateNs},
                      {"resetNs", r.resetNs},
                      {"exit", {{"code", Hex(r.exitCode, 2)}, {"meaning", r.exitMeaning}}}};
    // Present for a fatal result only; the reader looks for the key, not the class, and otherwise
    // leaves fatalMinor as constructed.
    if (r.cls == ConfigClass::Fatal) j["exit"]["minor"] = r.fatalMinor;
    j["cause"] = r.cause;
    j["rootCause"] = r.rootCause;
    j["knownLoop"] = r.knownLoop;
    if (r.loop) j["loop"] = LoopFactsJson(*r.loop);
    j["command"] = r.command;
    return j;
}

// The JSON library's complaint without its identifier ("[json.exception.
// out_of_range.403] key 'index' not found"), in words.
std::string JsonProblem(const nlohmann::json::exception& e) {
    std::string text = e.what();
    // rfind(prefix, 0) can match at position 0 only, so it is a starts-with test. The + 2 skips
    // the "] " that closes the identifier.
    if (const size_t end = text.find("] "); text.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
        text = text.substr(end + 2);
    }
    const std::string keyPrefix = "key '", keySuffix = "' not found";
    // The size test keeps prefix and suffix from overlapping and the name from being empty. "key
    // 'index' not found" has 21 characters, less 5 and 11 leaves the 5 of index, and the result
    // reads: no "index" field.
    if (text.rfind(keyPrefix, 0) == 0 && text.size() > keyPrefix.size() + keySuffix.size() &&
        text.compare(text.size() - keySuffix.size(), keySuffix.size(), keySuffix) == 0) {
        return "no \"" + text.substr(keyPrefix.size(), text.size() - keyPrefix.size() - keySuffix.size()) + "\" field";
    }
    // 21 is the length of the phrase tested for, so what is left is the type's name.
    if (text.rfind("cannot use at() with ", 0) == 0) return "expected an object of named fields, not " + text.substr(21);
    return "a field of the wrong kind (" + text + ")";
}

// at() throws on a missing key and get() on a wrong type; the one handler at the end turns both
// into an InputError. Fields it doesn't know are ignored.
ConfigResult ResultFromJson(const nlohmann::ordered_json& j, const std::string& where) {
    ConfigResult r;
    try {
        r.index = j.at("index").get<uint64_t>();
        const std::string board = j.at("board").get<std::string>();
        r.board = board == "built-in" ? "" : board;
        // ordered_json keeps the order of the text, and CsvLine writes the values by position; a
        // sorting JSON type would move them to other columns.
        for (const auto& [name, value] : j.at("values").items()) r.values.emplace_back(name, value.get<uint32_t>());
        const auto cls = ConfigClassNamed(j.at("class").get<std::string>());
        if (!cls) throw InputError(where, 0, "class", "unknown class " + j.at("class").get<std::string>());
        r.cls = *cls;
        r.boots = j.at("boots").get<int>();
        r.ratio = j.at("ratio").get<uint8_t>();
        r.linkSpeedCode = j.at("linkSpeedCode").get<uint8_t>();
        r.accessesPerBoot = j.at("accessesPerBoot").get<std::vector<uint64_t>>();
        r.estimateNs = j.at("estimateNs").get<double>();
        r.resetNs = j.at("resetNs").get<double>();
        {
            const std::string code = j.at("exit").at("code").get<std::string>();
            uint64_t value = 0;
            // The length test comes first and fixes the form at 0x and two digits: "0xea" gives
            // 234, while "0xa" and "0x0ea" are refused.
            if (code.size() != 4 || code.compare(0, 2, "0x") != 0 || !ParseValueText(code, value) || value > 0xFF) {
                throw InputError(where, 0, "exit.code", "expected a hex byte such as \"0xea\" (got \"" + code + "\")");
            }
            r.exitCode = static_cast<uint8_t>(value);
        }
        r.exitMeaning = j.at("exit").at("meaning").get<std::string>();
        if (j.at("exit").contains("minor")) r.fatalMinor = j.at("exit").at("minor").get<uint8_t>();
        r.cause = j.at("cause").get<std::string>();
        r.rootCause = j.at("rootCause").get<std::string>();
        r.knownLoop = j.at("knownLoop").get<std::string>();
        r.command = j.at("command").get<std::string>();
        if (j.contains("loop")) {
            const auto& l = j.at("loop");
            // Matched by position, and several neighbours have the same type, so two swapped lines
            // would still compile.
            r.loop = LoopExplanation{l.at("period").get<int>(),
                                     l.at("exits").get<std::vector<std::string>>(),
                                     l.at("flags").get<std::vector<std::string>>(),
                                     l.at("resetTypes").get<std::vector<int>>(),
                                     l.at("nextSpeedCodes").get<std::vector<int>>(),
                                     l.at("flipping").get<std::vector<std::string>>(),
                                     l.at("reprogrammed").get<std::vector<std::string>>(),
                                     l.at("slowLinks").get<std::vector<std::string>>()};
        }
        // Last, so that a record of another kind is named by its first missing field.
        if (!j.contains("configurations")) {
            throw InputError(where, 0, "configurations",
                             "no sweep size in the record (written before records carried it): run the sweep again");
        }
        r.configurations = j.at("configurations").get<uint64_t>();
        // Indexes run from 0, so index 10 of 10 configurations is refused, as is every index when
        // the count is 0.
        if (r.index >= r.configurations) {
            throw InputError(where, 0, "index",
                             std::to_string(r.index) + " is not below the sweep's " + std::to_string(r.configurations) +
                                 " configurations");
        }
    } catch (const nlohmann::json::exception& e) {
        throw InputError(where, 0, "", "not a sweep record: " + JsonProblem(e));
    }
    return r;
}

namespace {

std::string CsvField(const std::string& s) {
    // Quotes only where the text needs it, doubling inner quotes: a "b", c becomes "a ""b"", c".
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

}  // namespace

std::string CsvHeader(const std::vector<std::string>& dimensions) {
    std::string out = "index,board";
    for (const std::string& d : dimensions) out += "," + CsvField(d);
    return out + ",class,boots,ratio,accessesPerBoot,estimateMs,cause,command,rootCause,knownLoop";
}

std::string CsvLine(const ConfigResult& r) {
    std::string out = std::to_string(r.index) + "," + CsvField(r.board.empty() ? "built-in" : r.board);
    // Values go out without their names, so the dimensions given to CsvHeader must be in this same
    // order.
    for (const auto& [name, value] : r.values) out += "," + std::to_string(value);
    std::string accesses;
    // Semicolons keep the list in one unquoted column: accesses of 120, 118 and 5 become
    // 120;118;5.
    for (uint64_t a : r.accessesPerBoot) accesses += (accesses.empty() ? "" : ";") + std::to_string(a);
    char ms[32];
    // Nanoseconds to milliseconds; six decimals keep single nanoseconds, so 1500000 becomes
    // 1.500000.
    std::snprintf(ms, sizeof ms, "%.6f", r.estimateNs / 1e6);
    return out + "," + ConfigClassName(r.cls) + "," + std::to_string(r.boots) + "," + std::to_string(r.ratio) + "," +
           accesses + "," + ms + "," + CsvField(r.cause) + "," + CsvField(r.command) + "," + CsvField(r.rootCause) + "," +
           CsvField(r.knownLoop);
}

}  // namespace linkinit::sim
