/*
 * Reads a whole input file, or standard input for "-", into a string with a size limit, and
 * reports failures as InputError, which carries file, line and key both as fields and in its text.
 */
#include "input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace linkinit::sim {

// Empty parts and a line of 0 are left out: "a.txt", 3, "up", "bad" gives "a.txt:3: up: bad". The
// base class is built first, so its text is complete before file and key are moved away.
InputError::InputError(std::string file, int line, std::string key, const std::string& message)
    : std::runtime_error((file.empty() ? std::string() : file + (line > 0 ? ":" + std::to_string(line) : "") + ": ") +
                         (key.empty() ? std::string() : key + ": ") + message),
      file_(std::move(file)),
      line_(line),
      key_(std::move(key)),
      message_(message) {}

std::string ReadInputFile(const std::string& path, size_t limit) {
    const bool stdinput = path == "-";
    const std::string name = stdinput ? "standard input" : path;
    std::FILE* f = stdinput ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) throw InputError(name, 0, "", std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st{};
    // On Linux fopen can open a directory for reading, and only the read would fail, with a less
    // clear message.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!stdinput) std::fclose(f);
        throw InputError(name, 0, "", "is a directory, not a file");
    }
    std::string text;
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) text.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    bool tooLong = false;
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        if (got == 0) break;
        // Tested before appending, so text never grows past limit.
        if (text.size() + got > limit) {
            tooLong = true;
            break;
        }
        text.append(buf, got);
    }
    const bool failed = std::ferror(f) != 0;
    // Saved because fclose may change errno before the message is built.
    const int err = errno;
    if (!stdinput) std::fclose(f);
    if (tooLong) {
        throw InputError(name, 0, "",
                         "longer than " + std::to_string(limit >> 10) + " KiB, far larger than any real one; refused");
    }
    if (failed) throw InputError(name, 0, "", std::string("the read failed: ") + std::strerror(err));
    return text;
}

}  // namespace linkinit::sim
