// Users' files: the one error type for bad input, and the bounded read of a
// board description, trace or image file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace linkinit::sim {

// Bad input: a file (or "--set", or empty), the line (0 when none applies),
// the key (empty when none applies) and what is wrong. what() is
// "file:line: key: message" with the empty parts left out.
class InputError : public std::runtime_error {
public:
    InputError(std::string file, int line, std::string key, const std::string& message);
    explicit InputError(const std::string& message) : InputError("", 0, "", message) {}
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& key() const { return key_; }
    const std::string& message() const { return message_; }

private:
    std::string file_;
    int line_;
    std::string key_;
    std::string message_;
};

// An output that could not be written (a file, a directory, standard
// output): not the user's input, so it has a status of its own.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// " (did you mean \"NAME\"?)" for the candidate nearest to `word` when it
// is near enough to be a slip of the keyboard; "" otherwise.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates);

// Reads a whole file, or standard input for "-". Refuses, with an InputError
// naming the file, a path that cannot be opened, a directory, a read that
// fails, and anything longer than `limit` bytes (found before the bytes are
// kept, so endless input ends the read).
std::string ReadInputFile(const std::string& path, size_t limit);

// A file, or standard input for "-", read one line at a time, for input
// too large to hold at once (a sweep's records). Refuses what ReadInputFile
// refuses but the size, and a line longer than `lineLimit` bytes (found
// before the bytes are kept). Lines end at '\n', which is not kept.
class LineReader {
public:
    LineReader(const std::string& path, size_t lineLimit);  // throws InputError
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // The next line; false at the end of the input. Throws InputError.
    bool Next(std::string& line);
    int lineNumber() const { return lineNumber_; }

private:
    std::string name_;  // for messages: the path, or "standard input"
    std::FILE* file_ = nullptr;
    size_t lineLimit_;
    int lineNumber_ = 0;
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;  // the bytes of buffer_ not yet handed on
    bool atEnd_ = false;
};

// Far larger than any real one: the largest example board is under 4 KiB,
// and a trace of eight boots under 2 MiB.
inline constexpr size_t kBoardFileLimit = 1u << 20;
inline constexpr size_t kTraceFileLimit = 64u << 20;

}  // namespace linkinit::sim
