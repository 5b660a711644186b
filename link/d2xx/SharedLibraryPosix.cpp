#include "link/d2xx/SharedLibrary.h"

#include <dlfcn.h>

namespace nqv::d2xx {

const char* d2xxLibraryFileName() { return "libftd2xx.so"; }

const char* d2xxInstallHint() { return "Install FTDI's D2XX driver (from ftdichip.com)"; }

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& fileName, std::string& error)
{
    // A plain file name: the dynamic loader's search (LD_LIBRARY_PATH, ld.so.cache, /usr/lib), which is
    // where FTDI's installation puts it. RTLD_NOW: a library that cannot resolve its own needs fails
    // here, not in the middle of an update.
    void* module = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        error = why ? why : "unknown error";
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

SharedLibrary::~SharedLibrary() { ::dlclose(m_module); }

AnyFunction SharedLibrary::find(const char* name) const
{
    // POSIX guarantees that a function's address survives the trip through void*.
    return reinterpret_cast<AnyFunction>(::dlsym(m_module, name));
}

} // namespace nqv::d2xx
