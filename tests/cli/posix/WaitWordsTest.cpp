// What the program says while it waits: a search by serial number, or the one port named by --port.
#include "tests/cli/ChildProcess.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The last JSON object of the lines `text` holds; empty when there is none.
std::map<std::string, std::string> lastObject(const std::string& text)
{
    // Each line that reads as a JSON object replaces the one kept before, so the map holds the
    // final object and lines that are not objects are passed over; with no object at all it stays
    // empty.
    std::map<std::string, std::string> last;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto o = nqv::test::jsonObject(line))
            last = *o;
    return last;
}

TEST(WaitWords, TheSearchOrThePortNamedIsSaid)
{
    const nqv::test::TempDir dir;
    const std::string firmware = dir.write("fw.hex", nqv::test::intelHex(256));
    // No file is written at this path here, so a run that names it as its port waits for it until
    // --wait runs out.
    const std::string port = dir.path("ttyUSB7");
    // Messages name the port inside double quotes, so the expected texts are built around this
    // string.
    const std::string quoted = "\"" + port + "\"";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> says;
        std::vector<std::string> doesNotSay;
        std::string jsonMessage; // of the result line, with --json
    };
    // The -P row requires only the waiting message, as fewer texts are checked for it.
    const Row rows[] = {
        {"a search",
         {"--simulate=none", "--sim-speed=50"},
         {"Searching for the machine (serial number NQV4)...", "no machine found within 1 s"},
         {"Waiting for"},
         "no machine, or more than one, found within the wait"},
        {"a port that never appears",
         {"--driver=tty", "--port", port},
         {"Waiting for the machine on " + quoted + "...", "no machine on " + quoted + " within 1 s"},
         {"Searching", "serial number NQV4", "more than one"},
         "no machine on " + quoted + " within the wait"},
        // The short forms other flashing tools use.
        {"a port named with -p",
         {"--driver=tty", "-p", port},
         {"Waiting for the machine on " + quoted + "...", "no machine on " + quoted + " within 1 s"},
         {"Searching"},
         "no machine on " + quoted + " within the wait"},
        {"a port named with -P",
         {"--driver=tty", "-P", port},
         {"Waiting for the machine on " + quoted + "..."},
         {"Searching"},
         "no machine on " + quoted + " within the wait"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        // Each row's own flags come first, then a one-second wait, --json and the firmware; the
        // wait of 1 is why the texts say "within 1 s".
        args.insert(args.end(), {"--wait", "1", "--json", firmware});
        const auto run = nqv::test::runChild(NQV_UPLOAD_PATH, args, {}, std::chrono::seconds(60));
        // Exit status 3 is expected for every row: no machine is found in the wait.
        EXPECT_EQ(run.exitStatus, 3) << run.err;
        for (const std::string& s : row.says)
            EXPECT_NE(run.err.find(s), std::string::npos) << run.err << "\n  lacks: " << s;
        for (const std::string& s : row.doesNotSay)
            EXPECT_EQ(run.err.find(s), std::string::npos) << run.err << "\n  should not say: " << s;
        const auto result = lastObject(run.out);
        // contains is checked before at, which would throw on a missing key; an empty string
        // instead fails the comparison and prints the stream.
        EXPECT_EQ(result.contains("event") ? result.at("event") : "", "result") << run.out;
        EXPECT_EQ(result.contains("message") ? result.at("message") : "", row.jsonMessage) << run.out;
    }
}

} // namespace
