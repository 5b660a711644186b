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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nqv::fuzz {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in memory, made afresh for each input: files, folders and links, read through the
// same calls discovery makes of the real file system. What builds it behaves as std::filesystem does
// on disk (no file over a folder, no link over anything), so the expectations below hold for both.
class MemoryTree final : public FileTree {
public:
    MemoryTree()
    {
        m_byPath.reserve(128);
        m_byPath.emplace(std::string(), Entry{Kind::Folder, {}});
        std::error_code ec;
        createDirectories("/sys/class/tty", ec);
        createDirectories("/sys/devices", ec);
    }
    static std::string sys() { return "/sys"; }

    Kind kindOf(const std::string& path) const override
    {
        const Item* n = find(path, false);
        return n ? n->second.kind : Kind::Missing;
    }
    std::optional<std::string> readLink(const std::string& path) const override
    {
        const Item* n = find(path, false);
        if (!n || n->second.kind != Kind::Link)
            return std::nullopt;
        return n->second.data;
    }
    std::optional<std::vector<std::string>> list(const std::string& folder) const override
    {
        const Item* n = find(folder, true);
        if (!n || n->second.kind != Kind::Folder)
            return std::nullopt;
        std::vector<std::string> names;
        const std::string& at = n->first;
        for (const auto& [path, entry] : m_byPath) {
            if (path.size() > at.size() + 1 && path.starts_with(at) && path[at.size()] == '/' &&
                path.find('/', at.size() + 1) == std::string::npos)
                names.push_back(path.substr(at.size() + 1));
        }
        return names;
    }
    std::optional<std::string> read(const std::string& file, std::size_t limit) const override
    {
        const Item* n = find(file, true);
        if (!n)
            return std::nullopt;
        return n->second.kind == Kind::File ? n->second.data.substr(0, limit) : std::string();
    }

    // As fs::create_directories: through folders (and links to them), failing at anything else.
    void createDirectories(std::string_view rest, std::error_code& ec)
    {
        ec.clear();
        std::string at;
        at.reserve(rest.size());
        while (!rest.empty()) {
            const std::size_t start = std::min(rest.size(), rest.find_first_not_of('/'));
            rest.remove_prefix(start);
            const std::string_view part = rest.substr(0, rest.find('/'));
            rest.remove_prefix(part.size());
            if (part.empty() || part == ".")
                continue;
            at += '/';
            at += part;
            const Item* n = find(at, true);
            if (!n && !add(at, Kind::Folder, {})) {
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
                return;
            }
            if (n && n->second.kind != Kind::Folder) {
                ec = std::make_error_code(std::errc::not_a_directory);
                return;
            }
        }
    }
    // As fs::create_directory: an existing folder is no error, anything else in the way is.
    void createDirectory(const std::string& p, std::error_code& ec)
    {
        ec.clear();
        if (isDirectory(p))
            return;
        if (!add(p, Kind::Folder, {}))
            ec = std::make_error_code(std::errc::file_exists);
    }
    // As fs::create_symlink and fs::create_directory_symlink.
    void createSymlink(const std::string& target, const std::string& link, std::error_code& ec)
    {
        ec.clear();
        if (!add(link, Kind::Link, target))
            ec = std::make_error_code(std::errc::file_exists);
    }
    // As an ofstream: a new file, or the file a name (or a link) leads to written over; nothing over
    // a folder.
    void writeFile(const std::string& p, const std::string& bytes)
    {
        if (const Item* n = find(p, true)) {
            if (n->second.kind == Kind::File)
                const_cast<Entry&>(n->second).data = bytes;
            return;
        }
        add(p, Kind::File, bytes);
    }
    bool isDirectory(const std::string& p) const
    {
        const Item* n = find(p, true);
        return n && n->second.kind == Kind::Folder;
    }

    // Every path with what it is, as `find -printf '%p %l\n'` lists a tree.
    void print(std::FILE* out) const
    {
        for (const auto& [path, e] : std::map<std::string, Entry>(m_byPath.begin(), m_byPath.end()))
            std::fprintf(out, "%s %s\n", path.empty() ? "/" : path.c_str(), e.kind == Kind::Link ? e.data.c_str() : "");
    }

private:
    struct Entry {
        Kind kind;
        std::string data; // a file's bytes, a link's target
    };
    // Hashed: a lookup compares one string, not a dozen with long common beginnings (and the fuzzer
    // traces every comparison).
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // Every entry by its path from the top through folders only ("/sys/class"; "" for the top).
    using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
    using Item = Map::value_type;

    // A path through folders only, without "." or "..", is found at once: discovery asks for little
    // else. `known` is false for any other path.
    const Item* lookUp(std::string_view p, bool& known) const
    {
        known = true;
        if (const auto it = m_byPath.find(p); it != m_byPath.end())
            return &*it;
        const std::size_t slash = p.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
        if (slash != std::string_view::npos && !name.empty() && name != "." && name != "..") {
            const auto parent = m_byPath.find(p.substr(0, slash));
            if (parent != m_byPath.end() && parent->second.kind == Kind::Folder)
                return nullptr;
        }
        known = false;
        return nullptr;
    }
    // The entry at a path whose parts are all folders but the last, or nothing; `metLink` when a
    // link stood before the last part.
    const Item* walk(std::string_view p, bool& metLink) const
    {
        std::string at;
        const Item* top = &*m_byPath.find(at);
        for (;;) {
            const std::size_t start = p.find_first_not_of('/');
            std::string_view part;
            if (start == std::string_view::npos) {
                if (p.empty())
                    return top;
                part = "."; // a slash at the end asks for a folder
                p = {};
            } else {
                p.remove_prefix(start);
                part = p.substr(0, p.find('/'));
                p.remove_prefix(part.size());
            }
            if (top->second.kind == Kind::Link) {
                metLink = true;
                return nullptr;
            }
            if (top->second.kind != Kind::Folder)
                return nullptr;
            if (part == ".")
                continue;
            if (part == "..")
                at.erase(std::min(at.size(), at.rfind('/')));
            else
                (at += '/') += part;
            const auto it = m_byPath.find(at);
            if (it == m_byPath.end())
                return nullptr;
            top = &*it;
        }
    }
    // The entry at a path, links before the last part followed, the last one too when `follow`.
    const Item* find(std::string_view p, bool follow) const
    {
        bool known = false;
        const Item* n = lookUp(p, known);
        if (known && (!n || n->second.kind != Kind::Link || !follow))
            return n;
        bool metLink = false;
        n = walk(p, metLink);
        if (n ? n->second.kind != Kind::Link || !follow : !metLink)
            return n;
        if (follow) {
            const auto resolved = resolveNative(*this, p);
            return resolved ? walk(*resolved, metLink) : nullptr;
        }
        const fs::path path(p);
        const auto parent = resolvePath(*this, path.parent_path());
        return parent ? walk((*parent / path.filename()).native(), metLink) : nullptr;
    }
    // A new entry in an existing folder; false when the folder is missing or the name is taken.
    bool add(std::string_view p, Kind kind, const std::string& data)
    {
        const std::size_t slash = p.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
        const Item* parent = find(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash), true);
        if (!parent || parent->second.kind != Kind::Folder || name.empty() || name == "." || name == "..")
            return false;
        std::string path;
        path.reserve(parent->first.size() + 1 + name.size());
        path += parent->first;
        path += '/';
        path += name;
        return m_byPath.emplace(std::move(path), Entry{kind, data}).second;
    }

    Map m_byPath;
};

// Stays empty: a tty that discovery tries to open has no node, on this computer's /dev neither.
class EmptyFolder {
public:
    EmptyFolder() : m_path(makeScratchFolder("nqv-fuzz-sysfs")) {}
    ~EmptyFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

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
std::string fromClass(const std::string& p) { return "../.." + p.substr(MemoryTree::sys().size()); }

// Paths are built as strings: fs::path splits itself into parts at every step, and a tree is
// built for every input.
std::string operator/(const std::string& folder, std::string_view name)
{
    std::string p;
    p.reserve(folder.size() + 1 + name.size());
    p += folder;
    p += '/';
    p += name;
    return p;
}

// One tty; returns whether discovery must count it (nullopt: either way is right).
std::optional<bool> addTty(MemoryTree& tree, Input& in, const std::string& tty, int n)
{
    const std::string classDir = MemoryTree::sys() + "/class/tty";
    const std::string usb = MemoryTree::sys() + "/devices/pci0000:00/usb1/1-" + std::to_string(n);
    const std::string iface = usb + "/1-" + std::to_string(n) + ":1.0";
    const std::string port = iface / tty;
    const std::string node = port + "/tty" / tty;
    std::error_code ec;

    const int shape = in.byte() % 8;
    if (shape <= 1) {
        // A USB port; the vendor and serial files sit in the USB device folder, or at a drawn level.
        tree.createDirectories(node, ec);
        tree.createSymlink("../../../" + tty, node / "device", ec);
        tree.createSymlink(fromClass(node), classDir / tty, ec);
        // Only the tty's own folders: one above them all (the bus) would be every tty's USB device.
        const std::string* levels[] = {&port, &iface, &usb};
        const std::string& at = shape == 0 ? usb : *levels[in.byte() % 3];
        std::optional<bool> ftdi;
        const auto vendor = vendorContent(in, ftdi);
        const auto serial = serialContent(in);
        if (vendor)
            tree.writeFile(at / "idVendor", *vendor);
        if (serial) {
            if (in.byte() % 16 == 0)
                tree.createDirectory(at / "serial", ec); // a folder where the file should be
            else
                tree.writeFile(at / "serial", *serial);
        }
        if (ec)
            return std::nullopt;
        if (!vendor)
            return exactlyNqv4(serial) ? std::nullopt : std::optional<bool>(false);
        if (!exactlyNqv4(serial) || tree.isDirectory(at / "serial"))
            return false;
        if (!ftdi)
            return std::nullopt;
        return *ftdi;
    }
    switch (shape) {
    case 2: { // a main-board port
        const std::string d = MemoryTree::sys() + "/devices/platform/serial8250/tty" / tty;
        tree.createDirectories(d, ec);
        tree.createSymlink("../../../serial8250", d / "device", ec);
        tree.createSymlink(fromClass(d), classDir / tty, ec);
        return false;
    }
    case 3: { // a virtual terminal
        const std::string d = MemoryTree::sys() + "/devices/virtual/tty" / tty;
        tree.createDirectories(d, ec);
        tree.createSymlink(fromClass(d), classDir / tty, ec);
        return false;
    }
    case 4: // a device link of drawn bytes, next to a USB device of its own
        tree.createDirectories(node, ec);
        tree.createSymlink(drawnTarget(in), node / "device", ec);
        tree.createSymlink(fromClass(node), classDir / tty, ec);
        tree.writeFile(usb / "idVendor", "0403\n");
        tree.writeFile(usb / "serial", "NQV4\n");
        return std::nullopt;
    case 5: // a plain file where the class link should be
        tree.writeFile(classDir / tty, in.bytes(8));
        return false;
    case 6: // a class link of drawn bytes
        tree.createSymlink(drawnTarget(in), classDir / tty, ec);
        return std::nullopt;
    default: // a device link that points at itself
        tree.createDirectories(node, ec);
        tree.createSymlink("device", node / "device", ec);
        tree.createSymlink(fromClass(node), classDir / tty, ec);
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
    static const EmptyFolder dev;
    // Made and freed within the input: libFuzzer takes more allocations than frees in a run for a
    // leak and checks the whole heap for it, the slowest thing it can do.
    MemoryTree tree;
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
    config.devRoot = dev.path();
    config.sysfs = &tree;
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
        for (const auto& [r, usb] : ftdiConverters(tree, tree.sys()))
            std::fprintf(stderr, "  %s serial '%s'\n", r.ttyName.c_str(), r.serial ? r.serial->c_str() : "(none)");
        tree.print(stderr);
    }

    // Counted only with a serial number of exactly "NQV4", read from the converter's own folder.
    int exactlyNamed = 0;
    const auto converters = ftdiConverters(tree, tree.sys());
    for (const auto& [r, usb] : converters) {
        NQV_REQUIRE(r.vendorId == kFtdiVendorId, "a converter of another maker was listed");
        if (r.serial == std::string("NQV4")) {
            ++exactlyNamed;
            const auto folder = resolvePath(tree, tree.sys() / "class" / "tty" / r.ttyName / "device");
            NQV_REQUIRE(folder, "a converter listed whose device link leads nowhere: " + r.ttyName);
            bool fileSaysSo = false;
            for (fs::path d = folder.value_or("/"); folder && !fileSaysSo; d = d.parent_path()) {
                if (existsFollowed(tree, d / "idVendor")) {
                    const std::string content =
                        tree.read((d / "serial").native(), std::string::npos).value_or(std::string());
                    fileSaysSo = content == "NQV4\n" || content == "NQV4";
                    NQV_REQUIRE(usb == d, "a converter's place is not the folder its serial number was read from");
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
    // The backend keeps the list discovery counted above for these calls: the same converters, as
    // the tree has not changed since.
    for (std::uint32_t i = 0; i < converters.size(); ++i) {
        std::string serial;
        if (backend.serialNumberByIndex(i, serial) == FT_OK)
            NQV_REQUIRE(serial.size() <= 15, "a serial number longer than the driver's buffer");
    }
    NQV_REQUIRE(fields.LinkState == lsSearching, "a machine was opened although no device node exists");
}

} // namespace nqv::fuzz
