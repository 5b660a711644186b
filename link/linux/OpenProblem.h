#pragma once
// What to tell a person whose machine is attached but whose serial device cannot be opened.
#include <string>
#include <vector>

namespace nqv {

struct OpenFailure {
    std::string path;            // the device node
    int error = 0;               // errno of the failing call
    std::string nodeGroup;       // group that may use the node; empty when unknown or none
    bool groupInSession = false; // this process already has that group
    bool groupListed = false;    // the group database lists the user (added, but not logged in since)
    std::string holders{};       // EBUSY: who holds the port ("PID 4242 (minicom)"); empty: not known
};

// The udev rule installed with the program.
inline constexpr const char* kUdevRuleName = "70-nqv-uploader.rules";

std::string describeOpenFailure(const OpenFailure& f);

// Fills in the group fields for the node at f.path from the system's user and group databases.
OpenFailure withGroupFacts(OpenFailure f);

} // namespace nqv
