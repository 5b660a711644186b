#pragma once
// Events as JSON Lines: one object per line, fields as the README lists them. Plain C++, no library:
// the objects are flat and only strings need escaping.
#include "events/StationEvent.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace nqv {

// A JSON string literal (quotes included); control characters and bytes that are not valid UTF-8
// are escaped, so every line parses.
std::string jsonString(std::string_view text);
// "2024-05-01T12:34:56.789Z"
std::string utcTimeText(std::chrono::system_clock::time_point t);
// One event as one line of JSON, with its line break.
std::string eventJson(const StationEvent& e);

// Builds one flat JSON object field by field.
class JsonObject {
public:
    JsonObject& field(std::string_view name, std::string_view value);
    JsonObject& field(std::string_view name, const char* value) { return field(name, std::string_view(value)); }
    JsonObject& field(std::string_view name, std::int64_t value);
    JsonObject& field(std::string_view name, int value) { return field(name, std::int64_t(value)); }
    JsonObject& field(std::string_view name, double value);
    JsonObject& field(std::string_view name, bool value);
    JsonObject& null(std::string_view name);
    // The object and a line break.
    std::string line() const { return m_text + "}\n"; }

private:
    void name(std::string_view n);
    std::string m_text = "{";
};

} // namespace nqv
