#include "link/linux/SysfsTty.h"

#include <algorithm>
#include <system_error>

namespace nqv {

namespace fs = std::filesystem;

namespace {

// Port, interface, USB device: two steps up in practice; the bound keeps a strange tree from
// sending the walk to the top of the file system.
constexpr int kMaxWalkUp = 8;

// An attribute fills at most one page.
constexpr std::size_t kPage = 4096;

// The first line of a sysfs attribute, without the line end and surrounding blanks.
std::optional<std::string> readAttribute(const FileTree& files, const std::string& file)
{
    auto text = files.read(file, kPage);
    if (!text)
        return std::nullopt;
    std::string_view line(*text);
    line = line.substr(0, line.find('\n'));
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::string();
    const auto last = line.find_last_not_of(" \t\r\n");
    return std::string(line.substr(first, last - first + 1));
}

// The serial number as the converter's EEPROM holds it: the kernel prints it with one line end after
// it, and nothing else is taken off, so " NQV4" or "NQV4\r" stay what they are and are not "NQV4".
// More than a page is no serial number.
std::optional<std::string> readSerial(const FileTree& files, const std::string& file)
{
    auto text = files.read(file, kPage + 1);
    if (!text || text->size() > kPage)
        return std::nullopt;
    if (!text->empty() && text->back() == '\n')
        text->pop_back();
    return text;
}

std::optional<std::uint16_t> parseVendor(const std::string& text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + std::uint32_t(d);
    }
    return static_cast<std::uint16_t>(v);
}

// The tty folder as a string: a scan reads many files, each by a path made here.
std::optional<TtyDevice> readDevice(const FileTree& files, std::string_view ttyFolder, std::string_view ttyName)
{
    std::string file;
    file.reserve(256);
    file += ttyFolder;
    file += "/device";
    auto port = resolveNative(files, file);
    if (!port)
        return std::nullopt;

    TtyDevice device;
    device.record.ttyName = ttyName;
    // A resolved path: absolute, no "." or "..", no slash at the end but the top's.
    std::string& dir = *port;
    for (int i = 0; i <= kMaxWalkUp; ++i) {
        file.assign(dir == "/" ? std::string_view() : std::string_view(dir));
        const std::size_t folderEnd = file.size();
        file += "/idVendor";
        if (const auto vendor = readAttribute(files, file)) {
            device.record.vendorId = parseVendor(*vendor);
            file.resize(folderEnd);
            file += "/serial";
            // No file: the EEPROM names no serial string. A blank one cannot be opened by either.
            if (auto serial = readSerial(files, file); serial && !serial->empty())
                device.record.serial = std::move(*serial);
            device.usbFolder = fs::path(std::move(dir));
            break;
        }
        if (dir == "/")
            break;
        dir.erase(std::max<std::size_t>(dir.rfind('/'), 1));
    }
    return device;
}

} // namespace

std::optional<TtyDevice> readTtyDevice(const FileTree& files, const fs::path& ttyFolder)
{
    if (ttyFolder.is_relative()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(ttyFolder, ec);
        if (ec)
            return std::nullopt;
        return readDevice(files, absolute.native(), ttyFolder.filename().string());
    }
    return readDevice(files, ttyFolder.native(), ttyFolder.filename().string());
}

std::optional<TtyDeviceRecord> readTtyFolder(const fs::path& ttyFolder)
{
    auto device = readTtyDevice(realFileTree(), ttyFolder);
    if (!device)
        return std::nullopt;
    return std::move(device->record);
}

std::optional<fs::path> usbDeviceFolder(const FileTree& files, const fs::path& ttyFolder)
{
    auto dir = resolvePath(files, ttyFolder / "device");
    if (!dir)
        return std::nullopt;
    for (int i = 0; i <= kMaxWalkUp; ++i) {
        if (existsFollowed(files, *dir / "idVendor"))
            return dir;
        if (!dir->has_relative_path())
            break;
        *dir = dir->parent_path();
    }
    return std::nullopt;
}

std::optional<fs::path> usbDeviceFolder(const fs::path& ttyFolder)
{
    return usbDeviceFolder(realFileTree(), ttyFolder);
}

std::vector<TtyDevice> scanTtys(const FileTree& files, const fs::path& sysRoot)
{
    std::vector<TtyDevice> devices;
    std::error_code ec;
    const fs::path classFolder = (sysRoot.is_relative() ? fs::absolute(sysRoot, ec) : sysRoot) / "class" / "tty";
    if (const auto names = files.list(classFolder.native()); names && !ec) {
        std::string folder;
        for (const auto& name : *names) {
            folder = classFolder.native();
            folder += '/';
            folder += name;
            if (auto d = readDevice(files, folder, name))
                devices.push_back(std::move(*d));
        }
    }
    std::sort(devices.begin(), devices.end(),
              [](const TtyDevice& a, const TtyDevice& b) { return naturalLess(a.record.ttyName, b.record.ttyName); });
    return devices;
}

std::vector<TtyDevice> ftdiConverters(const FileTree& files, const fs::path& sysRoot)
{
    auto devices = scanTtys(files, sysRoot);
    std::erase_if(devices, [](const TtyDevice& d) { return d.record.vendorId != kFtdiVendorId; });
    return devices;
}

namespace {

std::vector<TtyDeviceRecord> recordsOf(std::vector<TtyDevice> devices)
{
    std::vector<TtyDeviceRecord> records;
    records.reserve(devices.size());
    for (auto& d : devices)
        records.push_back(std::move(d.record));
    return records;
}

} // namespace

std::vector<TtyDeviceRecord> scanTtys(const fs::path& sysRoot) { return recordsOf(scanTtys(realFileTree(), sysRoot)); }

std::vector<TtyDeviceRecord> ftdiConverters(const fs::path& sysRoot)
{
    return recordsOf(ftdiConverters(realFileTree(), sysRoot));
}

bool naturalLess(std::string_view a, std::string_view b)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            // Compare the runs by value: without leading zeros, the longer run is the larger number.
            std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
            while (x.size() > 1 && x.front() == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0')
                y.remove_prefix(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal by value ("ttyUSB01" and "ttyUSB1"): any fixed order
}

} // namespace nqv
