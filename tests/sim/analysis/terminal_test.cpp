// Text for a terminal: lines broken between words at the width, never in a
// word, and colour only when asked for.
#include <gtest/gtest.h>

#include "analysis/terminal.hpp"

namespace linkinit::sim {
namespace {

TEST(Terminal, WrapsBetweenWords) {
    const struct {
        const char* text;
        size_t width, indent, column;
        const char* wrapped;
    } cases[] = {
        {"one two three", 100, 4, 0, "one two three"},
        {"one two three", 0, 4, 0, "one two three"},  // width 0: never
        {"one two three", 7, 2, 0, "one two\n  three"},
        {"one two three", 8, 2, 0, "one two\n  three"},
        // The first line goes on after what is already written.
        {"one two three", 12, 4, 4, "one two\n    three"},
        // A word longer than a line stands alone on its line, whole.
        {"a socket0.port0.block1+0cc b", 10, 2, 0, "a\n  socket0.port0.block1+0cc\n  b"},
        // Runs of spaces between words are one break.
        {"one   two", 100, 0, 0, "one two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WrapWords(c.text, c.width, c.indent, c.column), c.wrapped);
    }
}

TEST(Terminal, PaintsOnlyWithColour) {
    EXPECT_EQ(Paint(TextStyle{false, 80}, Tint::Fatal, "halted"), "halted");
    EXPECT_EQ(Paint(TextStyle{true, 80}, Tint::Fatal, "halted"), "\x1b[1;31mhalted\x1b[0m");
    EXPECT_EQ(Paint(TextStyle{true, 80}, Tint::Added, "+ w32"), "\x1b[32m+ w32\x1b[0m");
    EXPECT_EQ(Paint(TextStyle{true, 80}, Tint::Removed, "- w32"), "\x1b[31m- w32\x1b[0m");
    EXPECT_EQ(Paint(TextStyle{true, 80}, Tint::Loop, ""), "");
}

}  // namespace
}  // namespace linkinit::sim
