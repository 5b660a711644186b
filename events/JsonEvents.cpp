/*
 * Writes StationEvents as one-line JSON objects. jsonString escapes quotes, backslashes and
 * control characters. It passes valid UTF-8 through and replaces each invalid byte with U+FFFD.
 * utcTimeText gives times in UTC to the millisecond. JsonObject adds name-value pairs with commas
 * between them, and eventJson picks the fields for each event kind, with time first.
 */
#include "events/JsonEvents.h"

#include <cmath>
#include <cstdio>

namespace nqv {

namespace {

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
std::size_t utf8Length(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    // Lead bytes C0, C1 and F5 to FF are refused outright. C0 and C1 can only start overlong
    // 2-byte forms, and F5 and above start values past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else
        return 0;
    if (i + n > text.size())
        return 0;
    // The mask keeps the lead byte's payload: n=2 gives 0x1F, n=3 gives 0x0F, n=4 gives 0x07.
    std::uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (cc & 0x3F);
    }
    // This rejects overlong forms, such as E0 80 80, which decodes to 0, below 0x800. It also
    // rejects values above U+10FFFF and the surrogate range, which JSON text may not carry as
    // UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = utf8Length(text, i)) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                // One replacement is written per bad byte, and the scan resumes at the next byte.
                // A broken 3-byte sequence can therefore become up to three replacements.
                out += "\\ufffd"; // a byte of a file name in another encoding
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                out += u;
            } else {
                out.push_back(char(c));
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string utcTimeText(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(t);
    // floor rounds toward earlier days, so times before the epoch still give a non-negative time
    // of day.
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    char text[40];
    // The form is year-month-day, "T", hours:minutes:seconds, a three-digit millisecond fraction,
    // and "Z".
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
                  int(hms.subseconds().count()));
    return text;
}

void JsonObject::name(std::string_view n)
{
    // The text is longer than its first character only after a field has been written. So every
    // name except the first gets a comma before it.
    if (m_text.size() > 1)
        m_text += ",";
    m_text += jsonString(n);
    m_text += ":";
}

JsonObject& JsonObject::field(std::string_view n, std::string_view value)
{
    name(n);
    m_text += jsonString(value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view n, std::int64_t value)
{
    name(n);
    m_text += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view n, double value)
{
    name(n);
    if (!std::isfinite(value)) {
        m_text += "null"; // JSON has no infinity
        return *this;
    }
    char text[32];
    // Three decimals: a rate of 2048.5 is written as 2048.500.
    std::snprintf(text, sizeof text, "%.3f", value);
    m_text += text;
    return *this;
}

JsonObject& JsonObject::field(std::string_view n, bool value)
{
    name(n);
    m_text += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(std::string_view n)
{
    name(n);
    m_text += "null";
    return *this;
}

std::string eventJson(const StationEvent& e)
{
    JsonObject o;
    o.field("time", utcTimeText(e.time));
    // A summary covers the whole station, so it has no place field.
    if (e.kind != EventKind::Summary)
        o.field("place", e.place);
    switch (e.kind) {
    case EventKind::Found: o.field("event", "found"); break;
    case EventKind::Step: o.field("event", "step").field("step", stepName(e.step)); break;
    case EventKind::Progress:
        o.field("event", "progress")
            .field("step", stepName(e.step))
            .field("bytes", e.bytes)
            .field("total", e.total)
            .field("rate", e.rate);
        break;
    case EventKind::HwVersion: o.field("event", "hw-version").field("hw_version", std::int64_t(e.hwVersion)); break;
    case EventKind::Message: o.field("event", "message").field("message", e.message).field("error", e.error); break;
    case EventKind::Lost: o.field("event", "lost"); break;
    case EventKind::RecordLost: o.field("event", "record-lost").field("message", e.message); break;
    case EventKind::Result:
        o.field("event", "result")
            .field("result", resultName(e.result))
            .field("exit_status", e.exitStatus)
            .field("message", e.message);
        o.field("duration", e.duration);
        break;
    case EventKind::Summary:
        o.field("event", "summary")
            .field("updated", e.updated)
            .field("failed", e.failed)
            .field("records_lost", e.recordsLost)
            .field("exit_status", e.exitStatus);
        break;
    }
    return o.line();
}

} // namespace nqv
