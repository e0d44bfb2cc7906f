#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace linkinit::tools {
namespace {

namespace fs = std::filesystem;

// The temporary files and directories of this process, for a signal that
// ends it (an interrupt, a hang-up) to remove them: the handler may only
// read plain memory and call unlink and rmdir.
constexpr int kTemporarySlots = 32;
std::atomic<const char*> temporaries[kTemporarySlots];

int Remember(const std::string& path) {
    for (int i = 0; i < kTemporarySlots; ++i) {
        const char* expected = nullptr;
        if (temporaries[i].compare_exchange_strong(expected, path.c_str())) return i;
    }
    return -1;  // more at once than any command writes: only the signal clean-up misses it
}

void Forget(const std::string& path) {
    for (auto& slot : temporaries) {
        const char* expected = path.c_str();
        slot.compare_exchange_strong(expected, nullptr);
    }
}

extern "C" void RemoveTemporariesAndDie(int sig) {
    for (int i = kTemporarySlots - 1; i >= 0; --i) {  // files before the directory they are in
        if (const char* p = temporaries[i].load()) {
            if (unlink(p) != 0) rmdir(p);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string Reason() { return std::strerror(errno); }

// What a path names, for comparing files: device and inode when it exists,
// else the absolute path with "." and ".." and symbolic links resolved.
struct Identity {
    bool exists = false;
    bool replaceable = false;  // a regular file or a directory: what a rename replaces
    dev_t dev = 0;
    ino_t ino = 0;
    std::string normal;
    bool operator==(const Identity& o) const {
        return exists == o.exists && (exists ? dev == o.dev && ino == o.ino : normal == o.normal);
    }
};

Identity IdentityOf(const std::string& path, bool standardInput) {
    Identity id;
    struct stat st{};
    if (standardInput ? fstat(STDIN_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.replaceable = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    std::error_code ec;
    const fs::path normal = fs::weakly_canonical(fs::absolute(path, ec), ec);
    id.normal = ec ? fs::absolute(path).lexically_normal().string() : normal.string();
    id.replaceable = !standardInput;
    return id;
}

std::string Shown(const std::string& path) { return path == "-" ? "standard input" : path; }

}  // namespace

void InstallTemporaryCleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old{};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) std::signal(sig, RemoveTemporariesAndDie);  // keep what the caller ignores ignored
    }
}

void FailStdout() {
    if (errno == EPIPE) throw StdoutClosed();
    throw sim::OutputError("cannot write to standard output: " + Reason());
}

CLI::Validator FileArgument() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (value.empty()) return "an empty file name; name a file";
            if (value[0] == '-' && value != "-") {
                return "\"" + value + "\" is an option, not a file name (for a file of that name write ./" + value + ")";
            }
            return "";
        },
        "");
}

FilePlan& FilePlan::Input(const std::string& option, const std::string& path) {
    if (!path.empty()) uses_.push_back({option, path, false, path == "-", ""});
    return *this;
}

FilePlan& FilePlan::InputDirectory(const std::string& option, const std::string& path,
                                   const std::vector<std::string>& names) {
    if (path.empty()) return *this;
    uses_.push_back({option, path, false, false, ""});
    for (const std::string& n : names) uses_.push_back({option, path + "/" + n, false, false, path});
    return *this;
}

FilePlan& FilePlan::Output(const std::string& option, const std::string& path, bool dashIsStdout) {
    if (path.empty()) return *this;
    if (path == "-" && !dashIsStdout) {
        throw sim::InputError(option, 0, "",
                              "\"-\": standard output is not an output of this option; name a file (./- for a file of that name)");
    }
    uses_.push_back({option, path, true, path == "-", ""});
    return *this;
}

FilePlan& FilePlan::OutputDirectory(const std::string& option, const std::string& path,
                                    const std::vector<std::string>& names) {
    if (path.empty()) return *this;
    if (path == "-") throw sim::InputError(option, 0, "", "\"-\": an output directory cannot be standard output");
    uses_.push_back({option, path, true, false, ""});
    for (const std::string& n : names) uses_.push_back({option, path + "/" + n, true, false, path});
    return *this;
}

void FilePlan::Check() const {
    // Standard input is read once: a second reader would find it empty.
    const Use* stdinUse = nullptr;
    const Use* stdoutUse = nullptr;
    for (const Use& u : uses_) {
        if (!u.standard) continue;
        const Use*& first = u.output ? stdoutUse : stdinUse;
        if (first) {
            const std::string which = u.output ? "standard output" : "standard input";
            throw sim::InputError(u.option, 0, "",
                                  "\"-\": " + which + " is already " + (u.output ? "written by " : "read as ") +
                                      first->option + "; it can be " + (u.output ? "written" : "read") +
                                      " once (name a file for one of them)");
        }
        first = &u;
    }
    std::vector<Identity> ids;
    ids.reserve(uses_.size());
    for (const Use& u : uses_) ids.push_back(IdentityOf(u.path, u.standard && !u.output));
    for (size_t i = 0; i < uses_.size(); ++i) {
        const Use& out = uses_[i];
        if (!out.output || out.standard || !ids[i].replaceable) continue;
        for (size_t k = 0; k < uses_.size(); ++k) {
            const Use& other = uses_[k];
            if (k == i || (other.output && k < i) || (other.standard && other.output) || !(ids[i] == ids[k])) continue;
            if (!out.of.empty() && out.of == other.of) continue;  // two files of one directory
            if (!other.output) {
                throw sim::InputError(out.option, 0, "",
                                      "\"" + out.path + "\" is " + (other.option == out.option ? "" : "also ") +
                                          "the input " + Shown(other.path) + " (" + other.option +
                                          "): an output never replaces an input; write it elsewhere");
            }
            throw sim::InputError(out.option, 0, "",
                                  "\"" + out.path + "\" is also the output of " + other.option + " (" + other.path +
                                      "); give each output its own file");
        }
    }
}

OutputFile::OutputFile(const std::string& path, const std::string& shown)
    : path_(path), shown_(shown.empty() ? path : shown), target_(path) {
    // Standard output under any of its names is the one stream: a second
    // open of the file behind it would write over what the stream writes.
    if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
        out_ = stdout;
        return;
    }
    struct stat st{};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw sim::OutputError("cannot write " + shown_ + ": it is a directory");
    // A device or a FIFO is written in place, and so is a name for an open
    // file descriptor (/dev/stdout, /proc/self/fd/1): replacing what it
    // points to would cut it off from the stream the shell set up.
    const bool descriptor = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    if (exists && (!S_ISREG(st.st_mode) || descriptor)) {
        out_ = std::fopen(path.c_str(), "wb");
        if (!out_) Fail("cannot write " + shown_ + ": " + Reason());
        return;
    }
    // A file the user may not write stays so: a rename would replace it.
    if (exists && access(path.c_str(), W_OK) != 0) Fail("cannot write " + shown_ + ": " + Reason());
    // A symbolic link stays a link: the file it points to is replaced.
    if (char resolved[PATH_MAX]; exists && realpath(path.c_str(), resolved)) target_ = resolved;
    const fs::path target(target_);
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    temp_ = dir + "/." + target.filename().string() + ".partial-XXXXXX";
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        temp_.clear();
        throw sim::OutputError("cannot write " + shown_ + ": " + Reason());
    }
    temp_ = name.data();
    Remember(temp_);
    // The mode the file would have had: the old one's, or what the umask leaves.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not the owner: the new file is the user's, as a rewrite by them would be.
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    out_ = fdopen(fd, "wb");
    if (!out_) {
        close(fd);
        const std::string reason = Reason();
        Discard();
        throw sim::OutputError("cannot write " + shown_ + ": " + reason);
    }
}

OutputFile::~OutputFile() {
    if (!committed_) Discard();
}

void OutputFile::Discard() noexcept {
    if (out_ && out_ != stdout) std::fclose(out_);
    out_ = nullptr;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        Forget(temp_);
        temp_.clear();
    }
}

void OutputFile::Fail(const std::string& what) const {
    if (out_ == stdout) FailStdout();
    throw sim::OutputError(what);
}

void OutputFile::Write(std::string_view bytes) {
    if (!out_) throw sim::OutputError("cannot write " + shown_ + ": already closed");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        Fail("cannot write " + shown_ + ": " + Reason());
    }
}

void OutputFile::Close() {
    if (closed_) return;
    if (!out_) throw sim::OutputError("cannot write " + shown_ + ": already closed");
    closed_ = true;
    if (out_ == stdout) {
        out_ = nullptr;
        if (std::fflush(stdout) != 0) FailStdout();
        return;
    }
    std::FILE* const out = out_;
    out_ = nullptr;
    const bool flushed = std::fflush(out) == 0 && (temp_.empty() || fsync(fileno(out)) == 0);
    const std::string reason = flushed ? "" : Reason();
    const bool closed = std::fclose(out) == 0;
    if (!flushed || !closed) {
        const std::string why = flushed ? Reason() : reason;
        Discard();
        throw sim::OutputError("cannot write " + shown_ + ": " + why);
    }
}

void OutputFile::Commit() {
    Close();
    if (!temp_.empty()) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            const std::string why = Reason();
            Discard();
            throw sim::OutputError("cannot write " + shown_ + ": " + why);
        }
        Forget(temp_);
        temp_.clear();
    }
    committed_ = true;
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    OutputFile out(path);
    out.Write(bytes);
    out.Commit();
}

void CommitTogether(std::initializer_list<OutputFile*> files) {
    for (OutputFile* f : files) {
        if (f) f->Close();
    }
    for (OutputFile* f : files) {
        if (f) f->Commit();
    }
}

OutputDirectory::OutputDirectory(const std::string& path) : path_(path) {
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw sim::OutputError("cannot write " + path + ": it is not a directory");
        return;
    }
    fs::path target = fs::path(path).lexically_normal();
    if (target.filename().empty()) target = target.parent_path();  // "out/"
    const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw sim::OutputError("cannot create " + parent + ": " + ec.message());
    std::string name = parent + "/." + target.filename().string() + ".partial-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw sim::OutputError("cannot create " + path + ": " + Reason());
    temp_ = buffer.data();
    Remember(temp_);
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0777 & ~mask);
}

OutputDirectory::~OutputDirectory() {
    files_.clear();  // removes what was not committed
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_, ec);
        Forget(temp_);
    }
}

void OutputDirectory::Add(const std::string& name, std::string_view bytes) {
    files_.push_back(std::make_unique<OutputFile>((temp_.empty() ? path_ : temp_) + "/" + name, path_ + "/" + name));
    files_.back()->Write(bytes);
}

void OutputDirectory::Commit() {
    // Everything is on disk before the first rename, so that a failure
    // leaves the old files, not a mixture.
    for (const auto& f : files_) f->Close();
    for (const auto& f : files_) f->Commit();
    if (!temp_.empty()) {
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            throw sim::OutputError("cannot create " + path_ + ": " + Reason());
        }
        Forget(temp_);
        temp_.clear();
    }
    committed_ = true;
}

}  // namespace linkinit::tools
