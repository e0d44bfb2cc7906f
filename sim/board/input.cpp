/*
 * Reads users' files under a size limit and turns whatever goes wrong into an InputError that says
 * where. ReadInputFile and LineReader both open through OpenInput, which has closed its own file
 * by the time it throws, and both leave standard input open because they don't own it. Size limits
 * are checked before bytes are appended, so memory stays bounded even when the input has no end.
 * Suggestion is separate: it picks the nearest known word by the edit distance that Distance
 * computes.
 */
#include "board/input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace linkinit::sim {

namespace {
// A key far longer than any real one is shown by its beginning.
constexpr size_t kKeyShown = 120;
// Limits the key in both what() and key(): 121 bytes become the first 120 plus "...".
std::string Shown(const std::string& key) { return key.size() > kKeyShown ? key.substr(0, kKeyShown) + "..." : key; }
}  // namespace

// The base class is initialised before the members, so the text is built from `file` while it
// still holds its value; the move into file_ comes after. "a.toml", 3, "k", "m" gives "a.toml:3:
// k: m". Without a file name the line number is left out of the text too.
InputError::InputError(std::string file, int line, std::string key, const std::string& message)
    : std::runtime_error((file.empty() ? std::string() : file + (line > 0 ? ":" + std::to_string(line) : "") + ": ") +
                         (key.empty() ? std::string() : Shown(key) + ": ") + message),
      file_(std::move(file)),
      line_(line),
      key_(Shown(key)),
      message_(message) {}

namespace {

// Edit distance with adjacent transpositions, cut off at `limit`.
size_t Distance(const std::string& a, const std::string& b, size_t limit) {
    // Each edit changes the length by at most one, so the difference in length is a lower bound
    // and the table can be skipped.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    // Three rows are enough: a transposition looks back two rows, the other edits one.
    std::vector<size_t> prev2(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            // The last two characters are swapped: "prot" to "port" costs 1 here, where two
            // substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                cur[j] = std::min(cur[j], prev2[j - 2] + 1);
            }
        }
        // After both swaps prev2 holds row i-1, prev holds row i, and cur is the oldest row, free
        // to be overwritten. That is why the result is read from prev.
        prev2.swap(prev);
        prev.swap(cur);
    }
    return prev[b.size()];
}

}  // namespace

std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
    // Near enough: a third of the word's length, at least one edit, at most four.
    const size_t limit = std::min<size_t>(4, std::max<size_t>(1, word.size() / 3));
    if (word.size() > 200) return "";
    const std::string* best = nullptr;
    // Starting one above the limit rejects candidates that are too far; the strict comparison
    // below keeps the first of equally near ones.
    size_t bestDistance = limit + 1;
    for (const std::string& c : candidates) {
        const size_t d = Distance(word, c, limit);
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    return best ? " (did you mean \"" + *best + "\"?)" : "";
}

namespace {

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

// The file, or standard input for "-"; refuses one that cannot be opened and a directory.
std::FILE* OpenInput(const std::string& path, struct stat& st) {
    const bool stdinput = path == "-";
    std::FILE* f = stdinput ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) throw InputError(InputName(path), 0, "", std::string("cannot open the file: ") + std::strerror(errno));
    st = {};
    // Opening a directory for reading can succeed, so the check is made on the open stream. If
    // fstat fails, st doesn't pass for a regular file and ReadInputFile reserves nothing.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!stdinput) std::fclose(f);
        throw InputError(InputName(path), 0, "", "is a directory, not a file");
    }
    return f;
}

}  // namespace

std::string ReadInputFile(const std::string& path, size_t limit) {
    const bool stdinput = path == "-";
    const std::string name = InputName(path);
    struct stat st{};
    std::FILE* f = OpenInput(path, st);
    std::string text;
    // Only a saving of reallocations: a pipe has no useful size and a file may grow, so the loop
    // below enforces the limit.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) text.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    bool tooLong = false;
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        if (got == 0) break;
        // Exactly `limit` bytes are accepted; one more is refused.
        if (text.size() + got > limit) {
            tooLong = true;
            break;
        }
        text.append(buf, got);
    }
    // Both are taken before fclose, which ends the stream's life and may change errno.
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (!stdinput) std::fclose(f);
    if (tooLong) {
        throw InputError(name, 0, "",
                         "longer than " + std::to_string(limit >> 10) + " KiB, far larger than any real one; refused");
    }
    if (failed) throw InputError(name, 0, "", std::string("the read failed: ") + std::strerror(err));
    return text;
}

LineReader::LineReader(const std::string& path, size_t lineLimit)
    : name_(InputName(path)), lineLimit_(lineLimit), buffer_(size_t{1} << 16) {
    struct stat st{};
    file_ = OpenInput(path, st);
}

LineReader::~LineReader() {
    if (file_ && file_ != stdin) std::fclose(file_);
}

bool LineReader::Next(std::string& line) {
    line.clear();
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        const size_t take = newline ? static_cast<size_t>(newline - begin) : end_ - start_;
        // `line` may already hold pieces from earlier buffers, so the limit covers the whole line,
        // not one piece. The line isn't counted yet, hence the + 1 in the message.
        if (line.size() + take > lineLimit_) {
            throw InputError(name_, lineNumber_ + 1, "",
                             "a line longer than " + std::to_string(lineLimit_ >> 10) +
                                 " KiB, far longer than any real one; refused");
        }
        line.append(begin, take);
        start_ += take;
        if (newline) {
            ++start_;
            ++lineNumber_;
            return true;
        }
        // Reached with an empty buffer once a read has returned nothing. Later calls come here
        // again and keep returning false.
        if (atEnd_) {
            if (line.empty()) return false;
            ++lineNumber_;  // a last line without its '\n'
            return true;
        }
        // All unread bytes are now in `line`, so the buffer can be refilled from its front.
        start_ = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (end_ == 0) {
            if (std::ferror(file_)) {
                throw InputError(name_, 0, "", std::string("the read failed: ") + std::strerror(errno));
            }
            atEnd_ = true;
        }
    }
}

}  // namespace linkinit::sim
