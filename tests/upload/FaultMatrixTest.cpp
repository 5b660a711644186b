// The fault matrix: every phase of the update against every kind of fault, in virtual time with the
// simulated machine misbehaving. Each cell states what the program says, the console program's exit
// status and the state the machine is left in. The README's section for operators is made from this
// table and must match it (NQV_WRITE_README=1 writes it).
#include "events/Outcome.h"
#include "tests/support/HexFile.h"
#include "tests/support/LinkFixture.h"

#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>

namespace nqv::test {
namespace {

using sim::Fault;
using sim::Moment;

enum class State { OldFirmware, InLoader, Updated };

const char* words(State s)
{
    switch (s) {
    case State::OldFirmware: return "keeps running its old firmware";
    case State::InLoader: return "waits in its loader (start again with boot mode 7, -b, to retry)";
    case State::Updated: return "has the new firmware and restarts with it";
    }
    return "";
}

// The columns.
enum Column { Silence, PulledOut, WrongByte, ExtraBytes, LateInside, LateOutside, Flood, kColumns };

struct Cell {
    const char* what; // what goes wrong, in the operator's words ("if ...")
    std::string message;
    int exit;
    State state;
};

struct Row {
    Moment at;
    const char* phase;
    Duration bound; // what "late" is measured against
    Cell cells[kColumns];
};

const std::string kReset = "Unable to reset the machine";
const std::string kTransfer = "Transfer Error";
const std::string kLost = "The connection to the machine was lost";
// Cut off in a loader step: the words say where the machine is left and what to do.
const std::string kLostInLoader =
    kLost + "; the machine waits in its loader: to retry, start again with -b (boot mode 7)";
const std::string kStopped = "The machine stopped answering";
const std::string kNoVerdict = "The machine did not report the result of the update";
const std::string kDone; // no message: the update went through

std::vector<Row> matrix()
{
    using S = State;
    return {
        {Moment::StatusQuery,
         "The converter's first status query, at the start of the reset",
         1s,
         {{"the converter does not answer the status query", kReset, 1, S::OldFirmware},
          {"the machine is pulled out as the converter is reset", kReset, 1, S::OldFirmware},
          {"the machine sends a stray byte just as the converter is reset", kReset, 1, S::OldFirmware},
          {"the machine prints a line of text just as the converter is reset", kReset, 1, S::OldFirmware},
          {"the converter answers the status query 0.9 s late (the program sets no bound on the driver's own call)",
           kDone, 0, S::Updated},
          {"the converter answers the status query 1.1 s late (the one second of the probe starts only after it)",
           kDone, 0, S::Updated},
          {"the machine floods the line with bytes as the converter is reset", kReset, 1, S::OldFirmware}}},
        {Moment::ProbeAnswer,
         "The answer to the probe \"S$\" (due within 1 s)",
         1s,
         {{"the machine does not answer the probe", kReset, 1, S::OldFirmware},
          {"the machine is pulled out instead of answering the probe", kReset, 1, S::OldFirmware},
          {"the machine answers the probe with a wrong last byte", kReset, 1, S::OldFirmware},
          {"the machine answers the probe and sends more bytes after the answer", kDone, 0, S::Updated},
          {"the machine answers the probe 0.9 s late", kDone, 0, S::Updated},
          {"the machine answers the probe 1.1 s late", kReset, 1, S::OldFirmware},
          {"the machine floods the line with bytes instead of answering the probe", kReset, 1, S::OldFirmware}}},
        {Moment::LoaderStart,
         "The restart into the loader (3.5 s are allowed)",
         3500ms,
         {{"the machine does not restart after \"RESET1$\"", kTransfer, 1, S::OldFirmware},
          {"the machine is pulled out while it restarts", kLostInLoader, 1, S::InLoader},
          {"the machine sends a stray byte as its loader starts", kDone, 0, S::Updated},
          {"the machine prints a line of text as its loader starts", kDone, 0, S::Updated},
          {"the machine takes 3.4 s to start its loader", kDone, 0, S::Updated},
          {"the machine takes 3.6 s to start its loader", kTransfer, 1, S::InLoader},
          {"the machine floods the line with bytes as its loader starts", kTransfer, 1, S::InLoader}}},
        {Moment::Step1Echo,
         "The echo of the support image (step 1; an echo may pause up to 5 s)",
         5s,
         {{"the machine stops echoing the support image", kTransfer, 1, S::InLoader},
          {"the machine is pulled out during the support image", kLostInLoader, 1, S::InLoader},
          {"the machine echoes one byte of the support image wrongly", kTransfer, 1, S::InLoader},
          {"the machine sends more than the echo during the support image", kTransfer, 1, S::InLoader},
          {"the machine pauses its echo of the support image for 4.9 s", kDone, 0, S::Updated},
          {"the machine pauses its echo of the support image for 5.1 s", kTransfer, 1, S::InLoader},
          {"the machine floods the line with bytes during the support image", kTransfer, 1, S::InLoader}}},
        {Moment::HwVersion,
         "The hardware version after the support image (due within 10 s)",
         10s,
         {{"the machine sends no hardware version", kStopped, 1, S::InLoader},
          {"the machine is pulled out instead of sending the hardware version", kLostInLoader, 1, S::InLoader},
          {"the machine sends a hardware version with a character that is not a digit",
           "The machine sent \"00?3\" where a number was expected", 1, S::InLoader},
          {"the machine sends more bytes after the hardware version",
           "The machine gave an unexpected answer: \"\\x0D\"", 1, S::InLoader},
          {"the machine sends the hardware version 9.9 s late", kDone, 0, S::Updated},
          {"the machine sends the hardware version 10.1 s late", kStopped, 1, S::InLoader},
          {"the machine floods the line with bytes instead of the hardware version",
           "The machine sent \"UUUU\" where a number was expected", 1, S::InLoader}}},
        {Moment::Step1Verdict,
         "The loader's acceptance \">\" of the support image (due within 10 s)",
         10s,
         {{"the machine does not accept or refuse the support image", kStopped, 1, S::InLoader},
          {"the machine is pulled out instead of accepting the support image", kLostInLoader, 1, S::InLoader},
          {"the machine answers the support image with another byte than \">\" or \"E\"",
           "The machine gave an unexpected answer: \"?\"", 1, S::InLoader},
          {"the machine accepts the support image and sends more bytes after it", kTransfer, 1, S::InLoader},
          {"the machine accepts the support image 9.9 s late", kDone, 0, S::Updated},
          {"the machine accepts the support image 10.1 s late", kStopped, 1, S::InLoader},
          {"the machine floods the line with bytes instead of accepting the support image",
           "The machine gave an unexpected answer: \"U\"", 1, S::InLoader}}},
        {Moment::Step2Echo,
         "The echo of the firmware (step 2; an echo may pause up to 5 s)",
         5s,
         {{"the machine stops echoing the firmware", kTransfer, 1, S::InLoader},
          {"the machine is pulled out during the firmware", kLostInLoader, 1, S::InLoader},
          {"the machine echoes one byte of the firmware wrongly", kTransfer, 1, S::InLoader},
          {"the machine sends more than the echo during the firmware", kTransfer, 1, S::InLoader},
          {"the machine pauses its echo of the firmware for 4.9 s", kDone, 0, S::Updated},
          {"the machine pauses its echo of the firmware for 5.1 s", kTransfer, 1, S::InLoader},
          {"the machine floods the line with bytes during the firmware", kTransfer, 1, S::InLoader}}},
        {Moment::Step2Verdict,
         "The verdict \"R\" on the firmware (due within 120 s)",
         120s,
         {{"the machine never reports the result of its check of the firmware", kNoVerdict, 1, S::InLoader},
          {"the machine is pulled out as it reports the result", kLost, 1, S::Updated},
          {"the machine reports the result with a wrong first byte", "The machine gave an unexpected answer: \"?\"", 1,
           S::Updated},
          {"the machine reports the result and sends more bytes after it", kDone, 0, S::Updated},
          {"the machine reports the result 119.9 s after the firmware", kDone, 0, S::Updated},
          {"the machine reports the result 120.1 s after the firmware", kNoVerdict, 1, S::Updated},
          {"the machine floods the line with bytes instead of reporting the result",
           "The machine gave an unexpected answer: \"U\"", 1, S::InLoader}}},
    };
}

Fault faultOf(const Row& row, Column c)
{
    Fault f{row.at, Fault::Silence};
    switch (c) {
    case Silence: f.kind = Fault::Silence; break;
    case PulledOut: f.kind = Fault::PulledOut; break;
    case WrongByte: f.kind = Fault::WrongByte; break;
    case ExtraBytes: f.kind = Fault::ExtraBytes; break;
    case LateInside:
        f.kind = Fault::Late;
        f.delay = row.bound - 100ms;
        break;
    case LateOutside:
        f.kind = Fault::Late;
        f.delay = row.bound + 100ms;
        break;
    case Flood: f.kind = Fault::Flood; break;
    case kColumns: break;
    }
    return f;
}

State stateOf(const sim::SimMachine& m)
{
    switch (m.phase()) {
    case sim::MachinePhase::Firmware: return State::OldFirmware;
    case sim::MachinePhase::Done: return State::Updated;
    default: return State::InLoader;
    }
}

// The operator's version of the table, as the README carries it.
std::string operatorText(const std::vector<Row>& rows)
{
    std::ostringstream out;
    for (const Row& row : rows) {
        out << "**" << row.phase << ".**\n\n";
        for (const Cell& c : row.cells) {
            out << "- If " << c.what << ", the program ";
            if (c.message.empty())
                out << "takes it and goes on; it exits with status " << c.exit;
            else
                out << "says \"" << c.message << "\" and exits with status " << c.exit;
            out << ". The machine " << words(c.state) << ".\n";
        }
        out << "\n";
    }
    return out.str();
}

constexpr const char* kBegin = "<!-- fault matrix: made by tests/upload/FaultMatrixTest.cpp, do not edit -->\n";
constexpr const char* kEnd = "<!-- end of fault matrix -->\n";

TEST(FaultMatrix, EveryPhaseAgainstEveryFault)
{
    const std::vector<Row> rows = matrix();
    TempDir dir;
    const std::string hex = intelHex(1000);
    const std::string firmware = dir.write("fw.hex", hex);

    for (const Row& row : rows) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = row.cells[c];
            SCOPED_TRACE(std::string(row.phase) + ": if " + cell.what);
            Rig rig;
            sim::SimDeviceSpec spec;
            spec.machine.fault = faultOf(row, Column(c));
            const std::size_t index = rig.bus.attach(spec);
            rig.tick();
            ASSERT_EQ(rig.fields.LinkState, lsConnected);
            rig.display.fileChoice = firmware;
            const Duration start = rig.clock.now();
            const UploadResult r = rig.sequence.open_fileClick();
            const Duration took = rig.clock.now() - start;

            EXPECT_EQ(r.message, cell.message);
            EXPECT_EQ(exitStatusOf(r), cell.exit);
            EXPECT_LT(took, 200s) << "every wait has a bound";
            // Let the machine finish whatever it was doing when the program ended.
            rig.clock.advance(300s);
            sim::SimMachine& m = *rig.bus.machine(index);
            m.advanceTo(rig.clock.now());
            EXPECT_EQ(stateOf(m), cell.state);
            if (exitStatusOf(r) == kAccepted) {
                // Only a fault that did no harm may end with status 0: the machine has it all.
                EXPECT_EQ(m.firmware(), bytesOf(hex));
                EXPECT_EQ(stateOf(m), State::Updated);
            } else {
                EXPECT_FALSE(r.message.empty());
            }
        }
    }

    // The README tells operators the same, word for word.
    const std::string text = operatorText(rows);
    const std::string readmePath = std::string(NQV_SOURCE_DIR) + "/README.md";
    std::ifstream in(readmePath, std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), {});
    const auto b = readme.find(kBegin), e = readme.find(kEnd);
    ASSERT_NE(b, std::string::npos) << "README.md lacks the fault matrix's first marker";
    ASSERT_NE(e, std::string::npos) << "README.md lacks the fault matrix's last marker";
    const std::string section = readme.substr(b + std::strlen(kBegin), e - b - std::strlen(kBegin));
    if (section != text && std::getenv("NQV_WRITE_README")) {
        readme.replace(b + std::strlen(kBegin), section.size(), text);
        std::ofstream(readmePath, std::ios::binary) << readme;
        return;
    }
    EXPECT_EQ(section, text) << "README.md's fault matrix differs from the test; run the test with NQV_WRITE_README=1";
}

} // namespace
} // namespace nqv::test
