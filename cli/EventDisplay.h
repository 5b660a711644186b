#pragma once
// The display of one update as events (cli/StationEvent.h): what a station's line shows and what
// --json writes. Progress comes at most every kProgressInterval of real time, plus the start and
// the end of each transfer, so a line controller reads a few lines a second, not one per piece.
#include "cli/StationEvent.h"
#include "link/Clock.h"
#include "link/Display.h"
#include "upload/UploadSequence.h"

#include <chrono>
#include <functional>
#include <string>

namespace nqv::cli {

inline constexpr std::chrono::milliseconds kProgressInterval{250};

class EventDisplay final : public Display {
public:
    using Sink = std::function<void(StationEvent)>;

    // `clock` measures the rate (machine time); the sink gets every event with `place` filled in.
    EventDisplay(std::string place, Clock& clock, Sink sink);

    // The reset handshake begins (the display operations have none of their own).
    void showResetting() { step("reset"); }
    std::int32_t hwVersion() const { return m_hwVersion; }
    // Whether step 2 began: the working fields' UploadData then holds the firmware as sent.
    bool firmwareRead() const { return m_step == "firmware" || m_step == "verify"; }

    void ResetDisplay() override {}
    void BlinkSearch() override {}
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowStep1Running() override { step("support"); }
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override { step("firmware"); }
    void ShowStep2Done() override { step("verify"); }
    void ShowFinished() override {}

    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;

    void showMessage(const std::string& text) override { message(text, false); }
    void showError(const std::string& text) override { message(text, true); }

    void pumpMessages() override {}
    bool needsPumping() const override { return false; }
    void closeProgram() override {}

private:
    void post(StationEvent e);
    void step(const char* name);
    void message(const std::string& text, bool error);
    void progress(std::int64_t bytes);

    std::string m_place;
    Clock& m_clock;
    Sink m_sink;
    bool m_connected = false;
    std::int32_t m_hwVersion = 0;
    std::string m_step;
    std::int64_t m_total = 0;
    Duration m_stepStart{0};
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::string m_lastMessage;
};

// The Result event of an update that returned `result`: "ok", "failed", "interrupted" or "refused",
// with the exit status the one-machine program ends with for it.
StationEvent resultEvent(const UploadResult& result);

// Standard output as JSON Lines: each event one line, written whole.
void writeJsonLine(const StationEvent& e);

} // namespace nqv::cli
