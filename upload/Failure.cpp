#include "upload/Failure.h"

#include <cstdio>

namespace nqv {

namespace {

// Bytes from the machine, shown so that a service engineer can tell garbage from a near miss.
std::string quoted(const std::string& bytes)
{
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text + "\"";
}

} // namespace

std::string Failure::text() const
{
    switch (kind) {
    case MachineError:
    case TransferError:
        if (errorCode >= 1 && errorCode <= 6)
            return ErrorTexts[errorCode];
        return "The machine reported error code " + std::to_string(errorCode) + ", which has no description";
    case UnexpectedReply:
        return "The machine gave an unexpected answer: " + quoted(detail);
    case NotDigits:
        return "The machine sent " + quoted(detail) + " where a number was expected";
    case NoAnswer:
        return "The machine stopped answering";
    case NoVerdict:
        return "The machine did not report the result of the update";
    case LinkLost:
        return "The connection to the machine was lost";
    case ResetFailed:
        return "Unable to reset the machine";
    case Interrupted:
        return "The update was interrupted; the machine waits in its loader (start again with boot mode 7 to retry)";
    case InterruptedEarly:
        return "The update was interrupted before anything was sent to the machine";
    case FirmwareMissing:
        return "Unable to open Hex file";
    case FirmwareUnreadable:
        return "Unable to read the firmware file " + detail;
    case SupportUnreadable:
        return "Unable to open the support image file " + detail;
    case SupportEmpty:
        return "The support image file " + detail + " is empty";
    case AlreadyRun:
        return "An update has already run; start the program again for another";
    }
    return "The update failed";
}

bool Failure::isError() const
{
    switch (kind) {
    case ResetFailed:
    case InterruptedEarly:
    case FirmwareMissing:
    case AlreadyRun:
        return false;
    default:
        return true;
    }
}

} // namespace nqv
