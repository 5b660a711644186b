/*
 * Windows appends go through a handle opened with FILE_APPEND_DATA alone, so the system puts each
 * WriteFile at the file's end. Before each append, followPath compares the volume serial and file
 * index of the open handle with those of the file the path names now. When they differ, it reopens
 * through open(). FlushFileBuffers follows each full write, and a short write or a failed flush is
 * reported as a failure.
 */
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
    // followPath passes m_path itself, and the address check skips assigning the string to itself.
    if (&utf8Path != &m_path)
        m_path = utf8Path;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file in one piece.
    const HANDLE h = ::CreateFileW(widen(utf8Path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a disk file that is no directory is kept; a pipe, a console or a device is closed again
    // and refused.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        why = "not a regular file";
        return false;
    }
    m_handle = h;
    return true;
}

bool AppendFile::isSameFileAs(const std::string& utf8Path) const
{
    if (!m_handle)
        return false;
    // Opened with no access rights and with backup semantics, only to read its identity; this also
    // works when the path is a directory.
    const HANDLE other =
        ::CreateFileW(widen(utf8Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = ::GetFileInformationByHandle(static_cast<HANDLE>(m_handle), &a) &&
        ::GetFileInformationByHandle(other, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
        a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(other);
    return same;
}

bool AppendFile::followPath(std::string& why)
{
    if (m_path.empty())
        return m_handle != nullptr;
    // The same volume and file index mean the name still points at the open file, so no reopen is
    // needed.
    if (m_handle && isSameFileAs(m_path))
        return true;
    // Rotated or removed (FILE_SHARE_DELETE lets both happen while it is open): the records go to
    // the file at the name from now on.
    std::string reason;
    // A failed reopen leaves no handle, because open() closed the old one first, so the next
    // append tries the path again.
    if (!open(m_path, reason)) {
        why = "cannot open it again: " + reason;
        return false;
    }
    return true;
}

bool AppendFile::append(std::string_view record, std::string& why)
{
    if (!m_handle && m_path.empty()) {
        why = "not open";
        return false;
    }
    if (!followPath(why))
        return false;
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

bool AppendFile::appendFromSignalHandler(std::string_view record)
{
    // The console's handler is an ordinary thread: the ordinary append will do.
    std::string why;
    // No signal handler runs here, so building the message string in append is acceptable.
    return append(record, why);
}

} // namespace nqv::platform
