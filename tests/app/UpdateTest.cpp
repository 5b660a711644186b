// Whole updates in the real window, driven by a click, against the simulated machine on virtual time.
#include "tests/app/FormFixture.h"

#include "frontend/FormStart.h"
#include "start/Plan.h"
#include "upload/UpdateInputs.h"
#include "sim/Scenarios.h"
#include "tests/support/HexFile.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <thread>

namespace nqv::test {
namespace {

// Fixture for whole updates: it applies a simulator scenario, creates and shows the form, and
// writes a firmware file whose path is given as the dialog's answer.
class UpdateTest : public FormFixture {
protected:
    void start(const std::string& scenario, std::vector<std::string> args = {})
    {
        // The scenario is applied before FormCreate so the first tick already finds the machine;
        // the staged support image size tells the simulated loader how many bytes to expect.
        ASSERT_TRUE(sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupportImage()).size()));
        form.FormCreate(args);
        form.show();
        // 3000 data bytes as Intel HEX, kept so the firmware the machine received can be compared
        // byte for byte.
        firmware = intelHex(3000);
        firmwarePath = dir.write("fw.hex", firmware);
        form.fileChoice = QString::fromStdString(firmwarePath);
    }

    // The click, and the window's event loop until the update it starts has ended.
    void click()
    {
        // The button is enabled only once the machine is connected; clicking it while disabled
        // would start nothing and the wait below would only time out.
        ASSERT_TRUE(form.open_file->isEnabled());
        QTest::mouseClick(form.open_file, Qt::LeftButton);
        ASSERT_TRUE(form.runUntilTheUpdateEnds());
    }

    // What the machine took as firmware.
    std::string firmwareReceived() const
    {
        // The cast only serves to reach machine(0) through the bus from this const method; the
        // received firmware is copied into a string for comparison.
        const auto& got = const_cast<sim::SimBus&>(bus).machine(0)->firmware();
        return std::string(got.begin(), got.end());
    }

    TempDir dir;
    std::string firmware;
    std::string firmwarePath;
};

TEST_F(UpdateTest, AClickRunsTheWholeUpdateToTheSmilingFace)
{
    start("happy");
    ASSERT_TRUE(tickUntilConnected());
    EXPECT_EQ(shownIcon(form.Image1), kIconTick);
    click();

    EXPECT_TRUE(form.boxes.empty()) << form.boxTexts().join(" | ").toStdString();
    // Compares the whole firmware; on a mismatch the message gives how many bytes arrived.
    EXPECT_TRUE(firmwareReceived() == firmware) << firmwareReceived().size() << " bytes received";
    EXPECT_EQ(shownIcon(form.Image2), kIconTick);
    EXPECT_EQ(shownIcon(form.Image3), kIconTick);
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    EXPECT_FALSE(form.Image4->isHidden());
    EXPECT_FALSE(form.StaticText3->isHidden());
    EXPECT_FALSE(form.HW_Label->isHidden());
    EXPECT_EQ(form.HW_Label->text(), "HW: 0003");
    EXPECT_EQ(form.Gauge1->text(), "100%");
    EXPECT_EQ(form.Gauge2->text(), "100%");
    EXPECT_FALSE(form.close_btn->isHidden());
    // After success the focus goes to the close button, so Return ends the program.
    EXPECT_EQ(form.focusWidget(), form.close_btn);
    EXPECT_FALSE(form.open_file->isEnabled());
    EXPECT_FALSE(form.Timer1->isActive());
    // With the update over, the timer is stopped, the link state goes back to searching and port 0
    // is closed.
    EXPECT_EQ(form.fields().LinkState, lsSearching);
    EXPECT_FALSE(bus.isOpen(0));
    // progressDrawn counts progress repaints; more than 10 shows the window was redrawn while the
    // update ran, not only at its end.
    EXPECT_GT(form.progressDrawn, 10); // the window drew the update as it went

    // The window stays open after success; the close button ends the program.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(form.close_btn, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateTest, TheFirstTabStopHasTheFocusAndReturnPressesTheFocusedButton)
{
    start("happy");
    ASSERT_TRUE(tickUntilConnected());
    // open_file, disabled while searching, takes the focus once it can.
    EXPECT_EQ(form.focusWidget(), form.open_file);
    QTest::keyClick(form.open_file, Qt::Key_Return);
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    ASSERT_EQ(form.focusWidget(), form.close_btn);
    QTest::keyClick(form.close_btn, Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateTest, ASimulatedLoaderTakesTheSupportImageNamedOnTheCommandLine)
{
    // 2,000 bytes instead of the built-in image: the loader must expect what the update checked. The
    // window as the program starts it: from its plan, over the plan's simulated machine.
    const std::string image(2000, '\x5A');
    const std::string bin = dir.write("new.bin", image);
    // The plan is built on the fixture's virtual clock so the ticks below control the simulated
    // machine's time.
    Start start = planRun(Program::Window, {"--simulate=happy", bin}, &clock);
    ASSERT_TRUE(start.plan);
    DeviceInterface planned(*start.plan->backend.device);
    TestForm window(planned, clock, builtInSupportImage());
    startForm(window, *start.plan);
    window.show();
    window.fileChoice = QString::fromStdString(dir.write("fw.hex", intelHex(100)));
    // At most 10 one-second ticks, stopping as soon as the link is connected.
    for (int i = 0; i < 10 && window.fields().LinkState != lsConnected; ++i) {
        clock.advance(1s);
        window.Timer1Timer();
    }
    ASSERT_EQ(window.fields().LinkState, lsConnected);
    QTest::mouseClick(window.open_file, Qt::LeftButton);
    ASSERT_TRUE(window.runUntilTheUpdateEnds());
    EXPECT_TRUE(window.boxes.empty()) << window.boxTexts().join(" | ").toStdString();
    // The simulated loader holds the command-line image behind the one leading byte shown, not the
    // built-in image.
    EXPECT_EQ(start.plan->backend.simBus->machine(0)->supportImage(), bytesOf("A" + image));
    EXPECT_FALSE(window.Image4->isHidden());
}

TEST_F(UpdateTest, ACloseRequestDuringTheUpdateIsHeldUntilItEnds)
{
    start("happy");
    ASSERT_TRUE(tickUntilConnected());
    bool closedEarly = false;
    bool deviceReleasedEarly = false;
    // Progress step 10 fires the Close menu item and step 20 the close box; from step 10 on, any
    // moment the window is hidden while the update still runs sets closedEarly.
    form.onProgress = [&](int n) {
        if (n == 10)
            form.Close1->trigger(); // the Close menu item
        if (n == 20)
            form.close(); // the window's close box
        if (n > 10 && form.updateRunning())
            closedEarly = closedEarly || !form.isVisible();
    };
    // Each call the update makes of the device, on its thread: the device must still be open.
    const std::thread::id window = std::this_thread::get_id();
    // Only calls from a thread other than the test's belong to the update; if port 0 is already
    // closed during such a call, the device was released too early.
    watch.onCall = [&] {
        if (std::this_thread::get_id() != window && !bus.isOpen(0))
            deviceReleasedEarly = true;
    };
    click();
    // More than 20 progress steps proves both close requests were issued during the update.
    ASSERT_GT(form.progressDrawn, 20);

    EXPECT_FALSE(closedEarly);
    EXPECT_FALSE(deviceReleasedEarly);
    EXPECT_TRUE(firmwareReceived() == firmware) << firmwareReceived().size() << " bytes received"; // not cut off
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    // The held close runs after the click's event handler returns, so the window is still shown
    // here.
    EXPECT_TRUE(form.isVisible()); // until the click's event has finished

    // Processing events lets the held close run: the window hides, nothing is left pending, and
    // the upload data is freed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.closePending());
    EXPECT_TRUE(form.fields().UploadData.empty());
}

TEST_F(UpdateTest, ACloseRequestIsAcknowledgedAndTheResultShownBeforeTheWindowCloses)
{
    start("happy");
    ASSERT_TRUE(tickUntilConnected());
    QString hintWhileRunning;
    bool hintShown = false;
    // Step 10 requests a close; step 20 records the hint that the window shows while it waits for
    // the update to end.
    form.onProgress = [&](int n) {
        if (n == 10)
            form.close();
        if (n == 20) {
            hintWhileRunning = form.StaticText1->text();
            hintShown = form.StaticText1->isVisible();
        }
    };
    click();
    ASSERT_GT(form.progressDrawn, 20);

    EXPECT_EQ(hintWhileRunning, QString::fromUtf8(kClosesAfterUpdateText));
    EXPECT_TRUE(hintShown);
    EXPECT_EQ(form.windowTitle(), "NQV Firmware uploader");
    // Exactly one box: the success message, which is shown because a close was requested before
    // the window goes.
    ASSERT_EQ(form.boxes.size(), 1u) << form.boxTexts().join(" | ").toStdString();
    EXPECT_EQ(form.boxes[0].title, "Vantrel");
    EXPECT_EQ(form.boxes[0].text, QString::fromUtf8(kUpdateFinishedText));
    // The smiling face is already shown when the box appears.
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace); // shown behind the box
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateTest, ACloseRequestDuringAFailingUpdateShowsItsVerdictOnly)
{
    start("hw-reject");
    ASSERT_TRUE(tickUntilConnected());
    // The close is requested early, at step 5, before the hardware check fails.
    form.onProgress = [&](int n) {
        if (n == 5)
            form.close();
    };
    click();
    // Only the failure verdict appears, with no success message on top of it.
    ASSERT_EQ(form.boxes.size(), 1u) << form.boxTexts().join(" | ").toStdString();
    EXPECT_EQ(form.boxes[0].title, "Fehler");
    EXPECT_EQ(form.boxes[0].text, "Wrong HW version");
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(UpdateTest, AFailureClosesTheProgramAfterItsMessage)
{
    // Each scenario expects a box title and text; both rows end the program.
    struct Row {
        const char* scenario;
        QString title;
        QString text;
    };
    const Row rows[] = {
        {"hw-reject", "Fehler", "Wrong HW version"},
        {"no-answer", "Vantrel", "Unable to reset the machine"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scenario);
        // Each row builds its own clock, bus, device and window so no simulator state carries over
        // between scenarios.
        VirtualClock clock2;
        sim::SimBus bus2{clock2};
        DeviceInterface device2{bus2};
        TestForm window(device2, clock2, builtInSupportImage());
        ASSERT_TRUE(sim::applyScenario(r.scenario, bus2, stagedSupportImage(builtInSupportImage()).size()));
        window.FormCreate({});
        window.show();
        window.fileChoice = QString::fromStdString(dir.write("fw.hex", intelHex(100)));
        for (int i = 0; i < 10 && window.fields().LinkState != lsConnected; ++i) {
            clock2.advance(1s);
            window.Timer1Timer();
        }
        ASSERT_EQ(window.fields().LinkState, lsConnected);
        QTest::mouseClick(window.open_file, Qt::LeftButton);
        ASSERT_TRUE(window.runUntilTheUpdateEnds());

        ASSERT_FALSE(window.boxes.empty());
        // back() is the last box, the one that carries the verdict.
        EXPECT_EQ(window.boxes.back().title, r.title);
        EXPECT_EQ(window.boxes.back().text, r.text);
        // Once the message box is done, the queued close runs: the window hides and port 0 is
        // released.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(bus2.isOpen(0));
    }
}

TEST_F(UpdateTest, ACancelledChoiceLeavesTheWindowSearchingAgain)
{
    start("happy");
    ASSERT_TRUE(tickUntilConnected());
    // An empty choice is what a cancelled dialog returns.
    form.fileChoice.reset();
    click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.open_file->isEnabled());
    EXPECT_TRUE(form.Timer1->isActive());
    // Nothing reached the machine, and the timer keeps searching.
    EXPECT_TRUE(bus.machine(0)->received().empty());
    // The next tick finds the machine again and the link is back to connected.
    tick();
    EXPECT_EQ(form.fields().LinkState, lsConnected);
}

TEST_F(UpdateTest, ARefusedInputEndsTheProgramAfterItsMessageWithNothingSent)
{
    struct Row {
        const char* what;
        bool onCommandLine; // named on the command line (and removed before the machine is found)
        bool exists;
        std::string content;
        const char* says = ""; // part of the box's text
    };
    // A says left empty matches any text, since finding an empty string always succeeds.
    const Row rows[] = {
        {"a typed name that names no file", false, false, ""},
        {"an empty file", false, true, ""},
        {"a command-line file removed meanwhile", true, false, "x"},
        // 500 data bytes make 32 records of 45 bytes: cut within the fourth.
        {"a chosen file cut short", false, true, intelHex(500).substr(0, 3 * 45 + 20), "line 4: "},
        {"a command-line file that is no Intel HEX", true, true, "x", "line 1: not a record"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VirtualClock clock2;
        sim::SimBus bus2{clock2};
        DeviceInterface device2{bus2};
        TestForm window(device2, clock2, builtInSupportImage());
        ASSERT_TRUE(sim::applyScenario("happy", bus2, stagedSupportImage(builtInSupportImage()).size()));
        const std::string path = dir.write("refused.hex", r.content);
        // Command-line rows pass the path to FormCreate, which receives it before the file is
        // removed for the removed-meanwhile row.
        window.FormCreate(r.onCommandLine ? std::vector<std::string>{path} : std::vector<std::string>{});
        if (!r.exists)
            std::filesystem::remove(path);
        window.show();
        window.fileChoice = QString::fromStdString(path);
        // The loop also stops at the first box, because a refused command-line file may be
        // reported on a tick before or at connection.
        for (int i = 0; i < 10 && window.fields().LinkState != lsConnected && window.boxes.empty(); ++i) {
            clock2.advance(1s);
            window.Timer1Timer();
        }
        // A command-line file starts without a click; a chosen file needs the button.
        if (!r.onCommandLine)
            QTest::mouseClick(window.open_file, Qt::LeftButton);
        ASSERT_TRUE(window.runUntilTheUpdateEnds());

        // Exactly one box per refused input, and the machine received no bytes.
        ASSERT_EQ(window.boxes.size(), 1u) << window.boxTexts().join(" | ").toStdString();
        EXPECT_TRUE(window.boxTexts().join(" | ").toStdString().find(r.says) != std::string::npos)
            << window.boxTexts().join(" | ").toStdString();
        EXPECT_TRUE(bus2.machine(0)->received().empty());
        // After a refusal the timer is stopped and, once events run, the window closes and port 0
        // is released.
        EXPECT_FALSE(window.Timer1->isActive());
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(bus2.isOpen(0));
    }
}

TEST_F(UpdateTest, AFirmwareFileOnTheCommandLineStartsOnTheFirstTickThatFindsTheMachine)
{
    const std::string path = dir.write("cmdline.hex", intelHex(500));
    start("happy", {path});
    // No dialog answer is available, so a completed update can only have used the command-line
    // file.
    form.fileChoice.reset(); // no dialog may be needed
    // The update may already finish inside tickUntilConnected, since it starts on the very tick
    // that finds the machine.
    ASSERT_TRUE(tickUntilConnected() || form.uploadSequence().finished());
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    EXPECT_TRUE(form.uploadSequence().finished());
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    EXPECT_FALSE(form.close_btn->isHidden());
    // The filters stay empty because no dialog was ever set up.
    EXPECT_TRUE(form.dialogFilters.isEmpty()); // the dialog never opened
    EXPECT_TRUE(form.boxes.empty()) << form.boxTexts().join(" | ").toStdString();
}

TEST_F(UpdateTest, BootMode7SendsNothingAtTheFirmwareRate)
{
    // -b switches on boot mode 7 with the loader scenario.
    start("loader", {"-b"});
    ASSERT_TRUE(tickUntilConnected());
    click();
    EXPECT_EQ(shownIcon(form.Image4), kIconSmilingFace);
    // Every chunk the machine received was sent at a rate other than kFirmwareBaud.
    for (const auto& b : bus.machine(0)->received())
        ASSERT_NE(b.baud, kFirmwareBaud);
}

TEST_F(UpdateTest, StationIsNotOfferedWhileTheUpdateRuns)
{
    start("happy");
    int started = 0;
    // Counts every attempt to start the station; returning true would accept it.
    form.setStationStart([&](const std::string&) {
        ++started;
        return true;
    });
    ASSERT_TRUE(tickUntilConnected());
    // The operator opens the menu while the update waits for the machine's bytes.
    bool looked = false;
    form.onProgress = [&](int) {
        // Looks once only, on the first progress step while the update is running.
        if (looked || !form.updateRunning())
            return;
        looked = true;
        // Emitting aboutToShow makes the menu refresh its items as if the operator opened it.
        Q_EMIT form.Options1->aboutToShow();
        EXPECT_FALSE(form.Station1->isEnabled());
        // Calling the slot directly, as a click that slipped through would, must not start the
        // station.
        form.StationClick(); // a click that came anyway does nothing
    };
    click();
    EXPECT_TRUE(looked);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(form.uploadSequence().finished());
    // After the update the same refresh enables the item again.
    Q_EMIT form.Options1->aboutToShow();
    EXPECT_TRUE(form.Station1->isEnabled());
}

} // namespace
} // namespace nqv::test
