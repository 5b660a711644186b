#include "tests/cli/ChildProcess.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace nqv::test {

namespace {

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds blanks or
// quotes, backslashes doubled only where they precede a quote.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    HANDLE* out() { return &m_h; }
    void reset()
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h = nullptr;
};

std::string narrow(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The environment block for CreateProcessW: this process's variables with `extra` set over them.
std::wstring environmentBlock(const std::vector<std::string>& extra)
{
    std::vector<std::string> current;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1)
            current.push_back(narrow(e));
        ::FreeEnvironmentStringsW(block);
    }
    std::wstring out;
    for (const auto& e : environmentWith(current, extra)) {
        out += widen(e);
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

// Whether a Ctrl-C raised by this process for a child is in flight; the test lets it pass by.
std::atomic<bool> g_raisingInterrupt{false};

BOOL WINAPI ignoreOwnInterrupt(DWORD event) { return event == CTRL_C_EVENT && g_raisingInterrupt; }

// Ctrl-C as a user gives it: the event reaches every process on a console, so the child has a console
// of its own, and this process joins it just long enough to raise the event there. A break event
// for the child's process group would reach it alone from a shared console, but Wine delivers no
// event to a group, and on Windows a shared console is also the one ctest and the shell are on.
// Returns 0, or the system's error.
DWORD interruptChild(DWORD pid)
{
    static std::mutex consoleMutex; // a process is on one console at a time
    std::lock_guard lock(consoleMutex);
    g_raisingInterrupt = true;
    ::FreeConsole();
    const bool raised = ::AttachConsole(pid) && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const DWORD error = raised ? 0 : ::GetLastError();
    ::FreeConsole();
    ::AttachConsole(ATTACH_PARENT_PROCESS); // back where it was, if it was anywhere
    return error;
}

} // namespace

ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const std::optional<std::string>& interruptWhen, std::chrono::seconds bound,
                  const std::vector<std::string>& env)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !::CreatePipe(errRead.out(), errWrite.out(), &inherit, 0))
        throw std::runtime_error("CreatePipe");
    // Only the child's ends are inherited, or the pipes would never report their end.
    ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nul(
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    std::wstring commandLine = quoted(widen(program));
    for (const auto& a : args)
        commandLine += L" " + quoted(widen(a));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE; // the console of its own, when it gets one
    si.hStdInput = nul.get();
    si.hStdOutput = outWrite.get();
    si.hStdError = errWrite.get();
    PROCESS_INFORMATION pi{};
    // A child that is to be interrupted gets a console of its own (see interruptChild); its output
    // still goes to the pipes.
    if (interruptWhen)
        ::SetConsoleCtrlHandler(ignoreOwnInterrupt, TRUE);
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (interruptWhen ? CREATE_NEW_CONSOLE : 0);
    if (!::CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                          env.empty() ? nullptr : environmentBlock(env).data(), nullptr, &si, &pi))
        throw std::runtime_error("CreateProcessW failed, error " + std::to_string(::GetLastError()));
    Handle process(pi.hProcess), thread(pi.hThread);
    outWrite.reset();
    errWrite.reset();

    ChildRun run;
    std::mutex mutex;
    bool interruptSent = false;
    // Each pipe has a reader that blocks until the child writes or ends: no polling.
    auto reader = [&](HANDLE pipe, std::string& into, bool watch) {
        char buf[4096];
        DWORD n = 0;
        while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
            std::lock_guard lock(mutex);
            into.append(buf, n);
            if (watch && interruptWhen && !interruptSent && into.find(*interruptWhen) != std::string::npos) {
                interruptSent = true;
                if (const DWORD error = interruptChild(pi.dwProcessId))
                    into += "\n[test: the interrupt could not be raised, error " + std::to_string(error) + "]\n";
            }
        }
    };
    std::thread outThread(reader, outRead.get(), std::ref(run.out), false);
    std::thread errThread(reader, errRead.get(), std::ref(run.err), true);

    if (::WaitForSingleObject(process.get(), DWORD(std::chrono::milliseconds(bound).count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 255);
        ::WaitForSingleObject(process.get(), 10000); // termination is asynchronous
        run.killed = true;
    }
    outThread.join();
    errThread.join();
    if (interruptWhen) {
        // The child has ended, so the event has been delivered wherever it went.
        g_raisingInterrupt = false;
        ::SetConsoleCtrlHandler(ignoreOwnInterrupt, FALSE);
    }
    DWORD code = 0;
    if (!run.killed && ::GetExitCodeProcess(process.get(), &code))
        run.exitStatus = int(code);
    return run;
}

} // namespace nqv::test
