#pragma once
// The link fixture plus a folder for firmware files and helpers for one update.
#include "tests/support/HexFile.h"
#include "tests/support/LinkFixture.h"

#include <algorithm>

namespace nqv::test {

class UploadFixture : public LinkFixture {
protected:
    // Attaches one machine and lets discovery find it.
    sim::SimMachine& connect(sim::MachineOptions options = {})
    {
        sim::SimDeviceSpec d;
        d.machine = options;
        machineIndex = bus.attach(d);
        tick();
        EXPECT_EQ(fields.LinkState, lsConnected);
        return *bus.machine(machineIndex);
    }

    // The operator picks this file in the dialog and the update runs.
    UploadResult runWith(const std::string& firmwarePath)
    {
        display.fileChoice = firmwarePath;
        return sequence.open_fileClick();
    }

    sim::SimMachine& machine() { return *bus.machine(machineIndex); }

    // What reached the machine at one rate, as text.
    std::string receivedAt(std::uint32_t baud)
    {
        std::string out;
        for (const auto& b : machine().received())
            if (b.baud == baud)
                out.push_back(static_cast<char>(b.value));
        return out;
    }

    static std::vector<std::uint8_t> stagedSupport()
    {
        std::vector<std::uint8_t> s{'A'};
        const auto image = builtInSupportImage();
        s.insert(s.end(), image.begin(), image.end());
        return s;
    }

    TempDir dir;
    std::size_t machineIndex = 0;
};

} // namespace nqv::test
