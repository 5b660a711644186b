/*
 * Reads one line of text as a single JSON object, walking it once with a cursor and returning
 * nullopt as soon as anything fails. Each step below object() advances the shared position m_i
 * only on what it accepts. The recursive value() checks nested arrays and objects without keeping
 * them, so callers see each top-level field as one flat string.
 */
#pragma once
// A strict little JSON reader for the tests: says whether a line is one complete JSON value and
// gives the top-level fields of an object as text (strings unescaped, numbers and literals as written).
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nqv::test {

// A reader covers one text: object() leaves m_i at the end, so a second call returns nullopt.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_s(text) {}

    // The fields of the object the text holds, or nullopt when it is not exactly one valid object.
    std::optional<std::map<std::string, std::string>> object()
    {
        std::map<std::string, std::string> fields;
        blanks();
        if (!take('{'))
            return std::nullopt;
        blanks();
        // An immediate '}' gives an empty map; otherwise each pass reads one name-value pair.
        if (!take('}')) {
            for (;;) {
                blanks();
                std::string name;
                if (!string(name))
                    return std::nullopt;
                blanks();
                if (!take(':'))
                    return std::nullopt;
                blanks();
                std::string v;
                if (!value(v))
                    return std::nullopt;
                // A repeated name keeps only its last value.
                fields[name] = v;
                blanks();
                if (take('}'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        blanks();
        // Anything but whitespace after the closing brace rejects the whole line.
        if (m_i != m_s.size())
            return std::nullopt;
        return fields;
    }

private:
    bool take(char c)
    {
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    void blanks()
    {
        // Only the four JSON whitespace characters count; other control bytes stop here and fail
        // at the next expected character.
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
            ++m_i;
    }
    bool literal(std::string_view word, std::string& out)
    {
        // substr cuts the length at the end of the text, so a shorter tail simply does not match.
        if (m_s.substr(m_i, word.size()) != word)
            return false;
        m_i += word.size();
        out = word;
        return true;
    }
    bool string(std::string& out)
    {
        if (!take('"'))
            return false;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"')
                return true;
            // Raw control characters are not allowed inside a JSON string; they must be escaped.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_i >= m_s.size())
                return false;
            const char e = m_s[m_i++];
            switch (e) {
            case '"':
            case '\\':
            case '/': out.push_back(e); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u':
                for (int k = 0; k < 4; ++k)
                    if (m_i >= m_s.size() || !std::isxdigit(static_cast<unsigned char>(m_s[m_i++])))
                        return false;
                out.push_back('?');
                break;
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool number(std::string& out)
    {
        const std::size_t start = m_i;
        take('-');
        if (m_i >= m_s.size() || !std::isdigit(static_cast<unsigned char>(m_s[m_i])))
            return false;
        // A leading zero stands alone, so "012" reads as 0 and the 1 then fails where object()
        // expects ',' or '}'.
        if (m_s[m_i] == '0')
            ++m_i;
        else
            while (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i])))
                ++m_i;
        if (take('.')) {
            if (m_i >= m_s.size() || !std::isdigit(static_cast<unsigned char>(m_s[m_i])))
                return false;
            while (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i])))
                ++m_i;
        }
        if (take('e') || take('E')) {
            // The exponent may carry one sign, '+' or '-', but needs at least one digit after it.
            if (!take('+'))
                take('-');
            if (m_i >= m_s.size() || !std::isdigit(static_cast<unsigned char>(m_s[m_i])))
                return false;
            while (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i])))
                ++m_i;
        }
        // The number is returned exactly as written, with no conversion.
        out = m_s.substr(start, m_i - start);
        return true;
    }
    // Nested values are checked but given back only as "[...]" or "{...}".
    bool value(std::string& out)
    {
        if (m_i >= m_s.size())
            return false;
        const char c = m_s[m_i];
        if (c == '"')
            return string(out);
        // Arrays and objects are parsed recursively with the same rules as the top level, so any
        // depth is checked.
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_i;
            blanks();
            if (take(close)) {
                out = c == '{' ? "{...}" : "[...]";
                return true;
            }
            for (;;) {
                blanks();
                std::string ignored;
                if (c == '{') {
                    if (!string(ignored))
                        return false;
                    blanks();
                    if (!take(':'))
                        return false;
                    blanks();
                }
                if (!value(ignored))
                    return false;
                blanks();
                if (take(close))
                    break;
                if (!take(','))
                    return false;
            }
            out = c == '{' ? "{...}" : "[...]";
            return true;
        }
        // Anything that is not a string, array, object or one of the three literals must parse as
        // a number or the value fails.
        return literal("true", out) || literal("false", out) || literal("null", out) || number(out);
    }

    // Only a view: the text given to the constructor must outlive the reader.
    std::string_view m_s;
    std::size_t m_i = 0;
};

// The fields of `line` when it is exactly one JSON object.
inline std::optional<std::map<std::string, std::string>> jsonObject(std::string_view line)
{
    return JsonReader(line).object();
}

} // namespace nqv::test
