// The station window in Qt, offscreen: four simulated machines on a sped-up clock, of which one
// rejects the hardware and one is pulled out; what the table, the totals and the log show, and the
// Stop button.
#include "app/StationWindow.h"
#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "link/Clock.h"
#include "start/Options.h"
#include "tests/support/HexFile.h"
#include "tests/support/StationRunFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;

// Replaces the modal close question with a counter that always answers yes, so a close never
// blocks the test and the count shows whether a question was asked.
class TestStationWindow : public StationWindow {
public:
    using StationWindow::StationWindow;
    int questions = 0;

protected:
    bool execQuestion(QMessageBox&) override
    {
        ++questions;
        return true;
    }
};

class StationWindowTest : public StationRunFixture {
protected:
    // The event loop, as the program runs it, until `done` or a bound.
    static bool spinUntil(const std::function<bool()>& done)
    {
        // Wall-clock bound of 60 seconds: spinUntil returns false instead of hanging when the
        // window never reaches the awaited state.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            // Events are processed for at most 20 ms per pass, then a 5 ms sleep leaves time for
            // the station's worker threads to post their results.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // One log line is expected per machine that finished, whatever its result.
    std::size_t logRecords() const { return logLines().size(); }
    static QString cell(QTableWidget* t, int row, StationColumn c)
    {
        const QTableWidgetItem* item = t->item(row, int(c));
        // An empty cell has no item yet; it reads as an empty string so that comparisons do not
        // dereference null.
        return item ? item->text() : QString();
    }
};

TEST_F(StationWindowTest, FourMachinesTwoGreenTwoRed)
{
    // Two ok machines, one that rejects the hardware and one pulled out mid-upload; --count 4 ends
    // the run after four machines, which is what gives the window an exit status.
    auto run = make({"--simulate=station:ok,hw-reject,unplug-during-upload,ok", "--count", "4"});
    ASSERT_TRUE(run);
    TestStationWindow window(*run);
    window.start();
    window.show();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(kStationWindowCaption));
    EXPECT_TRUE(window.filesLabel->text().startsWith("fw.hex, "));
    EXPECT_TRUE(window.supportLabel->text().contains("built-in"));
    ASSERT_TRUE(spinUntil([&] { return window.exitStatus().has_value(); }));

    // Status 1 because at least one of the four machines failed.
    EXPECT_EQ(*window.exitStatus(), 1);
    ASSERT_EQ(window.table->rowCount(), 4);
    int green = 0, red = 0;
    for (int r = 0; r < 4; ++r) {
        // Success rows must be green-dominant and failure rows red-dominant, checked through the
        // channel values rather than exact colours.
        const QColor background = window.table->item(r, int(StationColumn::Result))->background().color();
        EXPECT_FALSE(cell(window.table, r, StationColumn::Place).isEmpty());
        EXPECT_FALSE(cell(window.table, r, StationColumn::Duration).isEmpty());
        if (cell(window.table, r, StationColumn::Result) == QString::fromUtf8(kUpdateFinishedText)) {
            ++green;
            EXPECT_GT(background.green(), background.red());
            // The hardware version is checked only on rows that finished, since a failed machine
            // may never have reported one.
            EXPECT_EQ(cell(window.table, r, StationColumn::HwVersion), "HW: 0003");
        } else {
            ++red;
            EXPECT_GT(background.red(), background.green());
            EXPECT_FALSE(cell(window.table, r, StationColumn::Result).isEmpty());
        }
        // Once a row is over, its progress bar widget is removed, leaving no cell widget.
        EXPECT_EQ(window.table->cellWidget(r, int(StationColumn::Progress)), nullptr); // no bar once over
    }
    EXPECT_EQ(green, 2);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(window.totalsLabel->text(), "updated 2, failed 2, running 0");
    EXPECT_FALSE(window.stopButton->isEnabled());
    // Failures leave a log record too: four machines, four lines.
    EXPECT_EQ(logRecords(), 4u);
    // Over: the close goes without a question.
    EXPECT_TRUE(window.close());
    // No question was asked because the run was already over; finalStatus then repeats the exit
    // status.
    EXPECT_EQ(window.questions, 0);
    EXPECT_EQ(window.finalStatus(), 1);
}

TEST_F(StationWindowTest, StopInterruptsTheRunningUpdates)
{
    // Firmware large enough that step 2 is seen under way.
    std::ofstream(m_firmware, std::ios::binary | std::ios::trunc) << intelHex(16 * 1024);
    // Without --count the station keeps waiting for more machines, so only the Stop button can end
    // this run.
    auto run = make({"--simulate=station:3"});
    ASSERT_TRUE(run);
    TestStationWindow window(*run);
    window.start();
    window.show();
    // Stop while the first machine sends its firmware, its bar on the row.
    ASSERT_TRUE(spinUntil([&] {
        // The loop ends when some row still has its progress bar and that row's Progress cell text
        // is the step 2 caption, meaning the firmware transfer is under way.
        for (int r = 0; r < window.table->rowCount(); ++r)
            if (window.table->cellWidget(r, int(StationColumn::Progress)) &&
                cell(window.table, r, StationColumn::Progress) == QString::fromUtf8(kStep2Caption))
                return true;
        return false;
    }));
    // Read before the click; each machine counted as running at that moment must end as
    // interrupted, which the loop below compares.
    const int running = window.running();
    window.stopButton->click();
    // The button is disabled at once, before the run has actually finished.
    EXPECT_FALSE(window.stopButton->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return window.exitStatus().has_value(); }));
    int interrupted = 0;
    for (int r = 0; r < window.table->rowCount(); ++r)
        interrupted += cell(window.table, r, StationColumn::Result).contains("interrupted");
    EXPECT_EQ(interrupted, running);
    EXPECT_EQ(*window.exitStatus(), 1); // as the console station: an update that began and was stopped failed
    // Interrupted rows leave a log record as well, so every row has one.
    EXPECT_EQ(logRecords(), std::size_t(window.table->rowCount()));
}

TEST_F(StationWindowTest, AnUnpluggedMachinesRowWaitsForTheNextOne)
{
    // The first machine completes its update and is then unplugged; the second is ok.
    auto run = make({"--simulate=station:update-then-unplug,ok"});
    ASSERT_TRUE(run);
    TestStationWindow window(*run);
    window.start();
    window.show();
    // Returns the first row whose Result text equals the given caption, or -1 when none does.
    const auto rowSaying = [&](const char* text) {
        for (int r = 0; r < window.table->rowCount(); ++r)
            if (cell(window.table, r, StationColumn::Result) == QString::fromUtf8(text))
                return r;
        return -1;
    };
    ASSERT_TRUE(spinUntil([&] {
        // Both results must be recorded by the station and the table must show the emptied place
        // as well as the finished row before the checks run.
        return run->station().results().size() == 2 && rowSaying(kStationPlaceEmptyText) >= 0 &&
            rowSaying(kUpdateFinishedText) >= 0;
    }));
    const int waiting = rowSaying(kStationPlaceEmptyText);
    const int stays = rowSaying(kUpdateFinishedText);
    // The unplugged machine's row is reset to waiting: its place stays, while duration, hardware
    // version and the result colour are cleared.
    EXPECT_FALSE(cell(window.table, waiting, StationColumn::Place).isEmpty());
    EXPECT_TRUE(cell(window.table, waiting, StationColumn::Duration).isEmpty());
    EXPECT_TRUE(cell(window.table, waiting, StationColumn::HwVersion).isEmpty());
    EXPECT_EQ(window.table->item(waiting, int(StationColumn::Result))->background().style(), Qt::NoBrush);
    const QColor green = window.table->item(stays, int(StationColumn::Result))->background().color();
    EXPECT_GT(green.green(), green.red());
    // Two updated: the unplugged machine had finished its update before it was removed, so it is
    // counted as a success.
    EXPECT_EQ(window.totalsLabel->text(), "updated 2, failed 0, running 0");
    EXPECT_TRUE(window.stopButton->isEnabled()); // the station waits for more machines

    window.stopButton->click();
    ASSERT_TRUE(spinUntil([&] { return window.exitStatus().has_value(); }));
    // Status 0 because no machine failed and none was interrupted by the Stop.
    EXPECT_EQ(*window.exitStatus(), 0);
    // The empty place writes no record; only the two finished updates are logged.
    EXPECT_EQ(logRecords(), 2u);
}

} // namespace
} // namespace nqv::test
