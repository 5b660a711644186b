#pragma once
// What a forced exit (a second Ctrl-C, SIGTERM or SIGHUP) still writes for the updates it cuts
// short: their log records, their `result` lines and the summary on standard output, and a line on
// standard error naming the machines left in their loader. A forced exit runs in the signal handler,
// where nothing may be allocated or formatted, so the texts are made beforehand by ordinary code and
// published whenever what they would say changes; the handler only writes the latest ones.
#include "events/JsonStream.h"
#include "platform/AppendFile.h"

#include <string>

namespace nqv {

struct ForcedExitTexts {
    std::string logRecords{}; // whole records, written to the log in one write
    std::string jsonLines{};  // standard output
    std::string note{};       // standard error
};

// Registers the handler's hook once per process; `log` (may be null) must outlive the process's
// last publish, or be withdrawn by publishing again with `log` null.
void armForcedExit();
// The texts a forced exit writes from now on, and the log they go to (null: none).
void publishForcedExit(ForcedExitTexts texts, platform::AppendFile* log);
// Nothing more is written by a forced exit (the program finished its own outputs).
void withdrawForcedExit();
// --json's stream: a forced exit writes the lines that wait there before its own (null: none). Set
// it to null before the stream goes.
void attachForcedExitStream(const JsonStream* stream);

} // namespace nqv
