/*
 * Keeps the fuzz invariant switch and its list in file-local state: violation either prints and
 * aborts, or appends its located text, which takeViolations hands over and clears.
 */
#include "Check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nqv::fuzz {

namespace {
bool g_abort = true;
std::vector<std::string> g_violations;
} // namespace

void setAbortOnViolation(bool abort) { g_abort = abort; }

std::vector<std::string> takeViolations()
{
    std::vector<std::string> out;
    out.swap(g_violations);
    return out;
}

void violation(const std::string& what, const char* file, int line)
{
    const std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
    if (g_abort) {
        std::fprintf(stderr, "invariant violated: %s\n", text.c_str());
        std::abort();
    }
    g_violations.push_back(text);
}

std::string makeScratchFolder(const char* prefix)
{
    // Falls back to /tmp when /dev/shm is not writable; mkdtemp replaces the XXXXXX in place, and
    // a failure aborts.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = std::string(base) + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(name.data()))
        std::abort();
    return name;
}

} // namespace nqv::fuzz
