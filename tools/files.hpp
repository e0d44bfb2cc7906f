// The files a subcommand reads and writes, and the one way it writes them.
//
// A board capture may be the only recording of a failing board, so no
// command may overwrite its own input, leave a cut file under the name
// asked for, or mix the data of two runs. Every subcommand therefore:
//   1. names every file it will read and write in a FilePlan and calls
//      Check() before it writes anything: an output that is one of the
//      inputs, two outputs in one file, standard input twice, and an
//      output "-" where standard output is not an output are refused as
//      bad input (status 5);
//   2. writes every regular file through OutputFile (or WriteOutputFile)
//      and every directory through OutputDirectory: the data goes to a
//      temporary name beside the one asked for and is renamed over it
//      only when complete and on disk; on any failure the temporary file
//      is removed and what was there before stays exactly as it was.
// Devices and pipes (/dev/null, /dev/stdout, a FIFO) cannot be replaced
// by a rename: they are written in place, and may take several outputs.
//
// File-name options take FileArgument() as their check, so that an empty
// value or the next option ("--trace --json") is refused, not taken as a
// name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "board/input.hpp"

namespace linkinit::tools {

// Standard output could not be written because its reader went away (a
// closed pipe, "| head"): the command ends with the write-failure status,
// without a message (nobody reads it, and the reader chose to stop).
class StdoutClosed : public sim::OutputError {
public:
    StdoutClosed() : sim::OutputError("standard output was closed") {}
};

// Throws StdoutClosed for a closed pipe (errno EPIPE), else OutputError
// naming standard output and the reason.
[[noreturn]] void FailStdout();

// Lets an interrupt, a hang-up or a termination remove the temporary files
// of the outputs being written before the process ends by it. Called once,
// first thing in main.
void InstallTemporaryCleanup();

// The check of a file-name option: refuses "" and a value that starts with
// '-' but is not "-" (the next option taken as the value).
CLI::Validator FileArgument();

class FilePlan {
public:
    // A file the command reads; "-" is standard input. `option` names it
    // in messages ("PLATFORM", "--board"). Empty paths are skipped.
    FilePlan& Input(const std::string& option, const std::string& path);
    // A directory the command reads the files `names` of.
    FilePlan& InputDirectory(const std::string& option, const std::string& path, const std::vector<std::string>& names);
    // A file the command writes; "-" is standard output when `dashIsStdout`.
    FilePlan& Output(const std::string& option, const std::string& path, bool dashIsStdout = false);
    // A directory the command writes the files `names` into.
    FilePlan& OutputDirectory(const std::string& option, const std::string& path, const std::vector<std::string>& names);
    // Throws InputError naming the option for the first conflict.
    void Check() const;

private:
    struct Use {
        std::string option, path;
        bool output;
        bool standard;   // "-": standard input or output
        std::string of;  // for a file of a directory: the directory's path
    };
    std::vector<Use> uses_;
};

// A regular file written whole or not at all. The data goes to a temporary
// file in the same directory (so that the rename cannot cross file
// systems), which Commit flushes to disk and renames over `path`; an
// OutputFile destroyed without Commit removes it. A file that was there
// keeps its name, content and mode until Commit; the new one takes its
// mode, and one the user may not write is refused as an open for writing
// would be. `path` "-" writes standard output, a device or FIFO is written in
// place (no rename is possible); both stream as they are written.
class OutputFile {
public:
    // `shown` names the file in messages when `path` is not the name the
    // user gave (a file inside a directory still being written).
    explicit OutputFile(const std::string& path, const std::string& shown = "");  // throws OutputError
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);  // throws OutputError (StdoutClosed)
    // Flushes the data to disk and closes the file, still under its
    // temporary name; throws OutputError (and removes it) when that fails.
    void Close();
    void Commit();  // Close, then the rename; throws OutputError; the file is complete under its name
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void Fail(const std::string& what) const;
    void Discard() noexcept;
    std::string path_;    // where it is written
    std::string shown_;   // as the user named it
    std::string target_;  // the file renamed over: `path_`, or where its symbolic link points
    std::string temp_;    // empty when written in place
    std::FILE* out_ = nullptr;
    bool closed_ = false;
    bool committed_ = false;
};

// A whole file through OutputFile.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// Outputs of one command that stand or fall together: every file (null
// entries skipped) reaches the disk before the first is renamed, so that a
// failure leaves all the old files rather than a mixture of two runs.
void CommitTogether(std::initializer_list<OutputFile*> files);

// A directory of files written whole or not at all. A directory that does
// not exist is written under a temporary name beside it and renamed into
// place; in one that exists (which may hold other files of the user) each
// file is written to a temporary name and all are renamed once every one is
// complete. On failure nothing of the new output remains.
class OutputDirectory {
public:
    explicit OutputDirectory(const std::string& path);  // throws OutputError
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    void Add(const std::string& name, std::string_view bytes);  // throws OutputError
    void Commit();                                               // throws OutputError

private:
    std::string path_;
    std::string temp_;                  // the new directory, when `path_` did not exist
    std::vector<std::unique_ptr<OutputFile>> files_;
    bool committed_ = false;
};

}  // namespace linkinit::tools
