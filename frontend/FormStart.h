#pragma once
// The one-machine window's start over a checked plan, once for the Qt and the Win32 window: the
// command line as the start read it (its boxes before the window shows), the simulated machine told
// which support image the update checked, and what a stop by a signal means as the update goes on.
#include "frontend/FormWindow.h"
#include "start/Plan.h"

#include <functional>

namespace nqv {

// `interrupted`: a stop was asked for (a signal); none where the program hears of none.
void startForm(FormWindow& form, RunPlan& plan, std::function<bool()> interrupted = {});

} // namespace nqv
