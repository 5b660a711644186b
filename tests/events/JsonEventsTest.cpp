// The events as --json and the log write them: one line of JSON each, whatever the texts hold.
#include "events/JsonEvents.h"
#include "tests/support/JsonLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace nqv {
namespace {

// Every event, with texts that need escaping, is one line that parses.
TEST(JsonEventsTest, EveryEventIsOneParsableLine)
{
    const std::string awkward = std::string("quote \" backslash \\ tab \t cr \r bell \x07 bad \xff\xfe end \xc3\xa9");
    std::vector<StationEvent> events;
    for (EventKind k :
         {EventKind::Found, EventKind::Step, EventKind::Progress, EventKind::HwVersion, EventKind::Message,
          EventKind::Lost, EventKind::Result, EventKind::RecordLost, EventKind::Summary}) {
        StationEvent e{.kind = k};
        e.place = awkward;
        e.step = Step::Support;
        e.message = awkward;
        e.result = Result::Failed;
        e.rate = 1.0 / 0.0;
        events.push_back(e);
    }
    for (const auto& e : events) {
        const std::string line = eventJson(e);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        const auto fields = test::jsonObject(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(fields) << line;
        EXPECT_TRUE(fields->contains("event"));
        EXPECT_TRUE(fields->contains("time"));
    }
    EXPECT_EQ(utcTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(951782400123))),
              "2000-02-29T00:00:00.123Z");
}

} // namespace
} // namespace nqv
