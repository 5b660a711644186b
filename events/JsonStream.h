#pragma once
// --json's standard output, written so that a slow or stalled reader (a full pipe) never holds up
// the updates: events wait in a backlog that a thread of its own writes out. While the backlog is
// long, progress events are left out and the stream says so, with the count, in a `progress-dropped`
// line before the next line it writes; every other event waits its turn, however long. At the end
// the program gives a reader kFinishBound to take what waits. A forced exit (a second Ctrl-C) writes
// what still waits from the signal handler (writeAtOnce).
#include "events/StationEvent.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace nqv {

class JsonStream {
public:
    // Progress events are left out while this many lines wait to be written.
    static constexpr std::size_t kProgressBacklog = 32;
    // How long the end of the program waits for a reader that takes nothing of the lines that wait.
    static constexpr std::chrono::seconds kFinishBound{10};

    // Writes to `fd` (standard output). The writing thread never handles the interrupt signals.
    explicit JsonStream(int fd);
    // finish(kFinishBound), unless finish() was called. A forced exit must no longer reach the stream.
    ~JsonStream();
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    // Never waits for the reader.
    void write(const StationEvent& e);
    // Waits until every line is written, while the reader takes one at least every `bound`. False
    // when it took none for that long: the lines left are given up (the writing thread is left to
    // the process's end).
    bool finish(std::chrono::milliseconds bound);
    // Lines that wait now (tests).
    std::size_t waiting() const;
    // Lines that the output did not take (a full disk, a reader that went away) and why the first
    // of them was not taken (the system's words); 0 and "" when every line written is there.
    std::size_t lost() const;
    std::string lostReason() const;

    // For a forced exit's handler only, on a thread that does not write events: stops the writing
    // thread and writes the lines that wait, then `last`, giving up on a reader that takes nothing for
    // a second. Async-signal-safe.
    void writeAtOnce(std::string_view last) const noexcept;

private:
    struct Shared;
    Shared* m_shared;
    bool m_finished = false;
    bool m_abandoned = false; // the writing thread was left to the process's end
};

} // namespace nqv
