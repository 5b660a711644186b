/*
 * Turns a Failure into what the operator sees: text() picks the sentence for its kind, and
 * isError() picks whether it goes in an error box. Kinds that leave the machine waiting in its
 * loader end their sentence with kInLoader, which carries kRetryAdvice. detail is escaped through
 * shown() only where it holds the machine's raw bytes; file names go in as they are.
 */
#include "upload/Failure.h"

#include "upload/Shown.h"

namespace nqv {

namespace {

// Step 1 is done when the firmware file is read: the machine waits in its loader for step 2.
const std::string kInLoader = std::string("; the machine waits in its loader: ") + kRetryAdvice;

} // namespace

std::string Failure::text() const
{
    switch (kind) {
    case MachineError:
    case TransferError:
        // Codes 1 to 6 index ErrorTexts directly, and its entry 0 is never used. For example,
        // errorCode 6, set by transferError(), gives "Transfer Error". A digit of 0, 7, 8 or 9
        // from the machine falls to the sentence below.
        if (errorCode >= 1 && errorCode <= 6)
            return ErrorTexts[errorCode];
        return "The machine reported error code " + std::to_string(errorCode) + ", which has no description";
    case UnexpectedReply: return "The machine gave an unexpected answer: " + shown(detail, ShownAs::Bytes);
    case NotDigits: return "The machine sent " + shown(detail, ShownAs::Bytes) + " where a number was expected";
    case NoAnswer: return "The machine stopped answering";
    case NoVerdict: return "The machine did not report the result of the update";
    // Only a link lost during a loader step, marked by inLoader, tells the operator that the
    // machine waits in its loader.
    case LinkLost: return std::string("The connection to the machine was lost") + (inLoader ? kInLoader : "");
    case ResetFailed: return "Unable to reset the machine";
    case Interrupted: return "The update was interrupted" + kInLoader;
    case InterruptedEarly: return "The update was interrupted before anything was sent to the machine";
    case InterruptedVerdict:
        return "Stopped waiting for the verdict; the machine finishes checking the firmware and restarts by itself";
    case FirmwareMissing: return "Unable to open Hex file";
    case FirmwareGone: return "Unable to open Hex file " + detail + kInLoader;
    case FirmwareChanged: return "The firmware file " + detail + "; nothing of it was sent" + kInLoader;
    case FirmwareUnreadable: return "Unable to read the firmware file " + detail + kInLoader;
    case FirmwareEmpty: return "The firmware file " + detail + " is empty";
    case FirmwareNotHex: return "The firmware file " + detail;
    case FirmwareTooLarge: return "The firmware file " + detail + " is larger than the loader can take (2 GiB)";
    case SupportTooLarge: return "The support image file " + detail + " is larger than the loader can take (2 GiB)";
    case SupportUnreadable: return "Unable to open the support image file " + detail;
    case SupportEmpty: return "The support image file " + detail + " is empty";
    case AlreadyRun: return "An update has already run; start the program again for another";
    }
    // Reached only if kind holds a value outside the enum, since every enumerator returns above.
    return "The update failed";
}

bool Failure::isError() const
{
    // Five kinds return false and go to a plain message box. Every other kind, including each
    // machine error, counts as an error.
    switch (kind) {
    case ResetFailed:
    case InterruptedEarly:
    case FirmwareMissing:
    case FirmwareGone: // the form's own message, and its box
    case AlreadyRun: return false;
    default: return true;
    }
}

} // namespace nqv
