#pragma once
// The end of the user's session (logging off, shutting down), as Windows tells a window: the same
// for the form and the station window. A query is a first request to stop, as a first signal is on
// Linux; the end itself, after which the system ends the process, is a second one: a forced exit
// at once, with the records of what it cuts short and the ports given back.
#include <windows.h>

#include <functional>
#include <optional>

namespace nqv::win32 {

// WM_QUERYENDSESSION and WM_ENDSESSION: the message's answer, or none for other messages.
// `firstRequest` runs after the first request is noted (the window acts on it).
std::optional<LRESULT> sessionEnd(UINT msg, WPARAM wParam, const std::function<void()>& firstRequest);

} // namespace nqv::win32
