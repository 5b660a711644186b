// The station window's decisions, without a toolkit: a recording toolkit keeps each row, the totals,
// the notes and the questions, over a station of simulated machines on a clock sped up so that an
// update takes a fraction of a second.
#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "frontend/StationForm.h"
#include "link/Clock.h"
#include "start/Options.h"
#include "tests/support/HexFile.h"
#include "tests/support/StationRunFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingStation : public StationForm {
public:
    using StationForm::StationForm;

    std::vector<StationRow> drawn;
    std::string totals, firmware, support;
    std::vector<std::string> notes;
    std::vector<std::string> questions;
    bool answer = true;
    bool stopEnabled = false;
    std::optional<int> ended;
    bool closeWaited = false;
    bool closed = false;
    // What happens while the question waits for the operator (the toolkit's timer goes on).
    std::function<void()> whileAsking;

protected:
    void drawRow(std::size_t index, const StationRow& row) override
    {
        if (drawn.size() <= index)
            drawn.resize(index + 1);
        drawn[index] = row;
    }
    void drawTotals(const std::string& text) override { totals = text; }
    void drawFiles(const StationFilesLine& f, const StationFilesLine& s) override
    {
        firmware = f.text();
        support = s.text();
    }
    void drawNote(const std::string& text) override { notes.push_back(text); }
    void setStopEnabled(bool on) override { stopEnabled = on; }
    bool askYesNo(const std::string& text) override
    {
        questions.push_back(text);
        if (whileAsking)
            whileAsking();
        return answer;
    }
    void stationEnded(int status, bool closeWaits) override
    {
        ended = status;
        closeWaited = closeWaits;
    }
    void closeWindow() override { closed = true; }
};

class StationFormTest : public StationRunFixture {
protected:
    // The window's timer, until `done` or the bound.
    template <typename Done> bool pollUntil(RecordingStation& form, Done done, std::chrono::seconds bound = 60s)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            form.pollTimer();
            std::this_thread::sleep_for(kStationPollInterval);
        }
        return true;
    }
};

TEST_F(StationFormTest, FourMachinesTwoGreenTwoRedTotalsAndFourRecords)
{
    auto run = make({"--simulate=station:ok,hw-reject,unplug-during-upload,ok", "--count", "4"});
    ASSERT_TRUE(run);
    RecordingStation form(*run);
    form.create();
    EXPECT_NE(form.firmware.find("fw.hex, "), std::string::npos) << form.firmware;
    EXPECT_NE(form.firmware.find("SHA-256 " + run->inputs().firmwareSha256.substr(0, 12)), std::string::npos);
    EXPECT_EQ(run->inputs().firmwareSha256.size(), 64u);
    EXPECT_NE(form.support.find("built-in"), std::string::npos);
    EXPECT_TRUE(form.stopEnabled);

    ASSERT_TRUE(pollUntil(form, [&] { return form.ended.has_value(); }));
    EXPECT_EQ(*form.ended, 1); // as the console station: any failed
    ASSERT_EQ(form.drawn.size(), 4u);
    int green = 0, red = 0;
    for (const StationRow& row : form.drawn) {
        EXPECT_FALSE(row.place.empty());
        EXPECT_FALSE(row.duration.empty());
        EXPECT_EQ(row.percent, -1) << row.place;
        if (row.tone == RowTone::Ok) {
            ++green;
            EXPECT_EQ(row.icon, kIconSmilingFace);
            EXPECT_EQ(row.result, kUpdateFinishedText);
            EXPECT_EQ(row.hwVersion, "HW: 0003");
        } else {
            ++red;
            EXPECT_EQ(row.tone, RowTone::Failed);
            EXPECT_EQ(row.icon, kIconCross);
            EXPECT_FALSE(row.result.empty());
        }
    }
    EXPECT_EQ(green, 2);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(form.totals, "updated 2, failed 2, running 0");
    EXPECT_FALSE(form.stopEnabled);
    EXPECT_TRUE(form.closeRequested());
    EXPECT_TRUE(form.questions.empty());
    EXPECT_EQ(logLines().size(), 4u);
}

TEST_F(StationFormTest, StopInterruptsEveryRunningUpdateAndTheCloseAsksFirst)
{
    // Firmware large enough that step 2 is seen under way.
    std::ofstream(m_firmware, std::ios::binary | std::ios::trunc) << intelHex(16 * 1024);
    auto run = make({"--simulate=station:4"});
    ASSERT_TRUE(run);
    RecordingStation form(*run);
    form.create();
    // Stop once the first machine sends its firmware: the others are somewhere in their updates.
    ASSERT_TRUE(pollUntil(form, [&] {
        return std::any_of(form.drawn.begin(), form.drawn.end(),
                           [](const StationRow& r) { return r.step == kStep2Caption && r.percent > 0; });
    }));
    form.answer = false;
    EXPECT_FALSE(form.closeRequested()); // asked, and told no: nothing stops
    ASSERT_EQ(form.questions.size(), 1u);
    EXPECT_FALSE(run->station().stopping());

    form.answer = true;
    EXPECT_FALSE(form.closeRequested()); // yes: stops, and the window goes when they have ended
    EXPECT_TRUE(run->station().stopping());
    const int wasRunning = form.running();
    ASSERT_GT(wasRunning, 0);
    ASSERT_TRUE(pollUntil(form, [&] { return form.ended.has_value(); }));
    EXPECT_TRUE(form.closeWaited);
    EXPECT_EQ(*form.ended, 1);
    int interrupted = 0;
    for (const StationRow& row : form.drawn)
        if (row.result.find("interrupted") != std::string::npos) {
            ++interrupted;
            EXPECT_NE(row.tone, RowTone::Ok);
        }
    EXPECT_GE(interrupted, 1);
    EXPECT_EQ(form.running(), 0);
    int loggedInterrupted = 0;
    for (const std::string& line : logLines())
        loggedInterrupted += line.find("\"result\":\"interrupted\"") != std::string::npos;
    EXPECT_EQ(loggedInterrupted, interrupted);
}

TEST_F(StationFormTest, AStationThatEndsWhileTheCloseAsksLetsTheWindowGo)
{
    auto run = make({"--simulate=station:1", "--count", "1"});
    ASSERT_TRUE(run);
    RecordingStation form(*run);
    form.create();
    ASSERT_TRUE(pollUntil(form, [&] { return form.running() > 0; }));
    // The operator answers only once the update is over: nothing is left to wait for.
    form.whileAsking = [&] { EXPECT_TRUE(pollUntil(form, [&] { return form.ended.has_value(); })); };
    EXPECT_TRUE(form.closeRequested());
    ASSERT_EQ(form.questions.size(), 1u);
    EXPECT_EQ(form.ended, 0);
    EXPECT_FALSE(form.closeWaited);
}

TEST_F(StationFormTest, TheMenusStationUpdatesTheWindowsSimulatedMachine)
{
    // The window's own simulated machine becomes the station's one place, and is updated.
    auto run = makeFromWindow({"--simulate", "--sim-speed=20", "earlier.hex"});
    ASSERT_TRUE(run);
    RecordingStation form(*run);
    form.create();
    ASSERT_TRUE(pollUntil(form, [&] { return form.drawn.size() == 1 && form.drawn[0].tone == RowTone::Ok; }));
    EXPECT_EQ(form.drawn[0].result, kUpdateFinishedText);
}

TEST_F(StationFormTest, ARowWaitsForTheNextMachineOnceItsMachineIsUnplugged)
{
    // One stays plugged in, one is taken away once updated, one is pulled out during its update.
    auto run = make({"--simulate=station:ok,update-then-unplug,unplug-during-upload"});
    ASSERT_TRUE(run);
    RecordingStation form(*run);
    form.create();
    const auto rowAt = [&](const std::string& placeKey) -> const StationRow* {
        for (const StationRow& r : form.drawn)
            if (r.placeKey == placeKey)
                return &r;
        return nullptr;
    };
    ASSERT_TRUE(pollUntil(form, [&] {
        const StationRow* taken = rowAt("sim-2");
        return run->station().results().size() == 3 && taken && taken->empty;
    }));
    // Some looks at the places later, the others still show their results.
    const auto lookedUntil = std::chrono::steady_clock::now() + 500ms; // 10 simulated seconds
    ASSERT_TRUE(pollUntil(form, [&] { return std::chrono::steady_clock::now() > lookedUntil; }));

    const StationRow* stays = rowAt("sim-1");
    const StationRow* taken = rowAt("sim-2");
    const StationRow* pulled = rowAt("sim-3");
    ASSERT_TRUE(stays && taken && pulled);
    EXPECT_EQ(stays->tone, RowTone::Ok);
    EXPECT_EQ(stays->result, kUpdateFinishedText);
    EXPECT_FALSE(stays->empty);

    EXPECT_TRUE(taken->empty);
    EXPECT_EQ(taken->tone, RowTone::Running);
    EXPECT_EQ(taken->icon, kIconHourglass);
    EXPECT_EQ(taken->result, kStationPlaceEmptyText);
    EXPECT_TRUE(taken->duration.empty());
    EXPECT_TRUE(taken->hwVersion.empty());
    EXPECT_FALSE(taken->place.empty());

    // Its place was empty when its result came: it keeps it until a new machine starts there.
    EXPECT_EQ(pulled->tone, RowTone::Failed);
    EXPECT_FALSE(pulled->empty);
    EXPECT_FALSE(pulled->result.empty());
    EXPECT_FALSE(pulled->duration.empty());

    EXPECT_EQ(form.running(), 0); // a waiting place runs nothing
    EXPECT_EQ(form.totals, "updated 2, failed 1, running 0");
    EXPECT_EQ(logLines().size(), 3u);

    form.stopClick();
    ASSERT_TRUE(pollUntil(form, [&] { return form.ended.has_value(); }));
    EXPECT_EQ(*form.ended, 1);

    // The next machine at the waiting place starts its row afresh, and the red row too.
    for (const std::string key : {"sim-2", "sim-3"}) {
        const StationRow before = *rowAt(key);
        form.event(StationEvent{.kind = EventKind::Found, .place = before.place, .placeKey = key});
        const StationRow* now = rowAt(key);
        EXPECT_FALSE(now->empty) << key;
        EXPECT_EQ(now->icon, kIconTick) << key;
        EXPECT_EQ(now->tone, RowTone::Running) << key;
        EXPECT_TRUE(now->result.empty()) << key;
    }
}

TEST(StationOptionsFromWindow, TheWindowsOwnOptionsWithTheChosenFile)
{
    const ProgramOptions window = parseProgramOptions(
        {"--driver=tty", "--port", "/dev/ttyUSB3", "--simulate=hw-reject", "--sim-speed=5", "--log", "/srv/u.log"});
    WorkingFields fields;
    fields.BootMode7 = true;
    fields.BinFileName = "/srv/support.bin";
    fields.HexFileName = "/srv/old.hex"; // the window's own file is not the station's
    const ProgramOptions station = stationOptionsFromWindow(window, fields, "/srv/new.hex");
    EXPECT_TRUE(station.station);
    EXPECT_EQ(station.driver, window.driver);
    EXPECT_EQ(station.port, window.port);
    EXPECT_EQ(station.ports, window.ports);
    EXPECT_EQ(station.simulate, "hw-reject");
    EXPECT_EQ(station.simSpeed, 5.0);
    EXPECT_FALSE(station.count);
    EXPECT_EQ(station.logFile, "/srv/u.log");
    EXPECT_TRUE(station.errors.empty());
    EXPECT_EQ(station.rest, (std::vector<std::string>{"-b", "/srv/support.bin", "/srv/new.hex"}));

    const ProgramOptions plain = stationOptionsFromWindow(parseProgramOptions({}), WorkingFields{}, "/srv/new.hex");
    EXPECT_FALSE(plain.simulate);
    EXPECT_FALSE(plain.logFile);
    EXPECT_EQ(plain.rest, (std::vector<std::string>{"/srv/new.hex"}));
}

TEST(StationFormTexts, AsAnOperatorReadsThem)
{
    LogInputs in;
    in.firmwareFile = "/x/y/firmware.hex";
    in.firmwareSize = 17293;
    in.firmwareSha256 = std::string("0123456789abcdef") + std::string(48, '0');
    in.support = "built-in";
    in.supportSha256 = std::string(64, 'f');
    EXPECT_EQ(stationFirmwareText(in), "firmware.hex, 17,293 bytes, SHA-256 0123456789ab");
    EXPECT_EQ(stationSupportText(in), "support program: built-in, SHA-256 ffffffffffff");
    EXPECT_EQ(stationDurationText(75.4), "1:15");
    EXPECT_EQ(stationTotalsText(2, 1, 3), "updated 2, failed 1, running 3");
    StationEvent stopped{.kind = EventKind::Result};
    stopped.result = Result::Interrupted;
    EXPECT_EQ(stationResultText(stopped), "interrupted");
}

} // namespace
} // namespace nqv::test
