// The form's decisions, without a toolkit: a recording toolkit keeps what the form told each control,
// each box it asked for, and the tasks it left for later, over the simulated machine on virtual time.
#include "frontend/FormConstants.h"
#include "frontend/FormLayout.h"
#include "frontend/FormWindow.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "tests/support/HexFile.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nqv::test {
namespace {

using namespace std::chrono_literals;

class RecordingForm : public FormWindow {
public:
    using FormWindow::FormWindow;

    struct Drawn {
        int icon = -1; // -1: empty
        bool visible = true;
        bool enabled = true;
        std::string text;
    };
    struct Box {
        bool error = false;
        std::string text;
        bool timerOnWhileShown = false;
    };

    std::array<Drawn, kControlCount> drawn = initialControls();
    std::vector<Box> boxes;
    std::vector<std::function<void()>> tasks;
    std::optional<std::string> fileChoice;
    std::function<void(int)> onPump;
    int pumps = 0;
    bool timer = false;
    bool bootmode71 = false;
    bool closed = false; // the window went
    bool closeFocused = false;
    std::array<std::int64_t, 2> gaugeMax{};

    const Drawn& operator[](Control c) const { return drawn[static_cast<std::size_t>(c)]; }

    // The event loop's turn: runs what was left for later.
    void runLater()
    {
        std::vector<std::function<void()>> now;
        now.swap(tasks);
        for (const auto& task : now)
            task();
    }
    // The close box.
    void closeBox() { closeWindow(); }

    void showMessage(const std::string& text) override { boxes.push_back({false, text, timer}); }
    void showError(const std::string& text) override { boxes.push_back({true, text, timer}); }
    void pumpMessages() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    void setGaugeRange(Gauge g, std::int64_t maximum) override { gaugeMax[g == Gauge::Gauge1 ? 0 : 1] = maximum; }
    void setGaugeProgress(Gauge, std::int64_t) override {}
    std::optional<std::string> chooseFirmwareFile() override { return fileChoice; }
    void setTimerEnabled(bool on) override { timer = on; }
    void focusCloseButton() override { closeFocused = true; }

protected:
    void setIcon(Control image, int index) override { at(image).icon = index; }
    void setControlVisible(Control c, bool visible) override { at(c).visible = visible; }
    void setControlEnabled(Control c, bool enabled) override { at(c).enabled = enabled; }
    void setControlText(Control c, const std::string& text) override { at(c).text = text; }
    void setBootmode71Checked(bool checked) override { bootmode71 = checked; }
    bool timerEnabled() const override { return timer; }
    void later(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void closeWindow() override
    {
        // What a toolkit's close event does.
        if (!closed && closeRequested()) {
            FormClose();
            closed = true;
        }
    }

private:
    static std::array<Drawn, kControlCount> initialControls()
    {
        std::array<Drawn, kControlCount> out{};
        for (const ControlSpec& spec : kFormControls)
            out[static_cast<std::size_t>(spec.control)] = {-1, spec.visible, spec.enabled, spec.caption};
        return out;
    }
    Drawn& at(Control c) { return drawn[static_cast<std::size_t>(c)]; }
};

class FormWindowTest : public ::testing::Test {
protected:
    void tick()
    {
        clock.advance(1s);
        form.Timer1Timer();
    }
    bool tickUntilConnected()
    {
        for (int i = 0; i < 10 && form.fields().LinkState != lsConnected; ++i)
            tick();
        return form.fields().LinkState == lsConnected;
    }
    // A machine of `scenario`, found, and a firmware file chosen for the click.
    void connect(const std::string& scenario)
    {
        ASSERT_TRUE(sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupportImage()).size()));
        form.FormCreate({});
        form.fileChoice = dir.write("fw.hex", intelHex(3000));
        ASSERT_TRUE(tickUntilConnected());
    }

    VirtualClock clock;
    sim::SimBus bus{clock};
    DeviceInterface device{bus};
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
    form.ShowConnected();
    EXPECT_TRUE(form[Control::open_file].enabled);
    form.ShowStep1Done(3);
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
    form.onPump = [&](int n) {
        if (n == 20)
            form.closeBox();
        if (n == 30)
            hint = form[Control::StaticText1].visible ? form[Control::StaticText1].text : "";
        closedWhileRunning = closedWhileRunning || form.closed;
    };
    form.open_fileClick();
    ASSERT_GT(form.pumps, 30);

    EXPECT_FALSE(closedWhileRunning);
    EXPECT_EQ(hint, kClosesAfterUpdateText);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].text, kUpdateFinishedText);
    EXPECT_FALSE(form.closed) << "not inside the event that ran the update";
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
    ASSERT_FALSE(form.boxes.empty());
    EXPECT_TRUE(form.boxes.back().error);
    EXPECT_EQ(form.boxes.back().text, "Wrong HW version");
    EXPECT_NE(form[Control::StaticText1].text, kClosesAfterUpdateText);
    form.runLater();
    EXPECT_TRUE(form.closed);
    EXPECT_FALSE(bus.isOpen(0));
}

TEST_F(FormWindowTest, AFailedCloseIsSaidOnceAndStopsTheSearch)
{
    sim::SimDeviceSpec machine;
    machine.serial = "NQV4";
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
        form.setTimerEnabled(r.searching);
        form.showOpenProblem("the port is in use");
        EXPECT_TRUE(form.boxes.empty()) << "not inside the tick";
        form.runLater();
        ASSERT_EQ(form.boxes.size(), 1u);
        EXPECT_FALSE(form.boxes[0].error);
        EXPECT_EQ(form.boxes[0].text, "the port is in use");
        EXPECT_FALSE(form.boxes[0].timerOnWhileShown);
        EXPECT_EQ(form.timer, r.searchingAfter);
    }
}

TEST_F(FormWindowTest, TheSearchStaysStoppedAfterAnOpenProblemOnceTheLinkHasFailed)
{
    form.FormCreate({});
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
        if (spec.tabOrder >= 0)
            stops.push_back(spec.control);
    }
    EXPECT_EQ(stops, (std::vector<Control>{Control::open_file, Control::close_btn}));
}

} // namespace
} // namespace nqv::test
