#include "events/JsonStream.h"

#include "events/JsonEvents.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nqv {

namespace {

// The writing thread's state, which a forced exit's handler takes over with one exchange.
enum State : int { Idle, Writing, Stopped };

// A second a line, at most, for a reader in a forced exit: it ends "at once".
constexpr int kAtOnceMilliseconds = 1000;

std::string droppedLine(std::size_t count)
{
    JsonObject o;
    o.field("time", utcTimeText(std::chrono::system_clock::now()))
        .field("event", "progress-dropped")
        .field("dropped", std::int64_t(count));
    return o.line();
}

} // namespace

// The lines that wait are in a ring that the handler can read without a lock: one thread adds (under
// the mutex), the writing thread takes, and each slot's line is freed only once `tail` has passed it.
// More lines than the ring holds wait in `overflow` until there is room (a handler misses those).
struct JsonStream::Shared {
    static constexpr std::size_t kSlots = 1024;

    explicit Shared(int f) : fd(f) {}

    void add(std::string line)
    {
        if (overflow.empty() && head.load() - tail.load() < kSlots) {
            const std::size_t h = head.load();
            slots[h % kSlots].store(new std::string(std::move(line)));
            head.store(h + 1);
        } else {
            overflow.push_back(std::move(line));
        }
    }
    // Under the mutex.
    void refill()
    {
        while (!overflow.empty() && head.load() - tail.load() < kSlots) {
            std::string line = std::move(overflow.front());
            overflow.pop_front();
            const std::size_t h = head.load();
            slots[h % kSlots].store(new std::string(std::move(line)));
            head.store(h + 1);
        }
    }
    std::size_t waiting() const { return head.load() - tail.load() + overflow.size(); }

    void run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (!wake.wait_for(lock, std::chrono::seconds(1), [&] { return waiting() > 0 || ending; })) {}
                refill();
                if (head.load() == tail.load()) {
                    if (ending)
                        return;
                    continue;
                }
            }
            const std::size_t t = tail.load();
            writingIndex.store(t); // before the handler can see Writing
            int idle = Idle;
            if (!state.compare_exchange_strong(idle, Writing))
                return; // a forced exit writes from here on
            const std::string* line = slots[t % kSlots].load();
            // A reader that has gone (a closed pipe) takes nothing: the lines go, as fast as they come,
            // and are counted. After a torn line that could not be cut off, the next begins anew.
            int error = 0;
            bool tornNow = false;
            const bool whole = platform::writeLine(fd, torn ? "\n" + *line : *line, error, tornNow);
            torn = whole ? false : tornNow || torn;
            if (!whole && lostCount.fetch_add(1) == 0)
                firstLostError.store(error);
            tail.store(t + 1);
            written.fetch_add(1);
            int writing = Writing;
            if (!state.compare_exchange_strong(writing, Idle))
                return; // the handler, which may still read what it saw, writes the rest
            delete line;
            {
                const std::lock_guard<std::mutex> lock(mutex);
            } // a waiter in finish() sees the change
            drained.notify_all();
        }
    }

    const int fd;
    std::atomic<const std::string*> slots[kSlots]{};
    std::atomic<std::size_t> head{0}, tail{0};
    std::atomic<std::size_t> writingIndex{0};
    std::atomic<int> state{Idle};
    std::atomic<std::size_t> written{0}; // lines the thread is done with, taken or lost
    std::atomic<std::size_t> lostCount{0};
    std::atomic<int> firstLostError{0};
    bool torn = false; // the writing thread's: the last line left a part behind

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::string> overflow;
    std::size_t dropped = 0; // progress events left out since the last line said so
    bool ending = false;
    std::thread thread;
};

namespace {

static_assert(std::atomic<const std::string*>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

// Streams whose reader never took their last lines: the writing thread may still use them, so they
// stay until the process ends (and are never destroyed, not even by the exit's destructors).
std::mutex g_abandonedMutex;
std::vector<void*>* g_abandoned = nullptr;

} // namespace

JsonStream::JsonStream(int fd) : m_shared(new Shared(fd))
{
    const platform::InterruptsHeld held; // the thread inherits it: signals go to the program's own threads
    m_shared->thread = std::thread([s = m_shared] { s->run(); });
}

JsonStream::~JsonStream()
{
    if (!m_finished)
        finish(kFinishBound);
    if (m_abandoned)
        return;
    Shared* s = m_shared;
    for (std::size_t i = s->tail.load(); i < s->head.load(); ++i)
        delete s->slots[i % Shared::kSlots].load();
    delete s;
}

void JsonStream::write(const StationEvent& e)
{
    std::string line = eventJson(e);
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->ending)
            return;
        if (e.kind == EventKind::Progress && m_shared->waiting() >= kProgressBacklog) {
            ++m_shared->dropped;
            return;
        }
        if (m_shared->dropped > 0)
            m_shared->add(droppedLine(std::exchange(m_shared->dropped, 0)));
        m_shared->add(std::move(line));
    }
    m_shared->wake.notify_one();
}

std::size_t JsonStream::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->waiting();
}

bool JsonStream::finish(std::chrono::milliseconds bound)
{
    if (m_finished)
        return true;
    m_finished = true;
    Shared* s = m_shared;
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (s->dropped > 0)
            s->add(droppedLine(std::exchange(s->dropped, 0)));
        s->ending = true;
        s->wake.notify_one();
        // The bound counts the reader's silence: each line it takes starts it again.
        for (;;) {
            const std::size_t before = s->written.load();
            done = s->drained.wait_for(lock, bound, [&] { return s->waiting() == 0 || s->written.load() != before; });
            if (!done || s->waiting() == 0)
                break;
        }
    }
    if (!done) {
        // The thread may be inside a write that never returns.
        s->thread.detach();
        m_abandoned = true;
        const std::lock_guard<std::mutex> lock(g_abandonedMutex);
        if (!g_abandoned)
            g_abandoned = new std::vector<void*>;
        g_abandoned->push_back(s);
        return false;
    }
    s->thread.join();
    return true;
}

std::size_t JsonStream::lost() const { return m_shared->lostCount.load(); }

std::string JsonStream::lostReason() const
{
    const int error = m_shared->firstLostError.load();
    return error != 0 ? std::strerror(error) : std::string();
}

void JsonStream::writeAtOnce(std::string_view last) const noexcept
{
    Shared* s = m_shared;
    const int was = s->state.exchange(Stopped);
    std::size_t from = s->tail.load();
    if (was == Writing) {
        // The writing thread finishes the line it is writing; the handler goes on after it.
        const std::size_t busy = s->writingIndex.load() + 1;
        from = from > busy ? from : busy;
    }
    const std::size_t to = s->head.load();
    bool taking = true;
    for (std::size_t i = from; taking && i < to; ++i)
        if (const std::string* line = s->slots[i % Shared::kSlots].load())
            taking = platform::writeAllWithin(s->fd, *line, kAtOnceMilliseconds);
    if (taking && !last.empty())
        platform::writeAllWithin(s->fd, last, kAtOnceMilliseconds);
}

} // namespace nqv
