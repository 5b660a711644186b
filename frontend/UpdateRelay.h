#pragma once
// The display and front end a window's update talks to from its own thread: what the update shows
// is handed to the window's thread, in the order it was shown, and what it asks (a box, the file
// dialog) is asked there while the update waits for the answer, so that the window's thread only
// draws and hears the operator. A call made on the window's thread itself (the search and the link
// watch of a tick) goes to the window at once.
#include "link/Display.h"
#include "link/Doorbell.h"
#include "upload/FrontEnd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nqv {

class UpdateRelay final : public Display, public FrontEnd {
public:
    // Runs a task on the window's thread once the event being handled there has finished; callable
    // from any thread.
    using Post = std::function<void(std::function<void()>)>;

    // Made on the window's thread, over the window's own display and front end.
    UpdateRelay(Display& window, FrontEnd& windowFrontEnd, Post post);

    // Asked while the update waits for an answer. Once it holds, `whileStopping` runs on the window's
    // thread every kAnswerSlice (to send the box or dialog away), and an answer that has not come
    // within kStopGrace is given up, so that a window that does not answer cannot hold a stopping update.
    void setStopCheck(std::function<bool()> stopRequested, std::function<void()> whileStopping)
    {
        m_stopRequested = std::move(stopRequested);
        m_whileStopping = std::move(whileStopping);
    }
    // The window no longer takes anything: from now on nothing is handed to it, and a question
    // waiting for it is answered as if cancelled.
    void windowGone();
    bool onWindowThread() const { return std::this_thread::get_id() == m_windowThread; }
    // Runs `task` on the window's thread, unless the window has gone.
    void post(std::function<void()> task);

    // Display
    void ResetDisplay() override;
    void BlinkSearch() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowResetting() override;
    void ShowStep1Running() override;
    void hwVersionRead(std::int32_t hwVersion) override;
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override;
    void ShowStep2Done() override;
    void ShowFinished() override;
    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void closeProgram() override;

    // FrontEnd
    std::optional<std::string> chooseFirmwareFile() override;
    void setTimerEnabled(bool on) override;
    void setOpenFileEnabled(bool on) override;
    void focusCloseButton() override;

    // How often a wait for an answer looks at the stop request and whether the window has gone.
    static constexpr std::chrono::milliseconds kAnswerSlice{250};
    // How long an answer may keep a stopping update waiting (the window sends its box away at once).
    static constexpr std::chrono::milliseconds kStopGrace{2000};

private:
    // On the window's thread: at once; from another: handed over, without waiting.
    void show(std::function<void()> draw);
    // On the window's thread: at once; from another: asked there, waiting for the answer, which is
    // `unanswered` when the window goes or a stop gives up on it.
    template <typename T> T ask(std::function<T()> question, T unanswered);

    Display& m_window;
    FrontEnd& m_windowFrontEnd;
    Post m_post;
    std::thread::id m_windowThread;
    std::function<bool()> m_stopRequested;
    std::function<void()> m_whileStopping;
    std::mutex m_postMutex; // held while a task is handed over, so that none goes after windowGone
    std::atomic<bool> m_gone{false};
    // Rung by an answer, and when the window goes; shared with the questions handed over.
    std::shared_ptr<Doorbell> m_answered = std::make_shared<Doorbell>();
};

} // namespace nqv
