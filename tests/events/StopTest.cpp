// What a stop means at each point of an update: the status, result and words of a stop at once, and
// what the signal handler says, the same for every program but its name.
#include "events/Stop.h"
#include "platform/Interrupt.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv {
namespace {

// Each row pairs the step last begun with where a stop lands. Every stop at once reports
// Result::Interrupted. Only a stop before any step exits with the signal's own status; a stop
// after any step exits kFailed.
TEST(StopTest, EachPointSaysWhatBecameOfTheMachine)
{
    struct Row {
        Step lastBegun;
        StopPoint point;
        int status;
        bool leftInLoader;
        // The meaning's words must contain this text as a substring, so a row names only the part
        // it has to hold.
        const char* words;
    };
    const Row rows[] = {
        {Step::None, StopPoint::Before, platform::kStatusOfTheSignal, false, "before the update began"},
        {Step::Reset, StopPoint::Sending, kFailed, true, "left waiting in its loader; to retry, start again with -b"},
        {Step::Support, StopPoint::Sending, kFailed, true, "left waiting in its loader"},
        {Step::Firmware, StopPoint::Sending, kFailed, true, "left waiting in its loader"},
        {Step::Verify, StopPoint::Verifying, kFailed, false, "finishes checking the firmware and restarts by itself"},
    };
    for (const Row& r : rows) {
        // Each failure is labelled with the step's name, so the row that broke shows in the
        // output.
        SCOPED_TRACE(stepName(r.lastBegun));
        EXPECT_EQ(stopPointOf(r.lastBegun), r.point);
        const StopMeaning m = stoppedAtOnce(r.point);
        EXPECT_EQ(m.result, Result::Interrupted);
        EXPECT_EQ(m.exitStatus, r.status);
        EXPECT_EQ(m.leftInLoader, r.leftInLoader);
        EXPECT_NE(m.words.find(r.words), std::string::npos) << m.words;
    }
}

// Both programs run the same checks for a plain stream and for a terminal; only the name before
// the first colon differs.
TEST(StopTest, TheHandlersTextsAreEveryProgramsOwnAndSayNothingOfAPieceOnceTheUpdateIsOver)
{
    const auto text = [](const char* t) { return std::string(t ? t : ""); };
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        const InterruptTexts console = interruptTexts("nqv-upload", StopPoint::Sending, terminal);
        const InterruptTexts window = interruptTexts("nqv-uploader", StopPoint::Sending, terminal);
        EXPECT_NE(text(console.acknowledgement).find("nqv-upload: stopping after this piece"), std::string::npos);
        // Cutting each text at its first ':' drops the program name, so everything after it must
        // match word for word.
        EXPECT_EQ(text(window.acknowledgement).substr(text(window.acknowledgement).find(':')),
                  text(console.acknowledgement).substr(text(console.acknowledgement).find(':')));
        // The acknowledgement starts with a newline exactly when terminal is true.
        EXPECT_EQ(text(console.acknowledgement).front() == '\n', terminal);
        EXPECT_NE(text(console.forcedExit).find(stoppedAtOnce(StopPoint::Sending).words), std::string::npos);
        EXPECT_EQ(console.forcedStatus, kFailed);

        // Before the update there is no piece to finish, so there is no acknowledgement at all,
        // and the forced exit uses the signal's status.
        const InterruptTexts before = interruptTexts("nqv-upload", StopPoint::Before, terminal);
        EXPECT_EQ(before.acknowledgement, nullptr);
        EXPECT_NE(text(before.forcedExit).find("interrupted"), std::string::npos);
        EXPECT_EQ(before.forcedStatus, platform::kStatusOfTheSignal);

        // Once the update is over, both texts are null and the forced status is the status passed
        // in, here kAccepted.
        const InterruptTexts over = interruptTexts("nqv-uploader", StopPoint::Over, terminal, kAccepted);
        EXPECT_EQ(over.acknowledgement, nullptr);
        EXPECT_EQ(over.forcedExit, nullptr);
        EXPECT_EQ(over.forcedStatus, kAccepted);
    }
    // The same text is kept once: a phase set again and again does not pile texts up.
    EXPECT_EQ(interruptTexts("nqv-upload", StopPoint::Verifying, false).acknowledgement,
              interruptTexts("nqv-upload", StopPoint::Verifying, false).acknowledgement);
}

TEST(StopTest, AStationsForcedExitNamesTheMachinesItLeavesInTheirLoader)
{
    // With the second argument false and no places, the note is the empty string.
    EXPECT_EQ(stationStoppedAtOnceNote("nqv-upload", false, {}, false), "");
    // The two places follow a colon, are joined by ", " and end the line.
    const std::string note = stationStoppedAtOnceNote("nqv-upload", true, {"1-4.2", "1-4.3"}, false);
    EXPECT_EQ(note.rfind("nqv-upload: stopped at once; left waiting in their loader", 0), 0u) << note;
    EXPECT_NE(note.find(": 1-4.2, 1-4.3\n"), std::string::npos) << note;
    const InterruptTexts touched = stationInterruptTexts("nqv-uploader", true, false, kFailed);
    EXPECT_NE(std::string(touched.acknowledgement).find("stopping the running updates"), std::string::npos);
    EXPECT_EQ(touched.forcedExit, nullptr) << "the forced exit's own note names the machines";
    EXPECT_EQ(touched.forcedStatus, kFailed);
}

// A failure outranks lost records: (1, 1) gives kFailed, and (0, 2) gives kRecordLost. With false
// as the third argument and no counts, the status is the one for no update.
TEST(StationExitStatus, FailedBeforeLostBeforeStopped)
{
    EXPECT_EQ(stationExitStatus(0, 0, true), kAccepted);
    EXPECT_EQ(stationExitStatus(1, 1, true), kFailed);
    EXPECT_EQ(stationExitStatus(0, 2, true), kRecordLost);
    EXPECT_EQ(stationExitStatus(0, 0, false), noUpdateOutcome(true).exitStatus);
}

} // namespace
} // namespace nqv
