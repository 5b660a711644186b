#pragma once
// What the fuzz harnesses do when an invariant fails. Under libFuzzer the process aborts at once, so
// that the fuzzer keeps the input; replayed from GoogleTest the violation is recorded instead and the
// test fails with it.
#include <string>
#include <vector>

namespace nqv::fuzz {

// Abort (the fuzzer) or collect (the tests). The tests switch this off before they replay inputs.
void setAbortOnViolation(bool abort);
// The violations recorded since the last call, and cleared.
std::vector<std::string> takeViolations();

void violation(const std::string& what, const char* file, int line);

// A new empty folder for one harness's files, in memory when the system has /dev/shm: the harnesses
// make and remove files on every input, and a disk's journal would make that the slowest part.
std::string makeScratchFolder(const char* prefix);

} // namespace nqv::fuzz

#define NQV_REQUIRE(cond, what)                                                                                        \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::nqv::fuzz::violation(std::string(what) + " [" #cond "]", __FILE__, __LINE__);                            \
    } while (0)
