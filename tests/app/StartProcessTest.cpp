// Both programs' stations as processes, started as a script or a launcher starts them: what one of
// them refuses before a machine is touched, every one refuses, with status 2 and the files as they
// were. The window runs without a display, where its problem goes to standard error alone.
#include "tests/cli/ChildProcess.h"
#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StationStart, BothProgramsRefuseWhatTheStationCannotDoAndLeaveTheFilesAsTheyWere)
{
    const fs::path dir = makeTempDir("nqv-station-start-");
    const std::string fw = (dir / "fw.hex").string();
    std::ofstream(fw, std::ios::binary) << intelHex(256);
    fs::create_symlink(fw, dir / "other.log");
    const std::string before = contents(fw);
    struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    const Row rows[] = {
        {"the log is the firmware file",
         {"--station", "--simulate=station:1", "--count", "1", "--log", fw, fw},
         "name another log"},
        {"the log is the firmware file under another name",
         {"--station", "--simulate=station:1", "--log", (dir / "other.log").string(), fw},
         "name another log"},
        {"the log cannot be opened", {"--station", "--simulate=station:1", "--log", dir.string(), fw}, "cannot open"},
        {"a count the ports named cannot reach",
         {"--station", "--driver=tty", "--port", fw, "--port", (dir / "other.log").string(), "--count", "2", fw},
         "different ports"},
    };
    // No display: the window says its problem on standard error and ends, as it does from a script.
    const std::vector<std::string> env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    for (const char* program : {NQV_UPLOAD_PATH, NQV_UPLOADER_PATH}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(fs::path(program).filename().string()) + ": " + row.what);
            const ChildRun r = runChild(program, row.args, std::nullopt, 30s, env);
            EXPECT_EQ(r.exitStatus, 2) << r.err;
            EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(contents(fw), before) << "nothing was written into the firmware file";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace nqv::test
