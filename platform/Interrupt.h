#pragma once
// Requests to stop: Ctrl-C, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break, closing the console,
// logging off and shutting down on Windows. The first request is only noted (and acknowledged at once
// with the text set for it); the program looks at it where it can stop cleanly. A second request ends
// the process at once: the emergency hooks run, the forced-exit text is written and the process exits.
// On POSIX a signal that was ignored when the program started (nohup, a background job) stays ignored.
namespace nqv::platform {

void watchInterrupt();
bool interruptRequested();
// The exit status a shell gives a process ended by the request: 128 + the signal's number on POSIX
// (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP), 130 on Windows.
int interruptExitStatus();

// A request that comes as a window message rather than a signal (the end of the user's session, told
// to a window on Windows): requestInterrupt() is the first, noted and acknowledged as a first
// signal's; endSessionNow() the second, a forced exit at once.
void requestInterrupt();
[[noreturn]] void endSessionNow();

// While one lives, an end by exit() that the program did not ask for is a forced exit, as a second
// request's: Qt ends a window's process so when its connection to the display breaks (the X server
// went, or the session that owned the display ended first). The emergency hooks give back what the
// process holds, the forced exit's texts are written, and the process ends with the status set for
// it (the signal's own: a hang-up's, 129 on POSIX). One at a time, on the thread that runs the window.
class ExitIsForced {
public:
    ExitIsForced();
    ~ExitIsForced();
    ExitIsForced(const ExitIsForced&) = delete;
    ExitIsForced& operator=(const ExitIsForced&) = delete;
};

// The exit status of a forced exit that is the request's own (interruptExitStatus).
inline constexpr int kStatusOfTheSignal = -1;

// What a request says and does, from where the program stands. Both texts go to standard error as
// they are, written from the signal handler: they must stay valid for the life of the process
// (literals or static storage) and may be null for none. The texts can be changed at any time.
void setInterruptTexts(const char* acknowledgement, const char* forcedExit, int forcedStatus);

// Run (from the signal handler, so async-signal-safe only) before a forced exit: giving back what the
// process holds that outlives it, such as a terminal's settings. At most a handful; registering the same
// hook twice keeps one. A hook `afterOthers` runs once every other hook has: one that writes to a
// stream a reader may have stalled goes after those that give ports back.
using EmergencyHook = void (*)();
void addEmergencyHook(EmergencyHook hook, bool afterOthers = false);

// While one lives, a forced exit does not run in the middle of what this thread does: on POSIX the
// signals wait on this thread until it ends, on Windows the console's handler thread waits for its
// end. For a write and the note that it was made, which a forced exit must see both or neither of.
// On POSIX a thread started while one lives inherits the blocked signals for its whole life, so that
// the handler only ever runs on the threads that made no such start: start helper threads under one.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    alignas(8) unsigned char m_saved[128]; // the thread's signal mask before (POSIX)
};

} // namespace nqv::platform
