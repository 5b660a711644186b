// nqv-upload --station and --json as a line controller runs them: every line of standard output
// must parse as JSON, and the records of --log must match the machines' results.
#include "tests/cli/ChildProcess.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Fields = std::map<std::string, std::string>;

const std::string kFast = "--sim-speed=50";

nqv::test::ChildRun runUploader(const std::vector<std::string>& args)
{
    return nqv::test::runChild(NQV_UPLOAD_PATH, args, std::nullopt, std::chrono::seconds(60));
}

// Every line of `text` as a JSON object; a line that does not parse fails the test.
std::vector<Fields> jsonLines(const std::string& text)
{
    std::vector<Fields> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto fields = nqv::test::jsonObject(line);
        EXPECT_TRUE(fields) << "not one JSON object: " << line;
        if (fields)
            out.push_back(*fields);
    }
    return out;
}

class StationProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = nqv::test::makeTempDir("nqv-station-cli-");
        std::ofstream(m_dir / "fw.hex", std::ios::binary) << nqv::test::intelHex(512);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string file(const char* name) const { return nqv::test::utf8(m_dir / name); }

    fs::path m_dir;
};

TEST_F(StationProcess, MixedStationWritesParsableEventsAndOneRecordPerUpdate)
{
    const auto run = runUploader({"--station", "--simulate=station:ok,hw-reject,unplug-during-upload,ok", kFast,
                                  "--count", "4", "--json", "--log", file("updates.jsonl"), file("fw.hex")});
    EXPECT_EQ(run.exitStatus, 1) << run.err;

    std::map<std::string, Fields> results;
    std::map<std::string, int> found;
    const auto events = jsonLines(run.out);
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) {
        if (e.at("event") == "result")
            results[e.at("place")] = e;
        if (e.at("event") == "found")
            ++found[e.at("place")];
    }
    EXPECT_EQ(events.back().at("event"), "summary");
    EXPECT_EQ(events.back().at("exit_status"), "1");
    const std::map<std::string, std::pair<std::string, std::string>> wanted = {
        {"sim-1", {"ok", "0"}}, {"sim-2", {"failed", "1"}}, {"sim-3", {"failed", "1"}}, {"sim-4", {"ok", "0"}}};
    ASSERT_EQ(results.size(), wanted.size());
    for (const auto& [place, w] : wanted) {
        SCOPED_TRACE(place);
        EXPECT_EQ(results[place]["result"], w.first);
        EXPECT_EQ(results[place]["exit_status"], w.second);
        EXPECT_EQ(found[place], 1);
    }

    std::ifstream log(file("updates.jsonl"));
    std::stringstream text;
    text << log.rdbuf();
    const auto records = jsonLines(text.str());
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        SCOPED_TRACE(r.at("place"));
        EXPECT_EQ(r.at("result"), wanted.at(r.at("place")).first);
        EXPECT_EQ(r.at("firmware_sha256").size(), 64u);
        EXPECT_EQ(r.at("support"), "built-in");
    }
}

// One machine with --json: the same events, and the result's status is the program's.
TEST_F(StationProcess, OneMachineJsonLinesParseAndEndWithTheResult)
{
    struct Row {
        const char* scenario;
        int status;
        const char* result;
    };
    for (const Row& r : {Row{"happy", 0, "ok"}, Row{"hw-reject", 1, "failed"}, Row{"none", 3, "not-opened"}}) {
        SCOPED_TRACE(r.scenario);
        const auto run =
            runUploader({"--json", std::string("--simulate=") + r.scenario, kFast, "--wait", "5", file("fw.hex")});
        EXPECT_EQ(run.exitStatus, r.status) << run.err;
        const auto events = jsonLines(run.out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().at("event"), "result");
        EXPECT_EQ(events.back().at("result"), r.result);
        EXPECT_EQ(events.back().at("exit_status"), std::to_string(r.status));
    }
}

TEST_F(StationProcess, BadStationInputEndsWithStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--station", "--count", "0", "--simulate", file("fw.hex")},
        {"--count", "2", "--simulate", file("fw.hex")},
        {"--log", file("x.jsonl"), "--simulate", file("fw.hex")},
        {"--port", "/dev/a", "--port", "/dev/b", file("fw.hex")},
        {"--station", "--simulate=station:ok,no-such-thing", file("fw.hex")},
        {"--station", "--driver=d2xx", file("fw.hex")},
        {"--station", "--simulate", "--log", file("no-folder/x.jsonl"), file("fw.hex")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto run = runUploader(args);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace
