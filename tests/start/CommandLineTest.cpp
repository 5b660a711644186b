// The command line of both programs, against real files in a temporary folder.
#include "tests/support/TestPlatform.h"
#include "start/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nqv::ParseCommandLine;
using nqv::WorkingFields;

namespace {

// The system's own texts, each naming the file as it was written (in quotes).
std::string hexMissing(const std::string& name) { return "Hex file do not exist: \"" + name + "\""; }
std::string binMissing(const std::string& name) { return "Binary file do not exist: \"" + name + "\""; }
std::string binTooOld(const std::string& name) { return ".Bin file is too old: \"" + name + "\"\rand will be ignored"; }

// Sets TZ for the life of the object and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        nqv::test::setTimeZone(tz);
    }
    ~ScopedTimeZone() { nqv::test::setTimeZone(m_old ? m_old->c_str() : nullptr); }

private:
    std::optional<std::string> m_old;
};

// Seconds since the epoch of a local date and time in the time zone now in force.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void setModificationTime(const fs::path& file, std::time_t seconds, long nanoseconds = 0)
{
    std::string why;
    ASSERT_TRUE(nqv::test::setModificationTime(file, seconds, nanoseconds, why)) << why;
}

// A fresh temporary folder that is also the working folder, so that arguments can be written the way
// an operator types them ("a.hex"). Names starting with "@" in a test stand for the folder's absolute path.
class CommandLineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        m_dir = nqv::test::makeTempDir("nqv-cmdline-");
        fs::current_path(m_dir);
        // Fields the parser must clear (or keep, with no arguments).
        m_fields.BinFileName = "earlier.bin";
        m_fields.HexFileName = "earlier.hex";
    }
    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string expand(const std::string& s) const { return s.starts_with("@") ? m_dir.string() + s.substr(1) : s; }

    fs::path makeFile(const std::string& name, const std::string& content = "data")
    {
        const fs::path p = m_dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    bool parse(const std::vector<std::string>& args)
    {
        std::vector<std::string> expanded;
        for (const auto& a : args)
            expanded.push_back(expand(a));
        m_messages.clear();
        return ParseCommandLine(expanded, m_fields, [this](const std::string& m) { m_messages.push_back(m); });
    }

    fs::path m_oldCwd;
    fs::path m_dir;
    WorkingFields m_fields;
    std::vector<std::string> m_messages;
};

enum class Kind { File, OldFile, Folder };

struct Entry {
    std::string name;
    Kind kind = Kind::File;
};

struct Row {
    const char* what;
    std::vector<Entry> present;
    std::vector<std::string> args;
    bool result;
    std::string bin;
    std::string hex;
    bool bootMode7;
    std::vector<std::string> messages;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

class CommandLineTable : public CommandLineFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(CommandLineTable, SetsFieldsAndReports)
{
    const Row& row = GetParam();
    for (const Entry& e : row.present) {
        if (e.kind == Kind::Folder) {
            fs::create_directories(m_dir / e.name);
        } else {
            const fs::path p = makeFile(e.name);
            if (e.kind == Kind::OldFile)
                setModificationTime(p, localTime(2010, 5, 1, 8, 0, 0));
        }
    }

    EXPECT_EQ(parse(row.args), row.result);
    EXPECT_EQ(m_fields.BinFileName, expand(row.bin));
    EXPECT_EQ(m_fields.HexFileName, expand(row.hex));
    EXPECT_EQ(m_fields.BootMode7, row.bootMode7);
    EXPECT_EQ(m_messages, row.messages);
}

const Row kRows[] = {
    {"two firmware files: the last wins", {{"a.hex"}, {"b.hex"}}, {"a.hex", "b.hex"}, true, "", "b.hex", false, {}},
    {"a missing later file keeps the earlier one",
     {{"a.hex"}},
     {"a.hex", "b.hex"},
     true,
     "",
     "a.hex",
     false,
     {hexMissing("b.hex")}},
    {"support image and firmware", {{"s.bin"}, {"fw.hex"}}, {"s.bin", "fw.hex"}, true, "s.bin", "fw.hex", false, {}},
    {"a missing support image keeps the earlier one",
     {{"s.bin"}},
     {"s.bin", "t.bin"},
     true,
     "s.bin",
     "",
     false,
     {binMissing("t.bin")}},
    {"a missing file alone is not understood", {}, {"fw.hex"}, false, "", "", false, {hexMissing("fw.hex")}},
    {"a too-old support image is dropped",
     {{"old.bin", Kind::OldFile}},
     {"old.bin"},
     false,
     "",
     "",
     false,
     {binTooOld("old.bin")}},
    {"firmware after a too-old support image",
     {{"old.bin", Kind::OldFile}, {"fw.hex"}},
     {"old.bin", "fw.hex"},
     true,
     "",
     "fw.hex",
     false,
     {binTooOld("old.bin")}},
    {"a too-old image named last leaves none, not the earlier good one",
     {{"new.bin"}, {"old.bin", Kind::OldFile}},
     {"new.bin", "old.bin"},
     true,
     "",
     "",
     false,
     {binTooOld("old.bin")}},
    {"an unknown switch is understood and does nothing", {}, {"-x"}, true, "", "", false, {}},
    {"a lone minus is a switch", {}, {"-"}, true, "", "", false, {}},
    {"-b after the file names", {{"s.bin"}, {"fw.hex"}}, {"s.bin", "fw.hex", "-b"}, true, "s.bin", "fw.hex", true, {}},
    {"-boot: only the second character counts", {}, {"-boot"}, true, "", "", true, {}},
    {"-B", {}, {"-B"}, true, "", "", true, {}},
    {"-xb: the b is the third character", {}, {"-xb"}, true, "", "", false, {}},
    {"a folder named like firmware counts as missing",
     {{"fw.hex", Kind::Folder}},
     {"fw.hex"},
     false,
     "",
     "",
     false,
     {hexMissing("fw.hex")}},
    {"a folder named like a support image counts as missing",
     {{"s.bin", Kind::Folder}},
     {"s.bin"},
     false,
     "",
     "",
     false,
     {binMissing("s.bin")}},
    {"upper-case extensions are not recognised",
     {{"FW.HEX"}, {"S.BIN"}},
     {"FW.HEX", "S.BIN"},
     false,
     "",
     "",
     false,
     {}},
    {"other files are ignored",
     {{"notes.txt"}, {"fw.hex.txt"}},
     {"notes.txt", "fw.hex.txt", "fw", ""},
     false,
     "",
     "",
     false,
     {}},
    {"a colon before the dot does not matter", {}, {"c:fw.hex"}, false, "", "", false, {hexMissing("c:fw.hex")}},
    {"the name is kept as written",
     {{"sub/fw.hex"}},
     {"./sub/../sub/fw.hex"},
     true,
     "",
     "./sub/../sub/fw.hex",
     false,
     {}},
    // An argument that starts with "/" may be an absolute path (on Windows, from the current drive's root).
    {"an existing absolute path is a file",
     {{"fw.hex"}, {"s.bin"}},
     {"@/fw.hex", "@/s.bin"},
     true,
     "@/s.bin",
     "@/fw.hex",
     false,
     {}},
    {"a missing absolute path with a second slash is a file",
     {},
     {"/boot/fw.hex"},
     false,
     "",
     "",
     false,
     {hexMissing("/boot/fw.hex")}},
    {"an existing folder at the root is a path, not boot mode 7",
     {},
     {nqv::test::existingRootFolder()},
     false,
     "",
     "",
     false,
     {}},
    {"/b is a switch", {}, {"/b"}, true, "", "", true, {}},
    {"/B7 is a switch", {}, {"/B7"}, true, "", "", true, {}},
    {"a missing name with one slash is a switch", {}, {"/fw"}, true, "", "", false, {}},
    // Ending in .hex or .bin, it is a file that is missing, not a switch that does nothing.
    {"a missing .hex at the root is a missing file", {}, {"/fw.hex"}, false, "", "", false, {hexMissing("/fw.hex")}},
    {"a missing .bin at the root is a missing file", {}, {"/b.bin"}, false, "", "", false, {binMissing("/b.bin")}},
    {"a name that drives a terminal is shown escaped",
     {},
     {"\x1b]0;owned\x07\x1b[2J.hex"},
     false,
     "",
     "",
     false,
     {"Hex file do not exist: \"\\x1B]0;owned\\x07\\x1B[2J.hex\""}},
};

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTable, ::testing::ValuesIn(kRows));

TEST_F(CommandLineFixture, NoArgumentsChangeNothing)
{
    m_fields.BootMode7 = true;
    EXPECT_FALSE(parse({}));
    EXPECT_EQ(m_fields.BinFileName, "earlier.bin");
    EXPECT_EQ(m_fields.HexFileName, "earlier.hex");
    EXPECT_TRUE(m_fields.BootMode7);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CommandLineFixture, TheRootNamesUsedAboveAreWhatTheTableAssumes)
{
    // The absolute-path rows rely on these; a machine where they differ would make them meaningless.
    EXPECT_TRUE(fs::is_directory(nqv::test::existingRootFolder()));
    EXPECT_FALSE(fs::exists("/b"));
    EXPECT_FALSE(fs::exists("/B7"));
    EXPECT_FALSE(fs::exists("/fw"));
    EXPECT_FALSE(fs::exists("/fw.hex"));
    EXPECT_FALSE(fs::exists("/b.bin"));
    EXPECT_FALSE(fs::exists("/boot/fw.hex"));
}

// The age limit 12.08.2011 12:17:16 is local time at the two-second resolution of a DOS stamp.
struct AgeRow {
    const char* zone;      // TZ while the file is stamped and the arguments are read
    const char* stampZone; // TZ in which the stamp below is meant
    int second;            // 12:17:<second> on 12 August 2011
    long nanoseconds;
    bool accepted;
};

class SupportImageAge : public CommandLineFixture, public ::testing::WithParamInterface<AgeRow> {};

TEST_P(SupportImageAge, BoundaryAtTwoSecondResolution)
{
    const AgeRow& row = GetParam();
    const fs::path file = makeFile("support.bin");
    std::time_t stamp = 0;
    {
        ScopedTimeZone tz(row.stampZone);
        stamp = localTime(2011, 8, 12, 12, 17, row.second);
    }
    setModificationTime(file, stamp, row.nanoseconds);

    ScopedTimeZone tz(row.zone);
    EXPECT_EQ(parse({"support.bin"}), row.accepted);
    EXPECT_EQ(m_fields.BinFileName, row.accepted ? "support.bin" : "");
    EXPECT_EQ(m_messages,
              row.accepted ? std::vector<std::string>{} : std::vector<std::string>{binTooOld("support.bin")});
}

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

const AgeRow kAgeRows[] = {
    {kBerlin, kBerlin, 15, 0, false},
    {kBerlin, kBerlin, 15, 999999999, false}, // still 12:17:15, rounded down to :14
    {kBerlin, kBerlin, 16, 0, true},          // exactly at the limit
    {kBerlin, kBerlin, 17, 0, true},          // rounds down to the limit
    {"UTC0", "UTC0", 15, 0, false},
    {"UTC0", "UTC0", 16, 0, true},
    {kNewYork, kNewYork, 15, 0, false},
    {kNewYork, kNewYork, 17, 0, true},
    // The same instant is 10:17:16 in UTC: too old there, since the limit is local time.
    {"UTC0", kBerlin, 16, 0, false},
    // ... and 06:17:16 in New York.
    {kNewYork, kBerlin, 17, 0, false},
    // 12:17:16 in New York is 16:17:16 in UTC: new enough there.
    {"UTC0", kNewYork, 16, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Limit, SupportImageAge, ::testing::ValuesIn(kAgeRows));

TEST_F(CommandLineFixture, AFileFromBefore1980IsTooOld)
{
    const fs::path file = makeFile("ancient.bin");
    setModificationTime(file, 0);
    EXPECT_FALSE(parse({"ancient.bin"}));
    EXPECT_EQ(m_messages, std::vector<std::string>{binTooOld("ancient.bin")});
}

} // namespace
