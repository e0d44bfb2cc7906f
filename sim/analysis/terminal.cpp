#include "analysis/terminal.hpp"

#include <algorithm>

namespace linkinit::sim {
namespace {

// Select graphic rendition: what git and most tools use.
const char* Code(Tint t) {
    switch (t) {
        case Tint::Fatal: return "\x1b[1;31m";  // bold red
        case Tint::Loop: return "\x1b[33m";     // yellow
        case Tint::AtSpeed: return "\x1b[32m";  // green
        case Tint::Added: return "\x1b[32m";
        case Tint::Removed: return "\x1b[31m";
        case Tint::Heading: return "\x1b[1m";   // bold
        case Tint::Hunk: return "\x1b[36m";     // cyan
    }
    return "";
}

constexpr const char* kReset = "\x1b[0m";

}  // namespace

std::string Paint(const TextStyle& style, Tint tint, std::string_view text) {
    if (!style.colour || text.empty()) return std::string(text);
    return Code(tint) + std::string(text) + kReset;
}

namespace {

// Pieces that are never broken, one space between two on a line.
std::string Layout(const std::vector<std::string_view>& pieces, size_t width, size_t indent, size_t column) {
    std::string out;
    size_t at = column;  // columns on the current line
    bool lineHasPiece = false;
    for (const std::string_view piece : pieces) {
        if (width && lineHasPiece && at + 1 + piece.size() > width) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
        } else if (lineHasPiece) {
            out += ' ';
            ++at;
        }
        out += piece;
        at += piece.size();
        lineHasPiece = true;
    }
    return out;
}

}  // namespace

std::string WrapWords(std::string_view text, size_t width, size_t indent, size_t column) {
    std::vector<std::string_view> words;
    for (size_t i = 0; i < text.size();) {
        const size_t start = text.find_first_not_of(' ', i);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        i = end;
    }
    return Layout(words, width, indent, column);
}

std::string WrapItems(const std::vector<std::string>& items, size_t width, size_t indent, size_t column) {
    std::vector<std::string> withCommas;
    for (size_t i = 0; i < items.size(); ++i) withCommas.push_back(items[i] + (i + 1 < items.size() ? "," : ""));
    return Layout(std::vector<std::string_view>(withCommas.begin(), withCommas.end()), width, indent, column);
}

}  // namespace linkinit::sim
