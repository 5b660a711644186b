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
#include <optional>
#include <set>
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

// The station through FTDI's calls: the stand-in library plays a station's scenario, a converter at a
// location of its own per machine (sim-N at 0x11, 0x12, ...), plugged in one after the other.
// The program waits in real time; the machines run `speed` times faster.
nqv::test::ChildRun runThroughStandIn(const std::vector<std::string>& args, const std::string& scenario,
                                      const std::optional<std::string>& interruptWhen = std::nullopt,
                                      const std::string& speed = "20")
{
    std::vector<std::string> all = {"--station", "--driver=d2xx"};
    all.insert(all.end(), args.begin(), args.end());
    return nqv::test::runChild(NQV_UPLOAD_PATH, all, interruptWhen, std::chrono::seconds(90),
                               {std::string(nqv::test::libraryPathVariable()) + "=" + NQV_STANDIN_DIR,
                                "NQV_STANDIN_SCENARIO=" + scenario, "NQV_STANDIN_SPEED=" + speed});
}

// The location a place's shown text begins with ("location 0x12 (/sys/...)" -> "0x12").
std::string locationOf(const std::string& shown)
{
    const std::string prefix = "location ";
    if (!shown.starts_with(prefix))
        return shown;
    return shown.substr(prefix.size(), shown.find(' ', prefix.size()) - prefix.size());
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

std::vector<Fields> fileLines(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return jsonLines(text.str());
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

// A simulated station ends by itself once the machines it lists are done; a --count given is kept.
TEST_F(StationProcess, SimulatedStationEndsWhenItsMachinesAreDone)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        std::size_t results;
    };
    const Row rows[] = {
        {{"--simulate=station:ok,hw-reject"}, 1, 2},
        // A socket without a machine, and one with two (never updated), make no update to wait for.
        {{"--simulate=station:ok,none,two-machines,ok"}, 0, 2},
        {{"--simulate=station:3"}, 0, 3},
        {{"--simulate=station:ok,ok,ok", "--count", "1"}, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        std::vector<std::string> args = {"--station", kFast, "--json"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back(file("fw.hex"));
        const auto run = runUploader(args);
        EXPECT_EQ(run.exitStatus, r.status) << run.err;
        std::size_t results = 0;
        const auto events = jsonLines(run.out);
        for (const auto& e : events)
            results += e.at("event") == "result" ? 1 : 0;
        EXPECT_EQ(results, r.results) << run.out;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().at("event"), "summary");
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

// The hardware version the machine told is in the record and the stream whatever came after it: a
// success, and the machine's rejection of the hardware, for one machine and for a station.
TEST_F(StationProcess, TheRecordsNameTheHardwareVersionTheMachineTold)
{
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Row rows[] = {
        {"one machine that accepts", {"--simulate=happy"}, 0},
        {"one machine that rejects the hardware", {"--simulate=hw-reject"}, 1},
        {"a station's machine that rejects the hardware", {"--station", "--simulate=station:hw-reject"}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string log = file((std::string(r.what) + ".jsonl").c_str());
        std::vector<std::string> args = r.args;
        for (const std::string& a : {std::string("--json"), kFast, std::string("--log"), log, file("fw.hex")})
            args.push_back(a);
        const auto run = runUploader(args);
        EXPECT_EQ(run.exitStatus, r.status) << run.err;
        const auto records = fileLines(log);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].at("hw_version"), "3");
        int told = 0;
        for (const Fields& e : jsonLines(run.out))
            told += e.at("event") == "hw-version" && e.at("hw_version") == "3";
        EXPECT_EQ(told, 1) << run.out;
    }
}

TEST_F(StationProcess, BadStationInputEndsWithStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--station", "--count", "0", "--simulate", file("fw.hex")},
        {"--count", "2", "--simulate", file("fw.hex")},
        {"--log", file("no-folder/x.jsonl"), "--simulate", file("fw.hex")},
        {"--port", "/dev/a", "--port", "/dev/b", file("fw.hex")},
        {"--station", "--simulate=station:ok,no-such-thing", file("fw.hex")},
        {"--station", "--driver=d2xx", "--port", "/dev/ttyUSB0", file("fw.hex")},
        {"--station", "--simulate", "--log", file("no-folder/x.jsonl"), file("fw.hex")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto run = runUploader(args);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(StationProcess, ThroughD2xxFourMachinesUpdateAtOnceAndAPulledOneFailsAlone)
{
    const auto run = runThroughStandIn({"--count", "4", "--json", "--log", file("updates.jsonl"), file("fw.hex")},
                                       "station:ok,ok,unplug-during-upload,ok");
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_FALSE(run.killed);

    const std::map<std::string, std::string> wanted = {
        {"0x11", "ok"}, {"0x12", "ok"}, {"0x13", "failed"}, {"0x14", "ok"}};
    std::map<std::string, Fields> results;
    std::set<std::string> foundBeforeAnyResult;
    const auto events = jsonLines(run.out);
    ASSERT_FALSE(events.empty()) << run.err;
    for (const auto& e : events) {
        if (e.at("event") == "found" && results.empty())
            foundBeforeAnyResult.insert(locationOf(e.at("place")));
        if (e.at("event") == "result") {
            EXPECT_FALSE(results.contains(locationOf(e.at("place")))) << "two results for " << e.at("place");
            results[locationOf(e.at("place"))] = e;
        }
    }
    // At once: every machine was being updated before the first one finished.
    EXPECT_EQ(foundBeforeAnyResult.size(), 4u) << run.out;
    ASSERT_EQ(results.size(), wanted.size()) << run.out;
    for (const auto& [place, result] : wanted) {
        SCOPED_TRACE(place);
        EXPECT_EQ(results[place]["result"], result);
    }
    EXPECT_NE(results["0x13"]["message"].find("The connection to the machine was lost"), std::string::npos)
        << results["0x13"]["message"];
    EXPECT_EQ(events.back().at("event"), "summary");
    EXPECT_EQ(events.back().at("updated"), "3");
    EXPECT_EQ(events.back().at("failed"), "1");

    const auto records = fileLines(file("updates.jsonl"));
    ASSERT_EQ(records.size(), 4u);
    std::set<std::string> logged;
    for (const auto& r : records) {
        const std::string place = locationOf(r.at("place"));
        SCOPED_TRACE(place);
        logged.insert(place);
        ASSERT_TRUE(wanted.contains(place));
        EXPECT_EQ(r.at("result"), wanted.at(place));
        EXPECT_EQ(r.at("firmware_sha256").size(), 64u);
        EXPECT_EQ(r.at("support"), "built-in");
        if (r.at("result") == "ok") {
            EXPECT_EQ(r.at("hw_version"), "3");
        }
    }
    EXPECT_EQ(logged.size(), 4u);
}

// A machine pulled out after its update and plugged in again at the same socket is updated again.
TEST_F(StationProcess, ThroughD2xxARepluggedMachineIsUpdatedAgain)
{
    const auto run =
        runThroughStandIn({"--count", "2", "--json", "--log", file("updates.jsonl"), file("fw.hex")}, "station:replug");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(run.killed);
    std::vector<std::string> order; // found / result, at the one socket
    for (const auto& e : jsonLines(run.out))
        if (e.at("event") == "found" || e.at("event") == "result") {
            EXPECT_EQ(locationOf(e.at("place")), "0x11");
            order.push_back(e.at("event") == "result" ? e.at("event") + " " + e.at("result") : e.at("event"));
        }
    EXPECT_EQ(order, (std::vector<std::string>{"found", "result ok", "found", "result ok"})) << run.out;
    const auto records = fileLines(file("updates.jsonl"));
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records)
        EXPECT_EQ(r.at("result"), "ok");
}

// --port names the locations to serve (in any spelling an operator types); the others are left alone.
TEST_F(StationProcess, ThroughD2xxPortKeepsToTheLocationsGiven)
{
    const auto run = runThroughStandIn(
        {"--count", "2", "--port", "0x12", "--port", "0X0014", "--log", file("updates.jsonl"), file("fw.hex")},
        "station:4");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::set<std::string> logged;
    for (const auto& r : fileLines(file("updates.jsonl"))) {
        logged.insert(locationOf(r.at("place")));
        EXPECT_EQ(r.at("result"), "ok");
    }
    EXPECT_EQ(logged, (std::set<std::string>{"0x12", "0x14"}));
}

// Ctrl-C while the machines update: every running update ends as interrupted, its record says so.
TEST_F(StationProcess, ThroughD2xxCtrlCStopsEveryRunningUpdate)
{
    const auto run = runThroughStandIn({"--json", "--log", file("updates.jsonl"), file("fw.hex")}, "station:2",
                                       std::string(": step 1, sending the support program"), "1");
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // The second machine is plugged in 1.5 s after the first, well before the first one's step 1.
    const auto records = fileLines(file("updates.jsonl"));
    EXPECT_EQ(records.size(), 2u) << run.err;
    for (const auto& r : records) {
        SCOPED_TRACE(r.at("place"));
        EXPECT_EQ(r.at("result"), "interrupted");
    }
}

} // namespace
