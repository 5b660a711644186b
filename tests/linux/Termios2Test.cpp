// The termios2 values for rates and formats, worked out without a device.
#include "link/linux/Termios2.h"

#include <gtest/gtest.h>

namespace nqv {
namespace {

// Both the output speed field and the input speed field shifted up by IBSHIFT.
constexpr tcflag_t kBothSpeedBits = CBAUD | (CBAUD << IBSHIFT);

// A starting state with many non-raw flags and 9600 in both speed fields, so a test can see
// exactly what each apply call changes and that everything else is kept.
termios2 cooked()
{
    termios2 t{};
    t.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP | INLCR | IGNCR | PARMRK | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = B9600 | (B9600 << IBSHIFT) | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    return t;
}

TEST(Termios2, RateFields)
{
    // Includes a rate with no fixed B constant (1562500) as well as the edge values 50 and 1.
    const std::uint32_t rates[] = {9600, 38400, 1562500, 115200, 3000000, 50, 1};
    for (std::uint32_t rate : rates) {
        SCOPED_TRACE(rate);
        termios2 t = cooked();
        ASSERT_TRUE(applyRate(t, rate));
        EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(BOTHER));
        // An input speed field of zero makes the input rate follow the output rate.
        EXPECT_EQ(t.c_cflag & (CBAUD << IBSHIFT), 0u) << "input rate must follow the output rate";
        EXPECT_EQ(t.c_ospeed, rate);
        EXPECT_EQ(t.c_ispeed, rate);
        // Nothing but the rate changes.
        EXPECT_EQ(t.c_cflag & ~kBothSpeedBits, cooked().c_cflag & ~kBothSpeedBits);
        EXPECT_EQ(rateOf(t), rate);
    }
}

TEST(Termios2, RateZeroWouldHangUp)
{
    termios2 t = cooked();
    // A rate of 0 is B0, which means hang up, so it is refused and the flags stay as they were.
    EXPECT_FALSE(applyRate(t, 0));
    EXPECT_EQ(t.c_cflag, cooked().c_cflag);
}

// rateOf reads c_ospeed when the code is BOTHER and the fixed code's rate otherwise, so B38400
// gives 38400 whether c_ospeed is 0 or 38400.
TEST(Termios2, RateReadBack)
{
    struct Case {
        tcflag_t code;
        std::uint32_t ospeed;
        std::uint32_t rate;
    };
    // A driver may answer with a fixed code even when BOTHER was asked for.
    const Case cases[] = {
        {B9600, 0, 9600},
        {B38400, 0, 38400},
        {B38400, 38400, 38400},
        {BOTHER, 1562500, 1562500},
        {B115200, 0, 115200},
        {B3000000, 0, 3000000},
        {B0, 0, 0},
        {BOTHER, 38400, 38400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        termios2 t{};
        t.c_cflag = CS8 | CREAD | c.code;
        t.c_ospeed = c.ospeed;
        EXPECT_EQ(rateOf(t), c.rate);
    }
}

// 38461 is about 0.16% above 38400 and is accepted; 1500000 is 4% below 1562500 and is refused, as
// is any answer of 0.
TEST(Termios2, ReadBackAccepted)
{
    struct Case {
        std::uint32_t asked, back;
        bool ok;
    };
    const Case cases[] = {
        {1562500, 1562500, true},  {38400, 38400, true}, {38400, 38461, true}, // within a UART's margin
        {1562500, 9600, false}, // ftdi_sio's answer to a rate its chip cannot make
        {1562500, 1500000, false}, {38400, 0, false},    {0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " -> " + std::to_string(c.back));
        EXPECT_EQ(rateAccepted(c.asked, c.back), c.ok);
    }
}

TEST(Termios2, RawMode)
{
    termios2 t = cooked();
    // applyRaw clears input and output processing, the line discipline, hardware flow control and
    // HUPCL, and sets CLOCAL and CREAD.
    applyRaw(t);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | BRKINT | ISTRIP | INLCR | IGNCR | PARMRK | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // The rate is kept, and the format becomes 8 data bits with codes 0 for stop bits and parity.
    EXPECT_EQ(formatOf(t), (LineFormat{9600, 8, 0, 0}));
    // VMIN 1 with VTIME 0 makes a read block until at least one byte has arrived.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(Termios2, Formats)
{
    struct Case {
        int word, stop, parity;
        tcflag_t bits; // CSIZE, CSTOPB and the parity bits together
    };
    // Parity code 1 is PARENB with PARODD (odd), 2 is PARENB alone (even), 3 adds CMSPAR with
    // PARODD (mark), and 4 is CMSPAR without PARODD (space); stop code 2 sets CSTOPB.
    const Case cases[] = {
        {8, 0, 0, CS8},
        {7, 0, 0, CS7},
        {8, 2, 0, CS8 | CSTOPB},
        {8, 0, 1, CS8 | PARENB | PARODD},
        {8, 0, 2, CS8 | PARENB},
        {7, 2, 3, CS7 | CSTOPB | PARENB | PARODD | CMSPAR},
        {8, 0, 4, CS8 | PARENB | CMSPAR},
    };
    constexpr tcflag_t kFormatBits = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.word) + "/" + std::to_string(c.stop) + "/" + std::to_string(c.parity));
        termios2 t = cooked();
        ASSERT_TRUE(applyFormat(t, c.word, c.stop, c.parity));
        EXPECT_EQ(t.c_cflag & kFormatBits, c.bits);
        EXPECT_EQ(t.c_cflag & ~kFormatBits, cooked().c_cflag & ~kFormatBits);
        const LineFormat f = formatOf(t);
        EXPECT_EQ(f.wordLength, c.word);
        EXPECT_EQ(f.stopBits, c.stop);
        EXPECT_EQ(f.parity, c.parity);
    }
}

TEST(Termios2, UnknownFormatsLeaveTheSettings)
{
    struct Case {
        int word, stop, parity;
    };
    // Word lengths 9 and 6, stop codes 1 and 3, and parity codes 5 and -1 are all refused, and the
    // flags are left exactly as they were.
    const Case cases[] = {{9, 0, 0}, {6, 0, 0}, {8, 1, 0}, {8, 3, 0}, {8, 0, 5}, {8, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.word) + "/" + std::to_string(c.stop) + "/" + std::to_string(c.parity));
        termios2 t = cooked();
        EXPECT_FALSE(applyFormat(t, c.word, c.stop, c.parity));
        EXPECT_EQ(t.c_cflag, cooked().c_cflag);
    }
}

} // namespace
} // namespace nqv
