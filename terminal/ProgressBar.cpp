/*
 * Formats one upload step's progress as a percentage, grouped byte counts, a rate and the time
 * left. ProgressBar ties these to a Console and a Clock: start() fixes the label, the total and
 * the bar width, and update() redraws. On a terminal each draw replaces the status line. Elsewhere
 * a line is printed only when a new tenth is reached. finish() leaves the last picture as an
 * ordinary line.
 */
#include "terminal/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nqv {

namespace {

// A comma goes before each digit whose distance from the end is a multiple of three: 16455 becomes
// "16,455".
std::string grouped(std::int64_t n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

std::string minutesSeconds(double seconds)
{
    // Negative times count as 0. 125.4 seconds rounds to 125 and prints as "2:05".
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

int percentDone(const ProgressFigures& f)
{
    if (f.maximum <= 0)
        return 100;
    // Progress is clamped into range: 7,424 of 16,455 gives 742,400 / 16,455, which is 45.
    const std::int64_t p = std::clamp<std::int64_t>(f.progress, 0, f.maximum);
    return int(p * 100 / f.maximum);
}

std::string progressText(const ProgressFigures& f)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d%%", percentDone(f));
    std::string text = std::string(head) + "  " + grouped(f.progress) + " / " + grouped(f.maximum) + " bytes";

    // Rate and time left only once there is something to measure.
    if (f.progress > 0 && f.elapsedSeconds > 0) {
        const double rate = double(f.progress) / f.elapsedSeconds;
        char r[32];
        if (rate < 1000)
            std::snprintf(r, sizeof r, "%.0f B/s", rate);
        else
            std::snprintf(r, sizeof r, "%.1f kB/s", rate / 1000);
        text += "  " + std::string(r);
        // The bytes still to send over the rate so far: 9,031 bytes left at 3,800 B/s is about 2.4
        // s, shown as "0:02".
        const double left = double(std::max<std::int64_t>(0, f.maximum - f.progress)) / rate;
        text += "  " + minutesSeconds(left) + " left";
    } else if (f.progress < f.maximum) {
        // Placeholders are shown only while something is still to be sent, not once the step is
        // complete.
        text += "  --.- kB/s  -:-- left";
    }
    return text;
}

std::string progressBar(const ProgressFigures& f, int width)
{
    const int inner = std::max(0, width - 2);
    // A width of 22 leaves 20 inside the brackets, and 45% fills 9 of them. A width under 2 gives
    // "[]".
    const int filled = inner * percentDone(f) / 100;
    return "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(inner - filled), '.') + "]";
}

ProgressFigures ProgressBar::figures() const { return {m_progress, m_maximum, toSeconds(m_clock.now() - m_startedAt)}; }

void ProgressBar::start(std::string label, std::int64_t maximum)
{
    // A step still open is closed first, so its last picture is kept before the new label replaces
    // it.
    if (m_active)
        finish();
    m_label = std::move(label);
    m_maximum = maximum;
    m_progress = 0;
    m_startedAt = m_clock.now();
    m_lastTenth = 0;
    m_active = true;
    // Room for the widest figures of this step: both byte counts, a rate and a time left.
    const int widestText = int(2 * grouped(maximum).size()) + 44;
    // With 80 columns, the label "step 1" and a total of 16,455: 2*6+44 gives 56, and 80-6-56-3
    // leaves 15. A room under 12 drops the bar, and the width is capped at 32.
    const int room = m_console.columns() - int(m_label.size()) - widestText - 3;
    m_barWidth = room >= 12 ? std::min(room, 32) : 0;
    draw();
}

void ProgressBar::update(std::int64_t progress)
{
    if (!m_active)
        return;
    m_progress = progress;
    draw();
}

void ProgressBar::draw()
{
    const ProgressFigures f = figures();
    const std::string text = progressText(f);
    if (m_console.isTerminal()) {
        const std::string bar = m_barWidth > 0 ? progressBar(f, m_barWidth) + " " : std::string();
        m_console.setStatus(m_label + " " + bar + text);
        return;
    }
    // Plain output: a line whenever another tenth is complete, never two for the same tenth.
    const int tenth = f.maximum > 0 ? percentDone(f) / 10 : 0;
    if (tenth > m_lastTenth) {
        m_lastTenth = tenth;
        m_console.line(m_label + ": " + text);
    }
}

void ProgressBar::finish()
{
    // Does nothing for a bar that is not active, so calling it twice leaves a single kept line.
    if (!m_active)
        return;
    m_active = false;
    if (m_console.isTerminal())
        m_console.keepStatus();
}

} // namespace nqv
