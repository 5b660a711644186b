#pragma once
// Ctrl-C: SIGINT on POSIX, the console's control handler on Windows. The request is only noted; the
// program looks at it where it can stop cleanly.
namespace nqv::platform {

void watchInterrupt();
bool interruptRequested();

} // namespace nqv::platform
