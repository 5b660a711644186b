#pragma once
// Bringing the machine from its running firmware into its loader: the "S$" probe at 1,562,500 baud,
// then "RESET1$" and time for the loader to start.
#include "upload/UploadContext.h"

namespace nqv {

inline constexpr Duration kProbeAnswerTime = 1s;
inline constexpr double kLoaderStartSeconds = 3.5;

// Done when the machine answered "S$" in time and in form and all of "RESET1$" was written;
// ResetFailed otherwise.
StepResult ResetMachine(UploadContext& ctx);

// Waits the given seconds while keeping the front end alive.
void WaitSeconds(UploadContext& ctx, double seconds);

} // namespace nqv
