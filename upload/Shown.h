#pragma once
// Names and bytes from outside the program, made safe to show: a file name the operator typed, bytes
// the machine sent. Both programs show them only through this, so that an escape sequence in a name
// cannot drive the terminal and a stray carriage return cannot hide half a message.
#include <string>
#include <string_view>

namespace nqv {

enum class ShownAs {
    Text,  // a name: UTF-8 letters pass as they are, anything else becomes an escape
    Bytes, // what a machine sent: every byte outside printable ASCII becomes an escape
};

// In double quotes; printable ASCII as it is (backslashes too, so that a Windows path reads as
// usual), except '"', which becomes \x22; control characters (C0, DEL, C1), bytes that are no valid
// UTF-8 and, as Text, the invisible characters that reorder a line (bidirectional controls) as \xNN
// per byte.
std::string shown(std::string_view bytes, ShownAs as = ShownAs::Text);

// A place as a person reads it: a plain name as it is, one with control characters or broken bytes
// quoted and escaped as shown() does, so that it cannot drive the terminal.
std::string shownPlace(const std::string& place);

} // namespace nqv
