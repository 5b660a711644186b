// A forced exit (a second signal) that comes just as the station writes a finished update's record:
// the record is in the log exactly once, whichever of the two writes it. The signal is raised at the
// write itself, in a child of the test (a death test), so the moment is the same on every run.
#include "outputs/ForcedExit.h"
#include "outputs/UpdateLog.h"
#include "platform/Interrupt.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace nqv::test {
namespace {

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What the station does with a finished update's record: while the outputs write it, a forced exit
// would write it too; once the log has it, the forced exit's texts no longer hold it.
[[noreturn]] void writeWithTheSignalAt(const fs::path& log, bool afterTheWrite)
{
    platform::watchInterrupt();
    UpdateLog file;
    std::string why;
    if (!file.open(log.string(), {}, why))
        std::_Exit(90);
    StationEvent result{.kind = EventKind::Result, .place = "the place"};
    result.result = Result::Ok;
    armForcedExit();
    publishForcedExit({.logRecords = file.record(result)}, &file.file());
    ::raise(SIGINT); // the first request: the station stops after the running pieces
    {
        const platform::InterruptsHeld held;
        if (!afterTheWrite)
            ::raise(SIGTERM);
        file.write(result, why);
        if (afterTheWrite)
            ::raise(SIGTERM);
        publishForcedExit({}, &file.file());
    }
    std::_Exit(91); // the second request ended the process before this
}

TEST(ForcedExitAtTheWrite, ARecordIsWrittenExactlyOnce)
{
    const fs::path dir = makeTempDir("nqv-forced-exit-");
    for (const bool afterTheWrite : {false, true}) {
        SCOPED_TRACE(afterTheWrite ? "the signal after the write" : "the signal before the write");
        const fs::path log = dir / (afterTheWrite ? "after.jsonl" : "before.jsonl");
        EXPECT_EXIT(writeWithTheSignalAt(log, afterTheWrite), ::testing::ExitedWithCode(128 + SIGTERM), "");
        std::ifstream in(log, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(countOf(text, "\"place\":\"the place\""), 1u) << text;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace nqv::test
