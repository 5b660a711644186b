#include "link/d2xx/SharedLibrary.h"

#include <windows.h>

namespace nqv::d2xx {

namespace {

std::wstring wide(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? std::size_t(n) : 1, L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text)
        ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

} // namespace

const char* d2xxLibraryFileName() { return "ftd2xx.dll"; }

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& fileName, std::string& error)
{
    // The usual search: the program's folder, the system folders (where FTDI's driver installs it),
    // the current folder, then PATH.
    HMODULE module = ::LoadLibraryW(wide(fileName).c_str());
    if (!module) {
        error = systemMessage(::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

SharedLibrary::~SharedLibrary() { ::FreeLibrary(static_cast<HMODULE>(m_module)); }

AnyFunction SharedLibrary::find(const char* name) const
{
    return reinterpret_cast<AnyFunction>(::GetProcAddress(static_cast<HMODULE>(m_module), name));
}

} // namespace nqv::d2xx
