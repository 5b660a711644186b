/*
 * Forwards every Display and FrontEnd call of an update to the window's own display and front end,
 * on the window's thread. Drawing calls go through show, which draws at once on that thread and
 * otherwise posts without waiting. Boxes and the file dialog go through ask, which blocks the
 * update's thread until the window answers, the window goes, or a stop gives up. windowGone and
 * post share m_postMutex, and ask shares m_answered with every question it hands over.
 */
#include "frontend/UpdateRelay.h"

#include <utility>

namespace nqv {

// The thread id taken here is the one onWindowThread compares against, so the relay has to be
// built on the window's thread.
UpdateRelay::UpdateRelay(Display& window, FrontEnd& windowFrontEnd, Post post)
    : m_window(window), m_windowFrontEnd(windowFrontEnd), m_post(std::move(post)),
      m_windowThread(std::this_thread::get_id())
{}

void UpdateRelay::windowGone()
{
    {
        // Set under the same lock post checks, so once this returns no task can still be handed to
        // the window.
        const std::lock_guard<std::mutex> lock(m_postMutex);
        m_gone = true;
    }
    // Wakes an ask that is waiting, so it sees m_gone and returns its `unanswered` value.
    m_answered->ring();
}

void UpdateRelay::post(std::function<void()> task)
{
    // The lock is held across m_post, so windowGone cannot land between the check and the
    // hand-over.
    const std::lock_guard<std::mutex> lock(m_postMutex);
    if (!m_gone)
        m_post(std::move(task));
}

void UpdateRelay::show(std::function<void()> draw)
{
    if (onWindowThread())
        draw();
    else
        post(std::move(draw));
}

template <typename T> T UpdateRelay::ask(std::function<T()> question, T unanswered)
{
    if (onWindowThread())
        return question();
    // Shared by the waiting thread and the posted question; whichever side runs second sees what
    // the other left.
    struct Answer {
        std::mutex mutex;
        std::optional<T> value;
        bool givenUp = false;
    };
    auto answer = std::make_shared<Answer>();
    post([answer, bell = m_answered, question = std::move(question)] {
        {
            const std::lock_guard<std::mutex> lock(answer->mutex);
            if (answer->givenUp)
                return; // no box for an update that has gone on without its answer
        }
        // Runs on the window's thread, outside the lock, since a box can stay up for as long as
        // the operator likes.
        T value = question();
        {
            const std::lock_guard<std::mutex> lock(answer->mutex);
            answer->value = std::move(value);
        }
        bell->ring();
    });
    // In real time, whatever clock the update runs on: the answer comes from the operator, and a
    // virtual clock must not race ahead while the box is up.
    std::chrono::milliseconds stopping{0};
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(answer->mutex);
            if (answer->value)
                return std::move(*answer->value);
            // `stopping` grows by 250 ms per slice while a stop is requested, so with kStopGrace
            // at 2000 ms the answer is given up after eight such slices.
            if (m_gone || stopping >= kStopGrace) {
                answer->givenUp = true;
                return unanswered;
            }
        }
        if (m_stopRequested && m_stopRequested()) {
            stopping += kAnswerSlice;
            // Posted every slice while stopping, so that a box or dialog put up late is still sent
            // away.
            if (m_whileStopping)
                post(m_whileStopping);
        }
        m_answered->waitFor(kAnswerSlice);
    }
}

// --- what the update shows ------------------------------------------------------------------------

void UpdateRelay::ResetDisplay()
{
    show([this] { m_window.ResetDisplay(); });
}

void UpdateRelay::BlinkSearch()
{
    show([this] { m_window.BlinkSearch(); });
}

void UpdateRelay::ShowConnected()
{
    show([this] { m_window.ShowConnected(); });
}

void UpdateRelay::ShowDisconnected()
{
    show([this] { m_window.ShowDisconnected(); });
}

void UpdateRelay::ShowResetting()
{
    show([this] { m_window.ShowResetting(); });
}

void UpdateRelay::ShowStep1Running()
{
    show([this] { m_window.ShowStep1Running(); });
}

void UpdateRelay::hwVersionRead(std::int32_t hwVersion)
{
    show([this, hwVersion] { m_window.hwVersionRead(hwVersion); });
}

void UpdateRelay::ShowStep1Done(std::int32_t hwVersion)
{
    show([this, hwVersion] { m_window.ShowStep1Done(hwVersion); });
}

void UpdateRelay::ShowStep2Running()
{
    show([this] { m_window.ShowStep2Running(); });
}

void UpdateRelay::ShowStep2Done()
{
    show([this] { m_window.ShowStep2Done(); });
}

void UpdateRelay::ShowFinished()
{
    show([this] { m_window.ShowFinished(); });
}

void UpdateRelay::setGaugeRange(Gauge gauge, std::int64_t maximum)
{
    show([this, gauge, maximum] { m_window.setGaugeRange(gauge, maximum); });
}

void UpdateRelay::setGaugeProgress(Gauge gauge, std::int64_t progress)
{
    show([this, gauge, progress] { m_window.setGaugeProgress(gauge, progress); });
}

void UpdateRelay::closeProgram()
{
    show([this] { m_window.closeProgram(); });
}

void UpdateRelay::setTimerEnabled(bool on)
{
    show([this, on] { m_windowFrontEnd.setTimerEnabled(on); });
}

void UpdateRelay::setOpenFileEnabled(bool on)
{
    show([this, on] { m_windowFrontEnd.setOpenFileEnabled(on); });
}

void UpdateRelay::focusCloseButton()
{
    show([this] { m_windowFrontEnd.focusCloseButton(); });
}

// --- what it asks ---------------------------------------------------------------------------------

void UpdateRelay::showMessage(const std::string& text)
{
    // Waits until the box is dismissed; the bool only tells whether it was shown, and it is
    // ignored.
    ask<bool>(
        [this, text] {
            m_window.showMessage(text);
            return true;
        },
        false);
}

void UpdateRelay::showError(const std::string& text)
{
    ask<bool>(
        [this, text] {
            m_window.showError(text);
            return true;
        },
        false);
}

std::optional<std::string> UpdateRelay::chooseFirmwareFile()
{
    // Gives std::nullopt, as a cancelled dialog would, when the window goes or a stop gives up.
    return ask<std::optional<std::string>>([this] { return m_windowFrontEnd.chooseFirmwareFile(); }, std::nullopt);
}

} // namespace nqv
