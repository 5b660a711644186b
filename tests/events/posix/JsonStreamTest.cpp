// --json's stream over a pipe of one page whose reader stalls, goes away or never comes back.
#include "events/JsonStream.h"
#include "tests/support/JsonLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nqv::test {
namespace {

class JsonStreamOnAPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(m_pipe, O_CLOEXEC), 0);
        ASSERT_GE(::fcntl(m_pipe[0], F_SETPIPE_SZ, 4096), 0);
        ::signal(SIGPIPE, SIG_IGN); // as the program has it: a reader that went away is an error, not an end
    }
    void TearDown() override
    {
        for (int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    void closeReader()
    {
        ::close(m_pipe[0]);
        m_pipe[0] = -1;
    }
    // Everything the pipe holds until its writer closes.
    std::string readAll()
    {
        std::string text;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(m_pipe[0], buf, sizeof buf)) > 0)
            text.append(buf, std::size_t(n));
        return text;
    }

    int m_pipe[2] = {-1, -1};
};

StationEvent event(EventKind kind, const std::string& place)
{
    StationEvent e{.kind = kind, .place = place};
    if (kind == EventKind::Progress)
        e.total = 1000;
    return e;
}

TEST_F(JsonStreamOnAPipe, AStalledReaderLosesOnlyProgressAndIsToldHowMuch)
{
    // Five machines' events while nobody reads: far more than a page. Every write returns at once
    // (on a stream that waited for the reader this test would hang on the first full page).
    std::vector<std::string> kept; // the events that must all arrive, in this order
    int progress = 0;
    {
        JsonStream stream(m_pipe[1]);
        for (int round = 0; round < 40; ++round) {
            for (int m = 0; m < 5; ++m) {
                const std::string place = "place " + std::to_string(m);
                if (round == 0) {
                    stream.write(event(EventKind::Step, place));
                    kept.push_back("step " + place);
                }
                stream.write(event(EventKind::Progress, place));
                ++progress;
                if (round == 39) {
                    stream.write(event(EventKind::Result, place));
                    kept.push_back("result " + place);
                }
            }
        }
        EXPECT_LE(stream.waiting(), JsonStream::kProgressBacklog + 5 + 5 + 2);
        std::string text;
        std::thread reader([&] { text = readAll(); });
        EXPECT_TRUE(stream.finish(std::chrono::seconds(30)));
        ::close(m_pipe[1]);
        m_pipe[1] = -1;
        reader.join();

        std::istringstream lines(text);
        std::string line;
        std::vector<std::string> seen;
        int progressSeen = 0, dropped = 0;
        while (std::getline(lines, line)) {
            const auto f = JsonReader(line).object();
            ASSERT_TRUE(f.has_value()) << line;
            const std::string& name = f->at("event");
            if (name == "progress")
                ++progressSeen;
            else if (name == "progress-dropped")
                dropped += std::stoi(f->at("dropped"));
            else
                seen.push_back(name + " " + f->at("place"));
        }
        EXPECT_EQ(seen, kept);
        EXPECT_GT(dropped, 0);
        EXPECT_EQ(progressSeen + dropped, progress) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(JsonStreamOnAPipe, AReaderThatNeverReadsDoesNotHoldTheEndForEver)
{
    JsonStream stream(m_pipe[1]);
    for (int i = 0; i < 200; ++i)
        stream.write(event(EventKind::Message, "place"));
    EXPECT_FALSE(stream.finish(std::chrono::milliseconds(200)));
    EXPECT_GT(stream.waiting(), 0u);
    // The reader goes: the thread left behind ends its writes before the pipe's number is reused.
    closeReader();
    for (int i = 0; i < 1000 && stream.waiting() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stream.waiting(), 0u);
}

// The end's bound is the reader's silence, not the whole end: a reader that takes a line now and then
// gets every line however long that takes in all.
TEST_F(JsonStreamOnAPipe, AReaderThatKeepsReadingSlowlyGetsEveryLine)
{
    JsonStream stream(m_pipe[1]);
    // Far more than the pipe's page: most lines wait in the stream when the end comes.
    for (int i = 0; i < 120; ++i)
        stream.write(event(EventKind::Message, "place " + std::to_string(i)));
    std::string text;
    std::thread reader([&] {
        char buf[128];
        ssize_t n = 0;
        while ((n = ::read(m_pipe[0], buf, sizeof buf)) > 0) {
            text.append(buf, std::size_t(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // About 1.5 s of reading in all, never more than 10 ms without a read.
    EXPECT_TRUE(stream.finish(std::chrono::milliseconds(500)));
    EXPECT_EQ(stream.lost(), 0u);
    ::close(m_pipe[1]);
    m_pipe[1] = -1;
    reader.join();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 120);
}

TEST_F(JsonStreamOnAPipe, AReaderThatWentAwayTakesNothingAndHoldsNothing)
{
    closeReader();
    JsonStream stream(m_pipe[1]);
    for (int i = 0; i < 200; ++i)
        stream.write(event(EventKind::Message, "place"));
    stream.write(event(EventKind::Result, "place"));
    EXPECT_TRUE(stream.finish(std::chrono::seconds(30)));
    EXPECT_EQ(stream.lost(), 201u) << "every line is counted as not written";
    EXPECT_EQ(stream.lostReason(), std::strerror(EPIPE));
}

} // namespace
} // namespace nqv::test
