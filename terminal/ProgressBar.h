#pragma once
// The progress of one upload step as text: redrawn in place on a terminal, otherwise a plain line at
// each tenth of the way, so that a log keeps a handful of lines per step.
#include "terminal/Console.h"
#include "link/Clock.h"

#include <cstdint>
#include <string>

namespace nqv {

struct ProgressFigures {
    std::int64_t progress = 0;
    std::int64_t maximum = 0;
    double elapsedSeconds = 0; // since the step began
};

// "  45%  7,424 / 16,455 bytes  3.8 kB/s  0:02 left"
std::string progressText(const ProgressFigures& f);
// "[#########...........]" of `width` characters in all.
std::string progressBar(const ProgressFigures& f, int width);
// Whole percent done, rounded down; a step with nothing to send counts as done.
int percentDone(const ProgressFigures& f);

class ProgressBar {
public:
    ProgressBar(Console& console, Clock& clock) : m_console(console), m_clock(clock) {}

    void start(std::string label, std::int64_t maximum);
    void update(std::int64_t progress);
    // The step is over: a terminal keeps the last picture of the bar as an ordinary line.
    void finish();

private:
    ProgressFigures figures() const;
    void draw();

    Console& m_console;
    Clock& m_clock;
    std::string m_label;
    std::int64_t m_maximum = 0;
    std::int64_t m_progress = 0;
    Duration m_startedAt{0};
    int m_lastTenth = 0;
    int m_barWidth = 0; // fixed for the step, so that the bar does not jump as the figures change
    bool m_active = false;
};

} // namespace nqv
