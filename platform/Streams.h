#pragma once
// The standard streams as the program found them at its start, made safe before anything else runs.
namespace nqv::platform {

// Descriptors 0, 1 and 2 that were closed are opened onto the null device, so that no file or serial
// port opened later takes one of their numbers and receives the program's messages. A reader that
// goes away (a pipe into `head`) no longer ends the process: the writes fail and the program goes on
// (SIGPIPE is ignored on POSIX). The first thing both programs do.
void prepareStandardStreams();

} // namespace nqv::platform
