#pragma once
// What Ctrl-C (SIGTERM, SIGHUP) says and does at each point of the console program's run: the first
// request is acknowledged at once and the program stops where it safely can; a second one ends it
// at once with a message that tells the state the machine is left in.
namespace nqv::cli {

enum class RunPhase {
    Searching,       // nothing sent yet: the program stops within a moment
    Sending,         // the reset and the two steps: stops at the next piece
    AwaitingVerdict, // the machine checks the firmware (and after): the wait ends, the machine goes on alone
};

// `terminal`: standard error is a terminal, where the text starts on a line of its own.
void setInterruptPhase(RunPhase phase, bool terminal);

} // namespace nqv::cli
