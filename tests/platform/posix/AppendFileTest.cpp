// The log's file: a record that the disk cannot take whole leaves nothing behind, and only a regular
// file that can be opened at once is taken. A file-size limit (RLIMIT_FSIZE) stands in for a full
// disk: the kernel then writes what fits and refuses the rest, as a full file system does.
#include "platform/AppendFile.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace nqv::test {
namespace {

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files may grow to `bytes` while it lives; a write past that is cut short (SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_was);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_was;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_was);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_was{};
    sighandler_t m_oldHandler;
};

TEST(AppendFile, ARecordTheDiskCannotTakeWholeLeavesNothingBehind)
{
    const fs::path dir = makeTempDir("nqv-append-");
    const std::string first = "{\"record\":1}\n";
    const std::string second = "{\"record\":2,\"padding\":\"" + std::string(200, 'x') + "\"}\n";
    // Room for none of the second record, and for half of it.
    for (const std::size_t room : {std::size_t(0), second.size() / 2}) {
        SCOPED_TRACE(room);
        const fs::path path = dir / ("log-" + std::to_string(room));
        platform::AppendFile file;
        std::string why;
        ASSERT_TRUE(file.open(path.string(), why)) << why;
        ASSERT_TRUE(file.append(first, why)) << why;
        {
            const FileSizeLimit full(first.size() + room);
            EXPECT_FALSE(file.append(second, why));
            EXPECT_FALSE(why.empty());
        }
        EXPECT_EQ(contents(path), first) << "a torn record stays in the file";
        // The next record starts a line of its own, not the rest of a torn one.
        ASSERT_TRUE(file.append(second, why)) << why;
        EXPECT_EQ(contents(path), first + second);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(AppendFile, OnlyARegularFileThatOpensAtOnceIsTaken)
{
    const fs::path dir = makeTempDir("nqv-append-kinds-");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // A FIFO with no reader would hold the open for ever; a device swallows or refuses records.
    for (const fs::path& p : {dir / "fifo", dir / "folder", fs::path("/dev/null"), fs::path("/dev/full")}) {
        SCOPED_TRACE(p);
        platform::AppendFile file;
        std::string why;
        EXPECT_FALSE(file.open(p.string(), why));
        EXPECT_FALSE(why.empty());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(AppendFile, TheSameFileIsKnownByEveryName)
{
    const fs::path dir = makeTempDir("nqv-append-names-");
    std::ofstream(dir / "fw.hex") << ":00000001FF\n";
    std::ofstream(dir / "other.hex") << ":00000001FF\n";
    fs::create_symlink(dir / "fw.hex", dir / "link.hex");
    fs::create_hard_link(dir / "fw.hex", dir / "hard.hex");
    platform::AppendFile file;
    std::string why;
    ASSERT_TRUE(file.open((dir / "link.hex").string(), why)) << why;
    EXPECT_TRUE(file.isSameFileAs((dir / "fw.hex").string()));
    EXPECT_TRUE(file.isSameFileAs((dir / "hard.hex").string()));
    EXPECT_TRUE(file.isSameFileAs((dir / "." / "fw.hex").string()));
    EXPECT_FALSE(file.isSameFileAs((dir / "other.hex").string()));
    EXPECT_FALSE(file.isSameFileAs((dir / "missing.hex").string()));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Log rotation on a station PC: each record goes to the file the path names as it is written, by the
// ordinary append and by a forced exit's alike.
TEST(AppendFile, ARecordGoesToTheFileThePathNamesWhenItIsWritten)
{
    struct Row {
        const char* what;
        bool newFileAtTheName; // after the rename: a new empty file there (logrotate's "create")
        bool removed;          // the file removed rather than renamed
    };
    const fs::path dir = makeTempDir("nqv-append-rotate-");
    for (const bool fromHandler : {false, true}) {
        for (const Row row : {Row{"renamed, a new file made", true, false}, Row{"renamed only", false, false},
                              Row{"removed", false, true}}) {
            SCOPED_TRACE(std::string(row.what) + (fromHandler ? ", from the handler" : ""));
            const fs::path log = dir / "log";
            const fs::path old = dir / "log.1";
            fs::remove(log);
            fs::remove(old);
            platform::AppendFile file;
            std::string why;
            ASSERT_TRUE(file.open(log.string(), why)) << why;
            ASSERT_TRUE(file.append("first\n", why)) << why;
            if (row.removed) {
                fs::remove(log);
            } else {
                fs::rename(log, old);
                if (row.newFileAtTheName)
                    std::ofstream(log).flush();
            }
            EXPECT_TRUE(fromHandler ? file.appendFromSignalHandler("second\n") : file.append("second\n", why)) << why;
            EXPECT_TRUE(file.append("third\n", why)) << why;
            EXPECT_EQ(contents(log), "second\nthird\n");
            if (!row.removed) {
                EXPECT_EQ(contents(old), "first\n");
            }
            EXPECT_TRUE(file.isSameFileAs(log.string()));
        }
    }
    // A path that can no longer be made is a lost record, not one written to the old file.
    platform::AppendFile file;
    std::string why;
    const fs::path sub = dir / "sub";
    fs::create_directory(sub);
    ASSERT_TRUE(file.open((sub / "log").string(), why)) << why;
    fs::remove_all(sub);
    EXPECT_FALSE(file.append("lost\n", why));
    EXPECT_NE(why.find("cannot open it again"), std::string::npos) << why;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
} // namespace nqv::test
