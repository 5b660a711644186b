#pragma once
// Why an update stopped: one value that every step returns, from the machine's error digit to a lost
// connection or an input file that cannot be used, with the text the operator reads for it.
#include <cstdint>
#include <optional>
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

inline constexpr std::int32_t kTransferErrorCode = 6;

// What to do about a machine left waiting in its loader, in every text that says so.
inline constexpr const char* kRetryAdvice = "to retry, start again with -b (boot mode 7)";

struct Failure {
    enum Kind {
        MachineError,       // the machine answered "E" with an error digit (errorCode)
        TransferError,      // an echo differed from what was sent, or more than the echo came
        UnexpectedReply,    // a verdict byte that is neither the success byte nor "E"
        NotDigits,          // a hardware version or error digit that is no decimal number
        NoAnswer,           // the loader stopped answering
        NoVerdict,          // the machine did not report the result of the firmware in time
        LinkLost,           // a device call failed: the machine was pulled out or the converter died
        ResetFailed,        // the running firmware did not take the reset handshake
        Interrupted,        // stopped on request (Ctrl-C) with the machine waiting in its loader
        InterruptedEarly,   // stopped on request before anything was sent to the machine
        InterruptedVerdict, // stopped waiting for the verdict on request: the machine goes on by itself
        FirmwareMissing,    // the firmware file is not a file this process can open
        FirmwareGone,       // ... no longer, when step 2 came to read it: the machine waits in its loader
        FirmwareChanged,    // the firmware file was written between the check and step 2 (ditto)
        FirmwareUnreadable, // the firmware file opened but could not be read whole (ditto)
        FirmwareEmpty,      // the firmware file holds nothing
        FirmwareTooLarge,   // the firmware file is larger than the loader protocol can carry
        FirmwareNotHex,     // the firmware file is not Intel HEX (detail: the file and what is wrong where)
        SupportUnreadable,  // the support image file named on the command line cannot be read
        SupportEmpty,       // ... or holds nothing
        SupportTooLarge,    // ... or more than the loader protocol can carry
        AlreadyRun,         // an update has run in this start of the program
    };

    explicit Failure(Kind k, std::string what = {}) : kind(k), detail(std::move(what)) {}
    static Failure machineError(std::int32_t digit) { return withCode(MachineError, digit); }
    static Failure transferError() { return withCode(TransferError, kTransferErrorCode); }

    Kind kind;
    std::int32_t errorCode = 0; // MachineError: the digit; TransferError: 6
    // LinkLost in a loader step: the machine, wherever it is plugged in next, waits in its loader.
    bool inLoader = false;
    // What the machine sent (raw: text() shows it escaped), or the file's name as shown (see
    // upload/Shown.h) and the system's reason.
    std::string detail;

    // Whether the failure sets ErrorCode (the machine's digit, or 6 for a wrong echo).
    bool hasErrorCode() const { return kind == MachineError || kind == TransferError; }
    // The text the operator reads: ErrorTexts for codes 1 to 6, a plain sentence for everything else.
    std::string text() const;
    // Shown in a "Fehler" box; the others in a plain message box.
    bool isError() const;

private:
    static Failure withCode(Kind k, std::int32_t code)
    {
        Failure f(k);
        f.errorCode = code;
        return f;
    }
};

// What a step of the update gives back: nothing when it did its work, else the one reason it stopped.
using StepResult = std::optional<Failure>;
inline constexpr std::nullopt_t kStepDone = std::nullopt;

} // namespace nqv
