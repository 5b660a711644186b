// Firmware files arrive byte for byte, whatever bytes they hold and whatever their names are spelt in.
#include "platform/Files.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/UploadFixture.h"
#include "start/CommandLine.h"
#include "upload/FileBytes.h"

#include <filesystem>

namespace nqv::test {
namespace {

// What a text-mode read would spoil: CR LF pairs, lone CRs and LFs, and 0x1A (which ends a text-mode
// read on Windows), plus every other byte value once.
std::string awkwardBytes()
{
    std::string s = "line one\r\nline two\n\rthree\r\x1A"
                    "after the end-of-file mark\r\n";
    for (int b = 0; b < 256; ++b)
        s.push_back(char(b));
    return s + "\x1A\r\n\x1A";
}

TEST(FileBytes, EveryByteArrivesUnchanged)
{
    TempDir dir;
    const std::string bytes = awkwardBytes();
    const std::string path = dir.write("awkward.hex", bytes);
    std::vector<std::uint8_t> read;
    std::string why;
    ASSERT_EQ(readWholeFile(path, read, why), FileRead::Read) << why;
    EXPECT_EQ(read, bytesOf(bytes));
}

// A reader that has seen enough stops the reading: the rest of the file is never read.
TEST(FileBytes, BlocksAreReadOnlyWhileTheyAreWanted)
{
    TempDir dir;
    const std::string path = dir.write("big.dat", std::string(1 << 20, 'x'));
    std::vector<std::size_t> blocks;
    std::string why;
    const auto readBlocks = [&](std::size_t wanted) {
        blocks.clear();
        return readFileBlocks(
            path,
            [&](std::span<const std::uint8_t> block) {
                blocks.push_back(block.size());
                return blocks.size() < wanted;
            },
            why);
    };
    ASSERT_EQ(readBlocks(1), FileRead::Read) << why;
    EXPECT_EQ(blocks.size(), 1u);
    ASSERT_EQ(readBlocks(SIZE_MAX), FileRead::Read) << why;
    EXPECT_GT(blocks.size(), 1u);
    std::size_t total = 0;
    for (const std::size_t n : blocks)
        total += n;
    EXPECT_EQ(total, std::size_t(1) << 20);
}

class FirmwareFiles : public UploadFixture {};

TEST_F(FirmwareFiles, CrLfAndAnEndOfFileByteReachTheMachineUnchanged)
{
    connect();
    // The loader skips what lies between records; the program must still send it.
    std::string hex = intelHex(64);
    hex.insert(hex.find("\r\n") + 2, "\x1A\r\n");
    const UploadResult r = runWith(dir.write("fw.hex", hex));
    ASSERT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(machine().firmware(), bytesOf(hex));
}

// "固件" (firmware): outside every single-byte code page, so only the wide calls can find it.
const std::string kChineseName = "\xE5\x9B\xBA\xE4\xBB\xB6.hex";

TEST_F(FirmwareFiles, ANameOutsideTheCodePageIsFoundAndRead)
{
    connect();
    const std::string hex = intelHex(32);
    const std::string path = dir.write(kChineseName, hex);
    ASSERT_TRUE(std::filesystem::exists(fromUtf8(path)));

    platform::PathInfo info;
    ASSERT_TRUE(platform::pathInfo(path, info));
    EXPECT_FALSE(info.directory);

    WorkingFields fields;
    std::vector<std::string> messages;
    EXPECT_TRUE(ParseCommandLine({path}, fields, [&](const std::string& m) { messages.push_back(m); }));
    EXPECT_EQ(fields.HexFileName, path);
    EXPECT_TRUE(messages.empty()) << messages.front();

    const UploadResult r = runWith(path);
    ASSERT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(machine().firmware(), bytesOf(hex));
}

TEST(FileBytes, ANameThatDoesNotExistSaysSo)
{
    TempDir dir;
    std::vector<std::uint8_t> read;
    std::string why;
    EXPECT_EQ(readWholeFile(dir.path(kChineseName), read, why), FileRead::NotOpened);
    EXPECT_EQ(why, "No such file or directory");
    platform::PathInfo info;
    EXPECT_FALSE(platform::pathInfo(dir.path(kChineseName), info));
}

} // namespace
} // namespace nqv::test
