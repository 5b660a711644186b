/*
 * The tty driver of a build that has none: haveTtyBackend says false, and both makers return a
 * null backend or source whose problem points to --driver=d2xx.
 */
#include "drivers/TtyChoice.h"

namespace nqv {

bool haveTtyBackend() { return false; }

RealBackend makeTtyBackend(const DriverChoice&, Clock&, const ProblemReport&)
{
    RealBackend made;
    made.problem = "this build has no tty driver; use --driver=d2xx";
    return made;
}

RealPlaces makeTtyPlaceSource(const DriverChoice&, Clock&, const ProblemReport&)
{
    RealPlaces made;
    made.problem = "this build has no tty driver; use --driver=d2xx";
    return made;
}

} // namespace nqv
