#include "frontend/FormWindow.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "generated/Version.h"

#include <utility>

namespace nqv {

FormWindow::FormWindow(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage)
    : m_core(device, *this, *this, clock, builtInSupportImage, [this](std::function<void()> task) {
          later(std::move(task));
      })
{
    // The update starts once the tick that found the machine has finished: the tick goes on with
    // the link watch and the device's error switch, which the update's thread must not meet.
    m_core.link().setAutoStart([this] { later([this] { startNamedUpdate(); }); });
}

FormWindow::~FormWindow() = default;

void FormWindow::abandonUpdate() { m_core.abandonUpdate(); }

void FormWindow::formCreate(const FormArguments& args)
{
    fields().LinkState = lsSearching;
    setControlVisible(Control::close_btn, false);

    ResetDisplay();

    if (m_core.FormCreate(args, [this](const std::string& text) { showMessage(text); })) {
        setBootmode71Checked(true);
        setControlVisible(Control::StaticText_mode7, true);
    }

    setTimerEnabled(true);
}

// --- display operations ---------------------------------------------------------------------------

void FormWindow::ResetDisplay()
{
    setIcon(Control::Image1, kIconHourglass);
    setIcon(Control::Image2, kIconHourglass);
    setIcon(Control::Image3, kIconHourglass);
    setIcon(Control::Image4, kIconSmilingFace);
    setControlVisible(Control::Image4, false);
    setControlVisible(Control::StaticText1, false);
    setControlVisible(Control::StaticText3, false);
    setControlEnabled(Control::open_file, false);
    setControlVisible(Control::HW_Label, false);
}

void FormWindow::BlinkSearch() { setIcon(Control::Image1, m_core.BlinkSearch()); }

void FormWindow::ShowConnected()
{
    setIcon(Control::Image1, kIconTick);
    setControlEnabled(Control::open_file, true);
    setControlVisible(Control::StaticText1, true);
}

void FormWindow::ShowDisconnected()
{
    setIcon(Control::Image1, kIconCross);
    setControlEnabled(Control::open_file, false);
    setControlVisible(Control::StaticText1, false);
}

void FormWindow::ShowStep1Running() { setIcon(Control::Image2, kIconArrowRight); }

void FormWindow::ShowStep1Done(std::int32_t hwVersion)
{
    setIcon(Control::Image2, kIconTick);
    if (hwVersion != 0) {
        setControlText(Control::HW_Label, hwVersionText(hwVersion));
        setControlVisible(Control::HW_Label, true);
    }
}

void FormWindow::ShowStep2Running() { setIcon(Control::Image3, kIconArrowRight); }

void FormWindow::ShowStep2Done()
{
    setIcon(Control::Image3, kIconTick);
    setIcon(Control::Image4, kIconClock);
    setControlVisible(Control::StaticText3, true);
    setControlVisible(Control::Image4, true);
}

void FormWindow::ShowFinished()
{
    setIcon(Control::Image4, kIconSmilingFace);
    setControlVisible(Control::Image4, true);
    setControlVisible(Control::close_btn, true);
}

void FormWindow::setOpenFileEnabled(bool on) { setControlEnabled(Control::open_file, on); }

// --- closing ----------------------------------------------------------------------------------------

void FormWindow::closeProgram()
{
    // The update's own request after a failure: held without a word while the update runs.
    if (m_core.requestClose(false))
        closeWindow();
}

bool FormWindow::closeRequested()
{
    if (m_core.requestClose(true))
        return true;
    // The update still uses the device and UploadData: the close waits until it returns. Said where
    // the operator looks: the hint box, which the update leaves alone.
    setControlText(Control::StaticText1, kClosesAfterUpdateText);
    setControlVisible(Control::StaticText1, true);
    return false;
}

void FormWindow::FormClose()
{
    // No tick may reopen the device between here and the end of the program.
    setTimerEnabled(false);
    if (m_closed)
        return;
    m_closed = true;
    m_core.FormClose();
}

// --- event handlers --------------------------------------------------------------------------------

void FormWindow::Timer1Timer()
{
    // The update's thread has the device: no search and no link watch beside it.
    if (updateRunning())
        return;
    m_core.Timer1Timer();
    reportCloseFault();
}

void FormWindow::reportCloseFault()
{
    // Only while the timer still runs: the update switches it off for good and reports its own end.
    if (!timerEnabled() || !m_core.closeFaultToReport())
        return;
    setTimerEnabled(false); // the timer does nothing more in this state; it need not keep ticking
    ShowDisconnected();
    showError(kReleaseFailedText);
}

void FormWindow::showOpenProblem(const std::string& text)
{
    // Later: the driver notices the problem inside a tick, in the middle of discovery. The box waits
    // for OK with the search paused, so that no tick opens the machine (and starts a named update)
    // under it; the next tick after OK finds the machine once the operator has mended the cause.
    later([this, text] {
        const bool searching = timerEnabled();
        setTimerEnabled(false);
        showMessage(text);
        if (searching && !updateRunning() && !m_core.updateDone() && fields().LinkState != lsFault)
            setTimerEnabled(true);
    });
}

void FormWindow::setInterruptCheck(std::function<bool()> interrupted, std::function<void(StopPoint, int)> stopPoint)
{
    m_interrupted = std::move(interrupted);
    m_stopPoint = std::move(stopPoint);
    m_core.setInterruptCheck(m_interrupted, [this] { interruptWatch(); });
}

void FormWindow::interruptWatch()
{
    if (m_stopping || !stopRequested())
        return;
    if (updateRunning()) {
        // The update stops at its next piece and then closes the program itself, unless a box or
        // the file dialog holds it waiting for someone who asked the program to stop.
        dismissModal();
        return;
    }
    m_stopping = true;
    setTimerEnabled(false);
    dismissModal(); // a warning box of the search, say
    closeWindow();
}

void FormWindow::open_fileClick() { startUpdate(false); }

void FormWindow::startNamedUpdate()
{
    // Unless the operator's click came first, or the machine went again in the same tick.
    if (!fields().HexFileName.empty() && fields().LinkState == lsConnected)
        startUpdate(true);
}

void FormWindow::startUpdate(bool byDiscovery)
{
    // A click while the update runs, or after it has run: there is one update per start.
    if (updateRunning() || m_core.updateDone())
        return;
    if (m_stopPoint)
        m_stopPoint(StopPoint::Sending, kFailed);
    // No tick may touch the device the update now uses; the update switches the timer off itself
    // too, and on again when it gives the choice back.
    setTimerEnabled(false);
    updateThreadRunning(true);
    m_core.startUpdate(byDiscovery, [this] { updateEnded(); });
}

void FormWindow::updateEnded()
{
    const FormCore::AfterUpdate after = m_core.finishUpdate();
    updateThreadRunning(false);
    if (m_stopPoint) {
        // Ended, or given back to the operator before anything went out (a file refused, say).
        if (uploadSequence().finished() && lastResult())
            m_stopPoint(StopPoint::Over, exitStatusOf(*lastResult()));
        else
            m_stopPoint(StopPoint::Before, kFailed);
    }
    if (after.announceFinished)
        showMessage(kUpdateFinishedText);
    // A close asked for during the update happens now that nothing uses the device any more; later,
    // so that this event finishes first.
    if (after.close) {
        setTimerEnabled(false); // no tick between here and the close
        later([this] { closeWindow(); });
    }
}

void FormWindow::Bootmode71Click(bool checked)
{
    m_core.Bootmode71Click(checked);
    setControlVisible(Control::StaticText_mode7, checked);
}

void FormWindow::About1Click() { showMessage(std::string(kWindowCaption) + " " + NQV_VERSION); }

} // namespace nqv
