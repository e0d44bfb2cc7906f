// linkinit-sim decode: a progress code or the hub 0 status or error register
// of a stopped board, in words.
#include <memory>
#include <string>
#include <vector>

#include "analysis/decode.hpp"
#include "commands.hpp"

namespace linkinit::tools {
namespace {

using namespace linkinit::sim;

// Turns register values from the command line into words or JSON and reports by exit status
// whether all their codes were known. AddDecodeCommand ties the options to a DecodeArgs, and once
// parsing is done its callback passes them to Decode and puts the outcome in the shared
// Invocation.
struct DecodeArgs {
    std::vector<std::string> values;
    bool json = false;
};

int Decode(const DecodeArgs& args) {
    std::vector<Decoded> all;
    for (const std::string& v : args.values) all.push_back(DecodeValue(v));  // every value read before any output
    // One unknown value is enough to turn the exit status into kExitHalted, yet the remaining
    // values are still decoded and printed.
    bool known = true;
    std::string text;
    nlohmann::json list = nlohmann::json::array();
    for (const Decoded& d : all) {
        known = known && d.known;
        // Only the width of the style is used here, so the colour choice is fixed at "never".
        text += (text.empty() ? "" : "\n") + DecodedText(d, StdoutStyle("never").width);
        list.push_back(DecodedJson(d));
    }
    WriteStdout(args.json ? JsonText({{"values", list}}) + "\n" : text);
    return known ? kExitOk : kExitHalted;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, Invocation& invocation) {
    // The options write into this object during parsing, after this function has returned. The
    // copy of the pointer held by the callback keeps it alive until then.
    auto args = std::make_shared<DecodeArgs>();
    CLI::App* decode = app.add_subcommand("decode", "a progress code or the hub 0 status or error register in words");
    decode->add_option("value", args->values,
                       "hex, as a debug card or a PCI tool shows it: a progress code (a4), the status\n"
                       "register 00:14.1+09c (a4011800) or the error register 00:14.1+0a0 (e1020000);\n"
                       "name the register to be explicit: progress=, status= or 9c=, error= or a0=")
        ->required()
        ->type_name("VALUE...");
    decode->add_flag("--json", args->json, "print the decoded values as one JSON document");
    decode->footer(
        "A register value is taken as the status register when its top byte is a progress or\n"
        "exit code, as the error register when it is a fatal code or zero.\n"
        "Exit status: 0 every value decoded, 1 a value holds a code the module does not leave\n"
        "(shown as unknown), 5 a value that is not hex.\n"
        "Example: linkinit-sim decode e1 $(setpci -s 00:14.1 9c.l) $(setpci -s 00:14.1 a0.l)");
    decode->callback([args, &invocation] {
        // Set before Decode runs, so the flag is already in place if decoding throws.
        invocation.json = args->json;
        invocation.status = Decode(*args);
    });
}

}  // namespace linkinit::tools
