// Running the built linkinit-sim as a script would: through the shell, from
// the source tree, with its standard output and error captured in files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace linkinit::tooltest {

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `args` is shell text after the binary (redirections and pipes allowed);
// `prefix` is shell text before the command (variables, environment).
// Standard output goes to `outPath` (a scratch file, or /dev/full), and is
// read back into `out` unless `readOut` is false.
inline Result RunTool(const std::string& args, const std::string& prefix, const std::string& outPath,
                      const std::string& errPath, bool readOut = true) {
    const std::string command = "cd '" LINKINIT_SOURCE_DIR "' && " + prefix + " '" LINKINIT_SIM "' " + args +
                                " >'" + outPath + "' 2>'" + errPath + "'";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (readOut) r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

}  // namespace linkinit::tooltest
