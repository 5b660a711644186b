// The station's log when it cannot be kept: a record the disk does not take is an event and an exit
// status, never a torn line; a log that is an input, or no regular file, is refused before anything
// starts. POSIX only: a file-size limit (RLIMIT_FSIZE) plays the full disk, FIFOs and links.
#include "tests/cli/posix/ChildControl.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace nqv::test {
namespace {

constexpr std::chrono::seconds kBound{60};

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StationLogFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir("nqv-station-log-");
        m_firmware = intelHex(512);
        std::ofstream(m_dir / "fw.hex", std::ios::binary) << m_firmware;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
    std::string m_firmware;
};

TEST_F(StationLogFaults, ARecordTheDiskCannotTakeIsAnEventAndAnExitStatus)
{
    const fs::path log = m_dir / "updates.jsonl";
    const std::string fw = (m_dir / "fw.hex").string();
    // The station and the one-machine program keep the same log, and lose a record the same way.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int updates;
        bool station;
    };
    const Row rows[] = {
        {"station",
         {"--station", "--simulate=station:2", "--sim-speed=50", "--count", "2", "--json", "--log", log.string(), fw},
         2,
         true},
        {"one machine", {"--simulate", "--sim-speed=50", "--json", "--log", log.string(), fw}, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string earlier = "{\"earlier\":true}\n";
        std::ofstream(log, std::ios::binary | std::ios::trunc) << earlier;

        // The child inherits a file-size limit that leaves room for a part of one record: each record
        // is cut short by the "disk", and must be taken back out.
        rlimit was{};
        ::getrlimit(RLIMIT_FSIZE, &was);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN); // stays ignored in the child
        rlimit full = was;
        full.rlim_cur = earlier.size() + 100;
        ::setrlimit(RLIMIT_FSIZE, &full);
        const ChildRun r = runChildWith(NQV_UPLOAD_PATH, row.args, {}, kBound);
        ::setrlimit(RLIMIT_FSIZE, &was);
        ::signal(SIGXFSZ, oldHandler);

        ASSERT_FALSE(r.killed) << r.err;
        EXPECT_EQ(r.exitStatus, 4) << r.err;
        EXPECT_EQ(contents(log), earlier) << "a torn record was left in the log";
        int ok = 0, lost = 0;
        std::optional<std::map<std::string, std::string>> summary, result;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const auto e = jsonObject(line);
            ASSERT_TRUE(e) << line;
            if (e->at("event") == "result" && e->at("result") == "ok") {
                ++ok;
                result = e;
            }
            if (e->at("event") == "record-lost") {
                ++lost;
                EXPECT_FALSE(e->at("message").empty());
            }
            if (e->at("event") == "summary")
                summary = e;
        }
        EXPECT_EQ(ok, row.updates) << "the updates go on";
        EXPECT_EQ(lost, row.updates) << r.out;
        if (row.station) {
            ASSERT_TRUE(summary) << r.out;
            EXPECT_EQ(summary->at("records_lost"), std::to_string(row.updates));
            EXPECT_EQ(summary->at("exit_status"), "4");
            EXPECT_NE(r.err.find("is not in the log"), std::string::npos) << r.err;
        } else {
            ASSERT_TRUE(result) << r.out;
            EXPECT_EQ(result->at("exit_status"), "4") << "the result line says the status the program ends with";
            EXPECT_NE(r.err.find("cannot write the record"), std::string::npos) << r.err;
        }
    }
}

TEST_F(StationLogFaults, ALogThatIsAnInputOrNoRegularFileIsRefusedAtOnce)
{
    std::ofstream(m_dir / "support.bin", std::ios::binary) << std::string(300, 'Z');
    fs::create_symlink(m_dir / "fw.hex", m_dir / "link.hex");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder");
    struct Row {
        fs::path log;
        const char* said;
    };
    const Row rows[] = {
        {m_dir / "fw.hex", "sent to the machines"},
        {m_dir / "link.hex", "sent to the machines"},
        {m_dir / "." / "support.bin", "sent to the machines"},
        {m_dir / "fifo", "not a regular file"},
        {m_dir / "folder", "cannot open the log"},
        {"/dev/full", "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log);
        const ChildRun r =
            runChildWith(NQV_UPLOAD_PATH,
                         {"--station", "--simulate=station:1", "--sim-speed=50", "--count", "1", "--log",
                          row.log.string(), (m_dir / "support.bin").string(), (m_dir / "fw.hex").string()},
                         {}, kBound);
        EXPECT_FALSE(r.killed) << "the open waited";
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("machine found"), std::string::npos) << "the station started:\n" << r.err;
    }
    EXPECT_EQ(contents(m_dir / "fw.hex"), m_firmware);
    EXPECT_EQ(contents(m_dir / "support.bin"), std::string(300, 'Z'));
}

} // namespace
} // namespace nqv::test
