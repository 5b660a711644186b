#pragma once
// A station run as the window stations make it, for the tests of both toolkits and of the form's
// decisions: simulated machines on a clock sped up so that an update takes a fraction of a second,
// the firmware file and the log in a folder of the test's own.
#include "link/Clock.h"
#include "start/Plan.h"
#include "station/StationRun.h"
#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nqv::test {

class StationRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir("nqv-station-run-");
        m_firmware = (m_dir / "fw.hex").string();
        std::ofstream(m_firmware, std::ios::binary) << intelHex(512);
        m_log = (m_dir / "station.log").string();
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The window's --station with `args`, at 20 times the speed, with the log and the firmware file.
    std::unique_ptr<station::StationRun> make(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--station", "--sim-speed=20", "--log", m_log});
        args.push_back(m_firmware);
        return run(planRun(Program::Window, args, &m_clock));
    }
    // Options > Station... of a window started with `window`, for the firmware file.
    std::unique_ptr<station::StationRun> makeFromWindow(const std::vector<std::string>& window)
    {
        const ProgramOptions options = parseProgramOptions(window);
        return run(planRun(Program::Window, stationOptionsFromWindow(options, WorkingFields{}, m_firmware), &m_clock));
    }
    std::vector<std::string> logLines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_dir;
    std::string m_firmware, m_log;
    SteadyClock m_clock{20};

private:
    static std::unique_ptr<station::StationRun> run(Start start)
    {
        EXPECT_TRUE(start.plan) << (start.end.problems.empty() ? "" : start.end.problems.front());
        if (!start.plan)
            return nullptr;
        return std::make_unique<station::StationRun>(std::move(start.plan), std::function<bool()>{}, false);
    }
};

} // namespace nqv::test
