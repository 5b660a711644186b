#include "link/linux/SysfsTty.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace nqv {

namespace fs = std::filesystem;

namespace {

// Port, interface, USB device: two steps up in practice; the bound keeps a strange tree from
// sending the walk to the top of the file system.
constexpr int kMaxWalkUp = 8;

// The first line of a sysfs attribute, without the line end and surrounding blanks.
std::optional<std::string> readAttribute(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

// The serial number as the converter's EEPROM holds it: the kernel prints it with one line end after
// it, and nothing else is taken off, so " NQV4" or "NQV4\r" stay what they are and are not "NQV4".
// An attribute fills at most one page; more is no serial number.
std::optional<std::string> readSerial(const fs::path& file)
{
    constexpr std::size_t kPage = 4096;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kPage + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    if (text.size() > kPage)
        return std::nullopt;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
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

} // namespace

std::optional<TtyDeviceRecord> readTtyFolder(const fs::path& ttyFolder)
{
    std::error_code ec;
    const fs::path port = fs::canonical(ttyFolder / "device", ec);
    if (ec)
        return std::nullopt;

    TtyDeviceRecord record;
    record.ttyName = ttyFolder.filename().string();
    fs::path dir = port;
    for (int i = 0; i <= kMaxWalkUp; ++i) {
        if (const auto vendor = readAttribute(dir / "idVendor")) {
            record.vendorId = parseVendor(*vendor);
            // No file: the EEPROM names no serial string. A blank one cannot be opened by either.
            if (auto serial = readSerial(dir / "serial"); serial && !serial->empty())
                record.serial = std::move(*serial);
            break;
        }
        if (!dir.has_relative_path())
            break;
        dir = dir.parent_path();
    }
    return record;
}

std::optional<fs::path> usbDeviceFolder(const fs::path& ttyFolder)
{
    std::error_code ec;
    fs::path dir = fs::canonical(ttyFolder / "device", ec);
    if (ec)
        return std::nullopt;
    for (int i = 0; i <= kMaxWalkUp; ++i) {
        if (fs::exists(dir / "idVendor", ec))
            return dir;
        if (!dir.has_relative_path())
            break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::vector<TtyDeviceRecord> scanTtys(const fs::path& sysRoot)
{
    std::vector<TtyDeviceRecord> records;
    std::error_code ec;
    for (fs::directory_iterator it(sysRoot / "class" / "tty", ec), end; !ec && it != end; it.increment(ec)) {
        if (auto r = readTtyFolder(it->path()))
            records.push_back(std::move(*r));
    }
    std::sort(records.begin(), records.end(),
              [](const TtyDeviceRecord& a, const TtyDeviceRecord& b) { return naturalLess(a.ttyName, b.ttyName); });
    return records;
}

std::vector<TtyDeviceRecord> ftdiConverters(const fs::path& sysRoot)
{
    auto records = scanTtys(sysRoot);
    std::erase_if(records, [](const TtyDeviceRecord& r) { return r.vendorId != kFtdiVendorId; });
    return records;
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
