/*
 * Turns a recorded update Failure into one sentence for the user. Machine error codes take their
 * text from ErrorTexts, other kinds use a fixed text, and bytes the machine sent are passed
 * through quoted so that unprintable ones stay visible.
 */
#include "upload/ErrorTexts.h"

#include <cstdio>

namespace nqv {

namespace {

// Bytes from the machine, shown so that a service engineer can tell garbage from a near miss.
std::string quoted(const std::string& bytes)
{
    std::string text = "\"";
    for (unsigned char c : bytes) {
        // Printable ASCII is kept as is, except the quote and the backslash. Every other byte
        // becomes an escape in upper-case hex, so a carriage return shows as \x0D and a quote as
        // \x22.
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

std::string failureText(const Failure& failure, std::int32_t errorCode)
{
    switch (failure.kind) {
    case FailureKind::ErrorCode:
        // Only codes 1 to 6 index ErrorTexts; 0, negative and larger codes get the generic text
        // with the number.
        if (errorCode >= 1 && errorCode <= 6)
            return ErrorTexts[errorCode];
        return "The machine reported error code " + std::to_string(errorCode) + ", which has no description";
    case FailureKind::UnexpectedReply:
        return "The machine gave an unexpected answer: " + quoted(failure.detail);
    case FailureKind::NotDigits:
        return "The machine sent " + quoted(failure.detail) + " where a number was expected";
    case FailureKind::NoAnswer:
        return "The machine stopped answering";
    case FailureKind::NoVerdict:
        return "The machine did not report the result of the update";
    case FailureKind::LinkLost:
        return "The connection to the machine was lost";
    case FailureKind::SupportUnreadable:
        return "Unable to open the support image file " + failure.detail;
    case FailureKind::SupportEmpty:
        return "The support image file " + failure.detail + " is empty";
    case FailureKind::FirmwareUnreadable:
        return "Unable to read the firmware file " + failure.detail;
    // None has no text of its own and falls through to the general message below.
    case FailureKind::None:
        break;
    }
    return "The update failed";
}

} // namespace nqv
