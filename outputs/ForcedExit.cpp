#include "outputs/ForcedExit.h"

#include "platform/Console.h"
#include "platform/Interrupt.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nqv {

namespace {

struct Published {
    ForcedExitTexts texts;
    platform::AppendFile* log = nullptr;
};

std::atomic<const Published*> g_published{nullptr};
// Set by the handler before it reads g_published: from then on nothing published may be freed.
std::atomic<bool> g_exiting{false};
std::atomic<const JsonStream*> g_stream{nullptr};
static_assert(std::atomic<const Published*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// Texts replaced while a handler might still read them are freed only once no handler runs.
std::mutex g_mutex;
std::vector<std::unique_ptr<const Published>> g_retired;

void onForcedExit()
{
    g_exiting = true;
    const Published* p = g_published.load();
    if (p && p->log && !p->texts.logRecords.empty())
        p->log->appendFromSignalHandler(p->texts.logRecords);
    // What the program wrote before its own, in order; neither waits long for a stalled reader.
    const std::string_view json = p ? std::string_view(p->texts.jsonLines) : std::string_view();
    if (const JsonStream* stream = g_stream.load())
        stream->writeAtOnce(json);
    else if (!json.empty())
        platform::writeAllWithin(1, json, 1000);
    if (p)
        platform::writeAll(platform::kStandardError, p->texts.note);
}

void replace(std::unique_ptr<const Published> next)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::unique_ptr<const Published> old(g_published.exchange(next.release()));
    // The handler sets g_exiting before it loads the pointer: while it is unset, the handler (if it
    // comes now) sees the new texts, and the old ones are nobody's.
    if (!g_exiting.load())
        old.reset();
    else
        g_retired.push_back(std::move(old));
}

} // namespace

void armForcedExit() { platform::addEmergencyHook(onForcedExit, true); }

void publishForcedExit(ForcedExitTexts texts, platform::AppendFile* log)
{
    replace(std::make_unique<const Published>(Published{std::move(texts), log}));
}

void withdrawForcedExit() { replace(nullptr); }

void attachForcedExitStream(const JsonStream* stream)
{
    // No handler is inside the old stream once this returns (it runs only where nothing is held).
    const platform::InterruptsHeld held;
    g_stream.store(stream);
}

} // namespace nqv
