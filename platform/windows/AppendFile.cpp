#include "platform/AppendFile.h"
#include "platform/windows/Utf8.h"

namespace nqv::platform {

namespace {

std::string lastError() { return "system error " + std::to_string(::GetLastError()); }

} // namespace

AppendFile::~AppendFile()
{
    if (m_handle)
        ::CloseHandle(static_cast<HANDLE>(m_handle));
}

bool AppendFile::open(const std::string& utf8Path, std::string& why)
{
    if (m_handle)
        ::CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file in one piece.
    const HANDLE h = ::CreateFileW(widen(utf8Path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = lastError();
        return false;
    }
    m_handle = h;
    return true;
}

bool AppendFile::append(std::string_view record, std::string& why)
{
    if (!m_handle) {
        why = "not open";
        return false;
    }
    DWORD written = 0;
    if (!::WriteFile(static_cast<HANDLE>(m_handle), record.data(), DWORD(record.size()), &written, nullptr)) {
        why = lastError();
        return false;
    }
    if (written != record.size()) {
        why =
            "only " + std::to_string(written) + " of " + std::to_string(record.size()) + " bytes written (disk full?)";
        return false;
    }
    if (!::FlushFileBuffers(static_cast<HANDLE>(m_handle))) {
        why = lastError();
        return false;
    }
    return true;
}

} // namespace nqv::platform
