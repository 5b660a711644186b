#pragma once
// What the window shows, as text on standard error. Messages that would wait for OK in the window
// are printed and the program goes on; a request to close the program is only remembered, since the
// console program ends by itself once the update has returned.
#include "terminal/Console.h"
#include "terminal/ProgressBar.h"
#include "link/Clock.h"
#include "link/Display.h"

#include <string>

namespace nqv::cli {

class ConsoleDisplay final : public Display {
public:
    ConsoleDisplay(Console& console, Clock& clock);

    // The one serial device named by --port: the program waits for it instead of searching.
    void setAwaitedPort(std::string port) { m_awaitedPort = std::move(port); }

    void ResetDisplay() override;
    void BlinkSearch() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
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

    void setIndicator(Indicator indicator, const std::string& text);
    void startGauge(Gauge gauge, const char* label);

    Console& m_console;
    ProgressBar m_bar;
    Indicator m_indicator = Indicator::None;
    std::string m_awaitedPort;
    Gauge m_gaugeShown = Gauge::Gauge1;
};

} // namespace nqv::cli
