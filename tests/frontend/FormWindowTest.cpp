// The form's decisions, without a toolkit: a recording toolkit keeps what the form told each control,
// each box it asked for, and the tasks it left for later (the update's thread hands its work over so),
// over the simulated machine on virtual time.
#include "frontend/FormConstants.h"
#include "frontend/FormLayout.h"
#include "frontend/FormWindow.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "tests/support/CallWatch.h"
#include "tests/support/HexFile.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nqv::test {
namespace {

using namespace std::chrono_literals;

// The toolkit's event loop is the test's thread: the update's thread hands its work to it through
// later(), and every call the form makes of the toolkit is noted with the thread it came on.
class RecordingForm : public FormWindow {
public:
    using FormWindow::FormWindow;
    // abandonUpdate() runs in the body, so whatever it does with an update still under way happens
    // while the recording members that the overrides write still exist; members are destroyed only
    // after this body.
    ~RecordingForm() override { abandonUpdate(); }

    // What the form last set on one control through the protected overrides, starting from the
    // layout's own state.
    struct Drawn {
        int icon = -1; // -1: empty
        bool visible = true;
        bool enabled = true;
        std::string text;
    };
    struct Box {
        bool error = false;
        std::string text;
        // A copy of `timer` taken as the box opens, so a test can tell whether the search was
        // paused while the box was up.
        bool timerOnWhileShown = false;
        bool sentAway = false; // by dismissModal, not by the operator
    };

    // Indexed by the Control value cast to size_t; every read through operator[] and every write
    // through at() uses that index.
    std::array<Drawn, kControlCount> drawn = initialControls();
    std::vector<Box> boxes;
    // What chooseFirmwareFile() returns; it stays empty until a test writes a file and sets it.
    std::optional<std::string> fileChoice;
    // Runs after each step of a progress bar is drawn, with the number of steps drawn so far.
    std::function<void(int)> onProgress;
    // Counts every setGaugeProgress call on either gauge, so it is the step number handed to
    // onProgress.
    int progressDrawn = 0;
    // A box waits for the operator, as a real one does: the event loop goes on meanwhile, until the
    // box is sent away (nobody presses OK here). `onBox` runs as it opens.
    bool boxesWait = false;
    std::function<void()> onBox;
    // Set by setTimerEnabled and read back by timerEnabled(), so the form sees the state it last
    // asked for.
    bool timer = false;
    bool bootmode71 = false;
    // Set only by closeWindow(), and only when closeRequested() lets the close through.
    bool closed = false; // the window went
    bool closeFocused = false;
    // Slot 0 is for Gauge1 and slot 1 for any other gauge.
    std::array<std::int64_t, 2> gaugeMax{};

    const Drawn& operator[](Control c) const { return drawn[static_cast<std::size_t>(c)]; }

    // The event loop's turn: runs what was left for later until now.
    void runLater()
    {
        // The tasks are swapped out under the lock and run without it: a task that calls later()
        // or a noted toolkit call would otherwise lock the same non-recursive mutex again. Tasks
        // posted while these run wait for the next turn.
        std::vector<std::function<void()>> now;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            now.swap(m_tasks);
        }
        for (const auto& task : now)
            task();
    }
    // Under the lock because the update's thread may be posting through later() at the same
    // moment.
    bool hasLater()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return !m_tasks.empty();
    }
    // The event loop while the update runs, until the window has heard of its end; false when that
    // did not come within a bound of real time (the update itself runs on the virtual clock).
    bool runUntilTheUpdateEnds() { return runUntil([this] { return !updateRunning(); }); }
    // The close box.
    void closeBox() { closeWindow(); }

    // The threads every call to the toolkit came on.
    std::set<std::thread::id> toolkitThreads()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_toolkitThreads;
    }

    // Both kinds of box go through box(), which records them and, with boxesWait, keeps the event
    // loop running until the box is sent away.
    void showMessage(const std::string& text) override { box(false, text); }
    void showError(const std::string& text) override { box(true, text); }
    void setGaugeRange(Gauge g, std::int64_t maximum) override
    {
        noteThread();
        gaugeMax[g == Gauge::Gauge1 ? 0 : 1] = maximum;
    }
    void setGaugeProgress(Gauge, std::int64_t) override
    {
        noteThread();
        // The counter is raised before the callback, so the callback sees 1 on the first step; a
        // test can act, for instance close, at an exact step.
        ++progressDrawn;
        if (onProgress)
            onProgress(progressDrawn);
    }
    std::optional<std::string> chooseFirmwareFile() override
    {
        noteThread();
        return fileChoice;
    }
    void setTimerEnabled(bool on) override
    {
        noteThread();
        timer = on;
    }
    void focusCloseButton() override
    {
        noteThread();
        closeFocused = true;
    }

protected:
    // Each control setter goes through at(), so the thread that drew each control is noted.
    void setIcon(Control image, int index) override { at(image).icon = index; }
    void setControlVisible(Control c, bool visible) override { at(c).visible = visible; }
    void setControlEnabled(Control c, bool enabled) override { at(c).enabled = enabled; }
    void setControlText(Control c, const std::string& text) override { at(c).text = text; }
    void setBootmode71Checked(bool checked) override
    {
        noteThread();
        bootmode71 = checked;
    }
    bool timerEnabled() const override { return timer; }
    // The task is queued under the lock, and the notification is sent after the lock is released;
    // runUntil waits on that condition variable.
    void later(std::function<void()> task) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_all();
    }
    void closeWindow() override
    {
        noteThread();
        // What a toolkit's close event does.
        if (!closed && closeRequested()) {
            FormClose();
            closed = true;
        }
    }
    void dismissModal() override
    {
        noteThread();
        // Sets only the flag that box() watches through runUntil; the recorded box is marked after
        // the nested loop returns.
        m_boxSentAway = true;
    }

private:
    // Each control named in kFormControls takes its visible, enabled and caption values, with icon
    // -1 for empty. A control not listed keeps the default Drawn, which is visible and enabled.
    static std::array<Drawn, kControlCount> initialControls()
    {
        std::array<Drawn, kControlCount> out{};
        for (const ControlSpec& spec : kFormControls)
            out[static_cast<std::size_t>(spec.control)] = {-1, spec.visible, spec.enabled, spec.caption};
        return out;
    }
    Drawn& at(Control c)
    {
        noteThread();
        return drawn[static_cast<std::size_t>(c)];
    }
    void noteThread()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_toolkitThreads.insert(std::this_thread::get_id());
    }
    void box(bool error, const std::string& text)
    {
        noteThread();
        boxes.push_back({error, text, timer});
        // An index is kept, not a reference: tasks run in the nested loop may show further boxes,
        // and push_back can reallocate the vector.
        const std::size_t shown = boxes.size() - 1;
        if (!boxesWait)
            return;
        // Reset before waiting, so a dismissal left over from an earlier box does not end this one
        // at once.
        m_boxSentAway = false;
        if (onBox)
            onBox();
        runUntil([this] { return m_boxSentAway; });
        // Stays false when runUntil gave up after its bound without a dismissal.
        boxes[shown].sentAway = m_boxSentAway;
    }
    // The 30 s of real time is one bound over all the waits. done() is checked again only after a
    // batch of tasks has run, so a change made on another thread without posting a task is seen at
    // the next task or not at all. Returns false on timeout.
    bool runUntil(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_posted.wait_until(lock, until, [this] { return !m_tasks.empty(); }))
                    return false;
            }
            runLater();
        }
        return true;
    }

    // Guards m_tasks and m_toolkitThreads, which both the update's thread and the test's thread
    // reach.
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<std::function<void()>> m_tasks;
    std::set<std::thread::id> m_toolkitThreads;
    bool m_boxSentAway = false;
};

class FormWindowTest : public ::testing::Test {
protected:
    void tick()
    {
        // The clock moves first, so the timer handler sees a second of virtual time gone on each
        // tick.
        clock.advance(1s);
        form.Timer1Timer();
    }
    bool tickUntilConnected()
    {
        // At most ten ticks, which is ten virtual seconds; the result is read again so a test can
        // assert on it.
        for (int i = 0; i < 10 && form.fields().LinkState != lsConnected; ++i)
            tick();
        return form.fields().LinkState == lsConnected;
    }
    // A machine of `scenario`, found, and a firmware file chosen for the click.
    void connect(const std::string& scenario)
    {
        // The scenario is given the size of the staged built-in support image; a false return
        // means the scenario was not applied.
        ASSERT_TRUE(sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupportImage()).size()));
        form.FormCreate({});
        form.fileChoice = dir.write("fw.hex", intelHex(3000));
        ASSERT_TRUE(tickUntilConnected());
    }

    // The members depend on one another in declaration order, which is also their construction
    // order: the bus runs on the clock, the watch wraps the bus, the device sits on the watch, and
    // the form sits on the device and the clock. They are destroyed in reverse, so the form goes
    // first.
    VirtualClock clock;
    sim::SimBus bus{clock};
    CallWatch watch{bus};
    DeviceInterface device{watch};
    RecordingForm form{device, clock, builtInSupportImage()};
    TempDir dir;
};

TEST_F(FormWindowTest, FormCreateResetsTheDisplayAndStartsTheSearch)
{
    form.FormCreate({});
    EXPECT_EQ(form[Control::Image1].icon, kIconHourglass);
    EXPECT_EQ(form[Control::Image2].icon, kIconHourglass);
    EXPECT_EQ(form[Control::Image3].icon, kIconHourglass);
    EXPECT_EQ(form[Control::Image4].icon, kIconSmilingFace);
    // The streamed int names the failing control in gtest's message.
    for (Control hidden : {Control::Image4, Control::StaticText1, Control::StaticText3, Control::HW_Label,
                           Control::close_btn, Control::StaticText_mode7})
        EXPECT_FALSE(form[hidden].visible) << int(hidden);
    EXPECT_FALSE(form[Control::open_file].enabled);
    EXPECT_FALSE(form.bootmode71);
    EXPECT_TRUE(form.timer);
    EXPECT_EQ(form.fields().LinkState, lsSearching);
}

TEST_F(FormWindowTest, TheBootSwitchChecksTheMenuItemAndShowsTheSign)
{
    form.FormCreate({"-b"});
    EXPECT_TRUE(form.bootmode71);
    EXPECT_TRUE(form[Control::StaticText_mode7].visible);
    // The click's argument is the new checked state: false clears BootMode7 and hides the mode
    // sign.
    form.Bootmode71Click(false);
    EXPECT_FALSE(form.fields().BootMode7);
    EXPECT_FALSE(form[Control::StaticText_mode7].visible);
}

TEST_F(FormWindowTest, TheSearchBlinksHourglassThenGreenArrows)
{
    form.FormCreate({});
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        form.BlinkSearch();
        shown.push_back(form[Control::Image1].icon);
    }
    // Four blinks alternate, starting from the hourglass that FormCreate drew.
    EXPECT_EQ(shown, (std::vector<int>{kIconHourglass, kIconGreenArrows, kIconHourglass, kIconGreenArrows}));
}

TEST_F(FormWindowTest, EachDisplayOperationDrawsItsIconsAndShowsItsControls)
{
    struct Row {
        const char* name;
        std::function<void(FormWindow&)> operation;
        Control image;
        int icon;
        std::vector<Control> shown = {};
        std::vector<Control> hidden = {};
    };
    // Each row runs after a fresh FormCreate, so every operation is checked from the created state
    // alone. The defaulted shown and hidden lists let a row check only its icon.
    const Row rows[] = {
        {"ShowConnected", [](FormWindow& f) { f.ShowConnected(); }, Control::Image1, kIconTick, {Control::StaticText1}},
        {"ShowDisconnected",
         [](FormWindow& f) { f.ShowDisconnected(); },
         Control::Image1,
         kIconCross,
         {},
         {Control::StaticText1}},
        {"ShowStep1Running", [](FormWindow& f) { f.ShowStep1Running(); }, Control::Image2, kIconArrowRight},
        {"ShowStep1Done(0)",
         [](FormWindow& f) { f.ShowStep1Done(0); },
         Control::Image2,
         kIconTick,
         {},
         {Control::HW_Label}},
        {"ShowStep1Done(3)",
         [](FormWindow& f) { f.ShowStep1Done(3); },
         Control::Image2,
         kIconTick,
         {Control::HW_Label}},
        {"ShowStep2Running", [](FormWindow& f) { f.ShowStep2Running(); }, Control::Image3, kIconArrowRight},
        {"ShowStep2Done",
         [](FormWindow& f) { f.ShowStep2Done(); },
         Control::Image4,
         kIconClock,
         {Control::StaticText3, Control::Image4}},
        {"ShowFinished",
         [](FormWindow& f) { f.ShowFinished(); },
         Control::Image4,
         kIconSmilingFace,
         {Control::Image4, Control::close_btn}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        form.FormCreate({});
        r.operation(form);
        EXPECT_EQ(form[r.image].icon, r.icon);
        for (Control c : r.shown)
            EXPECT_TRUE(form[c].visible) << int(c);
        for (Control c : r.hidden)
            EXPECT_FALSE(form[c].visible) << int(c);
    }
    // These checks follow the last row, ShowFinished; they cover fields the table has no columns
    // for.
    form.ShowConnected();
    EXPECT_TRUE(form[Control::open_file].enabled);
    form.ShowStep1Done(3);
    // A hardware version of 3 is shown as four digits: "HW: 0003".
    EXPECT_EQ(form[Control::HW_Label].text, "HW: 0003");
    form.ShowStep2Done();
    EXPECT_EQ(form[Control::Image3].icon, kIconTick);
    form.ShowDisconnected();
    EXPECT_FALSE(form[Control::open_file].enabled);
}

TEST_F(FormWindowTest, AnOperatorsCloseDuringTheUpdateIsHeldSaidAndDoneAfterTheResult)
{
    connect("happy");
    bool closedWhileRunning = false;
    std::string hint;
    // Runs on the thread that draws the progress, which the threads test proves is this one. The
    // close comes at step 5 and the hint is read at step 10, while the update still runs.
    form.onProgress = [&](int n) {
        if (n == 5)
            form.closeBox();
        if (n == 10)
            hint = form[Control::StaticText1].visible ? form[Control::StaticText1].text : "";
        // Accumulated over every step, so a close at any step during the update is caught.
        closedWhileRunning = closedWhileRunning || form.closed;
    };
    form.open_fileClick();
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    // Ensures steps 5 and 10 were both reached, or the checks below would prove nothing.
    ASSERT_GT(form.progressDrawn, 10);

    EXPECT_FALSE(closedWhileRunning);
    EXPECT_EQ(hint, kClosesAfterUpdateText);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].text, kUpdateFinishedText);
    EXPECT_FALSE(form.closed) << "not inside the event that ran the update";
    // The held close was posted through later(), so it runs only on this turn of the event loop
    // after the result.
    form.runLater();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(form.closePending());
    EXPECT_FALSE(form.timer);
    EXPECT_TRUE(form.fields().UploadData.empty());
    EXPECT_FALSE(bus.isOpen(0));
}

TEST_F(FormWindowTest, TheUpdatesOwnCloseAfterAFailureIsHeldWithoutAWord)
{
    connect("hw-reject");
    form.open_fileClick();
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    ASSERT_FALSE(form.boxes.empty());
    EXPECT_TRUE(form.boxes.back().error);
    EXPECT_EQ(form.boxes.back().text, "Wrong HW version");
    // The held-close hint is shown only for the operator's own close, not for the update's close
    // after a failure.
    EXPECT_NE(form[Control::StaticText1].text, kClosesAfterUpdateText);
    form.runLater();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(bus.isOpen(0));
}

TEST_F(FormWindowTest, TheUpdateRunsInAThreadOfItsOwnAndTheToolkitIsCalledOnTheWindowsThreadOnly)
{
    struct Row {
        const char* scenario;
        UploadOutcome outcome;
        std::size_t boxes; // asked of the window by the update: its failure
    };
    for (const Row& r : {Row{"happy", UploadOutcome::Succeeded, 0}, Row{"hw-reject", UploadOutcome::Failed, 1}}) {
        SCOPED_TRACE(r.scenario);
        // A clock, bus, device and window of its own for each row, so the second row starts
        // untouched by the first.
        VirtualClock clock2;
        sim::SimBus bus2{clock2};
        CallWatch watch2{bus2};
        DeviceInterface device2{watch2};
        RecordingForm window{device2, clock2, builtInSupportImage()};
        ASSERT_TRUE(sim::applyScenario(r.scenario, bus2, stagedSupportImage(builtInSupportImage()).size()));
        window.FormCreate({});
        window.fileChoice = dir.write("fw.hex", intelHex(300)); // asked in the dialog, after the click
        for (int i = 0; i < 10 && window.fields().LinkState != lsConnected; ++i) {
            clock2.advance(1s);
            window.Timer1Timer();
        }
        ASSERT_EQ(window.fields().LinkState, lsConnected);

        window.open_fileClick();
        // Checked straight after the click, before any task has run: the click has handed the
        // update to another thread.
        EXPECT_TRUE(window.updateRunning()) << "the click returns while the update runs";
        ASSERT_TRUE(window.runUntilTheUpdateEnds());
        ASSERT_TRUE(window.lastResult());
        EXPECT_EQ(window.lastResult()->outcome, r.outcome);
        EXPECT_EQ(window.boxes.size(), r.boxes);
        EXPECT_GT(window.progressDrawn, 10);

        const std::thread::id here = std::this_thread::get_id();
        EXPECT_EQ(window.toolkitThreads(), std::set<std::thread::id>{here});
        const std::set<std::thread::id> device = watch2.threads();
        // Two threads reached the device: this one for the ticks and the update's own.
        EXPECT_EQ(device.size(), 2u) << "the ticks here, the update in a thread of its own";
        EXPECT_TRUE(device.contains(here));
        EXPECT_EQ(watch2.mostAtOnce(), 1) << "never two threads in the device at once";
    }
}

TEST_F(FormWindowTest, ANamedFirmwareFileStartsOnceTheTickThatFoundTheMachineHasEnded)
{
    ASSERT_TRUE(sim::applyScenario("happy", bus, stagedSupportImage(builtInSupportImage()).size()));
    form.FormCreate({dir.write("named.hex", intelHex(300))});
    // Ticks until the form has posted the update's start, so the start is known to be left for
    // later.
    for (int i = 0; i < 10 && !form.hasLater(); ++i)
        tick();
    ASSERT_EQ(form.fields().LinkState, lsConnected);
    EXPECT_FALSE(form.updateRunning()) << "not inside the tick";
    form.runLater();
    EXPECT_TRUE(form.updateRunning());
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    ASSERT_TRUE(form.lastResult());
    EXPECT_EQ(form.lastResult()->outcome, UploadOutcome::Succeeded);
    // The update started from discovery runs with the device's ShowErrors turned off.
    EXPECT_FALSE(device.ShowErrors) << "the device's own boxes stay off when discovery starts the update";
    EXPECT_FALSE(form.timer);
    EXPECT_EQ(form[Control::Image4].icon, kIconSmilingFace);
}

TEST_F(FormWindowTest, ASignalWhileABoxHoldsTheUpdateSendsTheBoxAway)
{
    std::atomic<bool> stop{false};
    // The check reads an atomic because it is called from the update's thread while the test's
    // thread sets it.
    form.setInterruptCheck([&] { return stop.load(); }, [](StopPoint, int) {});
    connect("hw-reject");
    form.boxesWait = true;
    form.onBox = [&] { stop = true; }; // the signal comes while the box waits for OK
    form.open_fileClick();
    ASSERT_TRUE(form.runUntilTheUpdateEnds());
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].text, "Wrong HW version");
    // Shows the box was closed by dismissModal during its nested event loop, not by a timeout.
    EXPECT_TRUE(form.boxes[0].sentAway);
    form.runLater();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(bus.isOpen(0));
}

TEST_F(FormWindowTest, AFailedCloseIsSaidOnceAndStopsTheSearch)
{
    sim::SimDeviceSpec machine;
    machine.serial = "NQV4";
    // The first tick, at 1 s, finds the machine; the second, at 2 s, comes after it left at 1.5 s,
    // and closing it fails, which leads to lsFault.
    machine.detachAt = 1500ms;
    machine.closeFails = true;
    bus.attach(machine);
    form.FormCreate({});
    tick();
    ASSERT_EQ(form.fields().LinkState, lsConnected);
    tick();
    ASSERT_EQ(form.fields().LinkState, lsFault);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_TRUE(form.boxes[0].error);
    EXPECT_EQ(form.boxes[0].text, kReleaseFailedText);
    EXPECT_FALSE(form.boxes[0].timerOnWhileShown);
    EXPECT_EQ(form[Control::Image1].icon, kIconCross);
    EXPECT_FALSE(form[Control::open_file].enabled);
    // A further timer event after the fault adds no second box.
    form.Timer1Timer();
    EXPECT_EQ(form.boxes.size(), 1u);
}

TEST_F(FormWindowTest, AnOpenProblemWaitsForTheEventsEndAndPausesTheSearchWhileItsBoxIsUp)
{
    struct Row {
        const char* name;
        bool searching;
        bool searchingAfter;
    };
    for (const Row& r : {Row{"while searching", true, true}, Row{"with the timer off", false, false}}) {
        SCOPED_TRACE(r.name);
        form.boxes.clear();
        form.FormCreate({});
        // Sets the timer directly to choose whether a search is running when the problem comes.
        form.setTimerEnabled(r.searching);
        form.showOpenProblem("the port is in use");
        EXPECT_TRUE(form.boxes.empty()) << "not inside the tick";
        form.runLater();
        ASSERT_EQ(form.boxes.size(), 1u);
        EXPECT_FALSE(form.boxes[0].error);
        EXPECT_EQ(form.boxes[0].text, "the port is in use");
        // The search is paused while the box is up, and afterwards only the row that was searching
        // gets its timer back.
        EXPECT_FALSE(form.boxes[0].timerOnWhileShown);
        EXPECT_EQ(form.timer, r.searchingAfter);
    }
}

TEST_F(FormWindowTest, TheSearchStaysStoppedAfterAnOpenProblemOnceTheLinkHasFailed)
{
    form.FormCreate({});
    // The link is forced into the fault state, so the problem's box must not restart the search.
    form.fields().LinkState = lsFault;
    form.showOpenProblem("the port is in use");
    form.runLater();
    EXPECT_FALSE(form.timer);
}

TEST_F(FormWindowTest, ClosingWhenIdleStopsTheTimerAndReleasesEverything)
{
    form.FormCreate({});
    form.fields().UploadData.assign(100, 0xAA);
    form.Beenden1Click();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(form.timer);
    EXPECT_TRUE(form.fields().UploadData.empty());
    EXPECT_TRUE(form.boxes.empty());
}

TEST_F(FormWindowTest, AboutSaysTheNameAndVersion)
{
    form.About1Click();
    ASSERT_EQ(form.boxes.size(), 1u);
    // An rfind at position 0 that returns 0 means the text starts with the caption followed by a
    // space.
    EXPECT_EQ(form.boxes[0].text.rfind(std::string(kWindowCaption) + " ", 0), 0u) << form.boxes[0].text;
}

// The description itself: what both windows build from it.
TEST(FormLayout, EveryControlLiesInsideTheClientAreaAndOnlyTheButtonsTakeTheFocus)
{
    std::vector<Control> stops;
    for (const ControlSpec& spec : kFormControls) {
        SCOPED_TRACE(int(spec.control));
        EXPECT_GE(spec.rect.left, 0);
        EXPECT_GE(spec.rect.top, 0);
        EXPECT_LE(spec.rect.left + spec.rect.width, kClientWidth);
        EXPECT_LE(spec.rect.top + spec.rect.height, kClientHeight);
        // A negative tabOrder means no focus stop; the stops are gathered in kFormControls order,
        // so the expected list also fixes that order.
        if (spec.tabOrder >= 0)
            stops.push_back(spec.control);
    }
    EXPECT_EQ(stops, (std::vector<Control>{Control::open_file, Control::close_btn}));
}

} // namespace
} // namespace nqv::test
