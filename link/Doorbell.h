#pragma once
// What another thread rings to end a sleep early: the station's loop sleeps until an update posts an
// event or its next look is due, instead of waking in short slices to see whether one came.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nqv {

class Doorbell {
public:
    void ring();
    // Waits up to `realTime` (real time, not a clock's) for a ring since the last wait ended; returns
    // whether it rang. A ring while no one waits is kept for the next wait.
    bool waitFor(std::chrono::nanoseconds realTime);

private:
    std::mutex m_mutex;
    std::condition_variable m_rung;
    bool m_pending = false;
};

} // namespace nqv
