#pragma once
// The display of one update as events (events/StationEvent.h): what a station's line shows and what
// --json writes. Progress comes at most every kProgressInterval of real time, plus the start and
// the end of each transfer, so a line controller reads a few lines a second, not one per piece.
#include "events/StationEvent.h"
#include "link/Clock.h"
#include "link/Display.h"
#include "upload/UploadSequence.h"

#include <chrono>
#include <functional>
#include <string>

namespace nqv {

inline constexpr std::chrono::milliseconds kProgressInterval{250};

class EventDisplay final : public Display {
public:
    using Sink = std::function<void(StationEvent)>;

    // `clock` measures the rate (machine time); the sink gets every event with `place` filled in.
    EventDisplay(std::string place, Clock& clock, Sink sink);

    std::int32_t hwVersion() const { return m_hwVersion; }

    void ResetDisplay() override {}
    void BlinkSearch() override {}
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowResetting() override { step(Step::Reset); }
    void ShowStep1Running() override { step(Step::Support); }
    void hwVersionRead(std::int32_t hwVersion) override;
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override { step(Step::Firmware); }
    void ShowStep2Done() override { step(Step::Verify); }
    void ShowFinished() override {}

    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;

    void showMessage(const std::string& text) override { message(text, false); }
    void showError(const std::string& text) override { message(text, true); }

    void closeProgram() override {}

private:
    void post(StationEvent e);
    void step(Step step);
    void message(const std::string& text, bool error);
    void progress(std::int64_t bytes);

    std::string m_place;
    Clock& m_clock;
    Sink m_sink;
    bool m_connected = false;
    std::int32_t m_hwVersion = 0;
    Step m_step = Step::None;
    std::int64_t m_total = 0;
    Duration m_stepStart{0};
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::string m_lastMessage;
};

// The Result event of an update that returned `result`, as events/Outcome.h means it.
StationEvent resultEvent(const UploadResult& result);

} // namespace nqv
