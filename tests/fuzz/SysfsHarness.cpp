// Device discovery on Linux: a sysfs tree made from the input, with ttys of every shape (USB ports
// with the vendor file at odd depths, main-board ports, virtual terminals, dangling and looping links,
// names of any bytes) whose idVendor and serial files hold drawn bytes. Discovery must not crash and
// must count a converter only when its serial number is exactly "NQV4"; the order of the ttys must
// be a strict weak order whatever their names.
#include "Check.h"
#include "Harnesses.h"
#include "Input.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/linux/FtdiSioBackend.h"
#include "link/linux/SysfsTty.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace nqv::fuzz {
namespace {

namespace fs = std::filesystem;

class Tree {
public:
    Tree()
    {
        const std::string name = makeScratchFolder("nqv-fuzz-sysfs");
        m_top = name;
        // Links climb at most three levels and discovery walks up at most eight: eight empty levels
        // above the tree keep every path the input can make inside the temporary folder.
        m_base = m_top / "0/1/2/3/4/5/6/7";
        fs::create_directories(m_base);
    }
    ~Tree()
    {
        std::error_code ec;
        fs::remove_all(m_top, ec);
    }
    fs::path sys() const { return m_base / "sys"; }
    fs::path dev() const { return m_base / "dev"; }
    void reset()
    {
        std::error_code ec;
        fs::remove_all(sys(), ec);
        fs::remove_all(dev(), ec);
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(sys() / "devices");
        fs::create_directories(dev());
    }

private:
    fs::path m_top, m_base;
};

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string drawnName(Input& in, std::size_t max)
{
    std::string s = in.bytes(max);
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\0', '_');
    if (s.empty() || s == "." || s == "..")
        s = "t" + s;
    return s;
}

// A relative link target of up to three ".." and drawn names.
std::string drawnTarget(Input& in)
{
    std::string t;
    const int parts = in.byte() % 5;
    int ups = 0;
    for (int i = 0; i < parts; ++i) {
        if (!t.empty())
            t += "/";
        const int kind = in.byte() % 4;
        if (kind == 0 && ups < 3) {
            t += "..";
            ++ups;
        } else if (kind == 1) {
            t += ".";
        } else {
            t += drawnName(in, 8);
        }
    }
    return t.empty() ? std::string(".") : t;
}

// What the idVendor file holds; nullopt: no file. `ftdi` says whether it names FTDI, when that is
// beyond doubt.
std::optional<std::string> vendorContent(Input& in, std::optional<bool>& ftdi)
{
    switch (in.byte() % 8) {
    case 0: ftdi = true; return "0403\n";
    case 1: ftdi = false; return std::nullopt;
    case 2: ftdi.reset(); return in.bytes(12);
    case 3: ftdi = true; return "403\n";
    case 4: ftdi = true; return "0403";
    case 5: ftdi = false; return "0x0403\n";
    case 6: ftdi = false; return "10c4\n";
    default: ftdi = false; return "";
    }
}

// What the serial file holds; nullopt: no file.
std::optional<std::string> serialContent(Input& in)
{
    switch (in.byte() % 16) {
    case 0: return "NQV4\n";
    case 1: return std::nullopt;
    case 2: return in.bytes(40);
    case 3: return "NQV4";
    case 4: return std::string("NQV4\0\n", 6);
    case 5: return " NQV4\n";
    case 6: return "nqv4\n";
    case 7: return "NQV4\nNQV4\n";
    case 8: return "NQV4\r\n";
    case 9: return "NQV45\n";
    case 10: return "NQV4" + std::string(std::size_t(in.byte()) * 16 + 12, 'x') + "\n";
    case 11: return "\xff\xfeNQV4\n";
    case 12: return "";
    case 13: return "NQV4 \n";
    case 14: return "\tNQV4\n";
    default: return "\xc3\x28\n"; // not UTF-8
    }
}

// The serial number the kernel shows is the file's content without its one line end.
bool exactlyNqv4(const std::optional<std::string>& content)
{
    return content && (*content == "NQV4\n" || *content == "NQV4");
}

// The class link's target for a folder of the tree, worked out from the names alone: fs::relative
// would resolve every level of both paths on disk, the most expensive part of building a tree.
fs::path fromClass(const Tree& tree, const fs::path& p) { return fs::path("../..") / p.lexically_relative(tree.sys()); }

// One tty; returns whether discovery must count it (nullopt: either way is right).
std::optional<bool> addTty(const Tree& tree, Input& in, const std::string& tty, int n)
{
    const fs::path classDir = tree.sys() / "class" / "tty";
    const fs::path usb = tree.sys() / "devices" / "pci0000:00" / "usb1" / ("1-" + std::to_string(n));
    const fs::path iface = usb / ("1-" + std::to_string(n) + ":1.0");
    const fs::path port = iface / tty;
    const fs::path node = port / "tty" / tty;
    std::error_code ec;

    const int shape = in.byte() % 8;
    if (shape <= 1) {
        // A USB port; the vendor and serial files sit in the USB device folder, or at a drawn level.
        fs::create_directories(node, ec);
        fs::create_directory_symlink("../../../" + tty, node / "device", ec);
        fs::create_directory_symlink(fromClass(tree, node), classDir / tty, ec);
        // Only the tty's own folders: one above them all (the bus) would be every tty's USB device.
        const fs::path levels[] = {port, iface, usb};
        const fs::path& at = shape == 0 ? usb : levels[in.byte() % 3];
        std::optional<bool> ftdi;
        const auto vendor = vendorContent(in, ftdi);
        const auto serial = serialContent(in);
        if (vendor)
            writeFile(at / "idVendor", *vendor);
        if (serial) {
            if (in.byte() % 16 == 0)
                fs::create_directory(at / "serial", ec); // a folder where the file should be
            else
                writeFile(at / "serial", *serial);
        }
        if (ec)
            return std::nullopt;
        if (!vendor)
            return exactlyNqv4(serial) ? std::nullopt : std::optional<bool>(false);
        if (!exactlyNqv4(serial) || fs::is_directory(at / "serial"))
            return false;
        if (!ftdi)
            return std::nullopt;
        return *ftdi;
    }
    switch (shape) {
    case 2: { // a main-board port
        const fs::path d = tree.sys() / "devices" / "platform" / "serial8250";
        fs::create_directories(d / "tty" / tty, ec);
        fs::create_directory_symlink("../../../serial8250", d / "tty" / tty / "device", ec);
        fs::create_directory_symlink(fromClass(tree, d / "tty" / tty), classDir / tty, ec);
        return false;
    }
    case 3: { // a virtual terminal
        const fs::path d = tree.sys() / "devices" / "virtual" / "tty" / tty;
        fs::create_directories(d, ec);
        fs::create_directory_symlink(fromClass(tree, d), classDir / tty, ec);
        return false;
    }
    case 4: // a device link of drawn bytes, next to a USB device of its own
        fs::create_directories(node, ec);
        fs::create_symlink(drawnTarget(in), node / "device", ec);
        fs::create_directory_symlink(fromClass(tree, node), classDir / tty, ec);
        writeFile(usb / "idVendor", "0403\n");
        writeFile(usb / "serial", "NQV4\n");
        return std::nullopt;
    case 5: // a plain file where the class link should be
        writeFile(classDir / tty, in.bytes(8));
        return false;
    case 6: // a class link of drawn bytes
        fs::create_symlink(drawnTarget(in), classDir / tty, ec);
        return std::nullopt;
    default: // a device link that points at itself
        fs::create_directories(node, ec);
        fs::create_symlink("device", node / "device", ec);
        fs::create_directory_symlink(fromClass(tree, node), classDir / tty, ec);
        return false;
    }
}

class NoDisplay final : public Display {
public:
    void ResetDisplay() override {}
    void BlinkSearch() override {}
    void ShowConnected() override {}
    void ShowDisconnected() override {}
    void ShowStep1Running() override {}
    void ShowStep1Done(std::int32_t) override {}
    void ShowStep2Running() override {}
    void ShowStep2Done() override {}
    void ShowFinished() override {}
    void setGaugeRange(Gauge, std::int64_t) override {}
    void setGaugeProgress(Gauge, std::int64_t) override {}
    void showMessage(const std::string&) override {}
    void showError(const std::string&) override {}
    void pumpMessages() override {}
    void closeProgram() override {}
};

void checkOrder(const std::vector<std::string>& names)
{
    for (const auto& a : names) {
        NQV_REQUIRE(!naturalLess(a, a), "a name sorts before itself");
        for (const auto& b : names) {
            const bool ab = naturalLess(a, b), ba = naturalLess(b, a);
            NQV_REQUIRE(!(ab && ba), "two names each sort before the other");
            for (const auto& c : names) {
                if (ab && naturalLess(b, c))
                    NQV_REQUIRE(naturalLess(a, c), "the order of names is not transitive");
                // Names neither of which comes first stand together in the order.
                if (!ab && !ba && !naturalLess(b, c) && !naturalLess(c, b))
                    NQV_REQUIRE(!naturalLess(a, c) && !naturalLess(c, a), "equivalence of names is not transitive");
            }
        }
    }
}

} // namespace

void runSysfs(const std::uint8_t* data, std::size_t size)
{
    static Tree tree;
    tree.reset();
    Input in(data, size);

    std::vector<std::string> names;
    int expected = 0;
    bool exact = true;
    const int ttys = in.byte() % 6;
    for (int i = 0; i < ttys; ++i) {
        const std::uint8_t k = in.byte();
        const std::string tty = k % 3 == 0 ? drawnName(in, 24) : "ttyUSB" + std::to_string(k % 3 == 1 ? i : k);
        if (std::find(names.begin(), names.end(), tty) != names.end())
            continue;
        names.push_back(tty);
        const auto counts = addTty(tree, in, tty, i + 1);
        if (!counts)
            exact = false;
        else if (*counts)
            ++expected;
    }
    checkOrder(names);

    VirtualClock clock;
    FtdiSioConfig config;
    config.sysRoot = tree.sys();
    config.devRoot = tree.dev();
    FtdiSioBackend backend(clock, config);
    // Kept for the process: a DeviceInterface carries two 256 KiB transfer buffers, and under
    // AddressSanitizer a new one each time is new memory; nothing of it outlives one input here.
    static std::optional<DeviceInterface> kept;
    DeviceInterface& device = kept.emplace(backend);
    NoDisplay display;
    WorkingFields fields;
    LinkControl link(device, display, fields);
    link.ScanForMachine();
    if (std::getenv("NQV_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "expected %d (%s), counted %d\n", expected, exact ? "exact" : "at most",
                     link.lastMatchCount());
        for (const auto& r : ftdiConverters(tree.sys()))
            std::fprintf(stderr, "  %s serial '%s'\n", r.ttyName.c_str(), r.serial ? r.serial->c_str() : "(none)");
        std::system(("find " + tree.sys().string() + " -printf '%p %l\\n' >&2").c_str());
    }

    // Counted only with a serial number of exactly "NQV4", read from the converter's own folder.
    int exactlyNamed = 0;
    for (const auto& r : ftdiConverters(tree.sys())) {
        NQV_REQUIRE(r.vendorId == kFtdiVendorId, "a converter of another maker was listed");
        if (r.serial == std::string("NQV4")) {
            ++exactlyNamed;
            const fs::path folder = fs::canonical(tree.sys() / "class" / "tty" / r.ttyName / "device");
            bool fileSaysSo = false;
            for (fs::path d = folder; !fileSaysSo; d = d.parent_path()) {
                if (fs::exists(d / "idVendor")) {
                    std::ifstream f(d / "serial", std::ios::binary);
                    const std::string content(std::istreambuf_iterator<char>(f), {});
                    fileSaysSo = content == "NQV4\n" || content == "NQV4";
                    break;
                }
                if (!d.has_relative_path())
                    break;
            }
            NQV_REQUIRE(fileSaysSo, "a converter counted as \"NQV4\" whose serial file says otherwise: " + r.ttyName);
        }
    }
    NQV_REQUIRE(link.lastMatchCount() == exactlyNamed,
                "discovery counted other converters than those named exactly \"NQV4\"");
    if (exact)
        NQV_REQUIRE(link.lastMatchCount() == expected,
                    "discovery counted " + std::to_string(link.lastMatchCount()) + " machines where the tree has " +
                        std::to_string(expected));
    std::uint32_t count = 0;
    backend.countDevices(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string serial;
        if (backend.serialNumberByIndex(i, serial) == FT_OK)
            NQV_REQUIRE(serial.size() <= 15, "a serial number longer than the driver's buffer");
    }
    NQV_REQUIRE(fields.LinkState == lsSearching, "a machine was opened although no device node exists");
}

} // namespace nqv::fuzz
