#include "tests/support/UploadFixture.h"
#include "upload/UpdateInputs.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace nqv::test {
namespace {

class InputFilesTest : public UploadFixture {};

TEST_F(InputFilesTest, UnusableFirmwareNameIsRefusedBeforeTheMachineIsTouched)
{
    connect();
    std::filesystem::create_directory(dir.path("folder.hex"));
    for (const std::string& name : {dir.path("missing.hex"), dir.path("folder.hex"), std::string()}) {
        SCOPED_TRACE(name);
        display.messages.clear();
        const UploadResult r = runWith(name);
        EXPECT_EQ(r.outcome, UploadOutcome::Rejected);
        ASSERT_EQ(display.messages.size(), 1u);
        EXPECT_EQ(display.messages[0], "Unable to open Hex file");
        EXPECT_TRUE(machine().received().empty());
        EXPECT_TRUE(display.openFileEnabled) << "the operator may choose again";
        EXPECT_TRUE(display.timerEnabled);
        EXPECT_EQ(display.closeRequests, 0);
    }
    EXPECT_EQ(runWith(dir.write("fw.hex", intelHex(20))).outcome, UploadOutcome::Succeeded);
}

// The firmware file is read when step 1 is done; what happened to it meanwhile ends the update there,
// at once, with the machine in its loader, the file's name, the reason and the way to retry.
struct ChangedRow {
    const char* what;
    std::function<void(const std::string& path)> change; // during step 1
    std::string said;                                    // after the file's name
    bool isError = true;                                 // in an error box, not a plain message box
};

void PrintTo(const ChangedRow& row, std::ostream* os) { *os << row.what; }

constexpr const char* kRetry = "; the machine waits in its loader: to retry, start again with -b (boot mode 7)";

// The start of the reason for a file of intelHex(dataBytes) whose size changed.
std::string had(std::size_t dataBytes)
{
    return " changed during step 1 (it had " + std::to_string(intelHex(dataBytes).size()) + " bytes, ";
}

void rewrite(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void setStamp(const std::string& path, long nanoseconds)
{
    std::string why;
    ASSERT_TRUE(setModificationTime(path, 1262304000, nanoseconds, why)) << why; // 1 January 2010
}

class FirmwareChangedDuringStep1 : public InputFilesTest, public ::testing::WithParamInterface<ChangedRow> {};

TEST_P(FirmwareChangedDuringStep1, EndsTheUpdateAtOnceWithTheMachineInItsLoader)
{
    const ChangedRow& row = GetParam();
    connect();
    const std::string path = dir.write("fw.hex", intelHex(20));
    setStamp(path, 0);
    bool changed = false;
    display.onStep = [&] {
        if (display.step1Icon == "arrow" && !changed) {
            changed = true;
            row.change(path);
        }
    };
    const Duration start = clock.now();
    const UploadResult r = runWith(path);
    ASSERT_TRUE(changed);
    EXPECT_EQ(r.outcome, UploadOutcome::Failed);
    EXPECT_TRUE(r.machineTouched);
    const std::string text = (row.isError ? "The firmware file \"" : "Unable to open Hex file \"") + path + "\"" +
        row.said + (row.isError ? "; nothing of it was sent" : "") + kRetry;
    EXPECT_EQ(row.isError ? display.errors : display.messages, std::vector<std::string>{text});
    EXPECT_EQ(display.closeRequests, 1);
    EXPECT_EQ(machine().supportImage().size(), 16455u) << "step 1 went out whole";
    EXPECT_TRUE(machine().firmware().empty()) << "nothing of the firmware should have gone";
    EXPECT_NE(display.step2Icon, "arrow") << "step 2 should not have begun";
    // No wait for a verdict that cannot come: step 1's own time, far below the verdict's 120 s.
    EXPECT_LT(clock.now() - start, 60s);
}

const ChangedRow kChangedRows[] = {
    {"emptied", [](const std::string& p) { rewrite(p, ""); }, had(20) + "now 0)"},
    {"cut short", [](const std::string& p) { rewrite(p, intelHex(20).substr(0, 30)); }, had(20) + "now 30)"},
    {"grown", [](const std::string& p) { rewrite(p, intelHex(40)); },
     had(20) + "now " + std::to_string(intelHex(40).size()) + ")"},
    {"rewritten at the same size",
     [](const std::string& p) {
         rewrite(p, std::string(intelHex(20).size(), 'x'));
         setStamp(p, 5000);
     },
     " was written during step 1"},
    // Size and modification time as they were checked: the change time, which no program can put
    // back, or the file's identity tells.
    {"rewritten at the same size, its time put back",
     [](const std::string& p) {
         rewrite(p, std::string(intelHex(20).size(), 'x'));
         setStamp(p, 0);
     },
     " was changed or replaced during step 1"},
    {"replaced by a file of the same size and time",
     [](const std::string& p) {
         const std::string other = p + ".new";
         rewrite(other, std::string(intelHex(20).size(), 'x'));
         setStamp(other, 0);
         std::filesystem::rename(other, p);
     },
     " was changed or replaced during step 1"},
    // As the form says it, with the name, the system's reason and the way to retry added.
    {"removed", [](const std::string& p) { std::filesystem::remove(p); }, ": No such file or directory", false},
};

INSTANTIATE_TEST_SUITE_P(Changes, FirmwareChangedDuringStep1, ::testing::ValuesIn(kChangedRows));

TEST_F(InputFilesTest, AFirmwareFileLeftAsCheckedGoesOutWhole)
{
    connect();
    const std::string firmware = intelHex(20);
    const std::string path = dir.write("fw.hex", firmware);
    // Read, and even reopened, during step 1: only writing counts as a change.
    display.onStep = [&] {
        if (display.step1Icon == "arrow")
            std::ifstream(path, std::ios::binary).get();
    };
    EXPECT_EQ(runWith(path).outcome, UploadOutcome::Succeeded);
    EXPECT_EQ(std::string(machine().firmware().begin(), machine().firmware().end()), firmware);
}

TEST_F(InputFilesTest, EmptyOrMissingSupportFileIsRefusedBeforeTheMachineIsTouched)
{
    connect();
    const std::string fw = dir.write("fw.hex", intelHex(20));
    struct Row {
        std::string bin;
        std::string text;
    };
    const std::string empty = dir.write("empty.bin", "");
    for (const Row& r :
         {Row{empty, "The support image file \"" + empty + "\" is empty"},
          Row{dir.path("gone.bin"),
              "Unable to open the support image file \"" + dir.path("gone.bin") + "\": No such file or directory"}}) {
        SCOPED_TRACE(r.bin);
        display.errors.clear();
        fields.BinFileName = r.bin;
        EXPECT_EQ(runWith(fw).outcome, UploadOutcome::Rejected);
        EXPECT_EQ(display.errors, std::vector<std::string>{r.text});
        EXPECT_TRUE(machine().received().empty());
    }
}

TEST_F(InputFilesTest, EmptyFirmwareIsRefusedBeforeTheMachineIsTouched)
{
    connect();
    const std::string empty = dir.write("empty.hex", "");
    const UploadResult r = runWith(empty);
    EXPECT_EQ(r.outcome, UploadOutcome::Rejected);
    EXPECT_EQ(display.errors, std::vector<std::string>{"The firmware file \"" + empty + "\" is empty"});
    EXPECT_TRUE(machine().received().empty());
}

// Files larger than the loader's 32-bit counters can carry: sparse, so nothing of their size is
// written, and refused by their size alone, so nothing of them is read.
TEST_F(InputFilesTest, FilesTheLoaderCannotCarryAreRefusedBeforeTheyAreRead)
{
    connect();
    const std::string fw = dir.write("fw.hex", intelHex(20));
    const std::string hugeHex = dir.path("huge.hex");
    const std::string hugeBin = dir.path("huge.bin");
    std::ofstream(hugeHex, std::ios::binary).close();
    std::ofstream(hugeBin, std::ios::binary).close();
    std::filesystem::resize_file(hugeHex, std::uintmax_t(1) << 31); // one byte beyond INT32_MAX
    std::filesystem::resize_file(hugeBin, std::uintmax_t(1) << 31);
    struct Row {
        std::string firmware, bin, text;
    };
    for (const Row& row :
         {Row{hugeHex, "", "The firmware file \"" + hugeHex + "\" is larger than the loader can take (2 GiB)"},
          Row{fw, hugeBin, "The support image file \"" + hugeBin + "\" is larger than the loader can take (2 GiB)"}}) {
        SCOPED_TRACE(row.text);
        display.errors.clear();
        fields.BinFileName = row.bin;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(runWith(row.firmware).outcome, UploadOutcome::Rejected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "the file was read";
        EXPECT_EQ(display.errors, std::vector<std::string>{row.text});
        EXPECT_TRUE(machine().received().empty());
    }

    // Just below the limit the firmware is read for its check, which its first line ends: no text.
    std::filesystem::resize_file(hugeHex, (std::uintmax_t(1) << 31) - 1);
    UpdateInputs inputs;
    const StepResult refused = checkUpdateInputs(hugeHex, "", builtInSupportImage(), inputs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Failure::FirmwareNotHex);
    EXPECT_NE(refused->text().find("line 1: not a record"), std::string::npos) << refused->text();
}

TEST(SupportImageSize, TheLoaderExpectsTheImageWithItsLeadingA)
{
    TempDir dir;
    const std::string fw = dir.write("fw.hex", intelHex(20));
    const std::string withA = dir.write("with.bin", "A" + std::string(99, 'x'));
    const std::string withoutA = dir.write("without.bin", std::string(100, 'x'));
    const std::uint8_t builtInWithout[] = {1, 2, 3};
    const std::uint8_t builtInWith[] = {'A', 2, 3};
    auto sizeToSend = [&](const std::string& bin, std::span<const std::uint8_t> builtIn) {
        UpdateInputs inputs;
        EXPECT_FALSE(checkUpdateInputs(fw, bin, builtIn, inputs));
        return inputs.support.size();
    };
    EXPECT_EQ(sizeToSend("", builtInWithout), 4u);
    EXPECT_EQ(sizeToSend("", builtInWith), 3u);
    EXPECT_EQ(sizeToSend(withA, builtInWithout), 100u);
    EXPECT_EQ(sizeToSend(withoutA, builtInWithout), 101u);
    EXPECT_EQ(sizeToSend("", builtInSupportImage()), 16455u);
}

} // namespace
} // namespace nqv::test
