#include "link/d2xx/SharedLibrary.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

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

std::string narrow(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? std::size_t(n) : 1, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD n =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "no text for this error";
    if (text)
        ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

// A folder of PATH that names a place of its own: "." or "bin" would bring the current folder back.
bool isRootedFolder(const std::wstring& folder)
{
    return !folder.empty() && std::filesystem::path(folder).has_root_directory();
}

bool isFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The first file of that name in PATH's rooted folders, or "".
std::wstring findInPath(const std::wstring& fileName)
{
    const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t to = path.find(L';', from);
        if (to == std::wstring::npos)
            to = path.size();
        std::wstring folder = path.substr(from, to - from);
        from = to + 1;
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!isRootedFolder(folder))
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        if (isFile(folder + fileName))
            return folder + fileName;
    }
    return {};
}

std::string failure(const std::string& what, DWORD code)
{
    // The system's text does not name the file (dlerror() does); the number tells a missing library
    // (126) from one that is not for this system (193, a 32-bit ftd2xx.dll).
    return what + ": " + systemMessage(code) + ", error " + std::to_string(code);
}

} // namespace

const char* d2xxLibraryFileName() { return "ftd2xx.dll"; }

// FTDI's driver package puts ftd2xx.dll into the system folder; Windows Update often brings it too.
const char* d2xxInstallHint()
{
    return "Install FTDI's D2XX driver for Windows from the vendor (ftdichip.com, \"D2XX Drivers\"), which puts "
           "ftd2xx.dll into the system folder";
}

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& fileName, std::string& error)
{
    std::wstring name = wide(fileName);
    if (name.find_first_of(L"\\/") != std::wstring::npos) {
        // A path: that file, and its own needs from its folder first. The call wants backslashes.
        std::replace(name.begin(), name.end(), L'/', L'\\');
        HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            error = failure(fileName, ::GetLastError());
            return nullptr;
        }
        return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
    }
    // A name: the program's folder and the system folder (where FTDI's driver installs ftd2xx.dll),
    // then PATH, but never the current folder. LoadLibraryW's usual search would try the current
    // folder before PATH and hand a stray or planted ftd2xx.dll (in the folder of the firmware file,
    // a download folder, a share) every call to the machine wherever FTDI's driver is not installed;
    // SetDllDirectoryW(L"") would take it out, but Wine ignores that. PATH is searched by hand, rooted
    // folders only: it is the user's own setting, as LD_LIBRARY_PATH is on Linux, and how the tests
    // point the program at their stand-in library.
    HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD code = ::GetLastError();
    if (!module && code == ERROR_MOD_NOT_FOUND) {
        const std::wstring found = findInPath(name);
        if (!found.empty()) {
            // Its own needs from its folder, then the safe folders above.
            module = ::LoadLibraryExW(found.c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
            if (!module) {
                error = failure(narrow(found), ::GetLastError());
                return nullptr;
            }
        }
    }
    if (!module) {
        error = failure(fileName, code);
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
