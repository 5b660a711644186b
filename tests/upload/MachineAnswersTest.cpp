/*
 * Runs a whole update against a simulated machine set up to fail in one way each, and checks how
 * the update ends. Each AnswerCase edits sim::MachineOptions before connect, runs the upload
 * through UploadFixture, and expects a Failed outcome, one close request, a hidden close button
 * and the link state where it stopped. It also checks the exact text, which of the two box lists
 * shows it, and optionally the error code. Separate tests cover the two-minute verdict wait, the
 * uncompared tail of the echo and how the hardware version is shown.
 */
#include "tests/support/UploadFixture.h"

#include <functional>

namespace nqv::test {
namespace {

// One failing machine: a function that edits the options, the text expected, and where it must
// appear. The defaults describe an error box, no error code checked, no device boxes, and a stop
// during uploading.
struct AnswerCase {
    std::string name;
    std::function<void(sim::MachineOptions&)> machine;
    std::string text;     // what the operator is told
    bool errorBox = true; // "Fehler" box, else a plain box
    // A negative value leaves fields.ErrorCode unchecked; 0 is a real digit and is checked like
    // any other.
    std::int32_t errorCode = -1;
    // The chosen box list must hold exactly this many entries before the message; the unplug case
    // has 1.
    std::size_t deviceBoxes = 0;          // the device interface's own boxes before the message
    std::int32_t linkState = lsUploading; // where the update stopped
};

// Lets gtest print a failing parameter by its case name rather than its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class MachineAnswers : public UploadFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MachineAnswers, EndWithTheirMessageAndCloseTheProgram)
{
    const AnswerCase& c = GetParam();
    sim::MachineOptions m;
    c.machine(m);
    connect(m);
    const Duration start = clock.now();
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(1000)));

    EXPECT_EQ(r.outcome, UploadOutcome::Failed);
    EXPECT_EQ(r.message, c.text);
    // The box list is chosen by errorBox, and the other list must stay empty, so a message shown
    // in both kinds of box fails.
    const auto& boxes = c.errorBox ? display.errors : display.messages;
    ASSERT_EQ(boxes.size(), 1u + c.deviceBoxes);
    EXPECT_EQ(boxes.back(), c.text);
    EXPECT_TRUE((c.errorBox ? display.messages : display.errors).empty());
    EXPECT_EQ(display.closeRequests, 1);
    EXPECT_FALSE(display.closeButtonVisible);
    EXPECT_EQ(fields.LinkState, c.linkState);
    if (c.errorCode >= 0) {
        EXPECT_EQ(fields.ErrorCode, c.errorCode);
    }
    // Measured on the fixture's virtual clock; 200 s leaves room above the 120 s verdict wait
    // without allowing an unbounded one.
    EXPECT_LT(clock.now() - start, 200s) << "every wait has a bound";
}

// For example, step1Digit(3, "Sectors erasing failure") sets step1ErrorDigit to 3 and expects that
// text in an error box with ErrorCode 3, under the name Step1Error3.
AnswerCase step1Digit(int d, std::string text)
{
    return {"Step1Error" + std::to_string(d), [d](sim::MachineOptions& m) { m.step1ErrorDigit = d; }, std::move(text),
            true, d};
}
AnswerCase step2Digit(int d, std::string text)
{
    return {"Step2Error" + std::to_string(d), [d](sim::MachineOptions& m) { m.step2ErrorDigit = d; }, std::move(text),
            true, d};
}
// For digits without a description, e.g. noText(7) gives "The machine reported error code 7, which
// has no description".
std::string noText(int d)
{
    return "The machine reported error code " + std::to_string(d) + ", which has no description";
}

// Digits 1 to 6 carry a description in both steps; 0, 7 and 9 in step 1 and 0 and 8 in step 2 fall
// back to noText. Test names come from AnswerCase::name, so each name must be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(
    ErrorDigits, MachineAnswers,
    ::testing::Values(step1Digit(1, "Wrong HW version"), step1Digit(2, "RAM failure"),
                      step1Digit(3, "Sectors erasing failure"), step1Digit(4, "Programming failure"),
                      step1Digit(5, "Verifying failure "), step1Digit(6, "Transfer Error"), step1Digit(0, noText(0)),
                      step1Digit(7, noText(7)), step1Digit(9, noText(9)), step2Digit(1, "Wrong HW version"),
                      step2Digit(2, "RAM failure"), step2Digit(3, "Sectors erasing failure"),
                      step2Digit(4, "Programming failure"), step2Digit(5, "Verifying failure "),
                      step2Digit(6, "Transfer Error"), step2Digit(0, noText(0)), step2Digit(8, noText(8))),
    [](const auto& info) { return info.param.name; });

// Probe failures and a machine already in its loader end in a plain box at lsResetting. Echo
// faults map to Transfer Error with code 6. Unplugging adds one device box before the error.
INSTANTIATE_TEST_SUITE_P(
    Misbehaviour, MachineAnswers,
    ::testing::Values(
        AnswerCase{"SilentToProbe", [](sim::MachineOptions& m) { m.probeAnswer = sim::ProbeAnswer::Silent; },
                   "Unable to reset the machine", false, -1, 0, lsResetting},
        AnswerCase{"ProbeAnswerWithoutCarriageReturn",
                   [](sim::MachineOptions& m) { m.probeAnswer = sim::ProbeAnswer::BadLastByte; },
                   "Unable to reset the machine", false, -1, 0, lsResetting},
        AnswerCase{"ProbeAnswerTooShort", [](sim::MachineOptions& m) { m.probeAnswer = sim::ProbeAnswer::Short; },
                   "Unable to reset the machine", false, -1, 0, lsResetting},
        AnswerCase{"MachineAlreadyInItsLoaderDoesNotAnswerTheProbe",
                   [](sim::MachineOptions& m) { m.startInLoader = true; }, "Unable to reset the machine", false, -1, 0,
                   lsResetting},
        AnswerCase{"HardwareVersionNotDigits", [](sim::MachineOptions& m) { m.hwVersionText = "00x3"; },
                   "The machine sent \"00x3\" where a number was expected"},
        AnswerCase{"ErrorDigitNotADigit", [](sim::MachineOptions& m) { m.hwVersionText = "0003E x"; },
                   "The machine sent \" x>\\x0D\" where a number was expected"},
        AnswerCase{"UnexpectedStep1Verdict", [](sim::MachineOptions& m) { m.step1VerdictByte = '?'; },
                   "The machine gave an unexpected answer: \"?\""},
        AnswerCase{"NoVerdict", [](sim::MachineOptions& m) { m.noVerdict = true; },
                   "The machine did not report the result of the update"},
        AnswerCase{"WrongEchoInStep1", [](sim::MachineOptions& m) { m.corruptStep1Echo = 4000; }, "Transfer Error",
                   true, 6},
        AnswerCase{"BytesBeyondTheEchoInStep1", [](sim::MachineOptions& m) { m.extraByteAfterStep1 = 100; },
                   "Transfer Error", true, 6},
        AnswerCase{"BytesBeyondTheEchoInStep2", [](sim::MachineOptions& m) { m.extraByteAfterStep2 = 10; },
                   "Transfer Error", true, 6},
        AnswerCase{"UnpluggedDuringFirmware", [](sim::MachineOptions& m) { m.unplugAtStep2Byte = 300; },
                   "The connection to the machine was lost; the machine waits in its loader: to retry, start again "
                   "with -b (boot mode 7)",
                   true, -1, 1}),
    [](const auto& info) { return info.param.name; });

class MachineAnswersTest : public UploadFixture {};

// Duration{0} marks that the waiting text has not been seen yet. The first step that shows it
// fixes the start, and the run must end between 120 s and 121 s after it.
TEST_F(MachineAnswersTest, NoVerdictEndsAfterTwoMinutes)
{
    sim::MachineOptions m;
    m.noVerdict = true;
    connect(m);
    Duration verdictWaitStart{0};
    display.onStep = [&] {
        if (display.waitingTextVisible && verdictWaitStart == Duration{0})
            verdictWaitStart = clock.now();
    };
    runWith(dir.write("fw.hex", intelHex(100)));
    EXPECT_GE(clock.now() - verdictWaitStart, 120s);
    EXPECT_LT(clock.now() - verdictWaitStart, 121s);
}

// With alterTailEcho the machine echoes the tail differently, yet the update succeeds; the message
// is printed only if it fails.
TEST_F(MachineAnswersTest, DifferentEchoOfTheUncomparedTailDoesNotMatter)
{
    sim::MachineOptions m;
    m.alterTailEcho = true;
    connect(m);
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(1000)));
    EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
}

// Covers a nonzero version and 0. For 12 the label reads "HW: 0012", zero-padded to four digits;
// for 0 it stays empty, while HwVersion holds the number in both cases.
TEST_F(MachineAnswersTest, HardwareVersionShownAsTheMachineReportsIt)
{
    for (int hw : {12, 0}) {
        SCOPED_TRACE(hw);
        sim::MachineOptions m;
        m.hwVersion = hw;
        sim::SimDeviceSpec d;
        d.machine = m;
        Rig rig; // a fresh start for each run: one update per start
        rig.bus.attach(d);
        rig.tick();
        rig.display.fileChoice = dir.write("fw.hex", intelHex(10));
        EXPECT_EQ(rig.sequence.open_fileClick().outcome, UploadOutcome::Succeeded);
        EXPECT_EQ(rig.fields.HwVersion, hw);
        EXPECT_EQ(rig.display.hwLabel, hw ? "HW: 0012" : "");
    }
}

} // namespace
} // namespace nqv::test
