#pragma once
// What a person watching a station sees on standard error. On a terminal: one line per machine
// (place, step, bar, rate, result) redrawn in place, and a summary line below. Elsewhere (a log
// file, a pipe): one plain line per event, progress only at each tenth of a step.
#include "events/StationEvent.h"
#include "upload/Shown.h"

#include <map>
#include <string>
#include <vector>

namespace nqv::station {

class StationView {
public:
    // `fd`: where to write; `terminal`: redraw in place; `columns`: the terminal's width.
    StationView(int fd, bool terminal, int columns);

    void event(const StationEvent& e);
    // A line of the program's own (a note), above the machines' lines.
    void note(const std::string& text);

    // The lines a terminal shows now (tests read them).
    std::vector<std::string> lines() const;
    // The plain line for an event; empty when the event has none.
    static std::string plainLine(const StationEvent& e, int& lastTenth);

private:
    struct Row {
        std::string place;
        Step step = Step::None;
        std::int64_t bytes = 0, total = 0;
        double rate = 0;
        std::string outcome; // once the update is over
        int lastTenth = -1;  // plain output: the last tenth printed
    };

    void redraw();
    void write(const std::string& text);

    int m_fd;
    bool m_terminal;
    int m_columns;
    std::vector<std::string> m_order; // places in the order they were found
    std::map<std::string, Row> m_rows;
    int m_updated = 0, m_failed = 0;
    int m_drawn = 0; // lines of the last picture, to move back over
    bool m_ended = false;
};

} // namespace nqv::station
