#pragma once
// The form's own command line: the arguments that name the firmware and support image files and
// switch boot mode 7 (the programs' "--" options are taken out before, start/Options.h).
#include "link/WorkingFields.h"

#include <functional>
#include <string>
#include <vector>

namespace nqv {

// A file named on the command line that is not used as it was named.
struct NamedFileProblem {
    enum Kind {
        HexMissing, // a ".hex" argument that names no file (or a folder)
        BinMissing, // the same for ".bin"
        BinTooOld,  // a ".bin" file older than the age limit
    };
    Kind kind;
    std::string file; // the argument as written

    // The message of both programs: the system's own text with the file's name (made safe to
    // show) after its first line.
    std::string text() const;
    // Only that first line and the name, without what the window does next ("and will be ignored").
    std::string headline() const;
};

// Reads the switches and file names into BootMode7, BinFileName and HexFileName. `message` shows a
// plain message (a box in the window, a line on standard error in the console program): the text()
// of each problem, which `problems` (when given) receives as well.
// Returns whether any option was understood.
bool ParseCommandLine(const std::vector<std::string>& args, WorkingFields& fields,
                      const std::function<void(const std::string&)>& message,
                      std::vector<NamedFileProblem>* problems = nullptr);

// The form's arguments read once, at the start: the switches and files they set, whether any was
// understood, and what reading them said, in order, for the form to show as it starts.
struct FormArguments {
    WorkingFields fields; // BootMode7, BinFileName, HexFileName
    bool understood = false;
    std::vector<std::string> messages;      // each problem's text(), as the form shows it in a box
    std::vector<NamedFileProblem> problems; // the same, as values
};
FormArguments readFormArguments(const std::vector<std::string>& args);

// What the console program refuses of the form's arguments, which the window takes without effect
// (as the form did), each with why: a switch other than -b (with the option it most likely meant),
// one read as -b by its second letter only, -b followed by a number (a baud rate, as other flashing
// tools take it), a name ending in neither ".hex" nor ".bin". `arg` is the argument as given, or
// "-b 115200" for the two.
struct RefusedArgument {
    std::string arg;
    std::string why;
};
std::vector<RefusedArgument> refusedArguments(const std::vector<std::string>& args);

} // namespace nqv
