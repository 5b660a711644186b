// --json read by a reader that stalls: standard output is a pipe of one page that the test does not
// read, most of it already full, until the program has said on standard error that the work is done. A program that
// waited for the reader would never say it (and be killed at the bound); the stream, read afterwards, is whole.
#include "tests/cli/posix/ChildControl.h"
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace nqv::test {
namespace {

using Fields = std::map<std::string, std::string>;

std::vector<Fields> events(const std::string& out)
{
    std::vector<Fields> all;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto fields = JsonReader(line).object();
        EXPECT_TRUE(fields.has_value()) << "not one JSON object: " << line;
        if (fields)
            all.push_back(*fields);
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line is cut";
    return all;
}

std::size_t count(const std::vector<Fields>& all, const std::string& event)
{
    std::size_t n = 0;
    for (const Fields& f : all)
        n += f.count("event") && f.at("event") == event;
    return n;
}

struct StalledCase {
    const char* name;
    std::vector<std::string> args;
    std::string doneText; // what standard error says once the work is done
    std::size_t results;
    bool summary;
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

class StalledReader : public ::testing::TestWithParam<StalledCase> {};

TEST_P(StalledReader, NeverHoldsUpTheUpdatesAndGetsAWholeStream)
{
    const StalledCase& c = GetParam();
    ChildControl control;
    control.stallOutUntil = c.doneText;
    // Most of the page is full already: one update's own events fill the rest.
    control.outAlready = "{\"earlier\":\"" + std::string(3000, '.') + "\"}\n";
    std::vector<std::string> args = c.args;
    args.push_back(NQV_EXAMPLE_FIRMWARE);
    const StalledRun r = runChildStalled(NQV_UPLOAD_PATH, args, control, std::chrono::seconds(90));
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_TRUE(r.errSaidItWhileStalled) << "the updates waited for the reader\n" << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    ASSERT_TRUE(r.out.starts_with(control.outAlready));
    const auto all = events(r.out.substr(control.outAlready.size()));
    EXPECT_EQ(count(all, "result"), c.results) << r.out;
    EXPECT_EQ(count(all, "summary"), c.summary ? 1u : 0u) << r.out;
    for (const Fields& f : all) {
        if (f.at("event") == "result") {
            EXPECT_EQ(f.at("result"), "ok") << r.out;
        }
        // Progress left out is said, with how many, before the stream goes on.
        if (f.at("event") == "progress-dropped") {
            EXPECT_GT(std::stoi(f.at("dropped")), 0) << r.out;
        }
    }
    if (c.summary) {
        EXPECT_EQ(all.back().at("event"), "summary");
        // Four machines' progress outruns a backlog of 32 lines behind a full page.
        EXPECT_GE(count(all, "progress-dropped"), 1u) << r.out;
    } else {
        EXPECT_EQ(all.back().at("event"), "result");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StalledReader,
    ::testing::Values(StalledCase{"OneMachine", {"--simulate", "--sim-speed=3", "--json"}, "Update finished", 1, false},
                      StalledCase{"Station",
                                  {"--station", "--simulate=station:4", "--count", "4", "--sim-speed=4", "--json"},
                                  "station: 4 updated",
                                  4,
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nqv::test
