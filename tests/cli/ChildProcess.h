#pragma once
// The console program run as a script runs it: a child process with its own standard output and
// standard error, one file per system beside this header.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nqv::test {

struct ChildRun {
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;      // the signal that ended it (POSIX)
    bool killed = false; // it overran the bound
    std::string out, err;
};

// Runs `program` with `args` (UTF-8), standard input empty. When `interruptWhen` is given, sends
// Ctrl-C (SIGINT; on Windows the console event, through a console of the child's own) once
// standard error contains that text.
// Killed when it runs longer than `bound`. `env` ("NAME=VALUE", UTF-8) is set over this process's
// environment for the child.
ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::optional<std::string>& interruptWhen, std::chrono::seconds bound,
                  const std::vector<std::string>& env = {});

// An environment (`current`, "NAME=VALUE" each) with `extra` set over it.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& current,
                                                const std::vector<std::string>& extra)
{
    std::vector<std::string> out;
    auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : extra)
            if (e.starts_with(name))
                return true;
        return false;
    };
    for (const auto& e : current)
        if (!overridden(e))
            out.push_back(e);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

} // namespace nqv::test
