#pragma once
// What the window shows, as text on standard error. Messages that would wait for OK in the window
// are printed and the program goes on; a request to close the program is only remembered, since the
// console program ends by itself once the update has returned.
#include "terminal/Console.h"
#include "terminal/ProgressBar.h"
#include "link/Clock.h"
#include "link/Display.h"

#include <optional>
#include <string>

namespace nqv::cli {

// How much the console says beside the steps and the result: the progress bar (not with --quiet),
// and how long each part of the run took (with --verbose), in the clock's time.
struct ConsoleDetail {
    bool progress = true;
    bool timings = false;
};

class ConsoleDisplay final : public Display {
public:
    ConsoleDisplay(Console& console, Clock& clock, ConsoleDetail detail = {});

    // The run is over: with timings, how long its last part and the whole took.
    void endOfRun();

    // The one serial device named by --port: the program waits for it instead of searching.
    void setAwaitedPort(std::string port) { m_awaitedPort = std::move(port); }

    void ResetDisplay() override;
    void BlinkSearch() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowResetting() override;
    void ShowStep1Running() override;
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override;
    void ShowStep2Done() override;
    void ShowFinished() override;

    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;

    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;

    // The console program ends when its update returns; there is nothing to close early.
    void closeProgram() override {}

private:
    enum class Indicator { None, Searching, Connected, Lost };
    enum class Part { None, Search, Reset, Step1, Step2, Verdict };

    // Ends the running part (saying how long it took) and begins `part`.
    void begin(Part part);

    void setIndicator(Indicator indicator, const std::string& text);
    void startGauge(Gauge gauge, const char* label);

    Console& m_console;
    Clock& m_clock;
    ProgressBar m_bar;
    ConsoleDetail m_detail;
    Part m_part = Part::None;
    Duration m_partBegan{0};
    std::optional<Duration> m_runBegan;
    Indicator m_indicator = Indicator::None;
    std::string m_awaitedPort;
    Gauge m_gaugeShown = Gauge::Gauge1;
};

} // namespace nqv::cli
