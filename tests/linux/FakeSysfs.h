#pragma once
// A temporary folder holding a sysfs tree and a /dev folder laid out as the kernel lays them out
// for ftdi_sio converters, serial ports on the main board and virtual terminals.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace nqv::test {

class FakeSysfs {
public:
    FakeSysfs()
    {
        char name[] = "/tmp/nqv-linux-XXXXXX";
        m_root = mkdtemp(name);
        std::filesystem::create_directories(sysRoot() / "class" / "tty");
        std::filesystem::create_directories(sysRoot() / "devices");
        std::filesystem::create_directories(devRoot());
    }
    ~FakeSysfs()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::filesystem::path root() const { return m_root; }
    std::filesystem::path sysRoot() const { return m_root / "sys"; }
    std::filesystem::path devRoot() const { return m_root / "dev"; }

    // A USB-serial port: devices/usb1/1-N/1-N:1.0/<tty>/tty/<tty>. The USB device folder 1-N holds
    // idVendor and, when given, a serial file with exactly that content.
    void addUsbTty(const std::string& tty, const std::string& vendor, std::optional<std::string> serialFile)
    {
        const int n = ++m_usbPorts;
        const auto usb = sysRoot() / "devices" / "pci0000:00" / "usb1" / ("1-" + std::to_string(n));
        const auto iface = usb / ("1-" + std::to_string(n) + ":1.0");
        const auto port = iface / tty;
        std::filesystem::create_directories(port / "tty" / tty);
        write(usb / "idVendor", vendor + "\n");
        write(usb / "idProduct", "6001\n");
        if (serialFile)
            write(usb / "serial", *serialFile);
        write(iface / "bInterfaceNumber", "00\n");
        std::filesystem::create_directory_symlink("../../../" + tty, port / "tty" / tty / "device");
        classLink(tty, std::filesystem::relative(port / "tty" / tty, sysRoot() / "class" / "tty"));
    }

    // A port on the main board: no USB device above it.
    void addPlatformTty(const std::string& tty)
    {
        const auto dev = sysRoot() / "devices" / "platform" / "serial8250";
        std::filesystem::create_directories(dev / "tty" / tty);
        std::filesystem::create_directory_symlink("../../../serial8250", dev / "tty" / tty / "device");
        classLink(tty, std::filesystem::relative(dev / "tty" / tty, sysRoot() / "class" / "tty"));
    }

    // A virtual terminal: no device link at all.
    void addVirtualTty(const std::string& tty)
    {
        const auto dir = sysRoot() / "devices" / "virtual" / "tty" / tty;
        std::filesystem::create_directories(dir);
        classLink(tty, std::filesystem::relative(dir, sysRoot() / "class" / "tty"));
    }

    // The port disappears from sysfs, as when its converter is unplugged.
    void removeTty(const std::string& tty) { std::filesystem::remove(sysRoot() / "class" / "tty" / tty); }

    // The converter of `tty` comes back in the same socket (the same USB device folder) with the
    // tty name `newTty`, as when another port took its old name meanwhile.
    void renameTty(const std::string& tty, const std::string& newTty)
    {
        const auto port = std::filesystem::canonical(sysRoot() / "class" / "tty" / tty / "device");
        removeTty(tty);
        const auto newPort = port.parent_path() / newTty;
        std::filesystem::create_directories(newPort / "tty" / newTty);
        std::filesystem::create_directory_symlink("../../../" + newTty, newPort / "tty" / newTty / "device");
        classLink(newTty, std::filesystem::relative(newPort / "tty" / newTty, sysRoot() / "class" / "tty"));
    }

    // /dev/<tty> stands for `target` (a pseudo-terminal's slave).
    void linkNode(const std::string& tty, const std::string& target)
    {
        unlinkNode(tty);
        std::filesystem::create_symlink(target, devRoot() / tty);
    }
    void unlinkNode(const std::string& tty)
    {
        std::error_code ec;
        std::filesystem::remove(devRoot() / tty, ec);
    }

private:
    static void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
    void classLink(const std::string& tty, const std::filesystem::path& target)
    {
        std::filesystem::create_directory_symlink(target, sysRoot() / "class" / "tty" / tty);
    }

    std::filesystem::path m_root;
    int m_usbPorts = 0;
};

} // namespace nqv::test
