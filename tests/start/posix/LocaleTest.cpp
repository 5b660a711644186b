// Numbers on the command line read the same under a locale whose decimal sign is a comma, as the Qt
// window runs once QApplication has set the user's locale.
#include "start/Options.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale is compiled into a folder of our own, so that the test needs no locale
        // installed on the system (only localedef and its sources, Debian's "locales").
        m_dir = nqv::test::makeTempDir("nqv-locale-");
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (m_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        const int made = std::system(command.c_str());
        if (made == -1 || !WIFEXITED(made) || WEXITSTATUS(made) > 1) // 1: made, with warnings
            GTEST_SKIP() << "localedef could not make de_DE.UTF-8";
        ::setenv("LOCPATH", m_dir.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "de_DE.UTF-8 could not be set";
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

TEST_F(GermanLocale, SimSpeedReadsAsInTheCLocale)
{
    ASSERT_EQ(std::strtod("2,5", nullptr), 2.5) << "the locale's decimal sign should be a comma";
    const nqv::ProgramOptions dot = nqv::parseProgramOptions({"--sim-speed=2.5"});
    EXPECT_TRUE(dot.errors.empty());
    EXPECT_DOUBLE_EQ(dot.simSpeed, 2.5);
    // The locale's own way of writing it is not ours: refused, as it is in every other locale.
    EXPECT_EQ(nqv::parseProgramOptions({"--sim-speed=2,5"}).errors.size(), 1u);
}

} // namespace
