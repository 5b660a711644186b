#include "link/d2xx/RxEvent.h"

#include <windows.h>

#include <algorithm>

namespace nqv::d2xx {

namespace {

// An auto-reset event: the library sets it when bytes come, and a wait that follows the signal still
// sees it.
class WindowsRxEvent final : public RxEvent {
public:
    explicit WindowsRxEvent(HANDLE event) : m_event(event) {}
    ~WindowsRxEvent() override { ::CloseHandle(m_event); }

    void* libraryParameter() override { return m_event; }

    void wait(Duration timeout) override
    {
        if (timeout <= Duration::zero())
            return;
        // Rounded up, so that a wait never ends before its bytes could have come.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
        ::WaitForSingleObject(m_event, DWORD(std::min<long long>(ms, INFINITE - 1)));
    }

private:
    HANDLE m_event;
};

} // namespace

std::unique_ptr<RxEvent> RxEvent::make()
{
    const HANDLE e = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!e)
        return nullptr;
    return std::make_unique<WindowsRxEvent>(e);
}

} // namespace nqv::d2xx
