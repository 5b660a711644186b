#pragma once
// Why a step of the update failed, and the text the operator reads for it.
#include <cstdint>
#include <string>

namespace nqv {

// The texts of the machine's error codes 1 to 6 (6 is also an echo that differs from what was sent).
inline constexpr const char* ErrorTexts[] = {
    "",
    "Wrong HW version",
    "RAM failure",
    "Sectors erasing failure",
    "Programming failure",
    "Verifying failure ",
    "Transfer Error",
};

enum class FailureKind {
    None,
    ErrorCode,        // ErrorCode holds the reason (a machine code or 6 for a wrong echo)
    UnexpectedReply,  // a verdict byte that is neither the success byte nor "E"
    NotDigits,        // a hardware version or error digit that is no decimal number
    NoAnswer,         // the loader stopped answering
    NoVerdict,        // the machine did not report the result of the firmware in time
    LinkLost,         // a device call failed: the machine was pulled out or the converter died
    SupportUnreadable,
    SupportEmpty,
    FirmwareUnreadable,
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string detail; // what the machine sent, or the file and the system's reason
};

// The text of a failed step: ErrorTexts for codes 1 to 6, a plain sentence for everything else.
std::string failureText(const Failure& failure, std::int32_t errorCode);

} // namespace nqv
