#pragma once
// A shared library loaded at run time and its functions found by name. The one place that knows how
// the system does it: SharedLibraryPosix.cpp (dlopen) or SharedLibraryWindows.cpp (LoadLibraryW).
#include <memory>
#include <string>

namespace nqv::d2xx {

// Any function, as the system hands it out; cast to the real type before calling. GCC accepts this
// type as the generic one in casts between function types.
using AnyFunction = void (*)();

class SharedLibrary {
public:
    // Loads the library by its file name through the system's usual search. On failure returns
    // nullptr and sets `error` to the system's reason.
    static std::unique_ptr<SharedLibrary> load(const std::string& fileName, std::string& error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported function of that name, or nullptr.
    AnyFunction find(const char* name) const;

private:
    explicit SharedLibrary(void* module) : m_module(module) {}
    void* m_module;
};

// The file name of FTDI's driver library on this system: "libftd2xx.so" or "ftd2xx.dll".
const char* d2xxLibraryFileName();
// What to install where it is missing, as one sentence without its full stop.
const char* d2xxInstallHint();

} // namespace nqv::d2xx
