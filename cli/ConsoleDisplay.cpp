/*
 * Turns the upload's display calls into console lines. Connection state prints a line only when it
 * changes, and each step prints its caption when it starts. Gauge calls feed a progress bar for
 * the gauge last named, and messages and errors end the bar before they print. With timings on,
 * begin tracks which part of the run is going and prints the finished part's duration when the
 * next one starts. endOfRun closes the last part and prints the total, counted from the first
 * part's start.
 */
#include "cli/ConsoleDisplay.h"

#include "events/Stop.h"
#include "frontend/Captions.h"
#include "upload/Shown.h"

#include <cstdio>

namespace nqv::cli {

namespace {

const char* partName(int part)
{
    // The array is indexed by the Part value, so its order must match the enum; the empty name at
    // index 0 belongs to None and is never printed, because begin only reports a part other than
    // None.
    static constexpr const char* kNames[] = {"", "Search", "Reset into the loader", "Step 1", "Step 2", "Verdict"};
    return kNames[part];
}

std::string secondsText(Duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", toSeconds(d));
    return text;
}

} // namespace

ConsoleDisplay::ConsoleDisplay(Console& console, Clock& clock, ConsoleDetail detail)
    : m_console(console), m_clock(clock), m_bar(console, clock), m_detail(detail)
{}

void ConsoleDisplay::begin(Part part)
{
    // Without timings, parts are never tracked and m_part stays None. Beginning the part already
    // running keeps its start time, so a BlinkSearch repeated on each blink does not restart the
    // search timing.
    if (!m_detail.timings || part == m_part)
        return;
    const Duration now = m_clock.now();
    // The first part begun fixes the run's start for the total that endOfRun prints.
    if (!m_runBegan)
        m_runBegan = now;
    if (m_part != Part::None) {
        // The bar is finished before the part's duration line is printed.
        m_bar.finish();
        m_console.line(std::string(partName(int(m_part))) + ": " + secondsText(now - m_partBegan));
    }
    m_part = part;
    m_partBegan = now;
}

void ConsoleDisplay::endOfRun()
{
    if (!m_detail.timings || !m_runBegan)
        return;
    // Closing the last part prints its duration before the total.
    begin(Part::None);
    m_console.line("In all: " + secondsText(m_clock.now() - *m_runBegan));
}

void ConsoleDisplay::setIndicator(Indicator indicator, const std::string& text)
{
    // The window redraws its indicator every second; a log wants a line only when it changes.
    if (m_indicator == indicator)
        return;
    m_indicator = indicator;
    m_console.line(text);
}

// Forgetting the indicator makes the next setIndicator print its line even if the state is the
// same as before.
void ConsoleDisplay::ResetDisplay() { m_indicator = Indicator::None; }

void ConsoleDisplay::BlinkSearch()
{
    begin(Part::Search);
    if (!m_awaitedPort.empty())
        setIndicator(Indicator::Searching, "Waiting for the machine on " + shown(m_awaitedPort) + "...");
    else
        setIndicator(Indicator::Searching, "Searching for the machine (serial number NQV4)...");
}

void ConsoleDisplay::ShowConnected()
{
    setIndicator(Indicator::Connected, "Machine connected");
    // A connection ends only the search part; if another part is running, it keeps timing.
    if (m_part == Part::Search)
        begin(Part::None);
}

void ConsoleDisplay::ShowResetting() { begin(Part::Reset); }

void ConsoleDisplay::ShowDisconnected() { setIndicator(Indicator::Lost, "Machine lost or not answering"); }

void ConsoleDisplay::startGauge(Gauge gauge, const char* label)
{
    m_gaugeShown = gauge;
    m_console.line(label);
}

void ConsoleDisplay::ShowStep1Running()
{
    begin(Part::Step1);
    startGauge(Gauge::Gauge1, kStep1Caption);
}

void ConsoleDisplay::ShowStep1Done(std::int32_t hwVersion)
{
    m_bar.finish();
    begin(Part::None);
    // A zero hardware version prints no line.
    if (hwVersion != 0)
        m_console.line(hwVersionText(hwVersion));
}

void ConsoleDisplay::ShowStep2Running()
{
    begin(Part::Step2);
    startGauge(Gauge::Gauge2, kStep2Caption);
}

void ConsoleDisplay::ShowStep2Done()
{
    // From here on the machine goes on by itself, whatever the program does: said before the text
    // that tells it, so that a Ctrl-C prompted by the text meets the right answer.
    useInterruptTexts(interruptTexts("nqv-upload", StopPoint::Verifying, m_console.isTerminal()));
    m_bar.finish();
    begin(Part::Verdict);
    m_console.line(kVerifyingText);
}

void ConsoleDisplay::ShowFinished()
{
    m_bar.finish();
    begin(Part::None);
    m_console.line("Update finished: the machine accepted the firmware and restarts by itself");
}

void ConsoleDisplay::setGaugeRange(Gauge gauge, std::int64_t maximum)
{
    m_gaugeShown = gauge;
    // Naming a range also makes this the gauge whose progress is shown; with progress off, only
    // that choice is kept.
    if (m_detail.progress)
        m_bar.start(gauge == Gauge::Gauge1 ? "step 1" : "step 2", maximum);
}

void ConsoleDisplay::setGaugeProgress(Gauge gauge, std::int64_t progress)
{
    // Progress for any gauge other than the one last started or ranged is dropped.
    if (gauge == m_gaugeShown && m_detail.progress)
        m_bar.update(progress);
}

void ConsoleDisplay::showMessage(const std::string& text)
{
    // Discovery says each of its warnings once, and again when the attached devices change: every
    // message is shown.
    m_bar.finish();
    m_console.line(text);
}

void ConsoleDisplay::showError(const std::string& text)
{
    m_bar.finish();
    // Errors get an "error: " prefix so they stand apart from ordinary messages in the log.
    m_console.line("error: " + text);
}

} // namespace nqv::cli
