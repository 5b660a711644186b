/*
 * Turns station events into what a person sees. Each event is copied with its place as shown and
 * recorded in a Row per place, kept in the order the places first appeared. On a terminal the
 * whole picture is redrawn in place: one line per machine and a summary line, moved back over by
 * m_drawn lines each time. Elsewhere each event becomes one plainLine, and progress is printed
 * only when a new tenth is reached. Notes are printed above the picture, which is then drawn again
 * below them.
 */
#include "station/StationView.h"

#include "terminal/ProgressBar.h"
#include "platform/Console.h"
#include "upload/Shown.h"

#include <cstdio>

namespace nqv::station {

namespace {

// Step::None breaks out of the switch, so a machine with no step begun yet shows "found".
const char* stepText(Step step)
{
    switch (step) {
    case Step::None: break;
    case Step::Reset: return "reset";
    case Step::Support: return "step 1";
    case Step::Firmware: return "step 2";
    case Step::Verify: return "verifying";
    }
    return "found";
}

std::string rateText(double rate)
{
    char r[32];
    if (rate <= 0)
        return "";
    if (rate < 1000)
        std::snprintf(r, sizeof r, "%.0f B/s", rate);
    else
        std::snprintf(r, sizeof r, "%.1f kB/s", rate / 1000);
    return r;
}

// A success reads "updated". Any other result gives its name, plus the event's message when there
// is one.
std::string outcomeText(const StationEvent& e)
{
    if (e.result == Result::Ok)
        return "updated";
    std::string text = resultName(e.result);
    if (!e.message.empty())
        text += ": " + e.message;
    return text;
}

// Only lengthens: a text already at or over `width` is returned as it is.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

// A width of zero or less falls back to 80 columns.
StationView::StationView(int fd, bool terminal, int columns)
    : m_fd(fd), m_terminal(terminal), m_columns(columns > 0 ? columns : 80)
{}

void StationView::write(const std::string& text) { platform::writeAll(m_fd, text); }

std::string StationView::plainLine(const StationEvent& e, int& lastTenth)
{
    switch (e.kind) {
    case EventKind::Found: return e.place + ": machine found";
    case EventKind::Step:
        // A new step restarts the tenths, so its first progress line is printed even if it has the
        // same tenth as the last step's.
        lastTenth = -1;
        switch (e.step) {
        case Step::None: break;
        case Step::Reset: return e.place + ": resetting the machine into its loader";
        case Step::Support: return e.place + ": step 1, sending the support program";
        case Step::Firmware: return e.place + ": step 2, sending the firmware";
        case Step::Verify: return e.place + ": the machine checks the new firmware";
        }
        return e.place + ": " + stepName(e.step);
    case EventKind::Progress: {
        // Rounded down to a tenth: 4,500 of 10,000 bytes gives 4, printed as "40%". A total of
        // zero counts as done, giving 10.
        const int tenth = e.total > 0 ? int(e.bytes * 10 / e.total) : 10;
        if (tenth == lastTenth)
            return {};
        lastTenth = tenth;
        std::string text = e.place + ": " + stepText(e.step) + " " + std::to_string(tenth * 10) + "%";
        if (const auto r = rateText(e.rate); !r.empty())
            text += ", " + r;
        return text;
    }
    case EventKind::HwVersion: {
        char hw[32];
        // Padded to four digits with zeros: 12 prints as "HW: 0012".
        std::snprintf(hw, sizeof hw, "HW: %.4d", int(e.hwVersion));
        return e.place + ": " + hw;
    }
    case EventKind::Message: return e.place + ": " + (e.error ? "error: " : "") + e.message;
    case EventKind::Lost: return e.place + ": machine lost or not answering";
    case EventKind::RecordLost: return e.place + ": the record of this update is not in the log: " + e.message;
    case EventKind::Result:
        return e.place + ": " + outcomeText(e) + " (exit status " + std::to_string(e.exitStatus) + ")";
    case EventKind::Summary:
        return "station: " + std::to_string(e.updated) + " updated, " + std::to_string(e.failed) + " failed";
    }
    return {};
}

// Works on a copy so that the place can be replaced with its shown form. The caller's event is
// left as it came.
void StationView::event(const StationEvent& event)
{
    StationEvent e = event;
    e.place = shownPlace(event.place);
    // A lost record is a note above the picture, not a change to any machine's row.
    if (e.kind == EventKind::RecordLost) {
        int unused = 0;
        note(plainLine(e, unused));
        return;
    }
    if (e.kind == EventKind::Summary) {
        m_updated = e.updated;
        m_failed = e.failed;
        m_ended = true;
    } else if (!m_rows.contains(e.place)) {
        m_order.push_back(e.place);
        m_rows[e.place].place = e.place;
    }
    if (e.kind != EventKind::Summary) {
        Row& r = m_rows[e.place];
        switch (e.kind) {
        case EventKind::Step:
            r.step = e.step;
            // A new step empties the bar and clears an earlier outcome, so the row counts as
            // running again.
            r.bytes = r.total = 0;
            r.rate = 0;
            r.outcome.clear();
            break;
        case EventKind::Progress:
            r.bytes = e.bytes;
            r.total = e.total;
            r.rate = e.rate;
            break;
        case EventKind::Found:
            r.step = Step::None;
            r.outcome.clear();
            break;
        case EventKind::Result:
            r.outcome = outcomeText(e);
            // Each Result carries the running totals, so the summary line stays current before the
            // Summary event arrives.
            m_updated = e.updated;
            m_failed = e.failed;
            break;
        default: break;
        }
        if (!m_terminal) {
            // Uses the row's own lastTenth, so each machine is throttled separately.
            const std::string line = plainLine(e, r.lastTenth);
            if (!line.empty())
                write(line + "\n");
            return;
        }
    } else if (!m_terminal) {
        int unused = 0;
        write(plainLine(e, unused) + "\n");
        return;
    }
    redraw();
}

// The place column is at least 5 wide and as wide as the longest place. A row counts as running
// while it has no outcome.
std::vector<std::string> StationView::lines() const
{
    std::size_t width = 5;
    for (const auto& p : m_order)
        width = std::max(width, p.size());
    std::vector<std::string> out;
    int running = 0;
    for (const auto& place : m_order) {
        const Row& r = m_rows.at(place);
        std::string line = padded(place, width) + "  ";
        if (!r.outcome.empty()) {
            line += r.outcome;
        } else {
            ++running;
            line += padded(stepText(r.step), 9) + "  ";
            if (r.total > 0) {
                // Elapsed time is 0 because only the percent and bar are drawn here; the rate
                // comes from the event.
                ProgressFigures f{r.bytes, r.total, 0};
                char pct[8];
                std::snprintf(pct, sizeof pct, "%3d%%", percentDone(f));
                line += progressBar(f, 22) + " " + pct + "  " + rateText(r.rate);
            }
        }
        out.push_back(line);
    }
    out.push_back("station: " + std::to_string(m_updated) + " updated, " + std::to_string(m_failed) + " failed, " +
                  std::to_string(running) + " running" + (m_ended ? ", ended" : ""));
    return out;
}

void StationView::redraw()
{
    std::string text;
    // Moves the cursor up over the last picture so that the new one overwrites it.
    if (m_drawn > 0)
        text += "\r\033[" + std::to_string(m_drawn) + "A";
    const auto picture = lines();
    for (auto line : picture) {
        // A line that wraps would throw the count of lines to move back over.
        if (int(line.size()) >= m_columns)
            line.resize(std::size_t(m_columns - 1));
        text += "\r" + line + "\033[K\n";
    }
    m_drawn = int(picture.size());
    write(text);
}

void StationView::note(const std::string& text)
{
    if (!m_terminal) {
        write(text + "\n");
        return;
    }
    // Above the picture: clear it, print, draw it again below.
    std::string out;
    if (m_drawn > 0)
        out += "\r\033[" + std::to_string(m_drawn) + "A\033[J";
    out += text + "\n";
    write(out);
    m_drawn = 0;
    // The picture is drawn again only when there are machines, so notes before the first machine
    // leave no empty summary.
    if (!m_order.empty())
        redraw();
}

} // namespace nqv::station
