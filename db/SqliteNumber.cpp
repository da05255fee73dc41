#include "db/SqliteNumber.h"

#include "db/DoubleText.h"

#include <charconv>
#include <optional>

namespace db {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct PlainDecimal {
    bool negative = false;
    std::string_view whole;    ///< without leading zeros; empty for zero
    std::string_view fraction; ///< without trailing zeros
    std::string_view unsignedText;
};

// [+-]digits[.digits], nothing around it, of a size whose value SQLite stores exactly as
// described in the header.
std::optional<PlainDecimal> plainDecimal(std::string_view text)
{
    PlainDecimal number;
    std::size_t pos = 0;
    number.negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++pos;
    number.unsignedText = text.substr(pos);
    const std::size_t wholeStart = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    number.whole = text.substr(wholeStart, pos - wholeStart);
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fractionStart = ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        number.fraction = text.substr(fractionStart, pos - fractionStart);
        if (number.fraction.empty())
            return std::nullopt;
    }
    if (number.whole.empty() || pos != text.size())
        return std::nullopt;
    while (!number.whole.empty() && number.whole[0] == '0')
        number.whole.remove_prefix(1);
    while (!number.fraction.empty() && number.fraction.back() == '0')
        number.fraction.remove_suffix(1);
    // Fifteen digits at most: every such number is exact as a 64-bit integer and has a double
    // of its own. Up to three decimals, the digits divided by their power of ten round as
    // exactly in SQLite's wider arithmetic as in a double, so its REAL is the nearest double.
    if (number.whole.size() + number.fraction.size() > 15 || number.fraction.size() > 3)
        return std::nullopt;
    return number;
}

} // namespace

bool knowsNumericStored(std::string_view text)
{
    return plainDecimal(text).has_value();
}

bool appendNumericStored(std::string& out, std::string_view text)
{
    const std::optional<PlainDecimal> number = plainDecimal(text);
    if (!number)
        return false;
    if (number->fraction.empty()) {
        // A whole value, "-0" and "3.00" included, is stored as an INTEGER.
        long long value = 0;
        std::from_chars(number->whole.data(), number->whole.data() + number->whole.size(), value);
        char buf[24];
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, number->negative ? -value : value);
        out.append(buf, std::size_t(end - buf));
        return true;
    }
    double value = 0;
    const std::string_view digits = number->unsignedText;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    appendDoubleText(out, number->negative ? -value : value);
    return true;
}

} // namespace db
