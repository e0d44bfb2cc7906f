// Text for a terminal: colour by what a line says, and long lines wrapped
// at word boundaries to the terminal's width. The commands decide whether
// standard output gets colour (--color, NO_COLOR, a terminal or not) and
// pass the result here; everything that writes text for people paints
// through Paint, so a line means the same colour in every command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace linkinit::sim {

enum class Tint : unsigned char {
    Fatal,    // a fatal stop and what the module found
    Loop,     // a reset loop, boots that repeat
    AtSpeed,  // links at operating speed, a run that completed at a known speed
    Added,    // a line only in the second of two things compared
    Removed,  // a line only in the first
    Heading,  // the heading of a part (a call, a pair of calls)
    Hunk,     // where a difference lies
};

struct TextStyle {
    bool colour = false;
    size_t width = 100;  // columns; 0: never wrap
};

// `text` in the tint's colour when the style has colour, else unchanged.
std::string Paint(const TextStyle& style, Tint tint, std::string_view text);

// `text` in lines of at most `width` columns, broken between words (a word
// longer than a line stands alone): the first line goes on after `column`
// columns already written, every other line starts with `indent` spaces.
// Width 0 leaves the text on one line.
std::string WrapWords(std::string_view text, size_t width, size_t indent, size_t column);
// The same for a list: the items joined by ", ", broken only between items.
std::string WrapItems(const std::vector<std::string>& items, size_t width, size_t indent, size_t column);

}  // namespace linkinit::sim
