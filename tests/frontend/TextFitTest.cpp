// A name shortened to its room, and the station's files lines that keep their size and digest.
#include "frontend/Elide.h"
#include "frontend/StationFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv {
namespace {

// Each character (not byte) 1 pixel wide: "…" counts as one.
int characters(const std::string& text)
{
    int n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ElideMiddle, KeepsTheStartAndTheEndOfWhatDoesNotFit)
{
    struct Row {
        const char* text;
        int width;
        const char* expected;
    };
    const Row rows[] = {
        {"firmware.hex", 12, "firmware.hex"},  // fits exactly
        {"firmware.hex", 100, "firmware.hex"}, //
        {"firmware.hex", 11,
         "firmw\xE2\x80\xA6"
         "e.hex"}, // one too long: the middle goes
        {"firmware.hex", 5,
         "fi\xE2\x80\xA6"
         "ex"},
        {"firmware.hex", 2, "f\xE2\x80\xA6"},
        {"firmware.hex", 1, "\xE2\x80\xA6"},
        {"firmware.hex", 0, "\xE2\x80\xA6"}, // not even the ellipsis: the ellipsis alone
        {"", 0, ""},
        // Characters of several bytes are kept or taken whole.
        {"\xE5\x9B\xBA\xE4\xBB\xB6"
         "-update.hex",
         6,
         "\xE5\x9B\xBA\xE4\xBB\xB6-\xE2\x80\xA6"
         "ex"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text + std::string(" in ") + std::to_string(r.width));
        const std::string shown = elideMiddle(r.text, r.width, characters);
        EXPECT_EQ(shown, r.expected);
        if (r.width >= 1) {
            EXPECT_LE(characters(shown), r.width);
        }
    }
}

TEST(ElideMiddle, TakesAsFewCharactersAsTheWidthsAllow)
{
    // Wide capitals: the search goes by the width measured, not by the count of characters.
    const auto measure = [](const std::string& text) {
        int w = 0;
        for (char c : text)
            w += c == 'W' ? 10 : 3;
        return w;
    };
    const std::string text = "WWWWaaaaaaaaaaaaWWWW.hex";
    for (int width : {40, 55, 73, 100}) {
        SCOPED_TRACE(width);
        const std::string shown = elideMiddle(text, width, measure);
        EXPECT_LE(measure(shown), width);
        EXPECT_EQ(shown.substr(0, 1), "W");
        // One character more (at most 10 pixels) would not have fitted.
        EXPECT_GT(measure(shown), width - 10);
    }
}

LogInputs inputs(const std::string& firmware, const std::string& support = "built-in")
{
    LogInputs in;
    in.firmwareFile = firmware;
    in.firmwareSize = 1234567;
    in.firmwareSha256 = "0123456789abcdef" + std::string(48, '0');
    in.support = support;
    in.supportSha256 = std::string(64, 'e');
    return in;
}

TEST(StationFilesLine, TheNameGivesWayTheSizeAndTheDigestStay)
{
    const std::string longName = std::string(227 - 4, 'n') + ".hex";
    const StationFilesLine line = stationFirmwareLine(inputs("/srv/firmware/" + longName));
    EXPECT_EQ(line.name, longName);
    EXPECT_EQ(line.path, "/srv/firmware/" + longName);
    EXPECT_EQ(line.tail, ", 1,234,567 bytes, SHA-256 0123456789ab");
    EXPECT_EQ(line.text(), longName + line.tail);

    for (int width : {300, 120, 60}) {
        SCOPED_TRACE(width);
        const std::string shown = line.fitted(width, characters);
        EXPECT_LE(characters(shown), width);
        EXPECT_TRUE(shown.ends_with(line.tail)) << shown;
        EXPECT_TRUE(shown.starts_with("nn")) << shown;
        EXPECT_NE(shown.find(".hex, 1,234,567"), std::string::npos) << "the name's end stays too: " << shown;
    }
    // Too narrow even for the size and the digest: they stay whole, the toolkit cuts the end.
    EXPECT_EQ(line.fitted(10, characters), "\xE2\x80\xA6" + line.tail);
    // A short name is not touched.
    EXPECT_EQ(stationFirmwareLine(inputs("C:\\fw\\a.hex")).fitted(1000, characters),
              "a.hex, 1,234,567 bytes, SHA-256 0123456789ab");
}

TEST(StationFilesLine, TheSupportLineShortensOnlyTheFilesName)
{
    const StationFilesLine builtIn = stationSupportLine(inputs("a.hex"));
    EXPECT_EQ(builtIn.text(), "support program: built-in, SHA-256 eeeeeeeeeeee");
    EXPECT_EQ(builtIn.path, "");

    const std::string name = std::string(80, 's') + ".bin";
    const StationFilesLine file = stationSupportLine(inputs("a.hex", "/opt/" + name));
    EXPECT_EQ(file.path, "/opt/" + name);
    const std::string shown = file.fitted(60, characters);
    EXPECT_LE(characters(shown), 60);
    EXPECT_TRUE(shown.starts_with("support program: ss")) << shown;
    EXPECT_TRUE(shown.ends_with(".bin, SHA-256 eeeeeeeeeeee")) << shown;
}

} // namespace
} // namespace nqv
