#pragma once
// A pseudo-terminal pair: the program opens the slave as it would /dev/ttyUSBn; the test (or the
// simulated machine) is on the master side.
#include "link/Clock.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <termios.h>

namespace nqv::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    // The far end goes away, as a converter pulled out of the USB port.
    void closeMaster();

    // Hands bytes to the program's side (the slave's receive buffer).
    void send(std::string_view bytes);
    // What the program wrote: reads the master until n bytes came or `timeout` passed.
    std::string receive(std::size_t n, Clock& clock, Duration timeout);

private:
    int m_master = -1;
    // Held open so that the master does not report a hang-up before the program opens its side.
    int m_slaveHold = -1;
    std::string m_slavePath;
};

// A terminal's settings as a person leaves them: line editing, echo, signals, 9600 baud, 7E1 (what
// a port's settings must be again after the program let it go).
termios cookedSettings(int fd);
// The tty is claimed exclusively (TIOCEXCL).
bool claimedExclusively(int fd);

} // namespace nqv::test
