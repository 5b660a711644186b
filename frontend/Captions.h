#pragma once
// The texts that both front ends show for the steps of the update, exactly as the machine's
// operators know them.
#include <cstdint>
#include <cstdio>
#include <string>

namespace nqv {

inline constexpr const char* kStep1Caption = "Uploading, step 1";
inline constexpr const char* kStep2Caption = "Uploading, step 2";
inline constexpr const char* kVerifyingText =
    "Update process is complette. The machine verificate now update data and will restart automaticly. Please wait.";

// "HW: 0003": at least four digits, zero-padded.
inline std::string hwVersionText(std::int32_t hwVersion)
{
    char text[32];
    std::snprintf(text, sizeof text, "HW: %.4d", static_cast<int>(hwVersion));
    return text;
}

} // namespace nqv
